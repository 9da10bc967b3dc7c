/*
 * Drives the note commands through the fixture and checks two things each time: the answer (a JSON
 * record, the raw text, JSON null or an error text) and what is left on disk. Each test makes its
 * files straight in the notes folder or beside it, runs read_note, delete_note, write_note,
 * list_notes or archive_notes, then compares file contents and the set of names in the folder. So
 * a command that answers correctly but leaves, adds or removes the wrong file still fails. Table
 * cases put their name or title into the failure message.
 */
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "filesystem/note_commands.h"
#include "support/note_store_fixture.h"
#include "support/os_causes.h"

namespace quarn::testing {
namespace {

using namespace std::string_literals;

// Whole seconds since the Unix epoch from the system clock. The write test reads this before and
// after the call, so an answer's last_modified cut to whole seconds still falls between the two.
std::uint64_t seconds_now() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

// Every bad name must fail both read and delete with the same text. Afterwards neither the file
// outside the notes folder nor the kept note may have changed. The cases follow the order of the
// checks: an empty name, then separators, parent steps and NUL bytes, then the extension. Only a
// well-formed name is looked up, which is why "a:b.md" and "C:x.md" reach "does not exist".
TEST_F(NoteCommands, BadNamesAreRefusedAndTouchNothing) {
  write_file(root_ / "outside.md", "keep me");
  write_file(notes_folder() / "vault_kept.md", "kept");
  // The s suffix on the NUL cases keeps the embedded NUL in the std::string. Without it the
  // literal would end at the NUL and the case would only test plain vault_kept.md.
  struct Case {
    std::string name;
    std::string error;
  } cases[] = {
      {"", "Filename cannot be empty"},
      {"../outside.md", "Invalid filename"},
      {"../../../outside.md", "Invalid filename"},
      {(root_ / "outside.md").string(), "Invalid filename"},
      {"..\\outside.md", "Invalid filename"},
      {"vault_kept.md\0.md"s, "Invalid filename"},
      {"vault_kept.md\0"s, "Invalid filename"},
      {"..", "Invalid filename"},
      {"vault_kept.MD", "Note files must be .md"},
      {"vault_kept.md.bak", "Note files must be .md"},
      {"missing.md", "Note does not exist: missing.md"},
      {"a:b.md", "Note does not exist: a:b.md"},
      {"C:x.md", "Note does not exist: C:x.md"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error("read_note", named(c.name)), c.error) << c.name;
    EXPECT_EQ(error("delete_note", named(c.name)), c.error) << c.name;
  }
  // Checked once after all cases, so a delete in any case that escaped the folder or removed the
  // kept note shows here.
  EXPECT_EQ(read_file(root_ / "outside.md"), "keep me");
  EXPECT_EQ(names_in(notes_folder()), std::set<std::string>{"vault_kept.md"});
}

// Read answers the stored bytes as they are, CRLF and marker line included, for any prefix or
// none. Text that is not UTF-8 is an error, not replaced.
TEST_F(NoteCommands, ReadAnswersTheRawTextAndDeleteRemovesTheFile) {
  write_file(notes_folder() / "temp_a.md", "<!-- ephemeral -->\r\nline\r\n");
  write_file(notes_folder() / "plain.md", "no prefix");
  write_file(notes_folder() / "vault_bytes.md", "caf\xe9");
  fs::create_directories(notes_folder() / "folder.md");

  EXPECT_EQ(ok("read_note", named("temp_a.md")), "<!-- ephemeral -->\r\nline\r\n");
  EXPECT_EQ(ok("read_note", named("plain.md")), "no prefix");
  EXPECT_EQ(error("read_note", named("vault_bytes.md")), "Failed to read note: stream did not contain valid UTF-8");
  // A folder named like a note fails both read and delete with the cause text from the support
  // header, not spelled out here.
  EXPECT_EQ(error("read_note", named("folder.md")), fmt::format("Failed to read note: {}", is_a_folder_cause));
  EXPECT_EQ(error("delete_note", named("folder.md")), fmt::format("Failed to delete note: {}", is_a_folder_cause));

  // A successful delete answers JSON null.
  EXPECT_EQ(ok("delete_note", named("temp_a.md")), nullptr);
  EXPECT_EQ(ok("delete_note", named("plain.md")), nullptr);
  EXPECT_EQ(names_in(notes_folder()), (std::set<std::string>{"folder.md", "vault_bytes.md"}));
  // The archive folder is not even created by a delete.
  EXPECT_FALSE(fs::exists(archive_folder()));  // deleting archives nothing
}

// A plain file stands where the data folder should be. Each command that must reach the folder
// fails with its own prefix and below_a_file_cause. read_note instead reports the note as missing.
TEST_F(NoteCommands, AFileInPlaceOfTheDataFolderFailsEachCommandWithItsText) {
  write_file(data_folder(), "");
  EXPECT_EQ(error("list_notes"), fmt::format("Failed to read notes directory: {}", below_a_file_cause));
  EXPECT_EQ(error("write_note", note("a", "b", true)), fmt::format("Failed to create note: {}", below_a_file_cause));
  EXPECT_EQ(error("archive_notes"), fmt::format("Failed to read notes directory for archive: {}", below_a_file_cause));
  EXPECT_EQ(error("read_note", named("vault_a.md")), "Note does not exist: vault_a.md");
}

// The first write is compared as a whole dump, so the field order filename, title, content,
// is_ephemeral, last_modified is part of the test. A draft gets the temp_ prefix and a marker line
// before its text; a saved note gets vault_.
TEST_F(NoteCommands, WriteNamesTheFileAndMarksOnlyDrafts) {
  const std::uint64_t before = seconds_now();
  const auto written = ok("write_note", note("My note", "body", true));
  const std::uint64_t after = seconds_now();
  const auto when = written["last_modified"].get<std::uint64_t>();
  EXPECT_GE(when, before);
  EXPECT_LE(when, after);
  EXPECT_EQ(written.dump(), fmt::format(R"({{"filename":"temp_My_note.md","title":"My note","content":)"
                                        R"("<!-- ephemeral -->\nbody","is_ephemeral":true,"last_modified":{}}})",
                                        when));
  EXPECT_EQ(read_file(notes_folder() / "temp_My_note.md"), "<!-- ephemeral -->\nbody");

  // As traced by these cases: the title "  " sanitizes to "__", so with the vault_ prefix the name
  // has three underscores. In "Plan: 2024/Q1", the ':' , the space and the '/' each become one
  // '_'. The draft "Marked", whose text already holds the marker, is written unchanged, and an
  // empty draft gets only the marker line. A saved note keeps a marker as plain text, and CRLF and
  // a leading byte-order mark survive.
  struct Case {
    std::string title;
    std::string content;
    bool draft;
    std::string filename;
    std::string file_text;
  } cases[] = {
      {"Marked", "top\n<!-- ephemeral -->\nend", true, "temp_Marked.md", "top\n<!-- ephemeral -->\nend"},
      {"Saved", "a\r\nb", false, "vault_Saved.md", "a\r\nb"},
      {"Saved marked", "<!-- ephemeral -->x", false, "vault_Saved_marked.md", "<!-- ephemeral -->x"},
      {"  ", "", false, "vault___.md", ""},
      {"\U0001F600 list", "", true, "temp___list.md", "<!-- ephemeral -->\n"},
      {"Plan: 2024/Q1", "\xef\xbb\xbfkept", false, "vault_Plan__2024_Q1.md", "\xef\xbb\xbfkept"},
  };
  for (const auto& c : cases) {
    const auto answer = ok("write_note", note(c.title, c.content, c.draft));
    EXPECT_EQ(answer["filename"], c.filename) << c.title;
    // The answer's title is the title as given, not the sanitized stem.
    EXPECT_EQ(answer["title"], c.title);
    EXPECT_EQ(answer["content"], c.file_text);
    EXPECT_EQ(answer["is_ephemeral"], c.draft);
    EXPECT_EQ(read_file(notes_folder() / c.filename), c.file_text) << c.title;
  }

  const auto files = names_in(notes_folder());
  // An empty title is refused before any file is made, as the unchanged set of names shows.
  EXPECT_EQ(error("write_note", note("", "lost?", true)), "Note title cannot be empty");
  EXPECT_EQ(names_in(notes_folder()), files);
}

// Letters of other scripts stay in the file name, which the system stores as its own form and the listing and
// reading give back as the same text.
TEST_F(NoteCommands, ANonAsciiTitleRoundTripsThroughWriteListAndRead) {
  const std::string title = "Grüße Ελληνικά 日本語";
  const std::string filename = "vault_Grüße_Ελληνικά_日本語.md";
  EXPECT_EQ(ok("write_note", note(title, "Übersicht", false))["filename"], filename);
  EXPECT_EQ(read_file(notes_folder() / utf8_path(filename)), "Übersicht");
  const auto listed = ok("list_notes");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["filename"], filename);
  // The listed title comes from the file name without its prefix. So it shows underscores where
  // the written title had spaces.
  EXPECT_EQ(listed[0]["title"], "Grüße_Ελληνικά_日本語");
  EXPECT_EQ(listed[0]["content"], "Übersicht");
  EXPECT_EQ(ok("read_note", named(filename)), "Übersicht");

