// What the printing tests need of the CUPS test rig: the jobs that its emulated printers
// received, each as a file of the bytes that arrived, and a Printers object on the platform's own
// forms. The rig's folder comes in TESSARINE_CUPS_RIG_DIR.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "objects/printers.h"
#include "platform/automation.h"

namespace tessarine::testing {

inline std::filesystem::path ReceivedFolder(const std::string& printer) {
  const char* dir = std::getenv("TESSARINE_CUPS_RIG_DIR");
  return std::filesystem::path(dir != nullptr ? dir : "") / "received" / printer;
}

// The number of jobs the printer has received so far.
inline int ReceivedJobs(const std::string& printer) {
  int count = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(ReceivedFolder(printer), ec)) {
    const std::string name = entry.path().filename().string();
    count += name.rfind("job-", 0) == 0 && entry.path().extension() == ".bin";
  }
  return count;
}

// Waits up to `seconds` for a job numbered after `after` that holds exactly `expected`. Jobs of
// earlier tests that reach the device late (a cancelled job the scheduler still hands to it, on
// a loaded machine) are passed over. On a timeout, *newest holds the newest such job's bytes.
inline bool WaitForJobHolding(const std::string& printer, int after, const std::vector<unsigned char>& expected,
                              std::vector<unsigned char>* newest, int seconds = 60) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int next = after + 1;
  for (;;) {
    const auto file = ReceivedFolder(printer) / ("job-" + std::to_string(next) + ".bin");
    if (std::filesystem::exists(file)) {
      std::ifstream in(file, std::ios::binary);
      newest->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      if (*newest == expected) return true;
      ++next;
      continue;
    }
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// Hexadecimal text of the bytes, as a client would write it.
inline platform::UniqueBstr HexText(const std::vector<unsigned char>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::basic_string<OLECHAR> text;
  for (unsigned char b : bytes) {
    text += static_cast<OLECHAR>(digits[b >> 4]);
    text += static_cast<OLECHAR>(digits[b & 15]);
  }
  return platform::UniqueBstr(
      platform::automation().SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
}

// A TextStream string whose characters are the bytes themselves (Latin-1 units).
inline platform::UniqueBstr TextOfBytes(const std::vector<unsigned char>& bytes) {
  std::basic_string<OLECHAR> text(bytes.begin(), bytes.end());
  return platform::UniqueBstr(
      platform::automation().SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
}

inline platform::UniqueBstr Text(const char* ascii) {
  std::basic_string<OLECHAR> text;
  for (const char* p = ascii; *p != 0; ++p) text += static_cast<OLECHAR>(*p);
  return platform::UniqueBstr(platform::automation().SysAllocString(text.c_str()));
}

inline std::string Ascii(BSTR text) {
  std::string out;
  for (BSTR p = text; p != nullptr && *p != 0; ++p) out += static_cast<char>(*p < 0x80 ? *p : '?');
  return out;
}

inline std::vector<unsigned char> EveryByteValue() {
  std::vector<unsigned char> bytes;
  for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<unsigned char>(b));
  return bytes;
}

inline std::vector<unsigned char> PseudoRandomBytes(std::size_t count) {
  std::vector<unsigned char> bytes(count);
  std::uint32_t state = 0x12345678;
  for (auto& b : bytes) {
    state = state * 1664525u + 1013904223u;
    b = static_cast<unsigned char>(state >> 24);
  }
  return bytes;
}

struct OwnPrinters {
  CPrinters printers;
  OwnPrinters() { printers.FinalConstruct(); }
};

// Sends the bytes as hexadecimal text; what the call gave, and the code and text it saved.
struct SendResult {
  LONG success = -1;
  DWORD code = 0;
  std::string message;
};

inline SendResult Send(CPrinters& printers, const std::string& printer, const std::vector<unsigned char>& bytes) {
  SendResult result;
  platform::UniqueBstr name = Text(printer.c_str());
  platform::UniqueBstr hex = HexText(bytes);
  EXPECT_EQ(printers.SendHexEncodedDataToPrinter(name.get(), hex.get(), &result.success), S_OK);
  result.code = printers.lastError();
  platform::UniqueBstr message;
  EXPECT_EQ(printers.GetErrorString(message.put()), S_OK);
  result.message = Ascii(message.get());
  return result;
}

}  // namespace tessarine::testing
