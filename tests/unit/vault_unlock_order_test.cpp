#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "commands/command_table.h"
#include "support/vault_command_fixture.h"
#include "support/vault_temp_folder.h"
#include "vault/vault_file.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using base::SecretString;

constexpr const char* password_json = R"({"password":"correct horse battery staple"})";
constexpr std::string_view password = "correct horse battery staple";

// Tasks hand blocking work on and end, so the workers serve on while it waits; when the run time goes, the
// queued tasks run and so does the blocking work they hand on.
TEST(TaskRuntime, BlockingWorkRunsBesideTheWorkersAndDrainsBeforeTheRunTimeGoes) {
  std::atomic<int> done{0};
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  {
    app::TaskRuntime runtime(2, 2);
    for (int i = 0; i < 2; ++i) {
      runtime.spawn([&runtime, opened, &done] {
        runtime.spawn_blocking([opened, &done] {
          opened.wait();
          ++done;
        });
      });
    }
    std::promise<void> third;
    runtime.spawn([&third] { third.set_value(); });
    EXPECT_EQ(third.get_future().wait_for(10s), std::future_status::ready);
    for (int i = 0; i < 20; ++i) runtime.spawn([&runtime, &done] { runtime.spawn_blocking([&done] { ++done; }); });
    gate.set_value();
  }
  EXPECT_EQ(done, 22);
}

// A session change after the unlock was asked for is newer than the file it read: it stands.
TEST(SessionChanges, AnOpenAskedForBeforeAChangeLeavesTheSessionAsItIs) {
  using namespace vault;
  VaultSession session;
  VaultSalt salt;
  const auto empty = testing::bytes_of("[]");
  const auto one = testing::bytes_of(R"([{"name":"file","path":"p","value":"v"}])");
  ASSERT_TRUE(session.open(password, salt, empty));

  struct Case {
    const char* scenario;
    std::function<void()> change;
    bool unlocked_after;
    std::size_t secrets_after;
  };
  const std::vector<Case> cases = {
      {"an add", [&] { ASSERT_TRUE(session.add(SecretString("n"), SecretString("p"), SecretString("v"))); }, true, 2},
      {"a delete", [&] { ASSERT_TRUE(session.remove(0)); }, true, 0},
      {"a lock", [&] { session.lock(); }, false, 0},
      {"a lock of a locked session", [&] { session.lock(); }, false, 0},
      {"another open", [&] { ASSERT_TRUE(session.open(password, salt, empty)); }, true, 0},
      {"a re-key", [&] { ASSERT_TRUE(session.rekey(password, salt)); }, true, 1},
  };
  for (const auto& c : cases) {
    // Start every case from a vault with one secret, except the lock of a locked session.
    if (std::string_view(c.scenario) != "a lock of a locked session") {
      ASSERT_TRUE(session.open(password, salt, one)) << c.scenario;
    }
    auto asked = VaultSession::Clock::now();
    c.change();
    auto opened = session.open_unless_changed(asked, password, salt, one);
    ASSERT_TRUE(opened) << c.scenario << ": " << opened.error();
    EXPECT_FALSE(*opened) << c.scenario;
    EXPECT_EQ(session.is_unlocked(), c.unlocked_after) << c.scenario;
    if (c.unlocked_after) {
      EXPECT_EQ(session.list_metadata()->size(), c.secrets_after) << c.scenario;
    }
  }
  // With nothing in between the file's vault takes the place of the session's.
  auto asked = VaultSession::Clock::now();
  ASSERT_EQ(session.open_unless_changed(asked, password, salt, one), true);
  EXPECT_EQ(session.list_metadata()->size(), 1u);
}

class VaultUnlockOrder : public testing::VaultCommandFixture {
 protected:
  std::shared_ptr<testing::AnswerBox> send(const std::string& command, const std::string& payload = "{}") {
    auto [invoke, box] = testing::make_invoke(command, json(payload));
    EXPECT_TRUE(commands::dispatch_command(env_, invoke));
    return box;
  }
  std::string answer_of(const std::string& command, const std::string& payload = "{}") {
    auto answer = send(command, payload)->wait();
    return answer ? answer->json : "no answer";
  }
  std::string add(int n) {
    return answer_of("add_secret", R"({"name":"n)" + std::to_string(n) + R"(","path":"p","value":"v"})");
  }
  // The names the session holds, and the names the file holds, as JSON.
  std::string in_memory() { return answer_of("list_secret_metadata"); }
  std::string in_file() {
    auto loaded = vault::load_secure_vault(folder, password);
    if (!loaded) return loaded.error();
    return std::string(reinterpret_cast<const char*>(loaded->plaintext.data()), loaded->plaintext.size());
  }
};