  // A rename away from it removes the file by that name.
  EXPECT_EQ(ok("write_note", note("Straße", "moved", true, filename))["filename"], "temp_Straße.md");
  // Only the new draft remains, so the old vault_ file was removed under its non-ASCII name.
  EXPECT_EQ(names_in(notes_folder()), std::set<std::string>{"temp_Straße.md"});
  EXPECT_EQ(ok("delete_note", named("temp_Straße.md")), nullptr);
  EXPECT_TRUE(names_in(notes_folder()).empty());
}

// Each case starts from an empty folder. It passes the first answer's filename as the previous
// name of the second write. Whatever changed, title or kind, exactly the expected file must
// remain. The "own name" case rewrites one file in place.
TEST_F(NoteCommands, PromotionRenameAndKindChangeLeaveExactlyOneFile) {
  struct Case {
    std::string name;
    std::string first_title;
    bool first_draft;
    std::string second_title;
    bool second_draft;
    std::string remaining;
  } cases[] = {
      {"promote", "Idea", true, "Idea", false, "vault_Idea.md"},
      {"to draft", "Idea", false, "Idea", true, "temp_Idea.md"},
      {"rename", "Old", false, "New", false, "vault_New.md"},
      {"rename a draft", "Old", true, "New", true, "temp_New.md"},
      {"own name", "Same", false, "Same", false, "vault_Same.md"},
  };
  for (const auto& c : cases) {
    // remove_all takes the folder itself too, so the first write of each case must create it
    // again.
    fs::remove_all(notes_folder());
    const auto first = ok("write_note", note(c.first_title, "first", c.first_draft));
    const auto second =
        ok("write_note", note(c.second_title, "second", c.second_draft, first["filename"].get<std::string>()));
    EXPECT_EQ(second["filename"], c.remaining) << c.name;
    EXPECT_EQ(second["is_ephemeral"], c.second_draft) << c.name;
    EXPECT_EQ(names_in(notes_folder()), std::set<std::string>{c.remaining}) << c.name;
    // Compared with the answer's content rather than the text sent, because a draft's file text
    // gains the marker line.
    EXPECT_EQ(read_file(notes_folder() / c.remaining), second["content"].get<std::string>()) << c.name;
  }
}

// A write whose target name is held by another file is refused, naming that file, and nothing is
// changed or added. This holds for a second new note of that title, for a title that sanitizes
// onto it ("Q!" becomes "Q_"), and for a rename from an existing or a missing previous name.
TEST_F(NoteCommands, WriteNeverReplacesAnotherNotesFile) {
  write_file(notes_folder() / "vault_A.md", "first A");
  write_file(notes_folder() / "vault_B.md", "B");
  write_file(notes_folder() / "vault_Q_.md", "question");
  struct Case {
    std::string title;
    std::optional<std::string> previous;
    std::string taken;
  } cases[] = {
      {"A", std::nullopt, "vault_A.md"},    // a second new note of the same title
      {"Q!", std::nullopt, "vault_Q_.md"},  // another title that sanitizes to the same name
      {"A", "vault_B.md", "vault_A.md"},    // a rename onto another note's title
      {"A", "missing.md", "vault_A.md"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error("write_note", note(c.title, "lost", false, c.previous)), "Note already exists: " + c.taken)
        << c.title;
  }
  EXPECT_EQ(read_file(notes_folder() / "vault_A.md"), "first A");
  EXPECT_EQ(read_file(notes_folder() / "vault_B.md"), "B");
  EXPECT_EQ(read_file(notes_folder() / "vault_Q_.md"), "question");
  EXPECT_EQ(names_in(notes_folder()).size(), 3u);
}

// A previous name that is missing, escapes the folder, lacks .md, is absolute or is empty is
// ignored. The new note is still written and nothing else is removed. vault_new.md is removed
// before each round so that the write is never refused as already existing.
TEST_F(NoteCommands, APreviousNameThatDoesNotResolveRemovesNothing) {
  write_file(notes_folder() / "vault_keep.md", "keep");
  write_file(root_ / "keep.md", "outside");
  for (const std::string& previous :
       std::vector<std::string>{"missing.md", "../keep.md", "vault_keep", (root_ / "keep.md").string(), ""}) {
    fs::remove(notes_folder() / "vault_new.md");
    ok("write_note", note("new", "n", false, previous));
    EXPECT_EQ(names_in(notes_folder()), (std::set<std::string>{"vault_keep.md", "vault_new.md"})) << previous;
  }
  EXPECT_EQ(read_file(root_ / "keep.md"), "outside");
}

// A save killed between its write and its rename leaves its hidden file behind; the next start removes exactly
// those, in both folders, and nothing that only looks like one.
TEST_F(NoteCommands, AStartRemovesTheHalfWrittenFilesOfAKilledSaveAndNothingElse) {
  // The saved note must survive the cleanup untouched.
  ok("write_note", note("Plan", "kept", false));
  const fs::path archive = notes_folder().parent_path() / "archive";
  fs::create_directories(archive);
  // Only exact hidden write names count, in the notes folder and in the archive folder beside it.
  // A name with upper-case hex, a shorter hex part, a further extension or a prefix keeps its
  // file.
  struct Case {
    fs::path folder;
    std::string name;
    bool removed;
  } cases[] = {
      {notes_folder(), ".quarn-write-0123456789abcdef.tmp", true},
      {archive, ".quarn-write-fedcba9876543210.tmp", true},
      {notes_folder(), ".quarn-write-0123456789ABCDEE.tmp", false},  // not a name we write
      {notes_folder(), ".quarn-write-0123.tmp", false},
      {notes_folder(), ".quarn-write-0123456789abcdef.tmp.md", false},
      {notes_folder(), "vault_.quarn-write-0123456789abcdef.tmp", false},
  };
  for (const auto& c : cases) write_file(c.folder / c.name, "half");
  fs::create_directory(notes_folder() / ".quarn-write-00000000000000ff.tmp");  // a folder is not ours to remove

  // The answer is the count removed: the two matching files, not the folder of a matching name.
  EXPECT_EQ(quarn::filesystem::remove_abandoned_writes(data()), 2u);
  for (const auto& c : cases) EXPECT_EQ(fs::exists(c.folder / c.name), !c.removed) << c.name;
  EXPECT_TRUE(fs::is_directory(notes_folder() / ".quarn-write-00000000000000ff.tmp"));
  EXPECT_EQ(read_file(notes_folder() / "vault_Plan.md"), "kept");
}

// The order in which the folder lists its entries.
std::vector<std::string> listing_order(const fs::path& folder) {
  // utf8_name turns each entry's name into text comparable with the listed filenames. The order is
  // whatever the folder's iteration gives, and the equal-time test uses it as its expectation.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(utf8_name(entry.path().filename()));
  return names;
}

// list_notes creates a missing notes folder and answers an empty array. After that it lists only
// direct files whose names end in lower-case ".md" after a non-empty stem, newest mtime first, and
// not folders or files in subfolders. Traced: "old.md", set to -5 seconds, lists with 0. Text that
// is not UTF-8 lists as empty. is_ephemeral is true for a temp_ name or a marker anywhere in the
// text. "vault_bad.md" is no draft because its unreadable text counts as empty.
TEST_F(NoteCommands, ListingTakesEveryMarkdownFileNewestFirst) {
  EXPECT_EQ(ok("list_notes"), nlohmann::ordered_json::array());  // a missing folder is made, and empty
  EXPECT_TRUE(fs::is_directory(notes_folder()));

  const fs::path n = notes_folder();
  struct File {
    std::string name;
    std::string content;
    long long mtime;
  } files[] = {
      {"temp_Draft.md", "no marker", 1'000},
      {"vault_Saved.md", "x <!-- ephemeral --> y", 900},
      {"plain.md", "plain", 800},
      {"temp_temp_x.md", "", 700},
      {"temp_bad.md", "\xff\xfe", 600},
      {"vault_bad.md", "<!-- ephemeral -->\xff", 500},
      {"..md", "dots", 300},
      {"old.md", "before 1970", -5},
      // Not notes: the wrong extension, a hidden name without one, more after ".md".
      {"upper.MD", "", 2'000},
      {".md", "", 2'000},
      {"x.md.txt", "", 2'000},
      {"temp_draft.txt", "", 2'000},
  };
  for (const auto& f : files) {
    write_file(n / f.name, f.content);
    set_mtime(n / f.name, f.mtime);
  }
  fs::create_directories(n / "folder.md");
  write_file(n / "sub" / "inner.md", "not looked into");

  const auto listed = ok("list_notes");
  ASSERT_EQ(listed.size(), 8u) << listed.dump();
  struct Expected {
    std::string filename;
    std::string title;
    std::string content;
    bool ephemeral;
    std::uint64_t modified;
  } expected[] = {
      {"temp_Draft.md", "Draft", "no marker", true, 1'000},
      {"vault_Saved.md", "Saved", "x <!-- ephemeral --> y", true, 900},
      {"plain.md", "plain", "plain", false, 800},
      {"temp_temp_x.md", "temp_x", "", true, 700},
      {"temp_bad.md", "bad", "", true, 600},  // unreadable text: empty, a draft by its name
      {"vault_bad.md", "bad", "", false, 500},
      {"..md", ".", "dots", false, 300},
      {"old.md", "old", "before 1970", false, 0},
  };
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const auto& e = expected[i];
    // Compared as dumps of an ordered_json, so the field order must match as well.
    EXPECT_EQ(listed[i].dump(), nlohmann::ordered_json({{"filename", e.filename},
                                                        {"title", e.title},
                                                        {"content", e.content},
                                                        {"is_ephemeral", e.ephemeral},
                                                        {"last_modified", e.modified}})
                                    .dump())
        << i;
  }
}

// Five notes share one mtime and one is newer. The newer comes first, then the ties in the
// folder's own iteration order, not sorted by name.
TEST_F(NoteCommands, NotesOfEqualTimeKeepTheFoldersOrder) {
  for (const char* name : {"b.md", "a.md", "d.md", "c.md", "e.md", "newest.md"}) {
    write_file(notes_folder() / name, name);
    set_mtime(notes_folder() / name, std::string_view(name) == "newest.md" ? 6'000 : 5'000);
  }
  std::vector<std::string> expected = {"newest.md"};
  for (const auto& name : listing_order(notes_folder())) {
    if (name.ends_with(".md") && name != "newest.md") expected.push_back(name);
  }
  std::vector<std::string> got;
  for (const auto& item : ok("list_notes")) got.push_back(item["filename"].get<std::string>());
  EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace quarn::testing
