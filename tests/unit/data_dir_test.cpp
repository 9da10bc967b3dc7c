/*
 * Checks where the data folder resolves and what each use does on the way: quiet creation on a
 * fresh profile, re-creation after deletion, a file in the folder's place, and a single move of
 * the earlier release's folder. Each use resolves again, so warnings repeat per use. A failed move
 * keeps the earlier folder in service until a later use succeeds.
 */
#include "filesystem/data_dir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/utf8.h"
#include "support/notes_temp_folder.h"
#include "support/os_causes.h"

namespace quarn::testing {
namespace {

using DataDir = NotesTempFolder;

std::string warning_line(std::string_view message) {
  return fmt::format(" WARN tolvek_quarn::filesystem: {}\n", message);
}

TEST_F(DataDir, FreshProfileCreatesTheFolderQuietly) {
  const auto folder = data();
  EXPECT_EQ(*folder.path(), data_folder());
  EXPECT_TRUE(fs::is_directory(data_folder()));
  // The notes and archive folders appear only when first asked for.
  EXPECT_FALSE(fs::exists(data_folder() / "notes"));
  EXPECT_EQ(*folder.notes(), notes_folder());
  EXPECT_TRUE(fs::is_directory(notes_folder()));
  EXPECT_FALSE(fs::exists(archive_folder()));
  EXPECT_EQ(*folder.archive(), archive_folder());
  EXPECT_TRUE(fs::is_directory(archive_folder()));
  EXPECT_TRUE(log_lines_.empty());
}
TEST_F(DataDir, AFolderDeletedWhileRunningComesBackEmpty) {
  write_file(*data().notes() / "vault_a.md", "a");
  // Deleted behind the component's back; the next notes() call rebuilds it empty.
  fs::remove_all(data_folder());
  EXPECT_EQ(*data().notes(), notes_folder());
  EXPECT_TRUE(fs::is_directory(notes_folder()));
  EXPECT_TRUE(names_in(notes_folder()).empty());
}
TEST_F(DataDir, AFileInPlaceOfTheFolderIsAnsweredAsIs) {
  write_file(data_folder(), "not a folder");
  EXPECT_EQ(*data().path(), data_folder());
  EXPECT_EQ(*data().notes(), notes_folder());  // cannot be created inside a file: silent
  EXPECT_TRUE(fs::is_regular_file(data_folder()));
  EXPECT_TRUE(log_lines_.empty());
}
TEST_F(DataDir, CreationFailureWarnsOnEveryUseAndStillAnswersThePath) {
  // A file named blocker makes every folder below it impossible to create.
  write_file(root_ / "blocker", "");
  const auto folder = data_below(root_ / "blocker" / "data");
  for (int use = 0; use < 2; ++use) {
    EXPECT_EQ(*folder.path(), root_ / "blocker" / "data" / "tolvek-quarn");
  }
  // Two uses give two warnings, and the path is returned each time regardless.
  ASSERT_EQ(log_lines_.size(), 2u);
  for (const auto& line : log_lines_) {
    EXPECT_TRUE(line.ends_with(warning_line(fmt::format("failed to create data directory: {}", below_a_file_cause))))
        << line;
  }
}
TEST_F(DataDir, TheEarlierFolderMovesInWholeOnce) {
  write_file(legacy_folder() / "notes" / "vault_kept.md", "kept");
  write_file(legacy_folder() / "vault.enc", "sealed");
  // One rename moves the whole folder, so notes and vault arrive together and the earlier folder
  // is gone.
  EXPECT_EQ(*data().path(), data_folder());
  EXPECT_FALSE(fs::exists(legacy_folder()));
  EXPECT_EQ(read_file(data_folder() / "notes" / "vault_kept.md"), "kept");
  EXPECT_EQ(read_file(data_folder() / "vault.enc"), "sealed");
  EXPECT_TRUE(log_lines_.empty());

  // Once moved, the profile folder is no longer looked at.
  write_file(legacy_folder() / "late.md", "late");
  EXPECT_EQ(*data().path(), data_folder());
  EXPECT_TRUE(fs::exists(legacy_folder() / "late.md"));
  // A later file in the earlier place is not moved.
  EXPECT_FALSE(fs::exists(data_folder() / "late.md"));
}
TEST_F(DataDir, WhenBothExistTheEarlierFolderIsLeftAlone) {
  write_file(data_folder() / "notes" / "vault_new.md", "new");
  write_file(legacy_folder() / "notes" / "vault_old.md", "old");
  EXPECT_EQ(*data().notes(), notes_folder());
  // With both present, nothing is merged.
  EXPECT_EQ(names_in(notes_folder()), std::set<std::string>{"vault_new.md"});
  EXPECT_EQ(read_file(legacy_folder() / "notes" / "vault_old.md"), "old");
}
TEST_F(DataDir, AFailedMoveWarnsAndUsesTheEarlierFolderUntilItSucceeds) {
  write_file(legacy_folder() / "notes" / "vault_old.md", "old");
  struct Case {
    std::string name;
    fs::path app_data;  // where the data folder would go
    std::string cause;
  } cases[] = {
      // Its parent cannot be created: the system's text alone.
      {"parent", root_ / "blocker" / "data", std::string(below_a_file_cause)},
      // The rename itself fails: a folder cannot move into itself.
      {"rename", legacy_folder(),
       fmt::format("Could not move legacy data dir to {}: {}", base::display_path(legacy_folder() / "tolvek-quarn"),
                   folder_into_itself_cause)},
  };
  // The blocker file defeats the first case's parent; the second case asks for the data folder
  // inside the earlier folder itself.
  write_file(root_ / "blocker", "");
  for (const auto& c : cases) {
    log_lines_.clear();
    const auto folder = data_below(c.app_data);
    for (int use = 0; use < 2; ++use) {
      // Every failing use falls back to the earlier folder.
      EXPECT_EQ(*folder.path(), legacy_folder()) << c.name;
      EXPECT_EQ(*folder.notes(), legacy_folder() / "notes") << c.name;
    }
    ASSERT_EQ(log_lines_.size(), 4u) << c.name;  // one per use, and the notes folder is a use
    for (const auto& line : log_lines_) {
      EXPECT_TRUE(line.ends_with(warning_line("legacy data migration failed: " + c.cause))) << line;
    }
    EXPECT_EQ(read_file(legacy_folder() / "notes" / "vault_old.md"), "old");
  }

  // The next use tries again, and succeeds once the obstacle is gone.
  log_lines_.clear();
  // The fixture's usual folder has no obstacle, so this use moves the data.
  EXPECT_EQ(*data().path(), data_folder());
  EXPECT_EQ(read_file(notes_folder() / "vault_old.md"), "old");
  EXPECT_TRUE(log_lines_.empty());
}
}  // namespace
}  // namespace quarn::testing
