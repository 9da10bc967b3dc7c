#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <dirent.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "filesystem/note_commands.h"
#include "support/notes_command_fixture.h"

namespace quarn::testing {
namespace {

using namespace std::string_literals;

// Later than any file time the tests set: every draft there is stale.
constexpr std::uint64_t now_for_archive = 1'700'000'000;

std::uint64_t seconds_now() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

TEST_F(NoteCommands, BadNamesAreRefusedAndTouchNothing) {
  write_file(root_ / "outside.md", "keep me");
  write_file(notes_folder() / "vault_kept.md", "kept");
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
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error("read_note", named(c.name)), c.error) << c.name;
    EXPECT_EQ(error("delete_note", named(c.name)), c.error) << c.name;
  }
  EXPECT_EQ(read_file(root_ / "outside.md"), "keep me");
  EXPECT_EQ(names_in(notes_folder()), std::set<std::string>{"vault_kept.md"});
}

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

TEST_F(NoteCommands, ReadAnswersTheRawTextAndDeleteRemovesTheFile) {
  write_file(notes_folder() / "temp_a.md", "<!-- ephemeral -->\r\nline\r\n");
  write_file(notes_folder() / "plain.md", "no prefix");
  write_file(notes_folder() / "vault_bytes.md", "caf\xe9");
  fs::create_directories(notes_folder() / "folder.md");

  EXPECT_EQ(ok("read_note", named("temp_a.md")), "<!-- ephemeral -->\r\nline\r\n");
  EXPECT_EQ(ok("read_note", named("plain.md")), "no prefix");
  EXPECT_EQ(error("read_note", named("vault_bytes.md")), "Failed to read note: stream did not contain valid UTF-8");
  EXPECT_EQ(error("read_note", named("folder.md")), "Failed to read note: Is a directory (os error 21)");
  EXPECT_EQ(error("delete_note", named("folder.md")), "Failed to delete note: Is a directory (os error 21)");

  EXPECT_EQ(ok("delete_note", named("temp_a.md")), nullptr);
  EXPECT_EQ(ok("delete_note", named("plain.md")), nullptr);
  EXPECT_EQ(names_in(notes_folder()), (std::set<std::string>{"folder.md", "vault_bytes.md"}));
  EXPECT_FALSE(fs::exists(archive_folder()));  // deleting archives nothing
}

TEST_F(NoteCommands, AFileInPlaceOfTheDataFolderFailsEachCommandWithItsText) {
  write_file(data_folder(), "");
  EXPECT_EQ(error("list_notes"), "Failed to read notes directory: Not a directory (os error 20)");
  EXPECT_EQ(error("write_note", note("a", "b", true)), "Failed to create note: Not a directory (os error 20)");
  EXPECT_EQ(error("archive_notes"), "Failed to read notes directory for archive: Not a directory (os error 20)");
  EXPECT_EQ(error("read_note", named("vault_a.md")), "Note does not exist: vault_a.md");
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
  state().data_folder = filesystem::DataFolder::below(".");
  enter_deep_folder(18);
  write_file(fs::path(".") / "tolvek-quarn" / "notes" / "vault_deep.md", "deep");
  EXPECT_EQ(error("read_note", named("vault_deep.md")), "Notes directory error: File name too long (os error 36)");
  ASSERT_EQ(::chdir((root_ / "cwd").c_str()), 0);

  // The note: a link whose target, joined to the folder, is longer than a path can be.
  state().data_folder = data();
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
    EXPECT_EQ(answer["title"], c.title);
    EXPECT_EQ(answer["content"], c.file_text);
    EXPECT_EQ(answer["is_ephemeral"], c.draft);
    EXPECT_EQ(read_file(notes_folder() / c.filename), c.file_text) << c.title;
  }

  const auto files = names_in(notes_folder());
  EXPECT_EQ(error("write_note", note("", "lost?", true)), "Note title cannot be empty");
  EXPECT_EQ(names_in(notes_folder()), files);
}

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
      {"letter case", "plan", false, "Plan", false, "vault_Plan.md"},
      {"own name", "Same", false, "Same", false, "vault_Same.md"},
  };
  for (const auto& c : cases) {
    fs::remove_all(notes_folder());
    const auto first = ok("write_note", note(c.first_title, "first", c.first_draft));
    const auto second =
        ok("write_note", note(c.second_title, "second", c.second_draft, first["filename"].get<std::string>()));
    EXPECT_EQ(second["filename"], c.remaining) << c.name;
    EXPECT_EQ(second["is_ephemeral"], c.second_draft) << c.name;
    EXPECT_EQ(names_in(notes_folder()), std::set<std::string>{c.remaining}) << c.name;
    EXPECT_EQ(read_file(notes_folder() / c.remaining), second["content"].get<std::string>()) << c.name;
  }
}

