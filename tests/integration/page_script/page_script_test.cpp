// The component as a page's script uses it in a browser: the platform's JScript and VBScript
// engines in safe mode, with a security manager that answers as the browser does (page_host.h),
// against the registered module and the test rig's emulated printers A, B (the default) and C.
// Each case runs in safe mode and, as the control, with the engine's full rights, so that a
// failure of the first alone points at the safety checks and not at the host.
//
// The module registers itself (DllRegisterServer) in this test's own Wine prefix and
// unregisters at the end.
#include <dispex.h>
#include <gtest/gtest.h>
#include <objsafe.h>
#include <urlmon.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "automation/interfaces.h"
#include "module_loader.h"
#include "page_host.h"
#include "printing_rig.h"

namespace tessarine::testing {
namespace {

const char* LanguageName(ScriptLanguage language) {
  return language == ScriptLanguage::kJScript ? "JScript" : "VBScript";
}

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The text between the end of the line that holds `open` and the line that holds `close`.
std::string Between(const std::string& text, const std::string& open, const std::string& close) {
  const size_t start = text.find(open);
  if (start == std::string::npos) return {};
  const size_t from = text.find('\n', start);
  const size_t to = text.find(close, from);
  if (from == std::string::npos || to == std::string::npos) return {};
  return text.substr(from + 1, text.rfind('\n', to) + 1 - (from + 1));
}

std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// A script's statement that sets `outcome` to "created" or to "error N" with the error's number
// (that of the language, 429 when an object cannot be created), and keeps the object in `made`.
std::wstring CreationScript(ScriptLanguage language, const std::wstring& progId) {
  if (language == ScriptLanguage::kJScript) {
    return L"var made = null, outcome;\n"
           L"try { made = new ActiveXObject(\"" +
           progId +
           L"\"); outcome = \"created\"; }\n"
           L"catch (e) { outcome = \"error \" + (e.number & 0xFFFF); }\n";
  }
  return L"On Error Resume Next\n"
         L"Set made = CreateObject(\"" +
         progId +
         L"\")\n"
         L"If Err.Number = 0 Then outcome = \"created\" Else outcome = \"error \" & Err.Number\n"
         L"On Error GoTo 0\n";
}

std::vector<UrlActionQuestion> ActiveXRunQuestions(const PageHost& host) {
  std::vector<UrlActionQuestion> asked;
  for (const UrlActionQuestion& question : host.urlActions()) {
    if (question.action == URLACTION_ACTIVEX_RUN) asked.push_back(question);
  }
  return asked;
}

class PageScript : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { module_ = new RegisteredModule(ModulePath()); }
  static void TearDownTestSuite() {
    delete module_;
    module_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(module_->registered()) << "DllRegisterServer failed " << module_->error();
    ASSERT_EQ(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  }
  void TearDown() override { ::CoUninitialize(); }

  static RegisteredModule* module_;
};
RegisteredModule* PageScript::module_ = nullptr;

// Whether an object may be created, by language, mode and the security manager's answer to
// running objects. In safe mode the security manager decides: Printers declares itself safe for
// untrusted callers, Security does not and so is refused, and nothing is created where objects
// may not run. With full rights the engine asks nobody.
TEST_F(PageScript, CreatesOnlyWhatTheBrowserAllows) {
  const struct Case {
    ScriptLanguage language;
    bool safeMode;
    bool allowActiveX;
    const wchar_t* progId;
    const CLSID* clsid;
    const char* outcome;
  } cases[] = {
      {ScriptLanguage::kJScript, true, true, L"Tessarine.Printers", &CLSID_Printers, "created"},
      {ScriptLanguage::kJScript, true, true, L"Tessarine.Security", &CLSID_Security, "error 429"},
      {ScriptLanguage::kJScript, true, false, L"Tessarine.Printers", &CLSID_Printers, "error 429"},
      {ScriptLanguage::kJScript, false, true, L"Tessarine.Printers", &CLSID_Printers, "created"},
      {ScriptLanguage::kJScript, false, true, L"Tessarine.Security", &CLSID_Security, "created"},
      {ScriptLanguage::kJScript, false, false, L"Tessarine.Printers", &CLSID_Printers, "created"},
      {ScriptLanguage::kVBScript, true, true, L"Tessarine.Printers", &CLSID_Printers, "created"},
      {ScriptLanguage::kVBScript, true, true, L"Tessarine.Security", &CLSID_Security, "error 429"},
      {ScriptLanguage::kVBScript, true, false, L"Tessarine.Printers", &CLSID_Printers, "error 429"},
      {ScriptLanguage::kVBScript, false, true, L"Tessarine.Printers", &CLSID_Printers, "created"},
      {ScriptLanguage::kVBScript, false, true, L"Tessarine.Security", &CLSID_Security, "created"},
      {ScriptLanguage::kVBScript, false, false, L"Tessarine.Printers", &CLSID_Printers, "created"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(LanguageName(c.language)) + (c.safeMode ? ", safe mode, " : ", full rights, ") +
                 (c.allowActiveX ? "objects may run, " : "objects may not run, ") + Narrow(c.progId));
    PageHost host({c.language, c.safeMode, c.allowActiveX});
    ASSERT_EQ(host.ready(), S_OK);
    ASSERT_EQ(host.Run(CreationScript(c.language, c.progId)), S_OK) << Narrow(host.scriptError());
    std::wstring outcome;
    ASSERT_EQ(host.Evaluate(L"outcome", &outcome), S_OK) << Narrow(host.scriptError());
    EXPECT_EQ(Narrow(outcome), c.outcome);

    const std::vector<UrlActionQuestion> asked = ActiveXRunQuestions(host);
    const std::vector<SafetyConfirmation> confirmations = host.confirmations();
    if (!c.safeMode) {
      EXPECT_TRUE(asked.empty());
      EXPECT_TRUE(confirmations.empty());
      continue;
    }
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(::IsEqualCLSID(asked[0].clsid, *c.clsid));
    if (!c.allowActiveX) {
      EXPECT_TRUE(confirmations.empty()) << "an object that may not run was created";
      continue;
    }
    ASSERT_EQ(confirmations.size(), 1u);
    EXPECT_TRUE(::IsEqualCLSID(confirmations[0].clsid, *c.clsid));
    EXPECT_EQ(confirmations[0].policy,
              std::string(c.outcome) == "created" ? URLPOLICY_ALLOW : URLPOLICY_DISALLOW);
  }
}

// What each object answers to the browser's safety check, as the engine's creation in safe mode
// brings it about: Printers answers no IDispatchEx, and for IDispatch supports the options for
// untrusted callers and data, and enables the first when asked; Security has no safety options
// and is in no safe-for-scripting category.
TEST_F(PageScript, ObjectsAnswerTheBrowsersSafetyCheck) {
  for (ScriptLanguage language : {ScriptLanguage::kJScript, ScriptLanguage::kVBScript}) {
    SCOPED_TRACE(LanguageName(language));
    PageHost host({language, true, true});
    ASSERT_EQ(host.ready(), S_OK);
    ASSERT_EQ(host.Run(CreationScript(language, L"Tessarine.Printers")), S_OK) << Narrow(host.scriptError());
    ASSERT_EQ(host.Run(CreationScript(language, L"Tessarine.Security")), S_OK) << Narrow(host.scriptError());
    const std::vector<SafetyConfirmation> confirmations = host.confirmations();
    ASSERT_EQ(confirmations.size(), 2u);

    const SafetyConfirmation& printers = confirmations[0];
    EXPECT_EQ(printers.flags, 0u) << "an object made by a script is not loaded from data";
    EXPECT_TRUE(printers.hasObjectSafety);
    ASSERT_EQ(printers.answers.size(), 2u);
    const SafetyAnswer& dispatchEx = printers.answers[0];
    EXPECT_TRUE(::IsEqualIID(dispatchEx.iid, __uuidof(IDispatchEx)));
    EXPECT_EQ(dispatchEx.getBefore, E_NOINTERFACE);
    EXPECT_EQ(dispatchEx.supported, 0u);
    EXPECT_EQ(dispatchEx.enabledBefore, 0u);
    EXPECT_EQ(dispatchEx.set, E_NOINTERFACE);
    const SafetyAnswer& dispatch = printers.answers[1];
    EXPECT_TRUE(::IsEqualIID(dispatch.iid, IID_IDispatch));
    EXPECT_EQ(dispatch.getBefore, S_OK);
    EXPECT_EQ(dispatch.supported,
              static_cast<DWORD>(INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA));
    EXPECT_EQ(dispatch.enabledBefore, 0u);
    EXPECT_EQ(dispatch.set, S_OK);
    EXPECT_EQ(dispatch.enabledAfter, static_cast<DWORD>(INTERFACESAFE_FOR_UNTRUSTED_CALLER));
    EXPECT_EQ(printers.policy, URLPOLICY_ALLOW);

    const SafetyConfirmation& security = confirmations[1];
    EXPECT_FALSE(security.hasObjectSafety);
    EXPECT_TRUE(security.answers.empty());
    EXPECT_FALSE(security.safeForScriptingCategory);
    EXPECT_EQ(security.policy, URLPOLICY_DISALLOW);
  }
}

// The host's check of an object without IObjectSafety is the registry's safe-for-scripting
// category: were Security registered in it, a page could create it. So the refusal above is the
// check's, made with what registration writes, and not the host's.
TEST_F(PageScript, SecurityIsRefusedForWantOfTheSafeCategory) {
  wchar_t clsid[40] = {}, category[40] = {};
  ASSERT_GT(::StringFromGUID2(CLSID_Security, clsid, 40), 0);
  ASSERT_GT(::StringFromGUID2(CATID_SafeForScripting, category, 40), 0);
  const std::wstring categories = std::wstring(L"CLSID\\") + clsid + L"\\Implemented Categories";
  HKEY key = nullptr;
  ASSERT_EQ(::RegCreateKeyExW(HKEY_CLASSES_ROOT, (categories + L"\\" + category).c_str(), 0, nullptr, 0,
                              KEY_WRITE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ::RegCloseKey(key);
  // The mark goes again however the test ends, so that unregistration leaves no class key behind.
  struct Unmark {
    const std::wstring& key;
    ~Unmark() { EXPECT_EQ(::RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str()), ERROR_SUCCESS); }
  } unmark{categories};
  PageHost host({ScriptLanguage::kJScript, true, true});
  ASSERT_EQ(host.ready(), S_OK);
  ASSERT_EQ(host.Run(CreationScript(ScriptLanguage::kJScript, L"Tessarine.Security")), S_OK)
      << Narrow(host.scriptError());
  std::wstring outcome;
  ASSERT_EQ(host.Evaluate(L"outcome", &outcome), S_OK);
  EXPECT_EQ(Narrow(outcome), "created");
  ASSERT_EQ(host.confirmations().size(), 1u);
  EXPECT_TRUE(host.confirmations()[0].safeForScriptingCategory);
}

// A page that tries to log a user on: in safe mode the creation fails and Logon is never
// reached; with full rights it is (and gives 0, the account being made up).
TEST_F(PageScript, SecurityCannotLogOnFromSafeMode) {
  const std::wstring jscript =
      L"var logon = \"not tried\";\n"
      L"try { var s = new ActiveXObject(\"Tessarine.Security\"); logon = s.Logon(\"tessarine-nobody\", "
      L"\".\", \"pw\"); }\n"
      L"catch (e) { logon = \"error \" + (e.number & 0xFFFF); }\n";
  const std::wstring vbscript =
      L"logon = \"not tried\"\n"
      L"On Error Resume Next\n"
      L"Set s = CreateObject(\"Tessarine.Security\")\n"
      L"If Err.Number = 0 Then logon = s.Logon(\"tessarine-nobody\", \".\", \"pw\") Else logon = \"error \" "
      L"& Err.Number\n"
      L"On Error GoTo 0\n";
  const struct Case {
    ScriptLanguage language;
    bool safeMode;
    const char* logon;
  } cases[] = {
      {ScriptLanguage::kJScript, true, "error 429"},
      {ScriptLanguage::kJScript, false, "0"},
      {ScriptLanguage::kVBScript, true, "error 429"},
      {ScriptLanguage::kVBScript, false, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(LanguageName(c.language)) + (c.safeMode ? ", safe mode" : ", full rights"));
    PageHost host({c.language, c.safeMode, true});
    ASSERT_EQ(host.ready(), S_OK);
    ASSERT_EQ(host.Run(c.language == ScriptLanguage::kJScript ? jscript : vbscript), S_OK)
        << Narrow(host.scriptError());
    std::wstring logon;
    ASSERT_EQ(host.Evaluate(L"logon", &logon), S_OK) << Narrow(host.scriptError());
    EXPECT_EQ(Narrow(logon), c.logon);
  }
}

// Printers in the page's script, in both languages and modes: the printer list with the default
// marked, a conversion of a TextStream string to hexadecimal text and a hexadecimal label that
// reaches printer A byte for byte.
TEST_F(PageScript, PrintersWorksInAScript) {
  // The label, with a NUL and bytes above 0x7F in its field data.
  const std::vector<unsigned char> label = {'^',  'X', 'A', '^', 'F', 'D', 0xE9, 0x80, 0x00,
                                            0xFF, '^', 'F', 'S', '^', 'X', 'Z',  '\r', '\n'};
  const struct Case {
    ScriptLanguage language;
    const wchar_t* calls;
  } cases[] = {
      {ScriptLanguage::kJScript,
       L"var p = new ActiveXObject(\"Tessarine.Printers\");\n"
       L"var list = p.GetList(1);\n"
       L"var hex = p.ConvertTextStreamSourcedDataToHexEncodedData(\"A\\u20AC\\u0153z\");\n"
       L"var sent = p.SendHexEncodedDataToPrinter(\"A\", \"5E58415E4644E98000FF5E46535E585A0D0A\");\n"},
      {ScriptLanguage::kVBScript,
       L"Dim p, list, hex, sent\n"
       L"Set p = CreateObject(\"Tessarine.Printers\")\n"
       L"list = p.GetList(1)\n"
       L"hex = p.ConvertTextStreamSourcedDataToHexEncodedData(\"A\u20AC\u0153z\")\n"  // Wine's VBScript lacks
                                                                                      // ChrW
       L"sent = p.SendHexEncodedDataToPrinter(\"A\", \"5E58415E4644E98000FF5E46535E585A0D0A\")\n"},
  };
  for (const Case& c : cases) {
    for (bool safeMode : {true, false}) {
      SCOPED_TRACE(std::string(LanguageName(c.language)) + (safeMode ? ", safe mode" : ", full rights"));
      const int before = ReceivedJobs("A");
      PageHost host({c.language, safeMode, true});
      ASSERT_EQ(host.ready(), S_OK);
      ASSERT_EQ(host.Run(c.calls), S_OK) << Narrow(host.scriptError());
      std::wstring list, hex, sent;
      ASSERT_EQ(host.Evaluate(L"list", &list), S_OK);
      ASSERT_EQ(host.Evaluate(L"hex", &hex), S_OK);
      ASSERT_EQ(host.Evaluate(L"sent", &sent), S_OK);
      EXPECT_EQ(Narrow(list), "A\nB\r\nC\n");
      EXPECT_EQ(Narrow(hex), "41809C7A");  // A, the euro sign and oe by the Windows-1252 table
      EXPECT_EQ(Narrow(sent), "1");
      std::vector<unsigned char> newest;
      EXPECT_TRUE(WaitForJobHolding("A", before, label, &newest)) << "A received no job holding the label";
    }
  }
}

// The script of examples/label.html with the page's elements of tests/scripts/page_elements.js:
// in safe mode as with full rights it lists the rig's printers with the default one chosen,
// prints its label there, shows it as hexadecimal text and refuses an empty one; where objects
// may not run it says that it cannot create Printers.
TEST_F(PageScript, TheLabelPageWorksInSafeMode) {
  const std::string source = TESSARINE_SOURCE_DIR;
  const std::string page = FileText(source + "/examples/label.html");
  const std::string pageScript = Between(page, "<script type=\"text/javascript\">", "</script>");
  ASSERT_FALSE(pageScript.empty()) << "label.html has no script";
  const size_t box = page.find("spellcheck=\"false\">");
  ASSERT_NE(box, std::string::npos);
  const std::string labelText =
      page.substr(box + std::strlen("spellcheck=\"false\">"),
                  page.find("</textarea>") - box - std::strlen("spellcheck=\"false\">"));
  ASSERT_EQ(labelText, FileText(source + "/examples/sample-label.zpl"));
  const std::string elements = FileText(source + "/tests/scripts/page_elements.js");
  ASSERT_FALSE(elements.empty());
  std::string labelHex;
  for (unsigned char byte : labelText) {
    static const char digits[] = "0123456789ABCDEF";
    labelHex += digits[byte >> 4];
    labelHex += digits[byte & 15];
  }

  // The label box holds the page's label; a script string takes it as it stands.
  std::wstring setLabel = L"elements.label.value = \"";
  for (char ch : labelText) {
    wchar_t escape[8];
    ::wsprintfW(escape, L"\\x%02X", static_cast<unsigned char>(ch));
    setLabel += escape;
  }
  setLabel += L"\";\n";
  // The page's elements, its script, its label, and its start as the browser starts it.
  const auto open = [&](PageHost& host) {
    ASSERT_EQ(host.ready(), S_OK);
    ASSERT_EQ(host.Run(Wide(elements)), S_OK) << Narrow(host.scriptError());
    ASSERT_EQ(host.Run(Wide(pageScript)), S_OK) << Narrow(host.scriptError());
    ASSERT_EQ(host.Run(setLabel + L"window.onload();\n"), S_OK) << Narrow(host.scriptError());
  };

  for (bool safeMode : {true, false}) {
    SCOPED_TRACE(safeMode ? "safe mode" : "full rights");
    const int before = ReceivedJobs("B");
    PageHost host({ScriptLanguage::kJScript, safeMode, true});
    open(host);
    if (HasFatalFailure()) return;
    std::wstring shown;
    ASSERT_EQ(host.Evaluate(L"listShown()", &shown), S_OK) << Narrow(host.scriptError());
    EXPECT_EQ(Narrow(shown), "A=A, *B (default)=B, C=C | 3 printer(s) found.");
    ASSERT_EQ(host.Run(L"elements.print.onclick();"), S_OK) << Narrow(host.scriptError());
    ASSERT_EQ(host.Evaluate(L"status()", &shown), S_OK);
    EXPECT_EQ(Narrow(shown), "The label went to B (" + std::to_string(labelText.size()) + " bytes).");
    std::vector<unsigned char> newest;
    EXPECT_TRUE(WaitForJobHolding("B", before, std::vector<unsigned char>(labelText.begin(), labelText.end()),
                                  &newest))
        << "B received no job holding the label";
    ASSERT_EQ(host.Run(L"elements.hex.onclick();"), S_OK) << Narrow(host.scriptError());
    ASSERT_EQ(host.Evaluate(L"status()", &shown), S_OK);
    EXPECT_EQ(Narrow(shown), labelHex);
    ASSERT_EQ(host.Run(L"elements.label.value = \"\"; elements.print.onclick();"), S_OK)
        << Narrow(host.scriptError());
    ASSERT_EQ(host.Evaluate(L"status()", &shown), S_OK);
    EXPECT_EQ(Narrow(shown), "failed: The label is empty: nothing to print.");
  }

  // Where the browser may not run objects, the page says so and offers nothing to print.
  PageHost host({ScriptLanguage::kJScript, true, false});
  open(host);
  if (HasFatalFailure()) return;
  std::wstring shown;
  ASSERT_EQ(host.Evaluate(L"listShown()", &shown), S_OK) << Narrow(host.scriptError());
  EXPECT_EQ(Narrow(shown).rfind(" | failed: Tessarine.Printers cannot be created (", 0), 0u) << Narrow(shown);
  ASSERT_EQ(host.Evaluate(L"elements.print.onclick === null", &shown), S_OK);
  EXPECT_EQ(Narrow(shown), "True");
}

}  // namespace
}  // namespace tessarine::testing
