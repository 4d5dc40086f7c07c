// A freshly loaded module over the test double: memory and lock creation can be made to fail,
// and every class object and object is gone again when the test ends.
#pragma once

#include <gtest/gtest.h>

#include "automation/interfaces.h"
#include "double/call_log.h"
#include "double/locks_double.h"
#include "double/memory_double.h"
#include "module/entry_points.h"
#include "module/module_state.h"
#include "platform/services.h"

namespace tessarine::testing {

class FreshModule : public ::testing::Test {
 protected:
  FreshModule() : use_(Doubles()) {}

  void SetUp() override {
    module::Terminate();
    module::Start();
    ASSERT_FALSE(module::InitialisationFailed());
    log_.Reset();
  }
  void TearDown() override {
    log_.Reset();
    module::Terminate();
    EXPECT_EQ(memory_.LiveBlocks(), 0) << "an object or class object outlived the module";
    module::Start();
  }

  IClassFactory* ClassObject(REFCLSID clsid) {
    IClassFactory* factory = nullptr;
    EXPECT_EQ(module::GetClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    return factory;
  }

  CallLog log_;
  MemoryDouble memory_{log_};
  LocksDouble locks_{log_};

 private:
  platform::Services Doubles() {
    platform::Services s;
    s.memory = &memory_;
    s.locks = &locks_;
    return s;
  }
  platform::ScopedServices use_;
};

// Both creatable classes, with the interface each answers first.
struct CreatableClass {
  const char* name;
  const CLSID* clsid;
  const IID* defaultInterface;
};
inline const CreatableClass kCreatableClasses[] = {
    {"Printers", &CLSID_Printers, &IID_IPrinters},
    {"Security", &CLSID_Security, &IID_ISecurity},
};

}  // namespace tessarine::testing
