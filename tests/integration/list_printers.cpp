// Lists the machine's printers through the Printers object, the default one marked: the list
// that a page script gets from GetList(1), one printer a line.
#include <cstdio>
#include <string>

#include "objects/printers.h"
#include "platform/automation.h"

int main() {
  tessarine::CPrinters printers;
  printers.FinalConstruct();
  BSTR raw = nullptr;
  if (printers.GetList(1, &raw) != S_OK) {
    std::fprintf(stderr, "list-printers: out of memory\n");
    return 2;
  }
  tessarine::platform::UniqueBstr list(raw);
  // Each name ends with a line feed, the default printer's with a carriage return first.
  std::string line;
  int count = 0;
  for (const WCHAR* p = list.get(); p != nullptr && *p != 0; ++p) {
    if (*p != u'\n') {
      line += *p < 0x80 ? static_cast<char>(*p) : '?';
      continue;
    }
    const bool isDefault = !line.empty() && line.back() == '\r';
    if (isDefault) line.pop_back();
    std::printf("  %s%s\n", line.c_str(), isDefault ? "   (default)" : "");
    line.clear();
    ++count;
  }
  if (count == 0) {
    BSTR text = nullptr;
    printers.GetErrorString(&text);
    tessarine::platform::UniqueBstr owner(text);
    std::string reason;
    for (const WCHAR* p = text; p != nullptr && *p != 0; ++p)
      reason += *p < 0x80 ? static_cast<char>(*p) : '?';
    std::printf("  (no printers: %s)\n", reason.c_str());
  }
  return 0;
}
