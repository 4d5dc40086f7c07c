// Many threads at once on what the component shares between them: objects made on one thread
// and released on another, the process-wide platform facts at their first use, and the
// conversion code page chosen by threads racing to choose it. Run under ThreadSanitizer by the
// linux-tsan preset.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "automation/interfaces.h"
#include "module_fixture.h"
#include "objects/conversion_code_page.h"
#include "objects/os_info.h"

namespace tessarine::testing {
namespace {

constexpr int kThreads = 8;

// Starts `body(t)` on kThreads threads released together.
template <typename Body>
void RunTogether(Body body) {
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      body(t);
    });
  }
  go.store(true);
  for (auto& thread : threads) thread.join();
}

using CrossThreadObjects = FreshModule;

// Objects of both classes made on each thread are handed to the next thread, which releases
// them: every object and its module lock are gone when all threads are done.
TEST_F(CrossThreadObjects, ObjectsMadeOnOneThreadAreReleasedOnAnother) {
  constexpr int kRounds = 100;
  std::vector<std::atomic<IUnknown*>> handOver(kThreads * kRounds * 2);
  for (auto& slot : handOver) slot.store(nullptr);
  std::atomic<int> created{0}, released{0};

  RunTogether([&](int t) {
    for (int round = 0; round < kRounds; ++round) {
      for (int which = 0; which < 2; ++which) {
        IClassFactory* factory = nullptr;
        if (module::GetClassObject(which == 0 ? CLSID_Printers : CLSID_Security, IID_IClassFactory,
                                   reinterpret_cast<void**>(&factory)) != S_OK) {
          continue;
        }
        IUnknown* object = nullptr;
        if (factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)) == S_OK) {
          handOver[(t * kRounds + round) * 2 + which].store(object);
          created.fetch_add(1);
        }
        factory->Release();
      }
      // Release what the previous thread made in this round, once it is there.
      const int from = (t + kThreads - 1) % kThreads;
      for (int which = 0; which < 2; ++which) {
        auto& slot = handOver[(from * kRounds + round) * 2 + which];
        for (int spins = 0; spins < 100000 && slot.load() == nullptr; ++spins) std::this_thread::yield();
        if (IUnknown* object = slot.exchange(nullptr)) {
          object->Release();
          released.fetch_add(1);
        }
      }
    }
  });
  // Whatever a slow neighbour left is released here.
  for (auto& slot : handOver) {
    if (IUnknown* object = slot.exchange(nullptr)) {
      object->Release();
      released.fetch_add(1);
    }
  }
  EXPECT_EQ(created.load(), kThreads * kRounds * 2);
  EXPECT_EQ(released.load(), created.load());
  EXPECT_EQ(module::LockCount(), 0);
  EXPECT_EQ(module::CanUnloadNow(), S_OK);
}

// One Security object whose references are taken and dropped on every thread at once.
TEST_F(CrossThreadObjects, OneSecurityObjectCountedOnEveryThread) {
  IClassFactory* factory = ClassObject(CLSID_Security);
  ASSERT_NE(factory, nullptr);
  IUnknown* shared = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&shared)), S_OK);
  factory->Release();
  RunTogether([&](int) {
    for (int i = 0; i < 2000; ++i) {
      ISecurity* security = nullptr;
      if (shared->QueryInterface(IID_ISecurity, reinterpret_cast<void**>(&security)) == S_OK) security->Release();
    }
  });
  EXPECT_EQ(shared->Release(), 0u);
  EXPECT_EQ(module::LockCount(), 0);
}

// Threads that make the first choice of the conversion code page together all see one choice.
TEST(ConversionCodePageThreads, FirstChoiceFromManyThreadsIsOneChoice) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    ResetConversionCodePageForTesting();
    std::vector<UINT> seen(kThreads, 0);
    RunTogether([&](int t) { seen[t] = ConversionCodePage(); });
    for (int t = 1; t < kThreads; ++t) EXPECT_EQ(seen[t], seen[0]) << "thread " << t;
    EXPECT_EQ(ConversionCodePage(), seen[0]);
  }
  ResetConversionCodePageForTesting();
}

// The version record, first asked for by many threads at once, is one record. In the suite's
// own run another test may have built it already; the `unit_first_use` run of this test alone
// makes this the first use in its process.
TEST(OsInfoThreads, FirstUseFromManyThreadsYieldsOneRecord) {
  std::vector<const OSVERSIONINFOW*> seen(kThreads, nullptr);
  std::vector<DWORD> platformIds(kThreads, 0);
  RunTogether([&](int t) {
    seen[t] = &GetOsInfo();
    platformIds[t] = seen[t]->dwPlatformId;
  });
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(seen[t], seen[0]) << "thread " << t << " got another record";
    EXPECT_EQ(platformIds[t], platformIds[0]);
    EXPECT_NE(platformIds[t], 0u) << "a record read before it was built";
  }
}

}  // namespace
}  // namespace tessarine::testing
