// The file layer against real files in a temporary folder, with file steps that fail on purpose.
#include "base/file_io.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/folder.h"
#include "base/os_error.h"
#include "filesystem/atomic_file.h"
#include "support/notes_temp_folder.h"
#include "support/os_causes.h"

namespace quarn::testing {
namespace {

namespace fs = std::filesystem;

// A private folder of files; the notes' fixture's, as the writers under test are the same.
class FileLayer : public NotesTempFolder {
 protected:
  // The parent's SetUp runs first so root_ exists, then a fresh "files" subfolder is made; names()
  // lists only this folder, so each exact set of names it returns holds just what the test wrote
  // there.
  void SetUp() override {
    NotesTempFolder::SetUp();
    folder_ = root_ / "files";
    fs::create_directories(folder_);
  }

  static void write(const fs::path& path, std::string_view text) { write_file(path, text); }
  static std::string read(const fs::path& path) { return read_file(path); }
  // A set of names compares without regard to listing order.
  std::set<std::string> names() const { return names_in(folder_); }

  fs::path folder_;
};

// The span views the string's own buffer without copying, so it stays valid only while that string
// lives unchanged; callers pass named locals.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Steps that fail as a full disk, a failed flush or a refused rename would: the target keeps its earlier
// text and no temporary file stays beside it, for the base's replace and for the notes' one alike.
TEST_F(FileLayer, EveryFailedStepLeavesTheTargetAsItWasAndNoTemporaryFile) {
  // One factory serves fsync and rename alike: the returned step takes any arguments, records the
  // given OS error and returns -1, as a failing system call reports.
  auto fail_with = [](int error) {
    return [error](auto&&...) {
      base::set_last_os_error(error);
      return -1;
    };
  };
  // Shared by reference with short_write. Each write passes at most the remaining budget to the
  // real write, and fails with disk_full_error once it is spent: with 10 left and 5000 bytes
  // asked, the first call writes 10 and leaves 0, and the next call fails, so the failure comes
  // after partial output.
  std::size_t budget = 0;
  base::FileSteps short_write = base::system_file_steps();
  short_write.write = [&budget](base::NativeFile file, const void* data, std::size_t size) -> ssize_t {
    if (budget == 0) {
      base::set_last_os_error(disk_full_error);
      return -1;
    }
    const std::size_t now = std::min(size, budget);
    budget -= now;
    return base::system_file_steps().write(file, data, now);
  };
  base::FileSteps no_progress = base::system_file_steps();
  // Returning 0 sets no OS error; the expected cause for this case is the writer's own "failed to
  // write whole buffer" text, not an OS error text.
  no_progress.write = [](base::NativeFile, const void*, std::size_t) -> ssize_t { return 0; };
  base::FileSteps failed_flush = base::system_file_steps();
  failed_flush.fsync = fail_with(access_denied_error);
  base::FileSteps failed_rename = base::system_file_steps();
  failed_rename.rename = fail_with(access_denied_error);

  // steps is a reference to one of the FileSteps locals above, which outlive the loop; step and
  // cause are what each failure must report.
  struct Case {
    const char* scenario;
    const base::FileSteps& steps;
    base::ReplaceFailure::Step step;
    std::string cause;
  } cases[] = {
      {"a write stops after 10 bytes", short_write, base::ReplaceFailure::Step::write,
       base::os_error_text(disk_full_error)},
      {"a write makes no progress", no_progress, base::ReplaceFailure::Step::write, "failed to write whole buffer"},
      {"the flush fails", failed_flush, base::ReplaceFailure::Step::sync, base::os_error_text(access_denied_error)},
      {"the rename fails", failed_rename, base::ReplaceFailure::Step::rename, base::os_error_text(access_denied_error)},
  };
  const fs::path target = folder_ / "target.json";
  // 5000 bytes is far past the 10-byte budget, so the short-write case must fail midway, not
  // before the first byte.
  const std::string text(5000, 'n');
  for (const auto& c : cases) {
    // Each case starts from the same earlier text, and the budget is refilled because the previous
    // replace spent it.
    write(target, "earlier");
    budget = 10;
    // The base replace writes the named part file and renames it over the target; the names()
    // check afterwards shows that part file is gone after every failure.
    auto replaced = base::replace_file(target, folder_ / "target.json.part", bytes_of(text), 0600, c.steps);
    ASSERT_FALSE(replaced) << c.scenario;
    EXPECT_EQ(replaced.error().step, c.step) << c.scenario;
    EXPECT_EQ(replaced.error().cause, c.cause) << c.scenario;
    EXPECT_EQ(read(target), "earlier") << c.scenario;
    EXPECT_EQ(names(), std::set<std::string>{"target.json"}) << c.scenario;

    // Refilled again for the notes' replace, which picks its own temporary name; the names() check
    // covers whatever name it used.
    budget = 10;
    auto note = filesystem::replace_file_atomically(target, text, base::ExistingTarget::replace, c.steps);
    ASSERT_FALSE(note) << c.scenario;
    EXPECT_EQ(note.error().cause, c.cause) << c.scenario;
    EXPECT_EQ(read(target), "earlier") << c.scenario;
    EXPECT_EQ(names(), std::set<std::string>{"target.json"}) << c.scenario;
  }

  // With the system's steps the same replacements go through, over the earlier file.
  ASSERT_TRUE(base::replace_file(target, folder_ / "target.json.part", bytes_of(text), 0600));
  EXPECT_EQ(read(target), text);
  // "again" is much shorter than the 5000-byte text, so an exact read shows the target was
  // replaced whole rather than rewritten in place with an old tail left over.
  ASSERT_TRUE(filesystem::replace_file_atomically(target, "again", base::ExistingTarget::replace));
  EXPECT_EQ(read(target), "again");
  EXPECT_EQ(names(), std::set<std::string>{"target.json"});
}

TEST_F(FileLayer, AReplaceThatMustKeepAnExistingTargetRefusesIt) {
  write(folder_ / "taken.md", "first");
  // With keep and a file already there, the failure is reported at the rename step with an
  // already-exists OS error, and no temporary file stays.
  auto refused = filesystem::replace_file_atomically(folder_ / "taken.md", "second", base::ExistingTarget::keep);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().step, filesystem::AtomicWriteFailure::Step::rename);
  EXPECT_TRUE(base::is_already_exists_error(refused.error().error)) << refused.error().cause;
  EXPECT_EQ(read(folder_ / "taken.md"), "first");
  EXPECT_EQ(names(), std::set<std::string>{"taken.md"});

