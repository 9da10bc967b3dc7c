/*
 * Checks should_filter, which decides whether clipboard text counts as sensitive, together with
 * looks_like_identifier and the white-space helpers. Texts are built from token(), which repeats a
 * fixed 38-character alphabet with one letter case and no repeats within it, so generated runs
 * never satisfy the identifier rule. A single table of texts and expected answers fixes where each
 * rule's limits lie. Examples are the size cap, blank text, markers, file-name endings, the
 * identifier shape and the entropy window.
 */
#include <string>

#include <gtest/gtest.h>

#include "base/white_space.h"
#include "clipboard/sensitive_filter.h"

namespace quarn {
namespace {

using clipboard::looks_like_identifier;
using clipboard::SENSITIVE_MARKERS;
using clipboard::should_filter;

// Allowed token characters, all distinct and in one letter case, so no run looks like an identifier.
const std::string token_alphabet = "abcdefghijklmnopqrstuvwxyz0123456789+/";
// Repeats the alphabet until the string is long enough, then cuts it to length. For example,
// token(40) is the 38 characters followed by "ab".
std::string token(std::size_t length) {
  std::string out;
  while (out.size() < length) out += token_alphabet;
  return out.substr(0, length);
}

// Letters in alternating case, starting upper (phase 0) or lower (phase 1).
std::string alternate_case(std::string_view text, std::size_t phase) {
  std::string out(text);
  for (std::size_t i = 0; i < out.size(); ++i) {
    char c = out[i];
    // The parity of index plus phase picks the case. With phase 0, "abcd" becomes "AbCd"; with
    // phase 1 it becomes "aBcD". Non-letters are left alone.
    bool upper = (i + phase) % 2 == 0;
    if (upper && c >= 'a' && c <= 'z') out[i] = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') out[i] = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

TEST(SensitiveMarkers, HaveTheirLengthsInOrder) {
  // Holds one expected byte length per marker, in table order. The failure message numbers markers
  // from 1.
  const std::size_t lengths[25] = {10, 11, 4,  11, 8,  8,  7, 5,  5,  4, 4, 21, 12,
                                   8,  13, 11, 7,  14, 10, 8, 10, 13, 7, 7, 6};
  for (std::size_t i = 0; i < SENSITIVE_MARKERS.size(); ++i) {
    EXPECT_EQ(SENSITIVE_MARKERS[i].size(), lengths[i]) << "marker " << i + 1 << " " << SENSITIVE_MARKERS[i];
  }
}

TEST(SensitiveMarkers, EachMatchesInAnyLetterCaseAndItsNearMissDoesNot) {
  for (std::string_view marker : SENSITIVE_MARKERS) {
    SCOPED_TRACE(std::string(marker));
    // Blanks around it: without the marker, prose like this is never sensitive.
    EXPECT_TRUE(should_filter("see " + std::string(marker) + "value here"));
    EXPECT_TRUE(should_filter("see " + alternate_case(marker, 0) + "value here"));
    EXPECT_TRUE(should_filter("see " + alternate_case(marker, 1) + "value here"));
    // Dropping the marker's last character and following it with '|' leaves a prefix that the next
    // text cannot complete, so it must not match.
    std::string cut(marker.substr(0, marker.size() - 1));
    EXPECT_FALSE(should_filter("see " + cut + "|value here"));
  }
}

struct FilterCase {
  const char* why;
  std::string text;
  bool sensitive;
};

// The 20,000-byte rows put the size cap between 20,000 and 20,001 bytes. The token rows put the
// entropy window between 32 and 256 bytes. The hex row has only 16 distinct characters, so its
// entropy is at most log2(16) = 4 bits, below 4.2 on its own.
const FilterCase filter_cases[] = {
    {"20,000 bytes go on", std::string(20'000, 'a'), false},
    {"20,001 bytes are sensitive whatever they hold", std::string(20'001, 'a'), true},
    {"20,001 bytes of prose", std::string(20'001, ' ').replace(0, 5, "hello"), true},
    {"empty", "", true},
    {"only white space", " \t\n\r\u00a0\u3000 ", true},
    {"marker at the very end", "see the akia", true},
    {"marker cut off by the end", "see the aki", false},
    {"database_url in lower case", "export database_url=x", true},
    {"API_KEY in upper case", "API_KEY=abc", true},
    {"starts with mysql://", "mysql://user:pw@db/x", true},
    {"web address without a marker", "https://example.com/some/path?q=1", false},
    {"Bearer alone", "Bearer", false},
    {"Bearer with a trailing blank, trimmed", "Bearer ", false},
    {"Bearer and a token", "Bearer token", true},
    {"e-mail address", "someone@example.com", false},
    {"prose with a blank", "meet me at " + token(40), false},
    {"line feed", token(20) + "\n" + token(20), false},
    {"tab", token(20) + "\t" + token(20), false},
    {"a ://", "abc://" + token(40), false},
    {"long random .json file name", "Zx9Qm2Lp7Rt4Vb8Nc3Kd6Hf1Jg5Ws0Ye.json", false},
    {".md file name", token(40) + ".md", false},
    {".ts file name", token(40) + ".ts", false},
    {".tsx file name", token(40) + ".tsx", false},
    {".JSON is no file name", "Zx9Qm2Lp7Rt4Vb8Nc3Kd6Hf1Jg5Ws0Ye.JSON", true},
    {"identifier-like, 32 to 55 mixed-case", "Zx9Qm2Lp7Rt4Vb8Nc3Kd6Hf1Jg5Ws0Ye", false},
    {"identifier-like at 55", std::string("Zx9Qm2Lp7Rt4Vb8Nc3Kd6Hf1Jg5Ws0Ye_abcdefghij-KLMNOPQRSTU").substr(0, 55),
     false},
    {"same token in one case goes on to entropy", "zx9qm2lp7rt4vb8nc3kd6hf1jg5ws0ye", true},
    {"31 bytes", token(31), false},
    {"32 bytes", token(32), true},
    {"256 bytes", token(256), true},
    {"257 bytes", token(257), false},
    {"lower-case hex never by entropy", std::string("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"),
     false},
    {"19 distinct, each twice: log2(19) >= 4.2", "+abcdefghijklmnopqr+abcdefghijklmnopqr", true},
    {"18 distinct, each twice: log2(18) < 4.2", "+abcdefghijklmnopq+abcdefghijklmnopq", false},
    {"at sign without a full stop", token(34) + "@x", false},
    {"no-break space inside a token", token(20) + "\u00a0" + token(20), false},
    {"a character outside the token set", token(20) + "!" + token(20), false},
    {"trimmed before the tests", "\u2003 " + token(32) + " \u3000", true},
    {"multi-byte text", "日本語のテキスト日本語のテキスト日本語", false},
};

TEST(ShouldFilter, DecidesByTheFirstRuleThatApplies) {
  for (const auto& c : filter_cases) {
    EXPECT_EQ(should_filter(c.text), c.sensitive) << c.why;
  }
}

// The length window runs from 8 to 55 bytes inclusive, and at least one upper-case and one
// lower-case letter are required. '_' and '-' are accepted, but a dot or non-ASCII letters are
// not.
TEST(LooksLikeIdentifier, NeedsLengthCharactersAndBothCases) {
  const struct {
    std::string text;
    bool identifier;
  } cases[] = {
      {"abcDEF1", false},                                    // 7
      {"abcDEF12", true},                                    // 8
      {std::string(27, 'a') + std::string(28, 'B'), true},   // 55
      {std::string(28, 'a') + std::string(28, 'B'), false},  // 56
      {"my_Variable-name", true},
      {"alllowercase", false},
      {"ALLUPPERCASE", false},
      {"has.Dot.Inside", false},
      {"Grüße_Welt", false},
  };
  for (const auto& c : cases) EXPECT_EQ(looks_like_identifier(c.text), c.identifier) << c.text;
}

// Zero-width and format characters such as U+200B, U+180E, U+FEFF and U+200C count as non-white.
// Trimming removes only complete white-space encodings at either end, so a lone 0xFF byte or an
// incomplete multi-byte sequence survives.
TEST(WhiteSpace, TrimsEveryWhiteSpaceCharacterAndNothingElse) {
  for (char32_t c : {U'\t', U'\n', U'\v', U'\f', U'\r', U' ', U'\u0085', U'\u00a0', U'\u1680', U'\u2000', U'\u200a',
                     U'\u2028', U'\u2029', U'\u202f', U'\u205f', U'\u3000'}) {
    EXPECT_TRUE(base::is_white_space(c)) << static_cast<unsigned>(c);
  }
  for (char32_t c : {U'\u200b', U'\u180e', U'\ufeff', U'x', U'\u0008', U'\u200c'}) {
    EXPECT_FALSE(base::is_white_space(c)) << static_cast<unsigned>(c);
  }
  EXPECT_EQ(base::trim_white_space("\u3000\u00a0 a b\t\u2029"), "a b");
  EXPECT_EQ(base::trim_white_space("\u200bword\u200b"), "\u200bword\u200b");
  EXPECT_EQ(base::trim_white_space(" \xff "), "\xff");  // a stray byte is kept
  EXPECT_EQ(base::trim_white_space(" \xe3\x80 "), "\xe3\x80");
  EXPECT_EQ(base::trim_white_space(" \t "), "");
}

}  // namespace
}  // namespace quarn
