// Printers objects on several threads at once over the real scheduler: each thread lists the
// printers and sends jobs through connections of its own, all released together. Run under
// ThreadSanitizer by the linux-tsan preset.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../printing_rig.h"

namespace tessarine::testing {
namespace {

std::vector<unsigned char> Payload(int thread, int round) {
  const std::string head = "thread " + std::to_string(thread) + " round " + std::to_string(round) + "\n";
  std::vector<unsigned char> bytes(head.begin(), head.end());
  for (int i = 0; i < 512; ++i) bytes.push_back(static_cast<unsigned char>(thread * 31 + round * 7 + i));
  return bytes;
}

// Each thread has a Printers object of its own, made on it: the class lives in its creator's
// apartment. Every listing names the rig's printers, every job is accepted, and each arrives
// whole at the emulated printer, in whatever order.
TEST(CupsThreads, ListingsAndJobsOfSeveralThreadsAtOnceAllArrive) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 3;
  const int before = ReceivedJobs("A");
  std::atomic<int> waiting{kThreads};
  std::atomic<int> failedLists{0}, failedJobs{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      OwnPrinters p;
      waiting.fetch_sub(1);
      while (waiting.load() != 0) std::this_thread::yield();
      for (int round = 0; round < kRounds; ++round) {
        BSTR list = nullptr;
        if (p.printers.GetList(0, &list) != S_OK) {
          ++failedLists;
        } else {
          const std::string names = Ascii(list);
          if (names.find('A') == std::string::npos || names.find('B') == std::string::npos ||
              names.find('C') == std::string::npos)
            ++failedLists;
          platform::automation().SysFreeString(list);
        }
        const platform::UniqueBstr name = Text("A");
        const platform::UniqueBstr hex = HexText(Payload(t, round));
        LONG success = -1;
        if (p.printers.SendHexEncodedDataToPrinter(name.get(), hex.get(), &success) != S_OK || success != 1)
          ++failedJobs;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failedLists.load(), 0);
  ASSERT_EQ(failedJobs.load(), 0);

  // Compared as text: GCC 12 warns falsely about comparing byte vectors at -O3.
  std::set<std::string> expected;
  for (int t = 0; t < kThreads; ++t)
    for (int round = 0; round < kRounds; ++round) {
      const std::vector<unsigned char> payload = Payload(t, round);
      expected.emplace(payload.begin(), payload.end());
    }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  std::set<std::string> arrived;
  for (int next = before + 1; arrived.size() < expected.size();) {
    const auto file = ReceivedFolder("A") / ("job-" + std::to_string(next) + ".bin");
    if (std::filesystem::exists(file)) {
      // A job's file appears once the job is complete.
      std::ifstream in(file, std::ios::binary);
      const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      if (expected.count(bytes) != 0) arrived.insert(bytes);
      ++next;
      continue;
    }
    if (std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(arrived.size(), expected.size()) << "jobs missing or not whole";
}

}  // namespace
}  // namespace tessarine::testing