  // keep only refuses a taken name; a free name is written normally.
  ASSERT_TRUE(filesystem::replace_file_atomically(folder_ / "free.md", "new", base::ExistingTarget::keep));
  EXPECT_EQ(read(folder_ / "free.md"), "new");

  write(folder_ / "other.md", "other");
  // rename_without_replacing answers the OS error itself, and neither file changes when the
  // destination exists.
  EXPECT_TRUE(base::is_already_exists_error(base::rename_without_replacing(folder_ / "free.md", folder_ / "other.md")));
  EXPECT_EQ(read(folder_ / "other.md"), "other");
  EXPECT_EQ(read(folder_ / "free.md"), "new");
}

// A link planted under the name a writer creates is never written through: a new file refuses it (a dangling
// one too) or replaces the link itself; a fresh file replaces it.
TEST_F(FileLayer, ALinkUnderACreatedNameIsNeverWrittenThrough) {
  // The link target whose content every case below must leave as "kept".
  write(folder_ / "elsewhere", "kept");
  // The probe link only checks whether links can be made here at all; the test is skipped if not.
  if (!make_file_link(folder_ / "elsewhere", folder_ / "probe")) GTEST_SKIP() << "no symbolic links here (wine)";
  // "planted" points at an existing file, "dangling" at a path that is never created.
  for (const char* name : {"planted", "dangling"}) {
    const fs::path link = folder_ / name;
    ASSERT_TRUE(make_file_link(folder_ / (name == std::string("planted") ? "elsewhere" : "missing"), link)) << name;
    const auto planted = base::entry_info(link);
    ASSERT_TRUE(planted) << name;
    ASSERT_EQ(planted->kind, base::EntryKind::link) << name;
    // Either outcome passes: a refusal with an already-exists error that leaves the link in place,
    // or a new regular file in the link's place; in neither case may the link's target be written
    // or the dangling target created.
    base::Fd created = base::create_new_file(link, 0600);
    if (created) {
      ASSERT_TRUE(base::write_all(created.get(), std::string_view("new")));
      // Closes the file before its entry is inspected.
      created.reset();
      EXPECT_EQ(base::entry_info(link).value_or(base::EntryInfo{}).kind, base::EntryKind::regular) << name;
    } else {
      EXPECT_TRUE(base::is_already_exists_error(base::last_os_error())) << name;
      EXPECT_EQ(base::entry_info(link).value_or(base::EntryInfo{}).kind, base::EntryKind::link) << name;
    }
    EXPECT_EQ(read(folder_ / "elsewhere"), "kept") << name;
    EXPECT_TRUE(base::is_not_found_error(base::entry_info(folder_ / "missing").error())) << name;
  }

  // A link planted at the part name the base replace writes to: the replace must not write through
  // it, and the part name must be gone afterwards.
  ASSERT_TRUE(make_file_link(folder_ / "elsewhere", folder_ / "part"));
  const std::string text = "fresh";
  ASSERT_TRUE(base::replace_file(folder_ / "target", folder_ / "part", bytes_of(text), 0600));
  EXPECT_EQ(read(folder_ / "elsewhere"), "kept");
  EXPECT_EQ(read(folder_ / "target"), "fresh");
  EXPECT_TRUE(base::is_not_found_error(base::entry_info(folder_ / "part").error()));
}

TEST_F(FileLayer, EntriesAreTheirOwnAndFilesReadWhole) {
  // 200,000 bytes, so a read that returned after one partial read would fail the whole-content
  // comparison.
  const std::string big(200'000, 'b');
  write(folder_ / "big", big);
  fs::create_directory(folder_ / "sub");
  // A second name for the same file; its identity must equal the first's, while the folder's must
  // differ.
  fs::create_hard_link(folder_ / "big", folder_ / "second name");
  // A whole-second time, so entry_info must report exactly 1,000,000,000 back.
  ASSERT_TRUE(set_file_time(folder_ / "big", 1'000'000'000));

  auto bytes = base::read_file_bytes(folder_ / "big");
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), big);
  auto missing = base::read_file_bytes(folder_ / "missing");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(base::is_not_found_error(missing.error())) << base::os_error_text(missing.error());

  auto file = base::entry_info(folder_ / "big");
  auto other_name = base::entry_info(folder_ / "second name");
  auto sub = base::entry_info(folder_ / "sub");
  ASSERT_TRUE(file && other_name && sub);
  EXPECT_EQ(file->kind, base::EntryKind::regular);
  EXPECT_EQ(file->size, big.size());
  EXPECT_EQ(file->modified, 1'000'000'000);
  EXPECT_EQ(file->identity, other_name->identity);
  EXPECT_EQ(sub->kind, base::EntryKind::folder);
  EXPECT_NE(sub->identity, file->identity);

  // Before 1970 the time is negative, rounded down.
  ASSERT_TRUE(set_file_time(folder_ / "big", -5));
  auto before_1970 = base::entry_info(folder_ / "big");
  ASSERT_TRUE(before_1970);
  EXPECT_EQ(before_1970->modified, -5);
  EXPECT_TRUE(base::is_not_found_error(base::entry_info(folder_ / "missing").error()));
}

// Names cross to the system in its own form and come back as the same UTF-8 text.
TEST_F(FileLayer, NonAsciiNamesRoundTripThroughTheListing) {
  // Latin with diacritics, Greek, CJK and a character outside the Basic Multilingual Plane, which
  // needs a surrogate pair in UTF-16.
  const std::vector<std::string> texts = {"Grüße.md", "Ελληνικά.md", "日本語.md", "\U0001F600.md"};
  // Each file holds its own name, so the content read back identifies which entry was opened.
  for (const auto& text : texts) write(folder_ / utf8_path(text), text);
  auto folder = base::Folder::open(folder_);
  ASSERT_TRUE(folder);
  std::set<std::string> listed;
  for (const auto& entry : folder->entries()) {
    listed.insert(entry.text);
    EXPECT_EQ(entry.kind, base::EntryKind::regular) << entry.text;
    // Opened by the entry's system-form name, while its UTF-8 text is what is compared;
    // read_to_end takes the size the open reported.
    auto opened = folder->open_for_reading(entry.name);
    ASSERT_TRUE(opened) << entry.text;
    EXPECT_EQ(*base::read_to_end(opened->file.get(), opened->info.size), entry.text);
  }
  EXPECT_EQ(listed, std::set<std::string>(texts.begin(), texts.end()));
  // The folder listing and the names() helper must agree on the same UTF-8 names.
  EXPECT_EQ(names(), listed);
}

TEST_F(FileLayer, AFolderOpensOnlyWhereAFolderIs) {
  write(folder_ / "file", "");
  auto file = base::Folder::open(folder_ / "file");
  ASSERT_FALSE(file);
  // Opening a regular file as a folder fails with the not-a-folder cause; a missing path fails as
  // not found.
  EXPECT_EQ(base::os_error_text(file.error()), not_a_folder_cause);
  EXPECT_TRUE(base::is_not_found_error(base::Folder::open(folder_ / "missing").error()));
}

}  // namespace
}  // namespace quarn::testing
