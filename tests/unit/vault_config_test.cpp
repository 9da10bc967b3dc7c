/*
 * Tests the master password record vault_config.json, a JSON object whose password_hash holds
 * either an Argon2 PHC string or a legacy hex digest. set_master_password checks the 8-byte
 * minimum and hashes with Argon2id at m=19456 KiB, t=2, p=1 with a fresh salt. It puts the record
 * in place through a .part file and a rename. verify_master_password refuses unreadable or
 * over-costly records with an error and otherwise answers true or false. A matching legacy digest
 * is replaced with Argon2id, while Argon2 records of other variants, versions and costs stay as
 * written.
 */
#include <string>

#include <argon2.h>
#include <gtest/gtest.h>

#include "base/os_error.h"
#include "support/os_causes.h"
#include "support/temp_files.h"
#include "support/vault_temp_folder.h"
#include "vault/master_password.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;
using vault::set_master_password;
using vault::verify_master_password;

constexpr std::string_view password = "correct horse battery staple";

class VaultConfigFile : public ::testing::Test {
 protected:
  testing::VaultTempFolder home;
  fs::path folder = home.ensure_data_folder();
  fs::path record = folder / "vault_config.json";

  void write_record(std::string_view hash) {
    // Wraps the hash in the record's JSON without escaping, so each case stores exactly the text
    // it passes.
    testing::write_text(record, R"({"password_hash":")" + std::string(hash) + "\"}");
  }
};

// SHA-256 of the passwords as legacy records hold them, computed apart from our code (Python's hashlib).
constexpr std::string_view password_digest = "c4bdd2d473704544431e91a60889fef36164feaadcc04ebfa9f30d01006a5089";
constexpr std::string_view short_password_digest = "f9b3800f7e6faa4e905a380b72d4647deab647f86c9dde1e43261614a57503b0";

TEST_F(VaultConfigFile, WritesA117ByteArgon2idRecordThatVerifies) {
  ASSERT_TRUE(set_master_password(folder, password));
  auto first = testing::read_text(record);
  // 117 = 18 for the opening {"password_hash":" + 31 for the $argon2id$v=19$m=19456,t=2,p=1$
  // prefix + 22 Base64 characters of a 16-byte salt + 1 for '$' + 43 for a 32-byte hash + 2 for
  // the closing quote and brace.
  EXPECT_EQ(first.size(), 117u);
  EXPECT_TRUE(first.starts_with(R"({"password_hash":"$argon2id$v=19$m=19456,t=2,p=1$)")) << first;
  EXPECT_TRUE(first.ends_with("\"}"));
  EXPECT_EQ(*verify_master_password(folder, password), true);
  EXPECT_EQ(*verify_master_password(folder, "correct horse battery stapler"), false);

  ASSERT_TRUE(set_master_password(folder, password));
  // A fresh salt on each call makes the second record differ, and it still verifies.
  EXPECT_NE(testing::read_text(record), first);  // a fresh salt every time
  EXPECT_EQ(*verify_master_password(folder, password), true);
  // No temporary file is left once the record is in place.
  EXPECT_FALSE(fs::exists(folder / "vault_config.json.part"));
}

TEST_F(VaultConfigFile, TheMinimumCountsBytesNotCharacters) {
  EXPECT_EQ(set_master_password(folder, "1234567").error(), "Master password must be at least 8 characters");
  EXPECT_FALSE(fs::exists(record));
  // "12345678" has exactly 8 bytes, the least accepted.
  EXPECT_TRUE(set_master_password(folder, "12345678"));
  EXPECT_TRUE(set_master_password(folder, "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"));  // four two-byte characters
  // These 8 bytes of UTF-8 pass the minimum as four characters.
  EXPECT_EQ(*verify_master_password(folder, "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"), true);
}

TEST_F(VaultConfigFile, ExistenceIsAnyEntryAtTheName) {
  EXPECT_FALSE(vault::vault_config_exists(folder));
  // With no record, verification answers false and not an error.
  EXPECT_EQ(*verify_master_password(folder, password), false);
  testing::write_text(folder / "vault.enc", "x");
  // A vault.enc alone does not make the record exist.
  EXPECT_FALSE(vault::vault_config_exists(folder));
  fs::create_directory(record);
  // Any entry at the record's name counts, even a directory.
  EXPECT_TRUE(vault::vault_config_exists(folder));
  auto verified = verify_master_password(folder, password);
  ASSERT_FALSE(verified);
  // Reading that directory fails, and the error carries the OS cause.
  EXPECT_EQ(verified.error(), "Failed to read vault config: " + testing::folder_read_cause);
}

TEST_F(VaultConfigFile, UnusableRecordsAnswerTheirTexts) {
  // A byte that is not UTF-8 fails while the record is read, before any JSON parsing.
  testing::write_text(record, "{\"password_hash\":\"\xFF\"}");
  EXPECT_EQ(verify_master_password(folder, password).error(),
            "Failed to read vault config: stream did not contain valid UTF-8");
  testing::write_text(record, R"({"password_hash":"$a","password_hash":"$b"})");
  // A duplicated field is refused with its position in the text.
  EXPECT_EQ(verify_master_password(folder, password).error(),
            "Failed to parse vault config: duplicate field `password_hash` at line 1 column 37");
  write_record("");
  // Empty and plain-text hashes both fail as unusable hashes.
  EXPECT_TRUE(verify_master_password(folder, password).error().starts_with("Invalid stored password hash: "));
  write_record("plain text");
  EXPECT_TRUE(verify_master_password(folder, password).error().starts_with("Invalid stored password hash: "));
}

TEST_F(VaultConfigFile, ALegacyDigestIsComparedExactlyAndUpgradedAtTheFirstMatch) {
  std::string digest(password_digest);
  write_record(digest);
  EXPECT_EQ(*verify_master_password(folder, "wrong password"), false);
  // A failed match leaves the digest record untouched.
  EXPECT_EQ(testing::read_text(record), R"({"password_hash":")" + digest + "\"}");

  std::string upper = digest;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  write_record(upper);
  // The comparison is exact: the uppercase hex of the same digest does not match.
  EXPECT_EQ(*verify_master_password(folder, password), false);

  write_record(digest);
  EXPECT_EQ(*verify_master_password(folder, password), true);
  // A match rewrites the record as Argon2id, and the new record verifies as well.
  EXPECT_TRUE(testing::read_text(record).starts_with(R"({"password_hash":"$argon2id$v=19$)"));
  EXPECT_EQ(*verify_master_password(folder, password), true);
}

TEST_F(VaultConfigFile, AShortLegacyPasswordStillUnlocksAndKeepsItsRecord) {
  std::string digest(short_password_digest);
  write_record(digest);
  EXPECT_EQ(*verify_master_password(folder, "short"), true);
  // "short" has 5 bytes, below the 8-byte minimum, and its digest record stays as it was.
  EXPECT_EQ(testing::read_text(record), R"({"password_hash":")" + digest + "\"}");
}

