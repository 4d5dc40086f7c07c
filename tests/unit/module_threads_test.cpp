#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "module/object_map.h"
#include "module_fixture.h"

namespace tessarine::testing {
namespace {

using ModuleThreads = FreshModule;

// Threads that ask at once for a class object that is not yet made all get the one made, and
// any interleaving of creations and releases leaves the module free to unload.
TEST_F(ModuleThreads, ShareOneClassObjectAndLeaveNoLockBehind) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 200;
  std::atomic<bool> go{false};
  std::vector<IClassFactory*> firstSeen[2];
  for (auto& seen : firstSeen) seen.assign(kThreads, nullptr);

  // One Security object shared by every thread: its count changes on all of them.
  IUnknown* shared = nullptr;
  std::vector<std::thread> threads;
  {
    // Security's class object is made here for the shared object; Printers' is made by the
    // race itself.
    IClassFactory* factory = nullptr;
    ASSERT_EQ(module::GetClassObject(CLSID_Security, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
              S_OK);
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_ISecurity, reinterpret_cast<void**>(&shared)), S_OK);
    factory->Release();
    ASSERT_EQ(module::FindClass(CLSID_Printers)->classObject.load(), nullptr);
  }

  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      for (int round = 0; round < kRounds; ++round) {
        const int which = (t + round) % 2;
        const CLSID& clsid = which == 0 ? CLSID_Printers : CLSID_Security;
        IClassFactory* factory = nullptr;
        if (module::GetClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)) != S_OK)
          return;
        if (round < 2) firstSeen[which][t] = factory;
        IUnknown* object = nullptr;
        if (factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)) == S_OK) {
          object->Release();
        }
        factory->LockServer(TRUE);
        factory->Release();
        shared->AddRef();
        shared->Release();
        factory->LockServer(FALSE);
      }
    });
  }
  go.store(true);
  for (auto& thread : threads) thread.join();

  for (int which = 0; which < 2; ++which) {
    for (int t = 0; t < kThreads; ++t) {
      EXPECT_NE(firstSeen[which][t], nullptr);
      EXPECT_EQ(firstSeen[which][t], firstSeen[which][0]) << "thread " << t << " got another class object";
    }
  }
  EXPECT_EQ(module::LockCount(), 1);
  EXPECT_EQ(shared->Release(), 0u);
  EXPECT_EQ(module::LockCount(), 0);
  EXPECT_EQ(module::CanUnloadNow(), S_OK);
}

}  // namespace
}  // namespace tessarine::testing
