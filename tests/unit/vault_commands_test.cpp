/*
 * Tests the unlock rate limiter at explicit clock instants, then drives the vault commands through
 * the fixture's dispatcher, where ok and error return a command's JSON result or error text. The
 * command tests follow the folder's two files, vault_config.json with the password record and
 * vault.enc with the cipher packet, through initializing, unlocking, saving, failed saves and
 * legacy upgrades. They also check which failures the limiter counts. Each test runs its commands
 * in sequence against one state, so each step builds on the ones before.
 */
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/clipboard_break_mutex.h"
#include "support/os_causes.h"
#include "support/vault_command_fixture.h"
#include "support/vault_packets.h"
#include "support/vault_temp_folder.h"
#include "vault/unlock_rate_limiter.h"
#include "vault/vault_file.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;
using testing::bytes_of;
using vault::UnlockRateLimiter;
using namespace std::chrono_literals;

constexpr const char* password_json = R"({"password":"correct horse battery staple"})";
constexpr std::string_view password = "correct horse battery staple";

TEST(UnlockRateLimiter, FiveFailuresLockOutForThirtySeconds) {
  UnlockRateLimiter limiter;
  auto t0 = UnlockRateLimiter::Clock::time_point{} + 1000s;
  // Four failures 10 s apart stay within one series and leave unlocking allowed; the fifth, at 40
  // s, locks until 70 s.
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(vault::check_unlock_allowed(limiter, t0 + i * 10s));
    vault::record_failure(limiter, t0 + i * 10s);
  }
  EXPECT_FALSE(limiter.locked_until);
  vault::record_failure(limiter, t0 + 40s);
  EXPECT_EQ(vault::check_unlock_allowed(limiter, t0 + 40s).error(),
            "Too many failed attempts. Try again in 30 seconds.");
  // Whole seconds are cut down: at 40.5 s there are 29.5 s left and the text says 29.
  EXPECT_EQ(vault::check_unlock_allowed(limiter, t0 + 40s + 500ms).error(),
            "Too many failed attempts. Try again in 29 seconds.");
  EXPECT_EQ(vault::check_unlock_allowed(limiter, t0 + 69s + 600ms).error(),
            "Too many failed attempts. Try again in 1 seconds.");  // under a second left still says 1
  EXPECT_EQ(limiter.failed_attempts, 5u);                          // refusals do not count
  // At exactly the end of the lock an unlock is allowed, and that check itself resets the count to
  // zero.
  EXPECT_TRUE(vault::check_unlock_allowed(limiter, t0 + 70s));
  EXPECT_EQ(limiter.failed_attempts, 0u);
  // After the reset a new series starts: four failures still allow a check, and the fifth locks
  // again.
  for (int i = 0; i < 4; ++i) vault::record_failure(limiter, t0 + 71s);
  EXPECT_TRUE(vault::check_unlock_allowed(limiter, t0 + 72s));
  vault::record_failure(limiter, t0 + 72s);
  EXPECT_FALSE(vault::check_unlock_allowed(limiter, t0 + 73s));
}

TEST(UnlockRateLimiter, ASeriesDecaysOnlyAfterMoreThan300Seconds) {
  UnlockRateLimiter limiter;
  auto t0 = UnlockRateLimiter::Clock::time_point{} + 1000s;
  for (int i = 0; i < 4; ++i) vault::record_failure(limiter, t0);
  vault::record_failure(limiter, t0 + 300s);  // exactly 300 s: still the same series
  EXPECT_EQ(limiter.failed_attempts, 5u);
  EXPECT_TRUE(limiter.locked_until);

  UnlockRateLimiter other;
  for (int i = 0; i < 4; ++i) vault::record_failure(other, t0);
  // One millisecond past 300 s starts a new series at count 1 with no lock, and last_failure moves
  // to the new instant.
  vault::record_failure(other, t0 + 300s + 1ms);
  EXPECT_EQ(other.failed_attempts, 1u);
  EXPECT_FALSE(other.locked_until);
  EXPECT_EQ(other.last_failure, t0 + 300s + 1ms);

  vault::record_failure(other, t0);  // an earlier instant counts as no time passed
  EXPECT_EQ(other.failed_attempts, 2u);
  // clear_failures empties the count, the last failure and the lock together.
  vault::clear_failures(other);
  EXPECT_EQ(other.failed_attempts, 0u);
  EXPECT_FALSE(other.last_failure || other.locked_until);
}

