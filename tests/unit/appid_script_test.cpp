/*
 * Checks the parser that turns the text of an AppID script into a registry tree, and the packed
 * words and string table that such a tree is made of. A script goes through ParseAppIdScript into
 * a fresh OwnedRegistryTree, and the tests read the result through its View: an entry word gives a
 * kind and up to two indices, and a string index leads to a text in the table. String 0 is the
 * empty text, yet AddString also answers 0 when the table is full, so the parser has to tell the
 * two apart. The last test applies the same helpers to two ready-made trees.
 */
#include "core/appid_script.h"

#include <gtest/gtest.h>

#include <string>

#include "appid_entries_text.h"
#include "core/registration_status.h"

namespace tessarine::core {
namespace {

using K = TreeEntryKind;
using namespace std::string_literals;

// Copies each char into one code unit without decoding, so scripts passed through here have to be
// plain ASCII.
std::u16string Widen(std::string_view text) { return std::u16string(text.begin(), text.end()); }

std::u16string Str(const RegistryTree& tree, std::uint32_t index) { return tree.strings[index].text; }

TEST(AppIdScript, TheShippedScriptReadsAsTheAppIdEntries) {
  OwnedRegistryTree tree;
  ASSERT_EQ(ParseAppIdScript(Widen(kAppIdEntriesText), tree), kStatusOk);
  const RegistryTree view = tree.View();
  std::vector<K> kinds;
  for (auto entry : view.entries) kinds.push_back(KindOf(entry));
  // The root has no Begin of its own, but its contents still close with an End, hence two Begins
  // against three Ends. A mark such as NoRemove is a word of its own in front of its key, and a
  // key's default value follows the key before any Begin.
  EXPECT_EQ(kinds, (std::vector<K>{K::Root, K::NoRemove, K::Key, K::Begin, K::Key, K::Value, K::Key, K::Begin,
                                   K::Value, K::End, K::End, K::End}));
  EXPECT_EQ(FirstIndex(view.entries[0]), 0u);  // HKEY_CLASSES_ROOT
  EXPECT_EQ(Str(view, FirstIndex(view.entries[2])), u"AppID");
  EXPECT_EQ(Str(view, FirstIndex(view.entries[4])), u"%APPID%");
  EXPECT_EQ(FirstIndex(view.entries[5]), 0u);  // the default value
  EXPECT_EQ(Str(view, SecondIndex(view.entries[5])), u"Tessarine");
  EXPECT_EQ(Str(view, FirstIndex(view.entries[6])), u"Tessarine.DLL");
  EXPECT_EQ(Str(view, FirstIndex(view.entries[8])), u"AppID");
  EXPECT_EQ(Str(view, SecondIndex(view.entries[8])), u"%APPID%");
  // Starts at 1 to leave out the empty text. The strings that come from the script are all marked,
  // even "AppID", which has no percent sign in it.
  for (std::size_t i = 1; i < view.strings.size(); ++i) EXPECT_TRUE(view.strings[i].holdsReplacements);
}

TEST(AppIdScript, ReadsMarksQuotedTextAndEndsAtANull) {
  OwnedRegistryTree tree;
  // The s suffix keeps the embedded null and the text behind it in the string. Without it the
  // literal would end at the null, and the parser's own stop there would go untested.
  const std::u16string script =
      u"root HKEY_CURRENT_USER {\r\n  key \"Two words\" replace = \"a b\" {\n    value v = \"\"\n  }\n}\n"
      u"\0garbage after the terminator"s;
  ASSERT_EQ(ParseAppIdScript(std::u16string_view(script.data(), script.size()), tree), kStatusOk);
  const RegistryTree view = tree.View();
  // The eight words are Root, ForceRemove, Key, Value (the default "a b"), Begin, Value (v), End
  // and End.
  ASSERT_EQ(view.entries.size(), 8u);
  // A root's index names a predefined key and not a string: HKEY_CURRENT_USER is 1 where
  // HKEY_CLASSES_ROOT is 0.
  EXPECT_EQ(view.entries[0], TreeEntry(K::Root, 1));
  EXPECT_EQ(KindOf(view.entries[1]), K::ForceRemove);
  EXPECT_EQ(Str(view, FirstIndex(view.entries[2])), u"Two words");
  EXPECT_EQ(Str(view, SecondIndex(view.entries[3])), u"a b");
  EXPECT_EQ(SecondIndex(view.entries[5]), 0u);  // an empty text is string 0
}

struct BadScript {
  const char* what;
  const char* script;
};

class AppIdScriptRefuses : public ::testing::TestWithParam<BadScript> {};

TEST_P(AppIdScriptRefuses, AScriptThatBreaksTheRules) {
  OwnedRegistryTree tree;
  // Only the status is checked; what a refused script leaves in the tree is not part of the
  // expectation.
  EXPECT_EQ(ParseAppIdScript(Widen(GetParam().script), tree), kStatusFail) << GetParam().what;
}

// A case should break one rule only, or another rule could refuse it and hide a regression. In
// "unclosed quote", a reader that ran the quoted text to the end of the line would get a key named
// "A {", and the single } would then close the root, so nothing but the quote can be the reason.
INSTANTIATE_TEST_SUITE_P(
    Cases, AppIdScriptRefuses,
    ::testing::Values(BadScript{"empty", ""}, BadScript{"no root", "key A {\n}\n"},
                      BadScript{"unknown root", "root HKEY_NOWHERE {\n}\n"},
                      BadScript{"root without contents", "root HKEY_CLASSES_ROOT\n"},
                      BadScript{"unclosed contents", "root HKEY_CLASSES_ROOT {\nkey A {\n}\n"},
                      BadScript{"too many ends", "root HKEY_CLASSES_ROOT {\n}\n}\n"},
                      BadScript{"a second root", "root HKEY_CLASSES_ROOT {\n}\nroot HKEY_USERS {\n}\n"},
                      // One end: read as a fresh root, the inner one would close the script.
                      BadScript{"a root inside the root", "root HKEY_CLASSES_ROOT {\nroot HKEY_USERS {\n}\n"},
                      BadScript{"unclosed quote", "root HKEY_CLASSES_ROOT {\nkey \"A {\n}\n"},
                      BadScript{"unknown statement", "root HKEY_CLASSES_ROOT {\nremove A\n}\n"},
                      BadScript{"value without =", "root HKEY_CLASSES_ROOT {\nkey A {\nvalue n x\n}\n}\n"},
                      BadScript{"key without name", "root HKEY_CLASSES_ROOT {\nkey\n}\n"},
                      BadScript{"words after {", "root HKEY_CLASSES_ROOT {\nkey A { x\n}\n}\n"},
                      BadScript{"words after the root's {", "root HKEY_CLASSES_ROOT { x\n}\n"},
                      BadScript{"words after }", "root HKEY_CLASSES_ROOT {\nkey A {\n} x\n}\n"},
                      BadScript{"a quote inside a word", "root HKEY_CLASSES_ROOT {\nkey A\"B\"\n}\n"},
                      BadScript{"text right after a closing quote",
                                "root HKEY_CLASSES_ROOT {\nkey A {\nvalue \"n\"= x\n}\n}\n"}));

// Each index has fourteen bits: the last one that fits is given out, the next one is refused as
// a full table (0), so that no entry's index wraps round onto another string.
TEST(OwnedRegistryTreeStrings, GivesOutEveryFourteenBitIndexThenZero) {
  OwnedRegistryTree tree;
  std::uint32_t last = 0;
  // The same text is added each time and must still get a new index: equal strings are not shared.
  // Counting starts at 1 because a new tree already holds string 0.
  for (std::uint32_t i = 1; i <= kMaxStringIndex; ++i) {
    last = tree.AddString(u"s", false);
    ASSERT_EQ(last, i);
  }
  EXPECT_EQ(last, 0x3FFFu);
  EXPECT_EQ(tree.AddString(u"one too many", false), 0u);
  // 0x3FFF added strings and string 0 make 0x4000; the refused one must not have been stored.
  EXPECT_EQ(tree.View().strings.size(), 0x4000u);
}

// A script whose strings fill the table: the statement that needs a string more than the table
// has left is refused, never read with the empty text in its place.
struct FullTableCase {
  // Also serves as the test's name, so it must be unique and made of letters, digits and
  // underscores only.
  const char* behaviour;
  std::uint32_t freeIndices;  // left in the table before the statement
  const char16_t* statement;
  std::int32_t expected;
};

class AppIdScriptFullTable : public ::testing::TestWithParam<FullTableCase> {};

TEST_P(AppIdScriptFullTable, RefusesWhatNoLongerFits) {
  const FullTableCase& c = GetParam();
  std::u16string script = u"root HKEY_CLASSES_ROOT {\n";
  // Each filler key uses up one index, and the root uses none. With freeIndices 1 the fillers take
  // 1 to 0x3FFE, which leaves just 0x3FFF for the statement under test.
  for (std::uint32_t i = 0; i < kMaxStringIndex - c.freeIndices; ++i) script += u"key k\n";
  script += c.statement;
  script += u"\n}\n";
  OwnedRegistryTree tree;
  EXPECT_EQ(ParseAppIdScript(script, tree), c.expected);
}

// With one index left, "key Z = d" gives it to Z and has none for d, so the whole script fails.
// "value n = \"\"" gives it to n and points the data at string 0, so it still fits.
INSTANTIATE_TEST_SUITE_P(
    Cases, AppIdScriptFullTable,
    ::testing::Values(FullTableCase{"KeyNameWithoutRoom", 0, u"key Z", kStatusFail},
                      FullTableCase{"KeyNameInTheLastIndex", 1, u"key Z", kStatusOk},
                      FullTableCase{"KeyDefaultWithoutRoom", 1, u"key Z = d", kStatusFail},
                      FullTableCase{"ValueNameWithoutRoom", 0, u"value n = \"\"", kStatusFail},
                      FullTableCase{"ValueDataWithoutRoom", 1, u"value n = d", kStatusFail},
                      FullTableCase{"EmptyValueDataNeedsNoIndex", 1, u"value n = \"\"", kStatusOk}),
    [](const ::testing::TestParamInfo<FullTableCase>& info) { return std::string(info.param.behaviour); });

TEST(RegistryTreeWords, PackKindAndTwoFourteenBitIndices) {
  // The kind sits in the top four bits and the two indices share the other 28. The largest index
  // beside an unrelated one shows that neither spills into its neighbour or into the kind.
  const std::uint32_t word = TreeEntry(K::Value, 0x3FFF, 0x1234);
  EXPECT_EQ(word >> 28, 8u);
  EXPECT_EQ(FirstIndex(word), 0x3FFFu);
  EXPECT_EQ(SecondIndex(word), 0x1234u);
  EXPECT_EQ(TreeEntry(K::Root, 0), 0x70000000u);
}

TEST(ClassRegistryTrees, MarkExactlyTheFiveReplacementStrings) {
  for (const RegistryTree* tree : {&PrintersRegistryTree(), &SecurityRegistryTree()}) {
    std::vector<std::u16string> marked;
    for (const auto& s : tree->strings)
      if (s.holdsReplacements) marked.push_back(s.text);
    // The comparison covers the order as well: the marked strings must stand in the table in this
    // sequence.
    EXPECT_EQ(marked, (std::vector<std::u16string>{u"%FriendlyName%", u"%MODULETYPE%", u"%MODULE%",
                                                   u"%APPID%", u"%MODULEGUID%"}));
    EXPECT_EQ(std::u16string(tree->strings[0].text), u"");
    EXPECT_EQ(KindOf(tree->entries.front()), K::Root);
    // The root's contents end exactly at the last word.
    int depth = 1;
    // The depth starts at 1 because the Root word opens its contents without a Begin. The
    // decrement stands behind &&, so only an End lowers it.
    for (std::size_t i = 1; i < tree->entries.size(); ++i) {
      if (KindOf(tree->entries[i]) == K::Begin) ++depth;
      if (KindOf(tree->entries[i]) == K::End && --depth == 0) {
        EXPECT_EQ(i, tree->entries.size() - 1);
      }
    }
    // Catches what the loop cannot: contents that never close leave the depth above 0, and one End
    // too many takes it to -1.
    EXPECT_EQ(depth, 0);
  }
}

}  // namespace
}  // namespace tessarine::core
