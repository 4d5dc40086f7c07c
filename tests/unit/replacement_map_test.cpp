/*
 * Checks how a map of names and values fills %name% references in UTF-16 text, and what it
 * refuses. The parameterized test loads a map with three names, runs Fill on one case, and
 * compares the status and, on success, the text. Plain tests then cover adding and finding names,
 * the comparison of names, and the names Add turns down. Names of 31 and 32 characters stand on
 * the two sides of the length limit.
 */
#include "core/replacement_map.h"

#include <gtest/gtest.h>

#include "core/registration_status.h"

namespace tessarine::core {
namespace {

// The texts are views, so what they point at must outlive the test run, as literals and this
// file's constants do.
struct FillCase {
  const char* what;
  std::u16string_view text;
  std::int32_t status;
  std::u16string_view filled;
};

// Parentheses matter: braces would pick the initializer-list constructor and give two characters,
// U+0020 and N, instead of 32.
const std::u16string kLongName(32, u'N');
const std::u16string kLongestName(31, u'L');

class ReplacementMapFill : public ::testing::TestWithParam<FillCase> {};

TEST_P(ReplacementMapFill, FillsOrFails) {
  ReplacementMap map;
  ASSERT_EQ(map.Add(u"Module", u"C:\\x\\Tessarine.dll"), kStatusOk);
  ASSERT_EQ(map.Add(u"APPID", u"{ID}"), kStatusOk);
  ASSERT_EQ(map.Add(kLongestName, u"long"), kStatusOk);
  std::u16string out;
  EXPECT_EQ(map.Fill(GetParam().text, out), GetParam().status);
  // What a failed Fill leaves in out is not checked, so the filled text of a failing case has no
  // meaning.
  if (GetParam().status == kStatusOk) {
    EXPECT_EQ(out, GetParam().filled);
  }
}

const std::u16string kLongestReference = u"%" + kLongestName + u"%";
const std::u16string kLongReference = u"%" + kLongName + u"%";

// In "100%% %APPID%%%" the first pair gives one sign, %APPID% gives {ID}, and the last pair gives
// another sign. In "%APPID%x%" the last sign opens a reference that nothing closes, which fails
// the whole text.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplacementMapFill,
    ::testing::Values(FillCase{"plain text stays", u"CLSID", kStatusOk, u"CLSID"},
                      FillCase{"a name is replaced", u"%APPID%", kStatusOk, u"{ID}"},
                      FillCase{"names ignore case", u"%module%|%AppId%", kStatusOk,
                               u"C:\\x\\Tessarine.dll|{ID}"},
                      FillCase{"two percent signs are one", u"100%% %APPID%%%", kStatusOk, u"100% {ID}%"},
                      FillCase{"31 characters are allowed", kLongestReference, kStatusOk, u"long"},
                      FillCase{"32 characters are too many", kLongReference, kStatusFail, u""},
                      FillCase{"an unclosed percent sign", u"%APPID", kStatusFail, u""},
                      FillCase{"an unclosed one after a good one", u"%APPID%x%", kStatusFail, u""},
                      FillCase{"an unknown name", u"%MODULEGUID%", kStatusFail, u""}),
    [](const auto& info) {
      // GoogleTest accepts only letters, digits and underscores here, so spaces become
      // underscores.
      std::string name = info.param.what;
      for (auto& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

TEST(ReplacementMap, AddingANameAgainReplacesItsValueWhateverItsCase) {
  ReplacementMap map;
  ASSERT_EQ(map.Add(u"FriendlyName", u"one"), kStatusOk);
  ASSERT_EQ(map.Add(u"FRIENDLYNAME", u"two"), kStatusOk);
  ASSERT_NE(map.Find(u"friendlyname"), nullptr);
  EXPECT_EQ(*map.Find(u"friendlyname"), u"two");
}

// Names compare without regard to the case of ASCII and Latin-1 letters; every other character,
// also a sign that lies 0x20 from another, compares exactly.
TEST(ReplacementMapNames, FoldTheCaseOfLettersOnly) {
  struct Pair {
    std::u16string_view a, b;
    bool equal;
  };
  const Pair kPairs[] = {
      {u"AppID", u"appid", true},    {u"\u00C4\u00DE", u"\u00E4\u00FE", true},  // A with diaeresis, thorn
      {u"Z", u"z", true},            {u"\u00C0", u"\u00E0", true},               // the ends of both ranges
      {u"\u00BF", u"\u00DF", false},  // sharp s has no capital in Latin-1
      {u"\u00D7", u"\u00F7", false},  // the multiplication and division signs
      {u"\u00FF", u"\u0178", false},  // y with diaeresis has no capital in Latin-1
      {u"@", u"`", false},           {u"[", u"{", false},
      {u"Name", u"Nam", false},
  };
  for (const Pair& pair : kPairs) {
    // Both orders are tried, so folding only one of the two sides would show.
    EXPECT_EQ(NamesEqual(pair.a, pair.b), pair.equal) << "pair " << (&pair - kPairs);
    EXPECT_EQ(NamesEqual(pair.b, pair.a), pair.equal) << "pair " << (&pair - kPairs);
  }
}

TEST(ReplacementMap, RefusesNamesThatNoStringCouldUse) {
  ReplacementMap map;
  EXPECT_EQ(map.Add(u"", u"x"), kStatusFail);
  EXPECT_EQ(map.Add(kLongName, u"x"), kStatusFail);
}

}  // namespace
}  // namespace tessarine::core
