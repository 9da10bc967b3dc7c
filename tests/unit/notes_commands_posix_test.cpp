// The note commands' POSIX parts: pipes and symbolic links, paths longer than the system can name, file modes,
// a file-size limit, a name that is not UTF-8, and a second file whose name differs only in letter case.
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "filesystem/note_commands.h"
#include "support/note_store_fixture.h"

namespace quarn::testing {
namespace {

// Later than any file time the tests set: every draft there is stale.
constexpr std::uint64_t now_for_archive = 1'700'000'000;

// Only a regular file is a note file. Whatever else stands under a note's name (a pipe, a link to a note, to
// a folder or out of the notes folder, a dangling link, a folder) is refused at once by every command, and a
// link is never followed: its target is neither read, written, removed nor moved.
TEST_F(NoteCommands, EveryCommandRefusesAnythingButARegularFileAndNeverFollowsALink) {
  const fs::path n = notes_folder();
  write_file(n / "temp_Real.md", "real");
  write_file(root_ / "outside.md", "secret");
  fs::create_directories(root_ / "folder");
  const std::string not_regular = "not a regular file";
  const std::string is_folder = "Is a directory (os error 21)";
  struct Case {
    std::string title;  // the draft's name is temp_<title>.md
    std::function<void(const fs::path&)> make;
    std::string cause;
  } cases[] = {
      {"Pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, not_regular},
      {"Alias", [&](const fs::path& p) { fs::create_symlink("temp_Real.md", p); }, not_regular},
      {"Out", [&](const fs::path& p) { fs::create_symlink(root_ / "outside.md", p); }, not_regular},
      {"DirLink", [&](const fs::path& p) { fs::create_symlink(root_ / "folder", p); }, not_regular},
      {"Dangling", [](const fs::path& p) { fs::create_symlink("temp_Gone.md", p); }, not_regular},
      {"Folder", [](const fs::path& p) { fs::create_directory(p); }, is_folder},
  };
  std::set<std::string> all{"temp_Real.md"};
  for (const auto& c : cases) {
    const std::string name = "temp_" + c.title + ".md";
    c.make(n / name);
    set_mtime(n / name, 0);
    all.insert(name);
  }
  set_mtime(n / "temp_Real.md", 0);

  const auto listed = ok("list_notes");
  ASSERT_EQ(listed.size(), 1u) << listed.dump();
  EXPECT_EQ(listed[0]["filename"], "temp_Real.md");
  for (const auto& c : cases) {
    const std::string name = "temp_" + c.title + ".md";
    EXPECT_EQ(error("read_note", named(name)), "Failed to read note: " + c.cause) << name;
    EXPECT_EQ(error("delete_note", named(name)), "Failed to delete note: " + c.cause) << name;
    EXPECT_EQ(error("write_note", note(c.title, "written", true, name)), "Note already exists: " + name) << name;
    // As the previous name of a rename it is left where it is.
    ok("write_note", note("Renamed", "moved", true, name));
    ASSERT_TRUE(fs::remove(n / "temp_Renamed.md")) << name;
  }
  EXPECT_EQ(names_in(n), all);

  // Archiving moves the stale regular draft alone.
  EXPECT_EQ(*filesystem::archive_stale_notes(data(), now_for_archive), 1u);
  EXPECT_EQ(names_in(archive_folder()), std::set<std::string>{"temp_Real.md"});
  all.erase("temp_Real.md");
  EXPECT_EQ(names_in(n), all);
  EXPECT_EQ(read_file(archive_folder() / "temp_Real.md"), "real");
  EXPECT_EQ(read_file(root_ / "outside.md"), "secret");
  EXPECT_TRUE(fs::is_symlink(n / "temp_Alias.md"));
  EXPECT_TRUE(fs::is_directory(root_ / "folder"));
  EXPECT_TRUE(fs::is_empty(root_ / "folder"));
}

// Builds a chain of folders below the working directory longer than a path may be, and enters it.
void enter_deep_folder(int levels) {
  const std::string component(250, 'd');
  for (int i = 0; i < levels; ++i) {
    ASSERT_EQ(::mkdir(component.c_str(), 0700), 0);
    ASSERT_EQ(::chdir(component.c_str()), 0);
  }
}

TEST_F(NoteCommands, PathsThatCannotBeMadeCanonicalAreReported) {
  // The notes folder: data in the working directory, which lies deeper than a path can name.
  use_data_folder(filesystem::DataFolder::below("."));
  enter_deep_folder(18);
  write_file(fs::path(".") / "tolvek-quarn" / "notes" / "vault_deep.md", "deep");
  EXPECT_EQ(error("read_note", named("vault_deep.md")), "Notes directory error: File name too long (os error 36)");
  ASSERT_EQ(::chdir((root_ / "cwd").c_str()), 0);

  // The note: a link whose target, joined to the folder, is longer than a path can be.
  use_data_folder(data());
  fs::create_directories(notes_folder());
  ASSERT_EQ(::chdir(notes_folder().c_str()), 0);
  std::string target;
  const std::string component(254, 'e');
  for (int i = 0; i < 16; ++i) {
    ASSERT_EQ(::mkdir(component.c_str(), 0700), 0);
    ASSERT_EQ(::chdir(component.c_str()), 0);
    target += component + "/";
  }
  write_file("x.md", "far");
  target += "x.md";
  ASSERT_EQ(::chdir((root_ / "cwd").c_str()), 0);
  ASSERT_EQ(::symlink(target.c_str(), (notes_folder() / "vault_far.md").c_str()), 0);
  // The link is the entry itself and is never resolved: refused as no note file, whatever its target.
  EXPECT_EQ(error("read_note", named("vault_far.md")), "Failed to read note: not a regular file");
}

TEST_F(NoteCommands, SavingUnderItsOwnNameKeepsTheFilesPermissions) {
  ok("write_note", note("Private", "v1", false));
  fs::permissions(notes_folder() / "vault_Private.md", fs::perms::owner_read | fs::perms::owner_write);
  ok("write_note", note("Private", "v2", false, "vault_Private.md"));
  EXPECT_EQ(read_file(notes_folder() / "vault_Private.md"), "v2");
  EXPECT_EQ(fs::status(notes_folder() / "vault_Private.md").permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(NoteCommands, AFailedWriteLeavesTheOldTextWholeAndThePreviousFileInPlace) {
  ok("write_note", note("Plan", "old text", false));
  ok("write_note", note("Draft", "draft", true));
  // Files may not grow past 1 KiB for the rest of this test process.
  ASSERT_NE(::signal(SIGXFSZ, SIG_IGN), SIG_ERR);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  small.rlim_cur = 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::string big(4096, 'x');
  const std::string overwrite = error("write_note", note("Plan", big, false, "vault_Plan.md"));
  const std::string promote = error("write_note", note("Draft", big, false, "temp_Draft.md"));
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);

  EXPECT_EQ(overwrite, "Failed to write note content: File too large (os error 27)");
  EXPECT_EQ(promote, "Failed to write note content: File too large (os error 27)");
  EXPECT_EQ(read_file(notes_folder() / "vault_Plan.md"), "old text");
  EXPECT_EQ(names_in(notes_folder()), (std::set<std::string>{"temp_Draft.md", "vault_Plan.md"}));  // no leftovers
}

// Names differ in letter case: two notes here, and neither replaces the other.
TEST_F(NoteCommands, ANameThatDiffersInLetterCaseIsAnotherNote) {
  write_file(notes_folder() / "vault_A.md", "first A");
  write_file(notes_folder() / "vault_a.md", "small a");
  EXPECT_EQ(error("write_note", note("A", "lost", false, "vault_a.md")), "Note already exists: vault_A.md");
  EXPECT_EQ(read_file(notes_folder() / "vault_A.md"), "first A");
  EXPECT_EQ(read_file(notes_folder() / "vault_a.md"), "small a");
}

// A rename that changes only the letter case: the one file takes the new name.
TEST_F(NoteCommands, ARenameInLetterCaseOnlyLeavesOneFileOfTheNewName) {
  ok("write_note", note("plan", "first", false));
  ok("write_note", note("Plan", "second", false, "vault_plan.md"));
  EXPECT_EQ(names_in(notes_folder()), std::set<std::string>{"vault_Plan.md"});
  EXPECT_EQ(read_file(notes_folder() / "vault_Plan.md"), "second");
}

// A name that is not UTF-8 lists with replacement characters; a link to a note is not listed.
TEST_F(NoteCommands, ListingShowsOddNamesAsTextAndLeavesLinksOut) {
  write_file(notes_folder() / "odd\xff.md", "odd");
  fs::create_symlink(notes_folder() / "odd\xff.md", notes_folder() / "link.md");
  const auto listed = ok("list_notes");
  ASSERT_EQ(listed.size(), 1u) << listed.dump();
  EXPECT_EQ(listed[0]["filename"], "odd\xef\xbf\xbd.md");
  EXPECT_EQ(listed[0]["title"], "odd\xef\xbf\xbd");
  EXPECT_EQ(listed[0]["content"], "odd");
}

}  // namespace
}  // namespace quarn::testing