TEST_F(NoteCommands, SavingUnderItsOwnNameKeepsTheFilesPermissions) {
  ok("write_note", note("Private", "v1", false));
  fs::permissions(notes_folder() / "vault_Private.md", fs::perms::owner_read | fs::perms::owner_write);
  ok("write_note", note("Private", "v2", false, "vault_Private.md"));
  EXPECT_EQ(read_file(notes_folder() / "vault_Private.md"), "v2");
  EXPECT_EQ(fs::status(notes_folder() / "vault_Private.md").permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(NoteCommands, WriteNeverReplacesAnotherNotesFile) {
  write_file(notes_folder() / "vault_A.md", "first A");
  write_file(notes_folder() / "vault_B.md", "B");
  write_file(notes_folder() / "vault_a.md", "small a");
  write_file(notes_folder() / "vault_Q_.md", "question");
  struct Case {
    std::string title;
    std::optional<std::string> previous;
    std::string taken;
  } cases[] = {
      {"A", std::nullopt, "vault_A.md"},    // a second new note of the same title
      {"Q!", std::nullopt, "vault_Q_.md"},  // another title that sanitizes to the same name
      {"A", "vault_B.md", "vault_A.md"},    // a rename onto another note's title
      {"A", "vault_a.md", "vault_A.md"},    // letter case differs: another file here
      {"A", "missing.md", "vault_A.md"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error("write_note", note(c.title, "lost", false, c.previous)), "Note already exists: " + c.taken)
        << c.title;
  }
  EXPECT_EQ(read_file(notes_folder() / "vault_A.md"), "first A");
  EXPECT_EQ(read_file(notes_folder() / "vault_B.md"), "B");
  EXPECT_EQ(read_file(notes_folder() / "vault_a.md"), "small a");
  EXPECT_EQ(read_file(notes_folder() / "vault_Q_.md"), "question");
  EXPECT_EQ(names_in(notes_folder()).size(), 4u);
}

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

// A save killed between its write and its rename leaves its hidden file behind; the next start removes exactly
// those, in both folders, and nothing that only looks like one.
TEST_F(NoteCommands, AStartRemovesTheHalfWrittenFilesOfAKilledSaveAndNothingElse) {
  ok("write_note", note("Plan", "kept", false));
  const fs::path archive = notes_folder().parent_path() / "archive";
  fs::create_directories(archive);
  struct Case {
    fs::path folder;
    std::string name;
    bool removed;
  } cases[] = {
      {notes_folder(), ".quarn-write-0123456789abcdef.tmp", true},
      {archive, ".quarn-write-fedcba9876543210.tmp", true},
      {notes_folder(), ".quarn-write-0123456789ABCDEF.tmp", false},  // not a name we write
      {notes_folder(), ".quarn-write-0123.tmp", false},
      {notes_folder(), ".quarn-write-0123456789abcdef.tmp.md", false},
      {notes_folder(), "vault_.quarn-write-0123456789abcdef.tmp", false},
  };
  for (const auto& c : cases) write_file(c.folder / c.name, "half");
  fs::create_directory(notes_folder() / ".quarn-write-00000000000000ff.tmp");  // a folder is not ours to remove

  EXPECT_EQ(quarn::filesystem::remove_abandoned_writes(data()), 2u);
  for (const auto& c : cases) EXPECT_EQ(fs::exists(c.folder / c.name), !c.removed) << c.name;
  EXPECT_TRUE(fs::is_directory(notes_folder() / ".quarn-write-00000000000000ff.tmp"));
  EXPECT_EQ(read_file(notes_folder() / "vault_Plan.md"), "kept");
}

// The order in which the folder lists its entries.
std::vector<std::string> listing_order(const fs::path& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  while (const dirent* entry = ::readdir(dir)) names.emplace_back(entry->d_name);
  ::closedir(dir);
  return names;
}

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
      {"odd\xff.md", "odd", 400},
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
  fs::create_symlink(n / "plain.md", n / "link.md");

  const auto listed = ok("list_notes");
  ASSERT_EQ(listed.size(), 9u) << listed.dump();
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
      {"odd\xef\xbf\xbd.md", "odd\xef\xbf\xbd", "odd", false, 400},
      {"..md", ".", "dots", false, 300},
      {"old.md", "old", "before 1970", false, 0},
  };
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const auto& e = expected[i];
    EXPECT_EQ(listed[i].dump(), nlohmann::ordered_json({{"filename", e.filename},
                                                        {"title", e.title},
                                                        {"content", e.content},
                                                        {"is_ephemeral", e.ephemeral},
                                                        {"last_modified", e.modified}})
                                    .dump())
        << i;
  }
}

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

TEST_F(NoteCommands, ArgumentsAreReadAsTheTableSays) {
  EXPECT_EQ(error("read_note"),
            "invalid args `filename` for command `read_note`: command read_note missing required key filename");
  EXPECT_EQ(error("write_note", json(R"({"title":"t","content":"c","isEphemeral":"true"})"))
                .find("invalid args `isEphemeral`"),
            0u);
  EXPECT_EQ(error("write_note", json(R"({"title":"t","content":"c","isEphemeral":false,"previousFilename":5})"))
                .find("invalid args `previousFilename` for command `write_note`: invalid type: integer `5`"),
            0u);
  EXPECT_FALSE(fs::exists(notes_folder() / "vault_t.md"));
  EXPECT_EQ(ok("write_note", json(R"({"title":"t","content":"c","isEphemeral":false})"))["filename"], "vault_t.md");
  EXPECT_EQ(ok("list_notes", json(R"({"extra":1})")).size(), 1u);
  EXPECT_EQ(ok("archive_notes", json(R"({"extra":1})")), 0);
}

}  // namespace
}  // namespace quarn::testing
