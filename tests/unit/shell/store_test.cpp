// The key-value store facility on real files in a temporary folder.

#include "shell/store.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "filesystem/data_dir.h"
#include "support/json_nesting.h"

namespace quarn::shell {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Each test gets its own temporary folder; XDG_DATA_HOME is restored in TearDown because some
// tests set it.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Remembering whether the variable was set at all lets TearDown unset it instead of leaving a
    // value behind.
    if (const char* xdg = std::getenv("XDG_DATA_HOME")) saved_xdg_ = xdg;
    // A random suffix keeps separate runs from sharing a folder.
    folder_ = fs::temp_directory_path() / ("quarn-store-" + std::to_string(std::random_device{}()));
    fs::create_directories(folder_);
  }
  void TearDown() override {
    if (saved_xdg_) {
      setenv("XDG_DATA_HOME", saved_xdg_->c_str(), 1);
    } else {
      unsetenv("XDG_DATA_HOME");
    }
    fs::remove_all(folder_);
  }

  // The automatic save runs when the test says so, standing in for the event loop's timer.
  StoreFacility make() {
    // The second argument is the store's timer hook: it ignores the delay and queues the job in
    // pending_ until run_timers.
    return StoreFacility(folder_ / "app", [this](std::chrono::milliseconds, std::function<void()> job) {
      pending_.push_back(std::move(job));
    });
  }
  void run_timers() {
    // Moving pending_ out first lets a job queue a new timer without touching the list being
    // walked; such jobs wait for the next run_timers.
    auto jobs = std::move(pending_);
    for (auto& job : jobs) job();
  }
  // Reads from folder_/app, the folder handed to the store; a missing file yields an empty string.
  std::string file_text(const char* name) {
    std::ifstream in(folder_ / "app" / name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::optional<std::string> saved_xdg_;
  fs::path folder_;
  std::vector<std::function<void()>> pending_;
};

TEST_F(StoreTest, ChangesAreSavedAutomaticallyByReplacingTheFile) {
  auto store = make();
  // load answers a resource id (rid) that later calls pass back to name this store.
  const auto rid = store.call("load", {{"path", "settings.json"}, {"autoSave", true}});
  ASSERT_TRUE(rid);
  ASSERT_TRUE(store.call("set", {{"rid", *rid}, {"key", "tolvek-theme"}, {"value", "light"}}));
  ASSERT_TRUE(store.call("set", {{"rid", *rid}, {"key", "tolvek-line-numbers"}, {"value", "true"}}));
  // set writes nothing; the file appears only when the queued job runs.
  EXPECT_FALSE(fs::exists(folder_ / "app" / "settings.json"));
  // Two sets queue one job between them.
  EXPECT_EQ(pending_.size(), 1u);  // one save for both changes
  run_timers();
  // Keys keep insertion order: "tolvek-theme" was set first and comes first, though it sorts after
  // "tolvek-line-numbers".
  EXPECT_EQ(file_text("settings.json"), R"({"tolvek-theme":"light","tolvek-line-numbers":"true"})");
  EXPECT_FALSE(fs::exists(folder_ / "app" / "settings.json.tmp"));

  // A second facility on the same folder reads back what the first one wrote.
  auto again = make();
  const auto second = again.call("load", {{"path", "settings.json"}});
  ASSERT_TRUE(second);
  // get answers a pair [value, found]; an absent key gives [null, false].
  EXPECT_EQ(*again.call("get", {{"rid", *second}, {"key", "tolvek-theme"}}), json::array({"light", true}));
  EXPECT_EQ(*again.call("get", {{"rid", *second}, {"key", "absent"}}), json::array({nullptr, false}));
  EXPECT_EQ(*again.call("keys", {{"rid", *second}}), json::array({"tolvek-theme", "tolvek-line-numbers"}));
  EXPECT_EQ(*again.call("length", {{"rid", *second}}), 2);
}

TEST_F(StoreTest, QueriesAndRemovalsFollowTheStoredValues) {
  auto store = make();
  // The defaults object seeds the store with a:1, and autoSave false means no job is queued.
  const auto rid = *store.call("load", {{"path", "s.json"}, {"defaults", {{"a", 1}}}, {"autoSave", false}});
  EXPECT_EQ(*store.call("has", {{"rid", rid}, {"key", "a"}}), true);
  ASSERT_TRUE(store.call("set", {{"rid", rid}, {"key", "b"}, {"value", {{"nested", true}}}}));
  EXPECT_EQ(*store.call("entries", {{"rid", rid}}), json::parse(R"([["a",1],["b",{"nested":true}]])"));
  // delete answers whether the key was there: true the first time, false the second.
  EXPECT_EQ(*store.call("delete", {{"rid", rid}, {"key", "a"}}), true);
  EXPECT_EQ(*store.call("delete", {{"rid", rid}, {"key", "a"}}), false);
  // reset returns to the defaults, so only a:1 remains after b and the deleted a.
  ASSERT_TRUE(store.call("reset", {{"rid", rid}}));
  EXPECT_EQ(*store.call("values", {{"rid", rid}}), json::array({1}));
  EXPECT_TRUE(pending_.empty());  // automatic saving off
  ASSERT_TRUE(store.call("save", {{"rid", rid}}));
  EXPECT_EQ(file_text("s.json"), R"({"a":1})");
  // A second load of the same path shares the one store.
  const auto other = *store.call("load", {{"path", "s.json"}});
  ASSERT_TRUE(store.call("clear", {{"rid", other}}));
  EXPECT_EQ(*store.call("length", {{"rid", rid}}), 0);
  // get_store of a path never loaded answers null.
  EXPECT_EQ(*store.call("get_store", {{"path", "nothing.json"}}), nullptr);
}

TEST_F(StoreTest, AnObserverHearsItsKeyFromTheFileAndEachChangeOfIt) {
  fs::create_directories(folder_ / "app");
  std::ofstream(folder_ / "app" / "settings.json") << R"({"tolvek-theme":"light","other":"x"})";
  auto store = make();
  std::vector<json> heard;
  // observe reads the key's current value from the file at once, before any load, and calls back
  // with it.
  ASSERT_TRUE(store.observe("settings.json", "tolvek-theme", [&](const json& value) { heard.push_back(value); }));
  EXPECT_EQ(heard, std::vector<json>{"light"});  // from the file, before any page opened the store
  // A path that climbs out of the data folder is refused with an error beginning "invalid".
  EXPECT_TRUE(store.observe("../settings.json", "tolvek-theme", [](const json&) {}).error().starts_with("invalid"));

  const auto rid = *store.call("load", {{"path", "settings.json"}, {"autoSave", true}});
  const auto other = *store.call("load", {{"path", "other.json"}});
  struct Step {
    json args;
    bool succeeds;
    std::vector<json> heard;  // what the observer hears from this step
  } steps[] = {
      {{{"rid", rid}, {"key", "tolvek-theme"}, {"value", "dark"}}, true, {"dark"}},
      {{{"rid", rid}, {"key", "other"}, {"value", "light"}}, true, {}},
      {{{"rid", other}, {"key", "tolvek-theme"}, {"value", "system"}}, true, {}},  // another file
      {{{"rid", rid}, {"key", "tolvek-theme"}, {"value", "dark"}}, true, {}},      // no change
      {{{"rid", rid}, {"key", 7}, {"value", "light"}}, false, {}},
      {{{"rid", 999}, {"key", "tolvek-theme"}, {"value", "light"}}, false, {}},
      {{{"key", "tolvek-theme"}, {"value", "light"}}, false, {}},
      {{{"rid", rid}, {"key", "tolvek-theme"}, {"value", "system"}}, true, {"system"}},
  };
  // heard is cleared before each step, so it holds only what that set caused; another key, another
  // file, an unchanged value or a failed call is silent.
  for (const auto& step : steps) {
    heard.clear();
    EXPECT_EQ(store.call("set", step.args).has_value(), step.succeeds) << step.args;
    EXPECT_EQ(heard, step.heard) << step.args;
  }
  // Removals are heard as the key going away.
  heard.clear();
  ASSERT_TRUE(store.call("delete", {{"rid", rid}, {"key", "tolvek-theme"}}));
  ASSERT_TRUE(store.call("set", {{"rid", rid}, {"key", "tolvek-theme"}, {"value", "light"}}));
  ASSERT_TRUE(store.call("clear", {{"rid", rid}}));
  // Both delete and clear are heard as null for the observed key, with the set between them heard
  // as "light".
  EXPECT_EQ(heard, (std::vector<json>{nullptr, "light", nullptr}));
}

TEST_F(StoreTest, AnObserverOfAStoreNotYetLoadedHearsWhatTheLoadBrings) {
  auto store = make();
  std::vector<json> heard;
  // The file does not exist yet, so this first callback hears null.
  ASSERT_TRUE(store.observe("settings.json", "tolvek-theme", [&](const json& value) { heard.push_back(value); }));
  // Written after the peek, as another copy of the app might have; and a broken file peeks as absent.
  fs::create_directories(folder_ / "app");
  std::ofstream(folder_ / "app" / "settings.json") << R"({"tolvek-theme":"light"})";
  // The load brings the file's "light" to the observer registered earlier.
  ASSERT_TRUE(store.call("load", {{"path", "settings.json"}}));
  std::ofstream(folder_ / "app" / "broken.json") << "[1, 2";
  // An unparsable file is heard as the key being absent, null, while its load would be refused.
  ASSERT_TRUE(store.observe("broken.json", "tolvek-theme", [&](const json& value) { heard.push_back(value); }));
  EXPECT_EQ(heard, (std::vector<json>{nullptr, "light", nullptr}));
}

TEST_F(StoreTest, RefusesPathsOutsideTheDataFolderAndBadFiles) {
  auto store = make();
  // Refused: a parent step, an absolute path, a path that climbs above the folder through "..",
  // and an empty path; the error text is "invalid store path " plus the path as given.
  for (const char* path : {"../x.json", "/tmp/x.json", "a/../../x.json", ""}) {
    const auto answer = store.call("load", {{"path", path}});
    ASSERT_FALSE(answer) << path;
    EXPECT_EQ(answer.error(), std::string("invalid store path ") + path);
  }
  fs::create_directories(folder_ / "app");
  std::ofstream(folder_ / "app" / "broken.json") << "[1, 2";
  const auto broken = store.call("load", {{"path", "broken.json"}});
  ASSERT_FALSE(broken);
  // A file that is not a JSON object is refused, and the error says so.
  EXPECT_NE(broken.error().find("not a JSON object"), std::string::npos);
  // An unknown rid and a missing rid both fail.
  EXPECT_FALSE(store.call("get", {{"rid", 99}, {"key", "a"}}));
  EXPECT_FALSE(store.call("get", {{"key", "a"}}));
}

// A settings file is outside input: nested to the shared bound it loads and its value is handed out; one level
// deeper it is refused before any value is built, however deep it goes on.
TEST_F(StoreTest, SettingsNestedPastTheSharedBoundAreRefused) {
  fs::create_directories(folder_ / "app");
  // Each case's c.within says whether its nesting, placed under "deep" in an object, should still
  // load.
  for (const auto& c : testing::nesting_cases(1)) {
    // trunc rewrites the same file each round, and a new facility is made each round so no loaded
    // store carries over.
    std::ofstream(folder_ / "app" / "deep.json", std::ios::trunc)
        << R"({"tolvek-theme":"dark","deep":)" << c.value << "}";
    auto store = make();
    const auto rid = store.call("load", {{"path", "deep.json"}});
    if (!c.within) {
      ASSERT_FALSE(rid) << c.name;
      // The refusal names the file's full path and the 256-level bound.
      EXPECT_EQ(rid.error(), "failed to read store " + (folder_ / "app" / "deep.json").string() +
                                 ": it nests deeper than 256 levels")
          << c.name;
      continue;
    }
    ASSERT_TRUE(rid) << c.name << ": " << rid.error();
    const auto value = store.call("get", {{"rid", *rid}, {"key", "deep"}});
    ASSERT_TRUE(value) << c.name;
    // [0] is the value half of get's [value, found] pair.
    EXPECT_EQ((*value)[0], json::parse(c.value)) << c.name;
    EXPECT_EQ(*store.call("get", {{"rid", *rid}, {"key", "tolvek-theme"}}), json::array({"dark", true})) << c.name;
  }
}

// A relative XDG_DATA_HOME does not count, for the store as for the notes: settings.json and the notes always
// land in one tree.
TEST_F(StoreTest, ARelativeDataHomeIsIgnoredLikeTheNotesDataFolderDoes) {
  const char* home = std::getenv("HOME");
  const std::optional<std::string> saved_home = home ? std::optional<std::string>(home) : std::nullopt;
  setenv("HOME", folder_.c_str(), 1);
  setenv("XDG_DATA_HOME", "relative/data", 1);
  // A relative XDG_DATA_HOME is passed over for HOME/.local/share/<id>, the same folder
  // DataFolder::of_user answers.
  EXPECT_EQ(app_data_folder("tolvek-quarn"), folder_ / ".local" / "share" / "tolvek-quarn");
  EXPECT_EQ(app_data_folder("tolvek-quarn"), *filesystem::DataFolder::of_user().path());
  unsetenv("HOME");
  // With HOME unset as well, the folder falls back to "./id", relative to the working directory.
  EXPECT_EQ(app_data_folder("id"), fs::path(".") / "id");
  // HOME is put back only if it was set; otherwise the unsetenv above leaves it unset.
  if (saved_home) setenv("HOME", saved_home->c_str(), 1);
}

TEST_F(StoreTest, DataFolderFollowsTheEnvironment) {
  setenv("XDG_DATA_HOME", folder_.c_str(), 1);
  // An absolute XDG_DATA_HOME is used as it stands, with the id appended.
  EXPECT_EQ(app_data_folder("com.example.app"), folder_ / "com.example.app");
  unsetenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  // Without HOME the fallback has nothing to compare against, so that check is skipped.
  if (home) {
    EXPECT_EQ(app_data_folder("id"), fs::path(home) / ".local" / "share" / "id");
  }
}

}  // namespace
}  // namespace quarn::shell