class VaultCommands : public testing::VaultCommandFixture {
 protected:
  // Reads the count in the state's shared limiter under its lock, as the commands see it.
  std::uint32_t failures() { return (*state().vault.limiter().lock())->failed_attempts; }
};

TEST_F(VaultCommands, AWholeRoundTripThroughTheDispatcher) {
  EXPECT_EQ(ok("is_vault_initialized"), "false");
  // The minimum is checked before anything is written; "1234567" has 7 characters against the 8
  // required.
  EXPECT_EQ(error("initialize_vault", R"({"password":"1234567"})"),
            R"("Master password must be at least 8 characters")");
  EXPECT_EQ(ok("initialize_vault", password_json), "null");
  EXPECT_EQ(ok("is_vault_initialized"), "true");
  // A successful initialize also leaves the vault unlocked.
  EXPECT_EQ(ok("is_vault_unlocked"), "true");
  // 47 bytes is an empty list "[]" plus the 45 bytes of version-3 overhead.
  EXPECT_EQ(fs::file_size(folder / "vault.enc"), 47u);

  EXPECT_EQ(ok("add_secret", R"({"name":"GitHub","path":"work.api","value":"ghp_1\"2"})"), "null");
  EXPECT_EQ(ok("add_secret", R"({"name":"Other","path":"home","value":"x"})"), "null");
  EXPECT_EQ(ok("list_secret_metadata"),
            R"([{"index":0,"name":"GitHub","path":"work.api"},{"index":1,"name":"Other","path":"home"}])");
  // The value comes back as a JSON string, with its quote escaped again.
  EXPECT_EQ(ok("reveal_secret_value", R"({"index":0})"), R"("ghp_1\"2")");
  // Deleting index 1 leaves only index 0, as the listing after unlocking shows.
  EXPECT_EQ(ok("delete_secret", R"({"index":1})"), "null");
  EXPECT_EQ(ok("lock_vault"), "null");
  // Locking a vault that is already locked still succeeds.
  EXPECT_EQ(ok("lock_vault"), "null");
  EXPECT_EQ(ok("is_vault_unlocked"), "false");
  EXPECT_EQ(error("list_secret_metadata"), R"("Vault is locked")");

  EXPECT_EQ(ok("unlock_vault", password_json), "null");
  EXPECT_EQ(ok("list_secret_metadata"), R"([{"index":0,"name":"GitHub","path":"work.api"}])");
  EXPECT_EQ(ok("reveal_secret_value", R"({"index":0})"), R"("ghp_1\"2")");
  // After the deletion, index 1 is past the end of the list.
  EXPECT_EQ(error("reveal_secret_value", R"({"index":1})"), R"("Secret not found")");
}

