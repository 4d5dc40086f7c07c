#include "../console.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>
#include <string>

#include "../secret_line.h"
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

// The whole text, a NUL in it too; empty where it is empty or too long for the conversion.
std::wstring Wide(const std::string& text) {
  if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX)) return {};
  const int length = static_cast<int>(text.size());
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  if (size <= 0) return {};
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, out.data(), size);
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

void WriteText(std::FILE* stream, const std::string& utf8) {
  const auto console = reinterpret_cast<HANDLE>(::_get_osfhandle(_fileno(stream)));
  DWORD mode = 0;
  if (console != INVALID_HANDLE_VALUE && ::GetConsoleMode(console, &mode)) {
    const std::wstring wide = Wide(utf8);
    if (!wide.empty()) {
      // What the stream still holds goes first, in its order.
      std::fflush(stream);
      std::size_t done = 0;
      while (done < wide.size()) {
        DWORD written = 0;
        const DWORD part = static_cast<DWORD>(std::min<std::size_t>(wide.size() - done, 1 << 14));
        if (!::WriteConsoleW(console, wide.data() + done, part, &written, nullptr) || written == 0) break;
        done += written;
      }
      if (done == wide.size()) return;
      // A console that takes no more characters gets the rest as bytes, which fail there or not.
      const std::size_t sent = std::min<std::size_t>(
          static_cast<std::size_t>(::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(done),
                                                         nullptr, 0, nullptr, nullptr)),
          utf8.size());
      std::fwrite(utf8.data() + sent, 1, utf8.size() - sent, stream);
      return;
    }
  }
  std::fwrite(utf8.data(), 1, utf8.size(), stream);
}

const char* TerminalEndOfInputKeys() noexcept {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &mode) ? "Ctrl-Z and Enter" : nullptr;
}

bool ReadWholeFile(const std::string& path, std::size_t mostBytes, std::string& bytes, std::string& problem) {
  const bool standardInput = path == "-";
  const std::wstring name = Wide(path);
  std::FILE* file = standardInput ? stdin : ::_wfopen(name.c_str(), L"rb");
  if (file == nullptr) {
    // A folder cannot be opened as a file, and says so only as access denied.
    const int reason = errno;
    struct _stat64 info {};
    const bool folder = reason == EACCES && ::_wstat64(name.c_str(), &info) == 0 && (info.st_mode & _S_IFDIR) != 0;
    problem = std::strerror(folder ? EISDIR : reason);
    return false;
  }
  struct Close {
    std::FILE* file;
    bool own;
    ~Close() {
      if (own) std::fclose(file);
    }
  } close{file, !standardInput};
  const std::string tooLarge = "larger than " + std::to_string(mostBytes) + " bytes";
  struct _stat64 info {};
  const bool regular = ::_fstat64(_fileno(file), &info) == 0 && (info.st_mode & _S_IFREG) != 0;
  if (regular && static_cast<unsigned long long>(info.st_size) > mostBytes) {
    problem = tooLarge;
    return false;
  }
  try {
    bytes.clear();
    // A regular file is read into a string of its size, so it is not copied as it grows.
    if (regular && info.st_size > 0) bytes.reserve(static_cast<std::size_t>(info.st_size));
    char chunk[1 << 16];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
      if (got > mostBytes - bytes.size()) {
        problem = tooLarge;
        return false;
      }
      bytes.append(chunk, got);
    }
    if (std::ferror(file)) {
      problem = std::strerror(errno);
      return false;
    }
    return true;
  } catch (const std::bad_alloc&) {
    problem = "not enough memory to read it";
    return false;
  }
}

namespace {

// One line typed at the console, as UTF-8. The console's characters are read as they are:
// read as bytes, they would come in the console's code page (an OEM one), in which most
// characters beyond ASCII are missing or differ from UTF-8. Every buffer that held the line
// is wiped before it is given back.
bool ReadConsoleLine(HANDLE input, std::string& secret) {
  std::wstring line;
  line.reserve(256);
  struct WipeLine {
    std::wstring& text;
    ~WipeLine() { ::SecureZeroMemory(text.data(), text.size() * sizeof(wchar_t)); }
  } wipe{line};
  wchar_t chunk[256];
  bool ended = false;
  while (!ended) {
    DWORD got = 0;
    if (!::ReadConsoleW(input, chunk, static_cast<DWORD>(std::size(chunk)), &got, nullptr) || got == 0) break;
    std::size_t keep = got;
    for (std::size_t i = 0; i < got; ++i) {
      if (chunk[i] == L'\n') {
        keep = i;
        ended = true;
        break;
      }
    }
    if (line.size() + keep > line.capacity()) {
      // Grown by hand, so that the shorter copy is wiped too.
      std::wstring larger;
      larger.reserve(2 * (line.size() + keep));
      larger.assign(line);
      ::SecureZeroMemory(line.data(), line.size() * sizeof(wchar_t));
      line.swap(larger);
    }
    line.append(chunk, keep);
    ::SecureZeroMemory(chunk, sizeof chunk);
  }
  if (!ended && line.empty()) return false;
  if (!line.empty() && line.back() == L'\r') line.pop_back();
  if (line.empty()) return true;
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), nullptr, 0,
                                         nullptr, nullptr);
  if (size <= 0) return false;
  secret.resize(static_cast<std::size_t>(size));
  ::WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), secret.data(), size, nullptr,
                        nullptr);
  return true;
}

}  // namespace

bool ReadSecretLine(const char* prompt, bool fromStandardInput, std::string& secret) {
  secret.clear();
  HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  const bool console = ::GetConsoleMode(input, &mode) != FALSE;
  // A line typed at the console is read as the console's characters, from the prompt or not.
  if (console && fromStandardInput) return ReadConsoleLine(input, secret);
  if (console) {
    // Echo goes off before the prompt shows, so that nothing typed after it is ever echoed.
    ::SetConsoleMode(input, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    const bool read = ReadConsoleLine(input, secret);
    ::SetConsoleMode(input, mode);
    std::fputs("\n", stderr);
    return read;
  }
  return ReadSecretBytes(
      [input]() -> int {
        unsigned char c = 0;
        DWORD got = 0;
        return ::ReadFile(input, &c, 1, &got, nullptr) && got == 1 ? c : -1;
      },
      secret);
}

void WipeSecret(void* memory, std::size_t size) noexcept {
  if (memory != nullptr) ::SecureZeroMemory(memory, size);
}

void EraseSecret(std::string& secret) noexcept {
  secret.resize(secret.capacity());
  WipeSecret(secret.data(), secret.size());
  secret.clear();
}

}  // namespace tessarine::platform
