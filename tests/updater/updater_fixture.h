/*
 * Gives each updater test a fixture on top of the one shared World. SetUp builds the World, makes
 * a fresh staging folder and a fresh install folder, then points TMPDIR at the staging folder, and
 * TearDown puts TMPDIR back as it was. The static helpers write manifests into the shared web root
 * under names no other test uses and answer their addresses on the trusted server. settings() ties
 * the World's public key and test authority to this test's program path, with short timeouts.
 */
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "shell/updater/updater.h"
#include "support.h"

namespace quarn::updater_test {

using shell::updater::UpdaterSettings;

// Each test gets a program folder and its own temporary folder (TMPDIR), restored afterwards, so a test can
// see that nothing was left behind in either.
class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Called before TMPDIR is changed, so the World is built before this test's staging folder
    // becomes the temporary folder.
    World::get();
    const char* old = std::getenv("TMPDIR");
    if (old != nullptr) old_tmpdir_ = old;
    staging_root_.emplace("staging-root");
    install_dir_.emplace("install");
    ::setenv("TMPDIR", staging_root_->path().c_str(), 1);
  }

  void TearDown() override {
    // TearDown runs before the fixture's members are destroyed, so TMPDIR is back to its old
    // value, or unset if it had none, while both folders still exist.
    if (old_tmpdir_) {
      ::setenv("TMPDIR", old_tmpdir_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }

  [[nodiscard]] static World& world() { return World::get(); }
  [[nodiscard]] fs::path program() const { return install_dir_->path() / "tolvek-quarn"; }
  [[nodiscard]] const fs::path& staging_root() const { return staging_root_->path(); }
  [[nodiscard]] const fs::path& install_dir() const { return install_dir_->path(); }

  // A name in the shared web root that no other test uses.
  static std::string unique(std::string_view suffix) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Static, so it counts across every test in the program. For suite "P/Upd", test "Get/1" and
    // the third call, the name is "P_Upd-Get_1-3" plus the suffix, with each slash replaced so the
    // name stays one entry in the web root.
    static int counter = 0;
    std::string name = std::string(info->test_suite_name()) + "-" + info->name() + "-" + std::to_string(++counter);
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    return name + std::string(suffix);
  }

  // Puts a manifest in the web root; answers its address on the trusted server.
  static std::string publish_manifest(std::string_view body) {
    std::string name = unique(".json");
    write_file(world().www / name, body);
    return world().trusted.origin + "/" + name;
  }

  static nlohmann::ordered_json manifest(std::string_view version, std::string_view url, std::string_view signature) {
    nlohmann::ordered_json m;
    m["version"] = version;
    m["notes"] = "Faster search.";
    m["pub_date"] = "2025-06-01T12:00:00Z";
    // The Windows entry points at port 1 with a placeholder signature, so only the linux-x86_64
    // entry carries the given address and signature.
    m["platforms"]["windows-x86_64"] = {{"url", "https://127.0.0.1:1/nothing.zip"}, {"signature", "AA=="}};
    m["platforms"]["linux-x86_64"] = {{"url", url}, {"signature", signature}};
    return m;
  }

  [[nodiscard]] UpdaterSettings settings(std::string endpoint) const {
    UpdaterSettings s;
    s.endpoint = std::move(endpoint);
    s.pubkey = world().pubkey_setting;
    // A prerelease of 1.0.0, lower than the 2.0.0 that sign() writes by default.
    s.current_version = "1.0.0-alpha.1";
    s.executable = program();
    s.extra_ca_file = world().ca_file;
    s.limits.connect_timeout = std::chrono::seconds(5);
    s.limits.manifest_timeout = std::chrono::seconds(20);
    s.limits.download_timeout = std::chrono::seconds(20);
    s.limits.stall_timeout = std::chrono::seconds(10);
    return s;
  }

 private:
  std::optional<std::string> old_tmpdir_;
  std::optional<TempDir> staging_root_;
  std::optional<TempDir> install_dir_;
};

}  // namespace quarn::updater_test