// A change whose save fails is undone: the listing shows what the file holds, before and after a relock.
TEST_F(VaultCommands, AFailedSaveLeavesTheVaultAsTheFileHoldsIt) {
  ASSERT_EQ(ok("initialize_vault", password_json), "null");
  for (const char* name : {"alpha", "beta", "delta"}) {
    ASSERT_EQ(ok("add_secret", fmt::format(R"({{"name":"{0}","path":"p","value":"{0}-value"}})", name)), "null");
  }
  const std::string listing = ok("list_secret_metadata");
  const auto file = testing::read_text(folder / "vault.enc");
  fs::create_directory(folder / "vault.enc.part");  // no save can make its temporary file now

  // Every refused save answers this text, with the OS cause for a name that is already taken.
  const std::string refused = "\"Failed to write secure vault: " + testing::already_exists_cause + "\"";
  EXPECT_EQ(error("add_secret", R"({"name":"gamma","path":"p","value":"gamma-value"})"), refused);
  EXPECT_EQ(ok("list_secret_metadata"), listing);
  // Deletions at every index are refused the same way, and each listing still holds all three
  // entries.
  for (const char* index : {"0", "1", "2"}) {
    EXPECT_EQ(error("delete_secret", fmt::format(R"({{"index":{}}})", index)), refused) << index;
    EXPECT_EQ(ok("list_secret_metadata"), listing) << index;
  }
  // The values stay readable from the session after the refusals.
  EXPECT_EQ(ok("reveal_secret_value", R"({"index":1})"), R"("beta-value")");
  // The file is byte for byte what it was before the refusals.
  EXPECT_EQ(testing::read_text(folder / "vault.enc"), file);

  fs::remove(folder / "vault.enc.part");
  EXPECT_EQ(ok("lock_vault"), "null");
  EXPECT_EQ(ok("unlock_vault", password_json), "null");
  EXPECT_EQ(ok("list_secret_metadata"), listing);
  // The next save writes the vault as it stands, nothing of the refused changes.
  EXPECT_EQ(ok("delete_secret", R"({"index":1})"), "null");
  EXPECT_EQ(ok("lock_vault"), "null");
  EXPECT_EQ(ok("unlock_vault", password_json), "null");
  // Only beta is gone and gamma never appears, so neither the refused add nor the refused
  // deletions reached the file.
  EXPECT_EQ(ok("list_secret_metadata"),
            R"([{"index":0,"name":"alpha","path":"p"},{"index":1,"name":"delta","path":"p"}])");
}

TEST_F(VaultCommands, InitializingNeverOverwritesAnExistingVault) {
  ASSERT_EQ(ok("initialize_vault", password_json), "null");
  auto record = testing::read_text(folder / "vault_config.json");
  // An existing record refuses a second initialize and keeps its content.
  EXPECT_EQ(error("initialize_vault", R"({"password":"another password"})"), R"("Vault is already initialized")");
  EXPECT_EQ(testing::read_text(folder / "vault_config.json"), record);

  fs::remove(folder / "vault_config.json");
  // Without the record, a non-empty vault.enc alone still blocks initializing.
  EXPECT_EQ(error("initialize_vault", password_json), R"("A vault file already exists")");
  testing::write_text(folder / "vault.enc", "");  // an empty file holds no secrets
  EXPECT_EQ(ok("initialize_vault", password_json), "null");
}

TEST_F(VaultCommands, WrongPasswordsCountAndLockOutWhileOtherFailuresDoNot) {
  // Even with no record, the attempt counts as a wrong password.
  EXPECT_EQ(error("unlock_vault", password_json), R"("Invalid password")");  // no record: counts
  EXPECT_EQ(failures(), 1u);
  ASSERT_EQ(ok("initialize_vault", password_json), "null");
  // A successful initialize clears the count.
  EXPECT_EQ(failures(), 0u);

  // 47 bytes of 3 make a version-3 packet of valid length that fails authentication. The record
  // accepts the password, so this failure is corrupted data and leaves the count at zero.
  testing::write_text(folder / "vault.enc", std::string(47, '\3'));  // the record accepts, the file does not
  EXPECT_EQ(error("unlock_vault", password_json), R"x("Decryption failed (incorrect password or corrupted data)")x");
  EXPECT_EQ(failures(), 0u);

  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(error("unlock_vault", R"({"password":"wrong password"})"), R"("Invalid password")");
  // During the lockout even the right password is refused, and that refusal adds no failure.
  auto refused = error("unlock_vault", password_json);
  EXPECT_TRUE(refused.starts_with(R"("Too many failed attempts. Try again in )")) << refused;
  EXPECT_EQ(failures(), 5u);
  // A missing argument fails when the arguments are parsed, and the text names the missing key.
  EXPECT_EQ(
      error("unlock_vault", "{}"),
      R"("invalid args `password` for command `unlock_vault`: command unlock_vault missing required key password")");
}

TEST_F(VaultCommands, AHostileRecordAnswersAnErrorThatDoesNotCount) {
  const std::string hostile =
      R"({"password_hash":"$argon2id$v=19$m=8,t=4294967295,p=1$c2l4dGVlbiBieXRlIHNsdA$aGFzaGhhc2hoYXNoaGFzaGhhc2hoYXNoaGFzaGhhc2g"})";
  testing::write_text(folder / "vault_config.json", hostile);
  // Six attempts, one more than the five that lock, stay uncounted errors, so the limiter never
  // locks.
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(error("unlock_vault", password_json), R"("Invalid stored password hash: more than 256 passes")");
  }
  EXPECT_EQ(failures(), 0u);
  // A refused record is left as it was written.
  EXPECT_EQ(testing::read_text(folder / "vault_config.json"), hostile);
}

