// The Security object over the Windows logon service, as Wine provides it: its LogonUserW
// hands out a token that cannot be impersonated, so a logon keeps the token without
// impersonation and Logoff reverts and closes it.
#include <gtest/gtest.h>
#include <windows.h>

#include <random>
#include <string>

#include "objects/security.h"
#include "platform/automation.h"

namespace tessarine {
namespace {

platform::UniqueBstr Bstr(const std::wstring& text) {
  return platform::UniqueBstr(platform::automation().SysAllocString(text.c_str()));
}

// A password made up for the run; Wine does not check it, and it is never shown.
std::wstring MadeUpPassword() {
  std::random_device device;
  std::wstring text;
  for (int i = 0; i < 20; ++i) text += static_cast<wchar_t>(L'a' + device() % 26);
  return text;
}

class SecurityOverWindowsLogon : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(security_.Construct(), S_OK);
    security_.FinalConstruct();
  }
  CSecurity security_;
};

TEST_F(SecurityOverWindowsLogon, LogonKeepsATokenThatCannotBeImpersonatedAndLogoffClosesIt) {
  const platform::UniqueBstr user = Bstr(L"tessarine-test"), domain = Bstr(L"."),
                             password = Bstr(MadeUpPassword());
  LONG success = -1;
  ASSERT_EQ(security_.Logon(user.get(), domain.get(), password.get(), &success), S_OK);
  EXPECT_EQ(success, 0);
  EXPECT_TRUE(security_.holdsToken()) << "the logon call succeeded; its token stays until Logoff";
  EXPECT_NE(security_.lastError(), 0u) << "the impersonation's failure code is saved";

  BSTR text = nullptr;
  EXPECT_EQ(security_.GetErrorString(&text), S_OK);
  platform::automation().SysFreeString(text);

  success = -1;
  ASSERT_EQ(security_.Logoff(&success), S_OK);
  EXPECT_EQ(success, 1);
  EXPECT_FALSE(security_.holdsToken());
}

TEST_F(SecurityOverWindowsLogon, LogoffOnANewObjectReverts) {
  LONG success = -1;
  ASSERT_EQ(security_.Logoff(&success), S_OK);
  EXPECT_EQ(success, 1);
  EXPECT_FALSE(security_.holdsToken());
}

// Whether the calling thread acts as someone else: it holds a token of its own.
bool ThreadImpersonates() {
  HANDLE token = nullptr;
  if (!::OpenThreadToken(::GetCurrentThread(), TOKEN_QUERY, TRUE, &token)) return false;
  ::CloseHandle(token);
  return true;
}

// Wine's logon token cannot be impersonated, but the thread's own token can: Logoff must end
// whatever impersonation the thread is in, not only the one that its Logon began.
TEST_F(SecurityOverWindowsLogon, LogoffEndsTheThreadsImpersonation) {
  ASSERT_TRUE(::ImpersonateSelf(SecurityImpersonation)) << ::GetLastError();
  ASSERT_TRUE(ThreadImpersonates());
  LONG success = -1;
  ASSERT_EQ(security_.Logoff(&success), S_OK);
  const bool stillImpersonating = ThreadImpersonates();
  if (stillImpersonating) ::RevertToSelf();
  EXPECT_EQ(success, 1);
  EXPECT_FALSE(stillImpersonating) << "the thread still acts with a token of its own after Logoff";
}

}  // namespace
}  // namespace tessarine
