// The notes store's Windows-bound parts: the shell's known folders, names that differ only in letter case
// naming one file, and the system's message text for an error code.
#include <cstdlib>
#include <optional>
#include <string>

#include <windows.h>

#include <gtest/gtest.h>

#include "base/known_folders.h"
#include "base/os_error.h"
#include "support/note_store_fixture.h"

namespace quarn::testing {
namespace {

std::optional<std::filesystem::path> variable_path(const wchar_t* name) {
  const wchar_t* value = _wgetenv(name);
  if (value == nullptr || *value == L'\0') return std::nullopt;
  return std::filesystem::path(value);
}

// The shell's lookup answers what the session's own variables name (wine sets both from the same profile).
TEST(KnownFolders, AreTheShellsRoamingAppDataAndProfileFolders) {
  const auto roaming = base::roaming_app_data_dir();
  const auto profile = base::profile_dir();
  ASSERT_TRUE(roaming && profile);
  EXPECT_TRUE(roaming->is_absolute()) << roaming->string();
  EXPECT_TRUE(std::filesystem::is_directory(*roaming));
  EXPECT_EQ(*roaming, variable_path(L"APPDATA"));
  EXPECT_EQ(*profile, variable_path(L"USERPROFILE"));
}

TEST(OsErrorText, IsTheSystemsMessageWithoutItsLineBreakThenTheCode) {
  for (const DWORD code : {DWORD{ERROR_FILE_NOT_FOUND}, DWORD{ERROR_ACCESS_DENIED}, DWORD{ERROR_ALREADY_EXISTS}}) {
    const std::string text = base::os_error_text(static_cast<int>(code));
    const std::string tail = " (os error " + std::to_string(code) + ")";
    ASSERT_TRUE(text.ends_with(tail)) << text;
    EXPECT_GT(text.size(), tail.size()) << text;
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
    EXPECT_FALSE(text.starts_with("Unknown error")) << text;
  }
  base::set_last_os_error(ERROR_DISK_FULL);
  EXPECT_EQ(base::last_os_error(), static_cast<int>(ERROR_DISK_FULL));
  EXPECT_EQ(base::last_os_error_text(), base::os_error_text(ERROR_DISK_FULL));
}

// Names that differ in letter case only are one file: saving under the other case saves that note in place,
// and a rename in letter case keeps the one file with the new text.
TEST_F(NoteCommands, NamesThatDifferInLetterCaseAreOneNote) {
  write_file(notes_folder() / "vault_a.md", "small a");
  EXPECT_EQ(ok("write_note", note("A", "saved", false, "vault_a.md"))["filename"], "vault_A.md");
  EXPECT_EQ(names_in(notes_folder()).size(), 1u);
  EXPECT_EQ(read_file(notes_folder() / "vault_A.md"), "saved");

  EXPECT_EQ(ok("write_note", note("B", "b", false))["filename"], "vault_B.md");
  EXPECT_EQ(error("write_note", note("b", "lost", false)), "Note already exists: vault_b.md");
  EXPECT_EQ(read_file(notes_folder() / "vault_B.md"), "b");

  ok("write_note", note("b", "renamed", false, "vault_B.md"));
  EXPECT_EQ(names_in(notes_folder()).size(), 2u);
  EXPECT_EQ(read_file(notes_folder() / "vault_b.md"), "renamed");
}

// A name with a drive letter joins the notes folder as another name, or another drive's folder: refused, or
// not found there, and never the entry it lands on.
TEST_F(NoteCommands, ADriveLetterInANameNeverReachesAnotherEntry) {
  write_file(notes_folder() / "x.md", "another note");
  for (const char* command : {"read_note", "delete_note"}) {
    EXPECT_EQ(error(command, named("C:x.md")), "Access denied: path outside notes directory") << command;
    EXPECT_EQ(error(command, named("Q:x.md")), "Note does not exist: Q:x.md") << command;
  }
  EXPECT_EQ(read_file(notes_folder() / "x.md"), "another note");
}

// A symbolic link under a note's name is no note: left out of the listing, refused by every command, and its
// target neither read, written nor removed.
TEST_F(NoteCommands, ALinkUnderANotesNameIsRefusedAndNeverFollowed) {
  write_file(root_ / "outside.md", "secret");
  write_file(notes_folder() / "temp_Real.md", "real");
  if (!make_file_link(root_ / "outside.md", notes_folder() / "temp_Out.md")) {
    GTEST_SKIP() << "no symbolic links here (wine)";
  }

  const auto listed = ok("list_notes");
  ASSERT_EQ(listed.size(), 1u) << listed.dump();
  EXPECT_EQ(listed[0]["filename"], "temp_Real.md");
  EXPECT_EQ(error("read_note", named("temp_Out.md")), "Failed to read note: not a regular file");
  EXPECT_EQ(error("delete_note", named("temp_Out.md")), "Failed to delete note: not a regular file");
  EXPECT_EQ(error("write_note", note("Out", "written", true, "temp_Out.md")), "Note already exists: temp_Out.md");
  EXPECT_EQ(read_file(root_ / "outside.md"), "secret");
  EXPECT_EQ(names_in(notes_folder()), (std::set<std::string>{"temp_Out.md", "temp_Real.md"}));
}

}  // namespace
}  // namespace quarn::testing