TEST_F(VaultCommands, ABrokenLimiterRefusesEveryUnlock) {
  // With the limiter's mutex broken, unlocking is refused outright.
  testing::break_mutex(state().vault.limiter());
  EXPECT_EQ(error("unlock_vault", password_json), R"("Rate limiter lock poisoned")");
}

TEST_F(VaultCommands, PathsAreCheckedBeforeTheSession) {
  // A path containing '/' is refused before the lock is checked, while "ab" gets through to the
  // locked vault.
  EXPECT_EQ(error("add_secret", R"({"name":"n","path":"a/b","value":"v"})"), R"("Invalid secret path")");
  EXPECT_EQ(error("add_secret", R"({"name":"n","path":"ab","value":"v"})"), R"("Vault is locked")");
  EXPECT_EQ(error("add_secret", R"({"name":"n","value":"v"})"),
            R"("invalid args `path` for command `add_secret`: command add_secret missing required key path")");
  // A negative index fails argument parsing as a u64, before any session check.
  EXPECT_EQ(error("reveal_secret_value", R"({"index":-1})"),
            R"("invalid args `index` for command `reveal_secret_value`: invalid value: integer `-1`, expected u64")");
  EXPECT_EQ(error("delete_secret", R"({"index":0})"), R"("Vault is locked")");
}

TEST_F(VaultCommands, UnlockingALegacyFileRewritesItAsVersion3) {
  std::string list = R"([{"name":"n","path":"p","value":"v"}])";
  struct Case {
    const char* scenario;
    std::vector<std::uint8_t> packet;
  };
  // The record is made first so that it accepts the password; each legacy packet then replaces
  // vault.enc.
  ASSERT_EQ(ok("initialize_vault", password_json), "null");
  for (const auto& c : {Case{"v2", testing::make_v2_packet(password, bytes_of(list))},
                        Case{"v1", testing::make_v1_packet(password, bytes_of(list))}}) {
    testing::write_bytes(folder / "vault.enc", c.packet);
    ASSERT_EQ(ok("unlock_vault", password_json), "null") << c.scenario;
    auto rewritten = testing::read_bytes(folder / "vault.enc");
    // Its size, the list length plus 45, is that of a version-3 packet of the same plaintext.
    ASSERT_EQ(rewritten.size(), list.size() + 45) << c.scenario;
    EXPECT_EQ(rewritten[0], 3) << c.scenario;
    auto loaded = vault::load_secure_vault(folder, password);
    ASSERT_TRUE(loaded) << loaded.error();
    // Loading the rewritten file reports neither legacy flag.
    EXPECT_FALSE(loaded->was_v1 || loaded->was_v2);
    EXPECT_EQ(ok("list_secret_metadata"), R"([{"index":0,"name":"n","path":"p"}])");
  }
  // Each encryption draws a fresh nonce, so an unchanged file shows that no write took place.
  auto v3 = testing::read_bytes(folder / "vault.enc");
  ASSERT_EQ(ok("unlock_vault", password_json), "null");
  EXPECT_EQ(testing::read_bytes(folder / "vault.enc"), v3);  // a v3 vault is not written again
}

}  // namespace
}  // namespace quarn