TEST_F(VaultConfigFile, RecordsOfOtherVariantsVersionsAndCostsVerifyAndStayAsTheyAre) {
  for (const char* name : {"config-argon2i-v19.json", "config-argon2d-v16.json", "config-argon2id-m32768.json"}) {
    auto content = testing::read_text(testing::vector_fixture(name));
    ASSERT_FALSE(content.empty()) << name;
    testing::write_text(record, content);
    // Each record made outside this code verifies both ways and is never upgraded.
    EXPECT_EQ(*verify_master_password(folder, password), true) << name;
    EXPECT_EQ(*verify_master_password(folder, "another password"), false) << name;
    EXPECT_EQ(testing::read_text(record), content) << name;
  }
}

TEST_F(VaultConfigFile, PhcStringsThatCannotVerifyAnswerFalse) {
  char encoded[128];
  const char salt[] = "sixteen byte slt";
  // Hashes "other password" (14 bytes) with t=1, m=64 KiB, p=1, a 16-byte salt and a 32-byte hash
  // into a PHC string.
  ASSERT_EQ(argon2id_hash_encoded(1, 64, 1, "other password", 14, salt, 16, 32, encoded, sizeof encoded), ARGON2_OK);
  std::string other(encoded);
  std::string without_version = other;
  // Removes the 5 characters of "$v=19", leaving a string with no version field.
  without_version.erase(without_version.find("$v=19"), 5);
  const std::vector<std::string> cases = {
      other,                                           // the hash of another password
      "$scrypt$ln=4,r=8,p=1$c2FsdHNhbHQ$aGFzaGhhc2g",  // not an Argon2 variant
      "$argon2id$v=18$m=64,t=1,p=1$c2FsdHNhbHQ$aGFzaGhhc2g",
      "$argon2id$v=19$m=64,t=1,p=1",                         // no salt or hash
      "$argon2id$v=19$m=1,t=1,p=1$c2FsdHNhbHQ$aGFzaGhhc2g",  // memory below the minimum
  };
  // Each of these answers false rather than an error.
  for (const auto& phc : cases) {
    write_record(phc);
    auto verified = verify_master_password(folder, password);
    ASSERT_TRUE(verified) << phc << ": " << verified.error();
    EXPECT_FALSE(*verified) << phc;
  }
  // Version 19 when the string names none.
  write_record(without_version);
  // The stripped string still verifies, as the default version is the one it was hashed with.
  EXPECT_EQ(*verify_master_password(folder, "other password"), true);
}

