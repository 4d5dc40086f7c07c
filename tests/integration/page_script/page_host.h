// The browser's side of a page's script, built from the platform's script engines (JScript and
// VBScript by their class identifiers) as a browser uses them: the engine is put in safe mode,
// and its site gives it a security manager that answers as the browser documents. A script's
// `new ActiveXObject(...)` or `CreateObject(...)` then asks that security manager whether it
// may run the object (URLACTION_ACTIVEX_RUN) and whether the object is safe to script
// (GUID_CUSTOM_CONFIRMOBJECTSAFETY), and the host records what it was asked and what the object
// answered. There is no document: a page's elements are script objects of the page's own.
#pragma once

#include <activscp.h>
#include <windows.h>

#include <string>
#include <vector>

namespace tessarine::testing {

enum class ScriptLanguage { kJScript, kVBScript };

struct PageHostSettings {
  ScriptLanguage language = ScriptLanguage::kJScript;
  // As a browser runs a page's script: the engine's safety options set for untrusted data and
  // the host's security manager.
  bool safeMode = true;
  // The security manager's answer to URLACTION_ACTIVEX_RUN.
  bool allowActiveX = true;
};

// What an object answered to one interface of the browser's safety check.
struct SafetyAnswer {
  IID iid = {};
  HRESULT getBefore = E_FAIL;  // GetInterfaceSafetyOptions before the check asks for safety
  DWORD supported = 0;
  DWORD enabledBefore = 0;
  HRESULT set = E_FAIL;  // SetInterfaceSafetyOptions for INTERFACESAFE_FOR_UNTRUSTED_CALLER
  DWORD enabledAfter = 0;
};

// One GUID_CUSTOM_CONFIRMOBJECTSAFETY question and the host's answer to it.
struct SafetyConfirmation {
  CLSID clsid = {};
  DWORD flags = 0;
  bool hasObjectSafety = false;
  std::vector<SafetyAnswer> answers;      // in the order asked; the first one made safe ends the check
  bool safeForScriptingCategory = false;  // asked only of an object without IObjectSafety
  DWORD policy = 0;                       // URLPOLICY_ALLOW or URLPOLICY_DISALLOW
};

// One URL action the engine asked the security manager about.
struct UrlActionQuestion {
  DWORD action = 0;
  CLSID clsid = {};  // the context, where it is a class identifier
  DWORD policy = 0;
};

class PageHost {
 public:
  explicit PageHost(const PageHostSettings& settings);
  ~PageHost();
  PageHost(const PageHost&) = delete;
  PageHost& operator=(const PageHost&) = delete;

  // The result of making and setting up the engine; nothing else works unless it is S_OK.
  HRESULT ready() const { return ready_; }
  // Runs statements; a script error that the script does not catch fails the call and shows in
  // scriptError().
  HRESULT Run(const std::wstring& code);
  // Evaluates an expression and gives its value as text (booleans as True and False).
  HRESULT Evaluate(const std::wstring& expression, std::wstring* text);

  std::wstring scriptError() const;
  std::vector<UrlActionQuestion> urlActions() const;
  std::vector<SafetyConfirmation> confirmations() const;

 private:
  class Site;
  HRESULT Parse(const std::wstring& code, DWORD flags, VARIANT* result);

  Site* site_ = nullptr;
  IActiveScript* engine_ = nullptr;
  IActiveScriptParse* parser_ = nullptr;
  HRESULT ready_ = E_FAIL;
};

}  // namespace tessarine::testing
