// What a command-line client needs of the console: its arguments as UTF-8, byte-exact
// standard streams, files and standard input read whole, and a secret read without echo.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace tessarine::platform {

// The program's arguments (without the program's name) as UTF-8.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// Standard output and error take bytes exactly as written (no line-end translation).
void UseBinaryStandardStreams() noexcept;

// Writes UTF-8 text to `stream` (standard output or error). Into a console it goes as its
// characters, where its bytes would be shown as letters of the console's code page (an OEM one);
// into a pipe, a file or a terminal it goes as its bytes. A failure leaves the stream's error
// mark.
void WriteText(std::FILE* stream, const std::string& utf8);

// Reads a whole file ("-" for standard input) as bytes, at most `mostBytes` of them. False when
// it cannot be read, with the reason in `problem` (the system's text, or "larger than N bytes").
bool ReadWholeFile(const std::string& path, std::size_t mostBytes, std::string& bytes, std::string& problem);

// When standard input is a terminal, the keys that end what is typed there ("Ctrl-D" and the
// like), so that a reader of it can say how; null when standard input is a pipe or a file.
const char* TerminalEndOfInputKeys() noexcept;

// Reads one line of secret text: from the terminal without echo after showing `prompt` on
// standard error when standard input is a terminal and `fromStandardInput` is false, else
// the first line of standard input. The line end is not part of it. False at end of input.
bool ReadSecretLine(const char* prompt, bool fromStandardInput, std::string& secret);

// Overwrites memory that held a secret, in a way the compiler may not drop as a dead store.
void WipeSecret(void* memory, std::size_t size) noexcept;

// Overwrites a secret's bytes (all of its capacity) before its memory is given back, and
// empties it.
void EraseSecret(std::string& secret) noexcept;

}  // namespace tessarine::platform
