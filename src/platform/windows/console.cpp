#include "../console.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "../win_types.h"

namespace tessarine::platform {
namespace {

std::string Utf8(const wchar_t* text) {
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return {};
  std::string out(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  out.pop_back();
  return out;
}

std::wstring Wide(const std::string& text) {
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  if (size <= 1) return {};
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), size);
  out.pop_back();
  return out;
}

}  // namespace

std::vector<std::string> CommandLineArguments(int, char**) {
  std::vector<std::string> arguments;
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(Utf8(wide[i]));
  ::LocalFree(wide);
  return arguments;
}

void UseBinaryStandardStreams() noexcept {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  _setmode(_fileno(stdin), _O_BINARY);
}

bool ReadWholeFile(const std::string& path, std::string& bytes) {
  if (path == "-") {
    std::ostringstream all;
    all << std::cin.rdbuf();
    bytes = std::move(all).str();
    return !std::cin.bad();
  }
  std::ifstream file(Wide(path).c_str(), std::ios::binary);
  if (!file) return false;
  bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return !file.bad();
}

bool ReadSecretLine(const char* prompt, bool fromStandardInput, std::string& secret) {
  secret.clear();
  HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  const bool console = !fromStandardInput && ::GetConsoleMode(input, &mode);
  if (console) {
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    ::SetConsoleMode(input, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
  }
  const bool read = static_cast<bool>(std::getline(std::cin, secret));
  if (console) {
    ::SetConsoleMode(input, mode);
    std::fputs("\n", stderr);
  }
  if (!read) return false;
  if (!secret.empty() && secret.back() == '\r') secret.pop_back();
  return true;
}

void EraseSecret(std::string& secret) noexcept {
  ::SecureZeroMemory(secret.data(), secret.size());
  secret.clear();
}

}  // namespace tessarine::platform
