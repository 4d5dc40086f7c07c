// The platform doubles that the printer listing and the error text reach, installed together,
// with the family of the process (wide or narrow) chosen per test.
#pragma once

#include <gtest/gtest.h>

#include <optional>

#include "double/automation_double.h"
#include "double/call_log.h"
#include "double/code_pages_double.h"
#include "double/memory_double.h"
#include "double/profile_double.h"
#include "double/spooler_double.h"
#include "double/system_messages_double.h"
#include "double/version_info_double.h"
#include "objects/conversion_code_page.h"
#include "objects/os_info.h"
#include "platform/services.h"

namespace tessarine::testing {

class ListingFixture : public ::testing::Test {
 protected:
  ListingFixture() {
    services_.spooler = &spooler;
    services_.profile = &profile;
    services_.versionInfo = &version;
    services_.codePages = &pages;
    services_.systemMessages = &messages;
    services_.automation = &automation;
    services_.memory = &memory;
    use_.emplace(services_);
    ResetConversionCodePageForTesting();
    UseWideFamily();
  }
  ~ListingFixture() override {
    family_.reset();
    ResetConversionCodePageForTesting();
  }

  // The NT family: wide calls; conversions take the thread's code page (CP_THREAD_ACP).
  void UseWideFamily() {
    version.SetWindowsXp();
    family_.reset();
    family_.emplace(ReadOsInfo());
    ResetConversionCodePageForTesting();
    log.Reset();
  }
  // The Windows 98 family: narrow calls; conversions take the thread locale's code page.
  void UseNarrowFamily() {
    version.SetWindows98();
    family_.reset();
    family_.emplace(ReadOsInfo());
    ResetConversionCodePageForTesting();
    log.Reset();
  }

  void SetPrinters(std::initializer_list<const char16_t*> names) {
    spooler.printers.clear();
    for (const char16_t* n : names) spooler.printers.push_back({n, 0, false});
  }

  CallLog log;
  SpoolerDouble spooler{log};
  ProfileDouble profile{log};
  VersionInfoDouble version{log};
  CodePagesDouble pages{log};
  SystemMessagesDouble messages{log};
  AutomationDouble automation{log};
  MemoryDouble memory{log};

 private:
  platform::Services services_;
  std::optional<platform::ScopedServices> use_;
  std::optional<ScopedOsInfoForTesting> family_;
};

}  // namespace tessarine::testing
