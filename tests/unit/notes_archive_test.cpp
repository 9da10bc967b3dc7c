/*
 * Tests of archiving stale drafts: archive_stale_notes moves regular files whose names start with
 * "temp_" and whose modification time is more than 48 hours before a given now from the notes
 * folder into the archive folder, and answers how many moved. A fixed now makes every age exact. A
 * taken name in the archive gets a numbered suffix, and a failed move stops the run with an error.
 * The command form is driven through the fixture's ok(), using the real clock.
 */
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "base/folder.h"
#include "filesystem/note_commands.h"
#include "support/note_store_fixture.h"
#include "support/os_causes.h"

namespace quarn::testing {
namespace {

using filesystem::archive_stale_notes;

// A fixed time in seconds, so each file's age is its offset from this value.
constexpr long long now = 1'700'000'000;

using NoteArchive = NoteCommands;

// The cutoff is 172,800 seconds, 48 hours: an age of exactly that stays and one second more moves.
// Four files move (older, notes.txt, noext and before1970), so the answer is 4.
TEST_F(NoteArchive, DraftsOlderThan48HoursMoveAndOthersStay) {
  const fs::path n = notes_folder();
  struct File {
    std::string name;
    long long mtime;
    bool moves;
  } files[] = {
      {"temp_exact.md", now - 172'800, false},  // exactly 48 hours is not stale
      {"temp_older.md", now - 172'801, true},
      {"temp_future.md", now + 100, false},
      {"temp_fresh.md", now, false},
      {"temp_notes.txt", now - 200'000, true},  // any extension
      {"temp_noext", now - 200'000, true},
      {"temp_before1970.md", -10, true},
      {"vault_marked.md", 0, false},  // the marker plays no part
      {"plain.md", 0, false},
      {"Temp_upper.md", 0, false},  // the prefix is case-sensitive
  };
  for (const auto& f : files) {
    // Only vault_marked gets marker text; every other file holds its own name, so moved content
    // can be checked.
    write_file(n / f.name, f.name == "vault_marked.md" ? "<!-- ephemeral -->\nx" : f.name);
    set_mtime(n / f.name, f.mtime);
  }
  // A folder matching the prefix and old enough still stays, since only files move.
  fs::create_directories(n / "temp_folder");
  set_mtime(n / "temp_folder", 0);

  auto moved = archive_stale_notes(data(), now);
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(*moved, 4u);
  for (const auto& f : files) {
    const fs::path place = (f.moves ? archive_folder() : n) / f.name;
    EXPECT_TRUE(fs::is_regular_file(place)) << f.name;
    EXPECT_FALSE(fs::exists((f.moves ? n : archive_folder()) / f.name)) << f.name;
    if (f.moves) {
      EXPECT_EQ(read_file(place), f.name);
      auto info = base::entry_info(place);
      ASSERT_TRUE(info) << place;
      EXPECT_EQ(info->modified, f.mtime);  // archived files keep their times
    }
  }
  EXPECT_TRUE(fs::is_directory(n / "temp_folder"));
  // A second run finds nothing stale left to move.
  EXPECT_EQ(*archive_stale_notes(data(), now), 0u);
}

TEST_F(NoteArchive, ATakenNameInTheArchiveIsNeverReplaced) {
  write_file(archive_folder() / "temp_Untitled.md", "archived first");
  write_file(archive_folder() / "temp_Untitled-1.md", "archived second");
  write_file(archive_folder() / "temp_raw", "archived raw");
  write_file(notes_folder() / "temp_Untitled.md", "third");
  write_file(notes_folder() / "temp_raw", "raw again");
  set_mtime(notes_folder() / "temp_Untitled.md", 0);
  set_mtime(notes_folder() / "temp_raw", 0);

  // Taken names are skipped: with temp_Untitled.md and temp_Untitled-1.md both taken, the draft
  // lands at temp_Untitled-2.md; the number goes before the extension, or at the end of a name
  // without one, as temp_raw-1.
  EXPECT_EQ(*archive_stale_notes(data(), now), 2u);
  EXPECT_TRUE(names_in(notes_folder()).empty());
  EXPECT_EQ(read_file(archive_folder() / "temp_Untitled.md"), "archived first");
  EXPECT_EQ(read_file(archive_folder() / "temp_Untitled-1.md"), "archived second");
  EXPECT_EQ(read_file(archive_folder() / "temp_Untitled-2.md"), "third");
  EXPECT_EQ(read_file(archive_folder() / "temp_raw"), "archived raw");
  EXPECT_EQ(read_file(archive_folder() / "temp_raw-1"), "raw again");
}

TEST_F(NoteArchive, TheCommandAnswersTheCountAndAlwaysMakesTheArchive) {
  // With nothing to move, the command still creates the archive folder and answers 0.
  EXPECT_EQ(ok("archive_notes"), 0);
  EXPECT_TRUE(fs::is_directory(archive_folder()));

  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // Ephemeral notes, saved as temp_old.md and temp_new.md; only the old one is backdated three
  // days against the real clock the command uses.
  ok("write_note", note("old", "x", true));
  ok("write_note", note("new", "y", true));
  set_mtime(notes_folder() / "temp_old.md", seconds - 3 * 86'400);
  EXPECT_EQ(ok("archive_notes"), 1);
  EXPECT_EQ(names_in(notes_folder()), std::set<std::string>{"temp_new.md"});
  EXPECT_EQ(names_in(archive_folder()), std::set<std::string>{"temp_old.md"});
}

TEST_F(NoteArchive, AMoveThatFailsStopsTheCommand) {
  // A plain file sits where the archive folder should be, so any move must fail.
  write_file(archive_folder(), "a file in the archive's place");
  write_file(notes_folder() / "temp_fresh.md", "fresh");
  // With now at 0, no file is older than the cutoff, so no move is tried and the misplaced archive
  // causes no error.
  EXPECT_EQ(*archive_stale_notes(data(), 0), 0u);  // nothing stale: nothing to move, no failure

  write_file(notes_folder() / "temp_stale.md", "stale");
  set_mtime(notes_folder() / "temp_stale.md", 0);
  // The error is the fixed prefix plus the OS cause, and the stale draft stays where it was.
  EXPECT_EQ(archive_stale_notes(data(), now).error(), "Failed to archive file: " + not_a_folder_cause);
  EXPECT_EQ(read_file(notes_folder() / "temp_stale.md"), "stale");
}

}  // namespace
}  // namespace quarn::testing