TEST_F(VaultConfigFile, ANewRecordIsNeverWrittenThroughALink) {
  // Making a probe link shows whether the platform supports symbolic links at all.
  if (!testing::make_file_link(home.root() / "elsewhere", home.root() / "probe")) {
    GTEST_SKIP() << "no symbolic links here (wine)";
  }
  const fs::path outside = home.root() / "outside.json";
  const fs::path part = folder / "vault_config.json.part";
  // The link is tried both with an existing target and with a dangling one.
  for (bool target_exists : {true, false}) {
    // Clears what the previous pass left behind.
    fs::remove(part);
    fs::remove(outside);
    if (target_exists) testing::write_text(outside, "not the record");
    ASSERT_TRUE(testing::make_file_link(outside, part));
    ASSERT_TRUE(set_master_password(folder, password));
    // The record is a regular file of full length, the link is gone, and outside is unchanged or
    // still absent.
    EXPECT_FALSE(fs::is_symlink(record));
    EXPECT_EQ(testing::read_text(record).size(), 117u);
    EXPECT_FALSE(fs::exists(fs::symlink_status(part)));
    EXPECT_EQ(fs::exists(outside), target_exists);
    if (target_exists) {
      EXPECT_EQ(testing::read_text(outside), "not the record");
    }
    EXPECT_EQ(*verify_master_password(folder, password), true);
  }
}

// Costs beyond the bounds are refused before any hashing, as an unusable record: the test would hang on any
// of these if they were hashed.
TEST_F(VaultConfigFile, HostileCostsAreRefusedBeforeAnyHashing) {
  const std::string tail = "$c2l4dGVlbiBieXRlIHNsdA$aGFzaGhhc2hoYXNoaGFzaGhhc2hoYXNoaGFzaGhhc2g";
  struct Case {
    const char* params;
    const char* cause;
  };
  // Bounds read from these cases: at most 256 passes, 255 lanes and 4194304 KiB of memory, and
  // memory times passes at most 524288 KiB. The memory limit is therefore 524288 divided by the
  // passes, rounded down: 524288 / 27 = 19418.07 gives 19418. The p=8 and p=255 cases show that
  // lanes stay out of that product.
  const std::vector<Case> cases = {
      {"m=8,t=4294967295,p=1", "more than 256 passes"},
      {"m=8,t=257,p=1", "more than 256 passes"},
      {"m=8,t=99999999999999,p=1", "more than 256 passes"},  // beyond 32 bits
      {"m=4194305,t=1,p=1", "memory cost above the limit of 4194304 KiB"},
      {"m=4294967295,t=1,p=1", "memory cost above the limit of 4194304 KiB"},
      {"m=8,t=1,p=256", "more than 255 lanes"},
      {"p=16777215,m=8,t=1", "more than 255 lanes"},
      // Memory times passes, whatever the lanes; a missing m or t counts as ours (19456 KiB, 2 passes).
      {"m=4194304,t=256,p=255", "memory cost above the limit of 2048 KiB for 256 passes"},
      {"m=524289,t=1,p=1", "memory cost above the limit of 524288 KiB for 1 pass"},
      {"m=524289,t=1,p=8", "memory cost above the limit of 524288 KiB for 1 pass"},
      {"m=262145,t=2,p=1", "memory cost above the limit of 262144 KiB for 2 passes"},
      {"m=2049,t=256,p=1", "memory cost above the limit of 2048 KiB for 256 passes"},
      {"m=4194304,p=1", "memory cost above the limit of 262144 KiB for 2 passes"},
      {"t=27,p=1", "memory cost above the limit of 19418 KiB for 27 passes"},
  };
  for (const auto& c : cases) {
    std::string phc = "$argon2id$v=19$" + std::string(c.params) + tail;
    write_record(phc);
    auto before = testing::read_text(record);
    auto verified = verify_master_password(folder, password);
    ASSERT_FALSE(verified) << c.params;
    EXPECT_EQ(verified.error(), std::string("Invalid stored password hash: ") + c.cause) << c.params;
    // A refused record is not rewritten.
    EXPECT_EQ(testing::read_text(record), before) << c.params;
  }
  // At the bounds a record is hashed as usual (a mismatch here, as the hash is made up).
  for (const char* params : {"m=8,t=256,p=1", "m=2040,t=1,p=255", "m=2048,t=256,p=1"}) {
    write_record("$argon2id$v=19$" + std::string(params) + tail);
    auto verified = verify_master_password(folder, password);
    ASSERT_TRUE(verified) << params << ": " << verified.error();
    EXPECT_FALSE(*verified) << params;
  }
}

TEST_F(VaultConfigFile, AFailedReplacementLeavesTheEarlierRecord) {
  ASSERT_TRUE(set_master_password(folder, password));
  auto before = testing::read_text(record);
  // Starts from the system file steps and replaces only rename with a step that fails with access
  // denied.
  base::FileSteps failing = base::system_file_steps();
  failing.rename = [](auto&&...) {
    base::set_last_os_error(testing::access_denied_error);
    return -1;
  };
  auto replaced = set_master_password(folder, "a new password", failing);
  ASSERT_FALSE(replaced);
  // The error carries the OS text of the failed rename, the earlier record survives, and no .part
  // file is left.
  EXPECT_EQ(replaced.error(), "Failed to write vault config: " + base::os_error_text(testing::access_denied_error));
  EXPECT_EQ(testing::read_text(record), before);
  EXPECT_FALSE(fs::exists(folder / "vault_config.json.part"));
}

}  // namespace
}  // namespace quarn
