#include "cups_answer.h"

#include <cstring>
#include <string_view>

namespace tessarine::platform::posix {
namespace {

constexpr unsigned char kEndTag = 0x03;
constexpr unsigned char kPrinterGroup = 0x04;
constexpr unsigned char kFirstValueTag = 0x10;  // below it, the tags that begin a group
constexpr unsigned char kBeginCollection = 0x34;
constexpr unsigned char kNameWithLanguage = 0x36;
constexpr unsigned char kEndCollection = 0x37;
constexpr unsigned char kName = 0x42;

// Reads the answer's bytes from the front; every read fails once they are used up.
class Bytes {
 public:
  Bytes(const unsigned char* at, std::size_t left) : at_(at), left_(left) {}

  bool Byte(unsigned char& value) {
    if (left_ < 1) return false;
    value = *at_;
    Skip(1);
    return true;
  }
  bool Short(std::size_t& value) {
    if (left_ < 2) return false;
    value = static_cast<std::size_t>(at_[0]) << 8 | at_[1];
    Skip(2);
    return true;
  }
  bool Text(std::size_t length, std::string_view& text) {
    if (left_ < length) return false;
    text = std::string_view(reinterpret_cast<const char*>(at_), length);
    Skip(length);
    return true;
  }
  bool Skip(std::size_t length) {
    if (left_ < length) return false;
    at_ += length;
    left_ -= length;
    return true;
  }

 private:
  const unsigned char* at_;
  std::size_t left_;
};

// A name's text: the whole value, or for a name with a language the text after the language.
bool NameText(unsigned char tag, std::string_view value, std::string_view& text) {
  if (tag == kName) {
    text = value;
    return true;
  }
  Bytes bytes(reinterpret_cast<const unsigned char*>(value.data()), value.size());
  std::size_t length = 0;
  std::string_view language;
  return bytes.Short(length) && bytes.Text(length, language) && bytes.Short(length) &&
         bytes.Text(length, text);
}

}  // namespace

bool ReadQueuesAnswer(const unsigned char* data, std::size_t size, QueuesAnswer& answer) {
  answer = QueuesAnswer();
  Bytes bytes(data, size);
  std::size_t version = 0, status = 0;
  if (!bytes.Short(version) || !bytes.Short(status) || !bytes.Skip(4)) return false;
  answer.status = static_cast<int>(status);
  unsigned char group = 0;
  std::size_t depth = 0;  // of collections: their members are no attributes of the group
  for (;;) {
    unsigned char tag = 0;
    if (!bytes.Byte(tag)) return false;
    if (tag == kEndTag) return true;
    if (tag < kFirstValueTag) {
      if (tag == 0) return false;  // no group has tag 0
      group = tag;
      continue;
    }
    // As libcups reads it, the end of a collection outside any is the end of the answer, at its
    // tag.
    if (tag == kEndCollection && depth == 0) return true;
    // Every value tag, that of an extension type (0x7F) too, is followed by the name and the
    // value: an extension's own tag is the first four bytes of its value.
    std::size_t length = 0;
    std::string_view name, value;
    if (!bytes.Short(length) || !bytes.Text(length, name) || !bytes.Short(length) ||
        !bytes.Text(length, value))
      return false;
    if (tag == kBeginCollection) ++depth;
    if (tag == kEndCollection) --depth;
    // An empty name gives one more value of the attribute before it: only the first one counts.
    if (depth > 0 || group != kPrinterGroup || (tag != kName && tag != kNameWithLanguage) ||
        name != "printer-name")
      continue;
    std::string_view text;
    if (!NameText(tag, value, text)) return false;
    if (text.find('\0') == std::string_view::npos) answer.names.emplace_back(text);
  }
}

}  // namespace tessarine::platform::posix
