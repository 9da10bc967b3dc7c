#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/logging.h"

namespace quarn::testing {

namespace fs = std::filesystem;

// A private temporary folder with HOME and XDG_DATA_HOME pointed into it, the working directory moved there,
// and the log's lines captured. Everything is put back, and the folder removed, in the teardown.
template <class Base = ::testing::Test>
class NotesTempHomeOn : public Base {
 protected:
  void SetUp() override {
    saved_home_ = read_variable("HOME");
    saved_data_home_ = read_variable("XDG_DATA_HOME");
    saved_cwd_ = fs::current_path();
    std::string pattern = (fs::temp_directory_path() / "quarn-notes-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = fs::canonical(pattern);
    home_ = root_ / "home";
    data_home_ = root_ / "data";
    fs::create_directories(home_);
    fs::create_directories(root_ / "cwd");
    fs::current_path(root_ / "cwd");
    set_variable("HOME", home_.string());
    set_variable("XDG_DATA_HOME", data_home_.string());
    log::reset_for_tests();
    ASSERT_TRUE(log::install(log::filter_from("debug"), false, [this](std::string_view line) { log_lines_.emplace_back(line); }));
  }

  void TearDown() override {
    log::reset_for_tests();
    fs::current_path(saved_cwd_);
    set_variable("HOME", saved_home_);
    set_variable("XDG_DATA_HOME", saved_data_home_);
    std::error_code failed;
    fs::remove_all(root_, failed);
    // Trees deeper than a path can name need a remover that walks by folder handles.
    if (failed) {
      EXPECT_EQ(std::system(("rm -rf -- '" + root_.string() + "'").c_str()), 0);
    }
  }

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

  fs::path data_folder() const { return data_home_ / "tolvek-quarn"; }
  fs::path notes_folder() const { return data_folder() / "notes"; }
  fs::path archive_folder() const { return data_folder() / "archive"; }
  fs::path legacy_folder() const { return home_ / ".gemini" / "antigravity" / "scratch" / "quarn_data"; }

  static void write_file(const fs::path& path, std::string_view content) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    ASSERT_TRUE(out.good()) << path;
  }

  static std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text;
    char chunk[4096];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) text.append(chunk, static_cast<std::size_t>(in.gcount()));
    return text;
  }

  // The names directly in a folder (empty when it is missing).
  static std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored)) names.insert(entry.path().filename().string());
    return names;
  }

  // Sets a file's last-write time in seconds since 1970, without following a link.
  static void set_mtime(const fs::path& path, long long seconds) {
    timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
  }

  // The captured log lines that contain the text.
  std::vector<std::string> log_lines_with(std::string_view text) const {
    std::vector<std::string> found;
    for (const auto& line : log_lines_) {
      if (line.find(text) != std::string::npos) found.push_back(line);
    }
    return found;
  }

  fs::path root_;
  fs::path home_;
  fs::path data_home_;
  std::vector<std::string> log_lines_;

 private:
  std::optional<std::string> saved_home_;
  std::optional<std::string> saved_data_home_;
  fs::path saved_cwd_;
};

using NotesTempHome = NotesTempHomeOn<>;

}  // namespace quarn::testing
