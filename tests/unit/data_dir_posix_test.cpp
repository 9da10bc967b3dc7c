// The data folder's POSIX parts: modes, the XDG variables, a second volume, names that are not UTF-8.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/known_folders.h"
#include "filesystem/atomic_file.h"
#include "filesystem/data_dir.h"
#include "support/notes_temp_folder.h"

namespace quarn::testing {
namespace {

using DataDir = NotesTempFolder;

// The user's folder follows HOME and XDG_DATA_HOME: these tests alone move them, and put them back.
class UserDataFolder : public NotesTempFolder {
 protected:
  // The variables are saved before the base fixture's setup and restored after its teardown, so
  // later tests see them as before, with unset ones unset again.
  void SetUp() override {
    saved_home_ = read_variable("HOME");
    saved_data_home_ = read_variable("XDG_DATA_HOME");
    NotesTempFolder::SetUp();
  }

  void TearDown() override {
    NotesTempFolder::TearDown();
    set_variable("HOME", saved_home_);
    set_variable("XDG_DATA_HOME", saved_data_home_);
  }

  // Keeps unset apart from empty, so restoring puts back whichever there was.
  static std::optional<std::string> read_variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  }

  static void set_variable(const char* name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }

 private:
  std::optional<std::string> saved_home_;
  std::optional<std::string> saved_data_home_;
};

// The component's warning as it ends a log line; tests match by suffix, so whatever precedes it on
// the line does not matter.
std::string warning_line(std::string_view message) {
  return fmt::format(" WARN tolvek_quarn::filesystem: {}\n", message);
}

mode_t mode_of(const fs::path& path) {
  // lstat reports a link's own mode, not its target's; 07777 keeps the permission, setuid, setgid
  // and sticky bits and drops the file type.
  struct stat entry{};
  EXPECT_EQ(::lstat(path.c_str(), &entry), 0) << path;
  return entry.st_mode & 07777;
}

// Sets the umask for one test and puts the old one back.
class LooseUmask {
 public:
  // umask returns the mask it replaces. 022 leaves others read access on new entries, so a 0700 or
  // 0600 result comes from the component itself.
  LooseUmask() : saved_(::umask(022)) {}
  ~LooseUmask() { ::umask(saved_); }

