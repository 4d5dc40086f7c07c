#include "appid_script.h"

#include <new>
#include <optional>
#include <string>
#include <vector>

#include "registration_status.h"
#include "replacement_map.h"

namespace tessarine::core {
namespace {

using K = TreeEntryKind;

bool IsBlank(char16_t c) noexcept { return c == u' ' || c == u'\t' || c == u'\r'; }

// Splits one line into its words; a quoted word keeps everything between its quotes. False for
// an unclosed quote.
bool SplitLine(std::u16string_view line, std::vector<std::u16string>& words) {
  words.clear();
  std::size_t i = 0;
  while (true) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i >= line.size()) return true;
    if (line[i] == u'"') {
      const std::size_t close = line.find(u'"', i + 1);
      if (close == std::u16string_view::npos) return false;
      words.emplace_back(line.substr(i + 1, close - i - 1));
      i = close + 1;
      if (i < line.size() && !IsBlank(line[i])) return false;
    } else {
      const std::size_t start = i;
      while (i < line.size() && !IsBlank(line[i])) {
        if (line[i] == u'"') return false;
        ++i;
      }
      words.emplace_back(line.substr(start, i - start));
    }
  }
}

std::optional<PredefinedKey> RootNamed(std::u16string_view name) {
  struct Root {
    std::u16string_view name;
    PredefinedKey key;
  };
  static constexpr Root kRoots[] = {
      {u"HKEY_CLASSES_ROOT", PredefinedKey::ClassesRoot},
      {u"HKEY_CURRENT_USER", PredefinedKey::CurrentUser},
      {u"HKEY_LOCAL_MACHINE", PredefinedKey::LocalMachine},
      {u"HKEY_USERS", PredefinedKey::Users},
  };
  for (const auto& root : kRoots)
    if (NamesEqual(root.name, name)) return root.key;
  return std::nullopt;
}

class Reader {
 public:
  explicit Reader(OwnedRegistryTree& tree) : tree_(tree) {}

  bool Statement(const std::vector<std::u16string>& w) {
    if (w.empty()) return true;
    if (finished_) return false;  // nothing may follow the root's contents
    if (w[0] == u"root") return Root(w);
    if (depth_ == 0) return false;  // every other statement lies inside the root
    if (w[0] == u"key") return Key(w);
    if (w[0] == u"value") return Value(w);
    if (w[0] == u"}" && w.size() == 1) return End();
    return false;
  }

  bool Complete() const noexcept { return finished_; }

 private:
  bool Root(const std::vector<std::u16string>& w) {
    if (started_ || w.size() != 3 || w[2] != u"{") return false;
    const auto key = RootNamed(w[1]);
    if (!key) return false;
    tree_.Add(TreeEntry(K::Root, static_cast<std::uint32_t>(*key)));
    started_ = true;
    depth_ = 1;
    return true;
  }

  bool Key(const std::vector<std::u16string>& w) {
    std::size_t i = 1;
    if (i >= w.size()) return false;
    const std::uint32_t name = String(w[i++]);
    if (name == 0) return false;
    K mark = K::Key;
    if (i < w.size() && w[i] == u"keep")
      mark = K::NoRemove, ++i;
    else if (i < w.size() && w[i] == u"replace")
      mark = K::ForceRemove, ++i;
    std::uint32_t defaultValue = 0;
    bool hasDefault = false;
    if (i < w.size() && w[i] == u"=") {
      if (i + 1 >= w.size()) return false;
      defaultValue = String(w[i + 1]);
      if (defaultValue == 0 && !w[i + 1].empty()) return false;
      hasDefault = true;
      i += 2;
    }
    bool opens = false;
    if (i < w.size() && w[i] == u"{") opens = true, ++i;
    if (i != w.size()) return false;

    if (mark != K::Key) tree_.Add(TreeEntry(mark, name));
    tree_.Add(TreeEntry(K::Key, name));
    if (hasDefault) tree_.Add(TreeEntry(K::Value, 0, defaultValue));
    if (opens) {
      tree_.Add(TreeEntry(K::Begin));
      ++depth_;
    }
    return true;
  }

  bool Value(const std::vector<std::u16string>& w) {
    if (w.size() != 4 || w[2] != u"=") return false;
    const std::uint32_t name = String(w[1]);
    if (name == 0) return false;
    const std::uint32_t data = String(w[3]);
    if (data == 0 && !w[3].empty()) return false;
    tree_.Add(TreeEntry(K::Value, name, data));
    return true;
  }

  bool End() {
    tree_.Add(TreeEntry(K::End));
    if (--depth_ == 0) finished_ = true;
    return true;
  }

  // The index of a new string (0 for an empty text, which is string 0, or a full table).
  std::uint32_t String(const std::u16string& text) {
    if (text.empty()) return 0;
    return tree_.AddString(text, true);
  }

  OwnedRegistryTree& tree_;
  int depth_ = 0;
  bool started_ = false;
  bool finished_ = false;
};

}  // namespace

std::int32_t ParseAppIdScript(std::u16string_view script, OwnedRegistryTree& tree) noexcept {
  try {
    Reader reader(tree);
    std::vector<std::u16string> words;
    std::size_t start = 0;
    while (start <= script.size()) {
      std::size_t end = script.find(u'\n', start);
      if (end == std::u16string_view::npos) end = script.size();
      std::u16string_view line = script.substr(start, end - start);
      std::size_t first = 0;
      while (first < line.size() && IsBlank(line[first])) ++first;
      // A terminating null, which a resource may carry, ends the script.
      const std::size_t nul = line.find(u'\0');
      if (nul != std::u16string_view::npos) {
        line = line.substr(0, nul);
        end = script.size();
      }
      if (first >= line.size() || line[first] != u'#') {
        if (!SplitLine(line, words) || !reader.Statement(words)) return kStatusFail;
      }
      start = end + 1;
    }
    return reader.Complete() ? kStatusOk : kStatusFail;
  } catch (const std::bad_alloc&) {
    return kStatusOutOfMemory;
  }
}

}  // namespace tessarine::core