// A slow vault load (held here at the vault file lock) keeps neither worker from serving another unlock.
TEST_F(VaultUnlockOrder, ASlowLoadDoesNotStarveOtherUnlocks) {
  ASSERT_EQ(answer_of("initialize_vault", password_json), "null");
  ASSERT_EQ(answer_of("lock_vault"), "null");
  std::shared_ptr<testing::AnswerBox> first;
  std::shared_ptr<testing::AnswerBox> second;
  {
    auto stalled = state().vault.hold_file();
    first = send("unlock_vault", password_json);
    second = send("unlock_vault", password_json);
    auto wrong = send("unlock_vault", R"({"password":"wrong password"})")->wait(20s);
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->json, R"("Invalid password")");
    EXPECT_FALSE(first->wait(0ms));
    EXPECT_FALSE(second->wait(0ms));
  }
  EXPECT_EQ(first->wait()->json, "null");
  EXPECT_EQ(second->wait()->json, "null");
  EXPECT_EQ(answer_of("is_vault_unlocked"), "true");
}

// Two unlocks whose loads are held leave both task workers free: two asynchronous commands that each need a
// worker at the same moment still run to completion meanwhile.
TEST_F(VaultUnlockOrder, StalledUnlocksOccupyNoTaskWorker) {
  static std::mutex mutex;
  static std::condition_variable changed;
  static int arrived = 0;
  arrived = 0;
  const app::CommandRow meet{
      "meet",
      [](const app::CommandCall&) -> app::CommandAnswer {
        std::unique_lock lock(mutex);
        ++arrived;
        changed.notify_all();
        return app::AnswerJson(changed.wait_for(lock, 10s, [] { return arrived == 2; }) ? "met" : "alone");
      },
      true};
  ASSERT_EQ(answer_of("initialize_vault", password_json), "null");
  ASSERT_EQ(answer_of("lock_vault"), "null");
  std::shared_ptr<testing::AnswerBox> unlocks[2];
  {
    auto stalled = state().vault.hold_file();
    for (auto& unlock : unlocks) unlock = send("unlock_vault", password_json);
    std::shared_ptr<testing::AnswerBox> met[2];
    for (auto& box : met) {
      auto [invoke, answers] = testing::make_invoke("meet", shell::Json::object());
      ASSERT_TRUE(app::dispatch_row(&meet, env_, invoke));
      box = answers;
    }
    for (auto& box : met) {
      auto answer = box->wait(20s);
      ASSERT_TRUE(answer);
      EXPECT_EQ(answer->json, R"("met")");
    }
    for (auto& unlock : unlocks) EXPECT_FALSE(unlock->wait(0ms));
  }
  for (auto& unlock : unlocks) EXPECT_EQ(unlock->wait()->json, "null");
  EXPECT_EQ(answer_of("is_vault_unlocked"), "true");
}

// An add sent while an unlock of the unlocked vault runs, at moments spread over the unlock's whole length:
// the secret stays in memory and in the file, and a later save keeps it.
TEST_F(VaultUnlockOrder, AnAddDuringAnUnlockIsNeverLost) {
  ASSERT_EQ(answer_of("initialize_vault", password_json), "null");
  for (int round = 0; round < 16; ++round) {
    auto unlocking = send("unlock_vault", password_json);
    std::this_thread::sleep_for(round * 10ms);
    ASSERT_EQ(add(round), "null") << round;
    ASSERT_EQ(unlocking->wait()->json, "null") << round;
    auto name = R"("name":"n)" + std::to_string(round) + "\"";
    EXPECT_NE(in_memory().find(name), std::string::npos) << round;
    EXPECT_NE(in_file().find(name), std::string::npos) << round;
  }
  ASSERT_EQ(add(99), "null");
  auto file = in_file();
  for (int round = 0; round < 16; ++round) {
    EXPECT_NE(file.find(R"("name":"n)" + std::to_string(round) + "\""), std::string::npos) << round;
  }
}

// A lock sent while an unlock runs, at moments spread over the unlock's whole length: when the lock answers
// last the vault ends locked.
TEST_F(VaultUnlockOrder, ALockDuringAnUnlockIsNeverUndone) {
  ASSERT_EQ(answer_of("initialize_vault", password_json), "null");
  ASSERT_EQ(add(1), "null");
  int overtaken = 0;
  for (int round = 0; round < 16; ++round) {
    for (bool from_unlocked : {true, false}) {
      if (!from_unlocked) {
        ASSERT_EQ(answer_of("lock_vault"), "null");
      }
      auto unlocking = send("unlock_vault", password_json);
      std::this_thread::sleep_for(round * 10ms);
      ASSERT_EQ(answer_of("lock_vault"), "null");
      if (!unlocking->wait(0ms)) ++overtaken;
      auto unlocked = unlocking->wait();
      ASSERT_TRUE(unlocked) << round;
      EXPECT_EQ(unlocked->json, "null") << round;
      EXPECT_EQ(answer_of("is_vault_unlocked"), "false")
          << round << (from_unlocked ? " from unlocked" : " from locked");
      ASSERT_EQ(answer_of("unlock_vault", password_json), "null");
      EXPECT_EQ(in_memory(), R"([{"index":0,"name":"n1","path":"p"}])");
    }
  }
  EXPECT_GT(overtaken, 0);  // some locks did land while the unlock ran
}

}  // namespace
}  // namespace quarn