 private:
  mode_t saved_;
};

// Under a umask that lets others read, everything the notes store and the vault make is the user's alone.
TEST_F(DataDir, FoldersAndFilesAreMadePrivateWhateverTheUmask) {
  LooseUmask loose;
  const auto fresh = data_below(root_ / "fresh" / "share");
  const fs::path data = *fresh.path();
  EXPECT_EQ(data, root_ / "fresh" / "share" / "tolvek-quarn");
  EXPECT_EQ(*fresh.notes(), data / "notes");
  EXPECT_EQ(*fresh.archive(), data / "archive");
  // Every folder created on the way, the parents included, ends at 0700.
  for (const fs::path& folder : {root_ / "fresh", root_ / "fresh" / "share", data, data / "notes", data / "archive"}) {
    EXPECT_EQ(mode_of(folder), 0700u) << folder;
  }
  auto written = filesystem::replace_file_atomically(data / "notes" / "vault_a.md", "a", base::ExistingTarget::keep);
  ASSERT_TRUE(written);
  EXPECT_EQ(mode_of(data / "notes" / "vault_a.md"), 0600u);
}
// Folders an earlier release left open to others are closed at start; a link is never followed to do so.
TEST_F(DataDir, AStartTakesOtherUsersAccessOffTheFoldersAsTheyStand) {
  LooseUmask loose;
  const fs::path settings = app_data_ / "com.example.settings";
  const fs::path elsewhere = root_ / "elsewhere";
  // All four start at 0755. Then archive becomes a link to elsewhere, and setting notes to 0750
  // checks that group access alone is also taken off.
  for (const fs::path& folder : {data_folder(), notes_folder(), settings, elsewhere}) {
    fs::create_directories(folder);
    fs::permissions(folder, static_cast<fs::perms>(0755));
  }
  fs::create_directory_symlink(elsewhere, archive_folder());
  fs::permissions(notes_folder(), static_cast<fs::perms>(0750));

  // The link is not followed: its target keeps 0755, and the attempt on archive is logged once.
  data().make_private(settings);
  EXPECT_EQ(mode_of(data_folder()), 0700u);
  EXPECT_EQ(mode_of(notes_folder()), 0700u);
  EXPECT_EQ(mode_of(settings), 0700u);
  EXPECT_EQ(mode_of(elsewhere), 0755u);
  ASSERT_EQ(log_lines_with("cannot make").size(), 1u);
  EXPECT_NE(log_lines_with("cannot make")[0].find("archive private: Not a directory (os error 20)"), std::string::npos)
      << log_lines_with("cannot make")[0];
}
TEST_F(UserDataFolder, KnownFoldersFollowTheEnvironment) {
  // With HOME unset or empty, the profile comes from the password database; no entry gives an
  // empty path.
  const fs::path passwd_home = [] {
    passwd* entry = ::getpwuid(::getuid());
    return fs::path(entry ? entry->pw_dir : "");
  }();
  struct Case {
    std::optional<std::string> data_home;
    std::optional<std::string> home;
    std::optional<fs::path> roaming;
    std::optional<fs::path> profile;
  } cases[] = {
      {"/x/data", "/x/home", fs::path("/x/data"), fs::path("/x/home")},
      {std::nullopt, "/x/home", fs::path("/x/home/.local/share"), fs::path("/x/home")},
      {"", "/x/home", fs::path("/x/home/.local/share"), fs::path("/x/home")},  // empty counts as unset
      {"relative/data", "/x/home", fs::path("/x/home/.local/share"), fs::path("/x/home")},
      {std::nullopt, std::nullopt, std::nullopt, passwd_home},
      {"/x/data", "", fs::path("/x/data"), passwd_home},
  };
  // Only an absolute XDG_DATA_HOME counts. Empty and relative ones fall back to HOME/.local/share,
  // and with neither variable there is no roaming folder.
  for (const auto& c : cases) {
    set_variable("XDG_DATA_HOME", c.data_home);
    set_variable("HOME", c.home);
    EXPECT_EQ(base::roaming_app_data_dir(), c.roaming) << c.data_home.value_or("<unset>");
    EXPECT_EQ(base::profile_dir(), c.profile) << c.home.value_or("<unset>");
  }
}
// One value of the user's folder follows the known folders as they change between uses.
TEST_F(UserDataFolder, IsResolvedAfreshOnEveryUse) {
  // Made once, before the variables change; each call below resolves the folders again from the
  // environment.
  const auto folder = filesystem::DataFolder::of_user();
  // The earlier release's folder under the h2 profile, moved into d2 by the third case.
  write_file(root_ / "h2" / ".gemini" / "antigravity" / "scratch" / "quarn_data" / "vault.enc", "sealed");
  struct Case {
    std::optional<std::string> data_home;
    std::optional<std::string> home;
    fs::path data;
  } cases[] = {
      {(root_ / "d1").string(), (root_ / "h1").string(), root_ / "d1" / "tolvek-quarn"},
      {std::nullopt, (root_ / "h1").string(), root_ / "h1" / ".local" / "share" / "tolvek-quarn"},
      // The earlier release's folder under this profile moves in.
      {(root_ / "d2").string(), (root_ / "h2").string(), root_ / "d2" / "tolvek-quarn"},
      // Without any known folder the data lives in the working directory.
      {std::nullopt, std::nullopt, fs::path(".") / "tolvek-quarn"},
  };
  for (const auto& c : cases) {
    set_variable("XDG_DATA_HOME", c.data_home);
    set_variable("HOME", c.home);
    EXPECT_EQ(*folder.path(), c.data) << c.data;
    EXPECT_EQ(*folder.notes(), c.data / "notes") << c.data;
    EXPECT_TRUE(fs::is_directory(c.data / "notes")) << c.data;
  }
  EXPECT_EQ(read_file(root_ / "d2" / "tolvek-quarn" / "vault.enc"), "sealed");
  // The fixture's working directory is root_/cwd, where the last case lands.
  EXPECT_TRUE(fs::is_directory(root_ / "cwd" / "tolvek-quarn"));
  EXPECT_TRUE(log_lines_.empty());
}
TEST_F(DataDir, AMoveToAnotherVolumeFailsWithoutCopying) {
  std::string pattern = "/dev/shm/quarn-notes-XXXXXX";
  if (!fs::is_directory("/dev/shm") || ::mkdtemp(pattern.data()) == nullptr) GTEST_SKIP() << "no second volume";
  const fs::path other = pattern;
  struct stat a{}, b{};
  // Equal st_dev means one file system, where the rename would succeed; the test needs a real
  // second volume.
  if (::stat(other.c_str(), &a) != 0 || ::stat(root_.c_str(), &b) != 0 || a.st_dev == b.st_dev) {
    fs::remove_all(other);
    GTEST_SKIP() << "no second volume";
  }
  write_file(legacy_folder() / "vault.enc", "sealed");
  // The rename across volumes fails and no copy replaces it: the earlier folder stays in use, and
  // the target is never made.
  EXPECT_EQ(*data_below(other).path(), legacy_folder());
  EXPECT_FALSE(fs::exists(other / "tolvek-quarn"));
  EXPECT_EQ(read_file(legacy_folder() / "vault.enc"), "sealed");
  ASSERT_EQ(log_lines_.size(), 1u);
  EXPECT_TRUE(log_lines_[0].ends_with(warning_line(fmt::format(
      "legacy data migration failed: Could not move legacy data dir to {}: Invalid cross-device link (os error 18)",
      (other / "tolvek-quarn").string()))))
      << log_lines_[0];
  fs::remove_all(other);
}
TEST_F(DataDir, APathThatIsNotUtf8IsShownWithReplacementCharacters) {
  write_file(legacy_folder() / "vault.enc", "sealed");
  // A folder name holding a byte that is not UTF-8, placed inside the earlier folder, so moving
  // that folder there must fail.
  const fs::path odd = legacy_folder() / "odd\xff";
  fs::create_directories(odd);
  EXPECT_EQ(*data_below(odd).path(), legacy_folder());
  ASSERT_EQ(log_lines_.size(), 1u);
  // The log shows the bad byte as the replacement character, then the system's refusal to move a
  // folder into itself.
  EXPECT_NE(log_lines_[0].find("odd\xEF\xBF\xBD/tolvek-quarn: Invalid argument"), std::string::npos) << log_lines_[0];
}
}  // namespace
}  // namespace quarn::testing
