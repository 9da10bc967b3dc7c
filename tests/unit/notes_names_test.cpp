/*
 * Tests the name and text helpers beneath the note commands, one input and one expected result per
 * case, with no files touched. sanitize_title turns a title into a file stem, keeping what
 * is_alphanumeric accepts. validate_note_filename checks a requested name in a fixed order.
 * listed_title and split_file_name take a file name apart for the listing, and the base UTF-8
 * helpers decide how names and text that are not UTF-8 are shown.
 */
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "base/utf8.h"
#include "filesystem/alphanumeric_table.h"
#include "filesystem/note_files.h"

namespace quarn::filesystem {
namespace {

using namespace std::string_literals;

// Each code point is kept or replaced by one '_', however many bytes it takes; a NUL or a stray
// byte also becomes one '_'. As the snake_case-and-dash case shows, '-' and '_' pass through
// unchanged.
TEST(NoteNames, SanitizeTitleKeepsLettersAndDigitsAndReplacesEachOtherCodePointOnce) {
  struct Case {
    std::string title;
    std::string stem;
  } cases[] = {
      {"", ""},
      {"Hello World", "Hello_World"},
      {"  ", "__"},
      {"a: b", "a__b"},
      {"\U0001F600 notes", "__notes"},  // one emoji of four bytes is one "_"
      {"a/b\\c.d", "a_b_c_d"},
      {"../etc/passwd", "___etc_passwd"},
      {"tab\there\n", "tab_here_"},
      {"a\0b"s, "a_b"},
      {"snake_case-and-dash", "snake_case-and-dash"},
      {"MiXeD", "MiXeD"},
      {"Grüße Ελληνικά 日本語", "Grüße_Ελληνικά_日本語"},
      {"हिन्दी", "हिन_दी"},   // vowel signs are Alphabetic, the virama is not
      {"e\u0301", "e_"},     // a combining accent alone is not a letter
      {"\u0345", "\u0345"},  // a mark that is Alphabetic
      {"x\u00B2\u216B\u0663\u00BD\u3007", "x\u00B2\u216B\u0663\u00BD\u3007"},  // No, Nl, Nd, No, Nl
      {"\u02C1\u02C2", "\u02C1_"},  // a modifier letter, then a modifier symbol
      {"\u20AC$%", "___"},
      {"zero\u200Bwidth", "zero_width"},
      {"\U0010FFFF\U000E0001", "__"},
      {"\xff", "_"},  // a stray byte counts as one character
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_title(c.title), c.stem) << c.title;
}

// Code points on both sides of range edges: for example 0x2F and 0x3A fall just outside the ASCII
// digits 0x30 to 0x39, which are inside.
TEST(NoteNames, TableEdgesFollowTheCharacterData) {
  struct Case {
    char32_t code_point;
    bool alphanumeric;
  } cases[] = {
      {0x0, false},   {0x2F, false},   {0x30, true},    {0x39, true},     {0x3A, false},    {0x40, false},
      {0x41, true},   {0x5A, true},    {0x5B, false},   {0x60, false},    {0x61, true},     {0x7A, true},
      {0x7B, false},  {0xAA, true},    {0xAB, false},   {0xD7, false},    {0xF7, false},    {0x2C1, true},
      {0x2C2, false}, {0x30000, true}, {0x3134A, true}, {0x3134B, false}, {0xE0001, false}, {0x10FFFF, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_alphanumeric(c.code_point), c.alphanumeric) << std::hex << static_cast<std::uint32_t>(c.code_point);
}

// The cases follow the order of the checks: emptiness first, then separators, ".." anywhere in the
// name and NUL, then the extension. That is why ".." fails as invalid before its missing ".md" is
// looked at. Colons pass.
TEST(NoteNames, ValidateNoteFilenameChecksInOrder) {
  struct Case {
    std::string name;
    std::string error;  // empty: accepted
  } cases[] = {
      {"", "Filename cannot be empty"},
      {"a/b.md", "Invalid filename"},
      {"a\\b.md", "Invalid filename"},
      {"/etc/passwd.md", "Invalid filename"},
      {"../x.md", "Invalid filename"},
      {"a..b.md", "Invalid filename"},
      {"..", "Invalid filename"},  // checked before the extension
      {"a/b", "Invalid filename"},
      {"x\0.md"s, "Invalid filename"},  // the system call would stop at the NUL
      {"x.MD", "Note files must be .md"},
      {"x.md.txt", "Note files must be .md"},
      {"x", "Note files must be .md"},
      {"vault_x.md", ""},
      {"temp_x.md", ""},
      {"plain.md", ""},
      {"a:b.md", ""},  // an ordinary name on this platform
      {"C:x.md", ""},
  };
  for (const auto& c : cases) {
    auto result = validate_note_filename(c.name);
    // The result converts to true when the name is accepted, and error() is read only otherwise,
    // giving "" for an accepted name.
    EXPECT_EQ(result ? std::string() : result.error(), c.error) << c.name;
  }
}

// Only one prefix and only the last extension are dropped: "temp_temp_x.md" keeps the inner temp_,
// and "..md" splits at its last dot, leaving the stem ".".
TEST(NoteNames, ListedTitleDropsOnePrefixAndTheLastExtension) {
  struct Case {
    std::string name;
    std::string title;
  } cases[] = {
      {"temp_Draft.md", "Draft"},
      {"vault_Saved.md", "Saved"},
      {"temp_temp_x.md", "temp_x"},
      {"vault_temp_x.md", "temp_x"},
      {"plain.md", "plain"},
      {"a.b.md", "a.b"},
      {"temp_.md", ""},
      {"..md", "."},
  };
  for (const auto& c : cases) EXPECT_EQ(listed_title(c.name), c.title) << c.name;

  // A name with a leading dot and no other dot has no extension, which is why ".md" is not listed
  // as a note.
  EXPECT_FALSE(split_file_name(".md").has_extension);  // a leading dot starts the stem
  EXPECT_FALSE(split_file_name("README").has_extension);
  EXPECT_EQ(split_file_name("a.tar.gz").extension, "gz");
}

// is_valid_utf8 and lossy_utf8 must agree on each case. The lossy form puts replacement characters
// where the bytes are invalid: two for the overlong pair, and one for a cut-short sequence,
// followed by any byte after it.
TEST(NoteNames, TextThatIsNotUtf8IsShownWithReplacementCharacters) {
  struct Case {
    std::string bytes;
    bool valid;
    std::string shown;
  } cases[] = {
      {"plain", true, "plain"},
      {"gr\xc3\xbc\xc3\x9f", true, "gr\xc3\xbc\xc3\x9f"},
      {"\xf0\x9f\x98\x80", true, "\xf0\x9f\x98\x80"},
      {"a\xff"
       "b",
       false,
       "a\xef\xbf\xbd"
       "b"},
      {"\xc0\xaf", false, "\xef\xbf\xbd\xef\xbf\xbd"},                                  // overlong "/"
      {"\xed\xa0\x80", false, "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},                  // a surrogate
      {"\xf4\x90\x80\x80", false, "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // above U+10FFFF
      {"\xe2\x82", false, "\xef\xbf\xbd"},                                              // cut short: one replacement
      {"\xe2\x82x", false, "\xef\xbf\xbdx"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base::is_valid_utf8(c.bytes), c.valid) << c.shown;
    EXPECT_EQ(base::lossy_utf8(c.bytes), c.shown);
  }
}

}  // namespace
}  // namespace quarn::filesystem
