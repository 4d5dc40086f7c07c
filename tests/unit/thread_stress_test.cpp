// Many threads at once on what the component shares between them: objects made on one thread
// and released on another, the process-wide platform facts at their first use, and the
// conversion code page chosen by threads racing to choose it. Run under ThreadSanitizer by the
// linux-tsan preset.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "automation/interfaces.h"
#include "module/object_map.h"
#include "module_fixture.h"
#include "objects/conversion_code_page.h"
#include "objects/os_info.h"

namespace tessarine::testing {
namespace {

constexpr int kThreads = 8;

// Starts `body(t)` on kThreads threads released together, once every one of them is running:
// a thread that started late would otherwise find the work done by the first.
template <typename Body>
void RunTogether(Body body) {
  std::atomic<int> waiting{kThreads};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      waiting.fetch_sub(1);
      while (waiting.load() != 0) std::this_thread::yield();
      body(t);
    });
  }
  for (auto& thread : threads) thread.join();
}

using CrossThreadObjects = FreshModule;

// Threads that ask together for the class objects of a freshly started module, round after
// round, all get the one class object of each class, and whatever they made with it is gone
// with the module's lock when they are done.
TEST_F(CrossThreadObjects, ClassObjectsAskedForFirstByManyThreadsAreOneEach) {
  constexpr int kRounds = 100;
  for (int round = 0; round < kRounds; ++round) {
    module::Terminate();
    module::Start();
    ASSERT_FALSE(module::InitialisationFailed());
    std::vector<IClassFactory*> seen[2];
    for (auto& s : seen) s.assign(kThreads, nullptr);
    std::atomic<int> created{0};
    RunTogether([&](int t) {
      // Half the threads ask for Printers first, half for Security.
      for (int step = 0; step < 2; ++step) {
        const int which = (t + step) % 2;
        IClassFactory* factory = nullptr;
        if (module::GetClassObject(which == 0 ? CLSID_Printers : CLSID_Security, IID_IClassFactory,
                                   reinterpret_cast<void**>(&factory)) != S_OK) {
          continue;
        }
        seen[which][t] = factory;
        IUnknown* object = nullptr;
        if (factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)) == S_OK) {
          created.fetch_add(1);
          object->Release();
        }
        factory->Release();
      }
    });
    for (int which = 0; which < 2; ++which) {
      ASSERT_NE(seen[which][0], nullptr) << "round " << round;
      for (int t = 1; t < kThreads; ++t)
        ASSERT_EQ(seen[which][t], seen[which][0])
            << "round " << round << ", thread " << t << " got another class object";
      ASSERT_EQ(module::FindClass(which == 0 ? CLSID_Printers : CLSID_Security)->classObject.load(), seen[which][0]);
    }
    ASSERT_EQ(created.load(), 2 * kThreads) << "round " << round;
    ASSERT_EQ(module::LockCount(), 0) << "round " << round;
  }
  // Every class object made in a round and not kept by the map is freed (checked at TearDown).
}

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
  for (int attempt = 0; attempt < 100; ++attempt) {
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

// The same in processes of their own, one per round, so that every round is the record's first
// use whatever ran before it in this process.
TEST(OsInfoThreads, FirstUseInEveryFreshProcessYieldsOneRecord) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int round = 0; round < 8; ++round) {
    EXPECT_EXIT(
        {
          std::vector<const OSVERSIONINFOW*> seen(kThreads, nullptr);
          std::vector<DWORD> platformIds(kThreads, 0);
          RunTogether([&](int t) {
            seen[t] = &GetOsInfo();
            platformIds[t] = seen[t]->dwPlatformId;
          });
          bool one = true;
          for (int t = 0; t < kThreads; ++t)
            one = one && seen[t] == seen[0] && platformIds[t] == platformIds[0] && platformIds[t] != 0;
          std::exit(one ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << "round " << round;
  }
}

}  // namespace
}  // namespace tessarine::testing
