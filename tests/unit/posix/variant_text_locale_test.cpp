// Numbers as text in a thread whose C library locale writes a decimal comma: the conversions
// keep their own rules (a point, commas between thousands) whatever locale the host has chosen.
#include <gtest/gtest.h>
#include <locale.h>

#include <string>

#include "platform/automation.h"

namespace tessarine::testing {
namespace {

platform::Automation& A() { return platform::automation(); }

// The calling thread in the first of these locales that the system has, restored at the end
// (scripts/install-deps.sh generates de_DE.UTF-8; without any of them the test is skipped).
class DecimalCommaThread {
 public:
  DecimalCommaThread() {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "de_DE", "fr_FR"}) {
      locale_ = newlocale(LC_ALL_MASK, name, nullptr);
      if (locale_ != nullptr) break;
    }
    if (locale_ != nullptr) previous_ = uselocale(locale_);
  }
  ~DecimalCommaThread() {
    if (locale_ == nullptr) return;
    uselocale(previous_);
    freelocale(locale_);
  }
  DecimalCommaThread(const DecimalCommaThread&) = delete;
  DecimalCommaThread& operator=(const DecimalCommaThread&) = delete;
  bool ok() const { return locale_ != nullptr; }

 private:
  locale_t locale_ = nullptr;
  locale_t previous_ = nullptr;
};

std::u16string TextOf(const VARIANT& v) {
  return v.bstrVal ? std::u16string(v.bstrVal, A().SysStringLen(v.bstrVal)) : std::u16string();
}

BSTR Make(const std::u16string& text) {
  return A().SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

TEST(VariantTextInADecimalCommaLocale, NumbersBecomeTextAndBackByTheirOwnRules) {
  DecimalCommaThread thread;
  if (!thread.ok()) GTEST_SKIP() << "no locale with a decimal comma here (scripts/install-deps.sh generates de_DE.UTF-8)";

  struct RealCase {
    VARTYPE type;
    double value;
    const char16_t* text;
  };
  for (const RealCase& c : {RealCase{VT_R8, 2.5, u"2.5"}, RealCase{VT_R8, 1e20, u"1E+20"},
                            RealCase{VT_R4, 1.5, u"1.5"}}) {
    SCOPED_TRACE(c.value);
    VARIANT source;
    A().VariantInit(&source);
    source.vt = c.type;
    if (c.type == VT_R4) {
      source.fltVal = static_cast<FLOAT>(c.value);
    } else {
      source.dblVal = c.value;
    }
    platform::UniqueVariant text;
    ASSERT_EQ(A().VariantChangeType(text.get(), &source, 0, VT_BSTR), S_OK);
    EXPECT_EQ(TextOf(*text.get()), c.text);
    platform::UniqueVariant back;
    ASSERT_EQ(A().VariantChangeType(back.get(), text.get(), 0, VT_R8), S_OK);
    EXPECT_DOUBLE_EQ(back->dblVal, c.value) << "the text reads back as the number it came from";
  }

  struct TextCase {
    const char16_t* text;
    VARTYPE target;
    double number;
  };
  for (const TextCase& c : {TextCase{u"1.25", VT_R8, 1.25}, TextCase{u"1,000.5", VT_R8, 1000.5},
                            TextCase{u"1.5", VT_I4, 2}, TextCase{u"2.5e1", VT_I4, 25}}) {
    SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
    platform::UniqueVariant source;
    source->vt = VT_BSTR;
    source->bstrVal = Make(c.text);
    platform::UniqueVariant target;
    ASSERT_EQ(A().VariantChangeType(target.get(), source.get(), 0, c.target), S_OK);
    EXPECT_DOUBLE_EQ(c.target == VT_R8 ? target->dblVal : target->lVal, c.number);
  }
}

}  // namespace
}  // namespace tessarine::testing
