#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/logging.h"
#include "filesystem/data_dir.h"
#include "support/temp_files.h"

namespace quarn::testing {

namespace fs = std::filesystem;

// A private temporary folder holding a data folder below stand-ins for the roaming application-data folder and
// the profile, never the user's; the working directory moved there and the log's lines captured. Everything is
// put back, and the folder removed, in the teardown.
template <class Base = ::testing::Test>
class NotesTempFolderOn : public Base {
 protected:
  void SetUp() override {
    saved_cwd_ = fs::current_path();
    const fs::path made = make_temp_folder("quarn-notes");
    ASSERT_FALSE(made.empty());
    root_ = base::canonical_path(made).value_or(made);
    profile_ = root_ / "home";
    app_data_ = root_ / "data";
    fs::create_directories(profile_);
    fs::create_directories(root_ / "cwd");
    fs::current_path(root_ / "cwd");
    log::reset_for_tests();
    ASSERT_TRUE(log::install(log::filter_from("debug"), false,
                             [this](std::string_view line) { log_lines_.emplace_back(line); }));
  }

  void TearDown() override {
    log::reset_for_tests();
    fs::current_path(saved_cwd_);
    std::error_code failed;
    fs::remove_all(root_, failed);
    // Trees deeper than a path can name need a remover that walks by folder handles.
    if (failed) {
      EXPECT_EQ(std::system(("rm -rf -- '" + root_.string() + "'").c_str()), 0);
    }
  }

  // The data folder below the stand-ins, or below another application-data folder with the same profile.
  filesystem::DataFolder data() const { return data_below(app_data_); }
  filesystem::DataFolder data_below(const fs::path& app_data) const {
    return filesystem::DataFolder::below(app_data, profile_);
  }

  fs::path data_folder() const { return app_data_ / "tolvek-quarn"; }
  fs::path notes_folder() const { return data_folder() / "notes"; }
  fs::path archive_folder() const { return data_folder() / "archive"; }
  fs::path legacy_folder() const { return profile_ / ".gemini" / "antigravity" / "scratch" / "quarn_data"; }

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
    for (const auto& entry : fs::directory_iterator(folder, ignored)) names.insert(utf8_name(entry.path().filename()));
    return names;
  }

  // Sets a file's last-write time in seconds since 1970, without following a link.
  static void set_mtime(const fs::path& path, long long seconds) { ASSERT_TRUE(set_file_time(path, seconds)) << path; }

  // The captured log lines that contain the text.
  std::vector<std::string> log_lines_with(std::string_view text) const {
    std::vector<std::string> found;
    for (const auto& line : log_lines_) {
      if (line.find(text) != std::string::npos) found.push_back(line);
    }
    return found;
  }

  fs::path root_;
  fs::path profile_;
  fs::path app_data_;
  std::vector<std::string> log_lines_;

 private:
  fs::path saved_cwd_;
};

using NotesTempFolder = NotesTempFolderOn<>;

}  // namespace quarn::testing
