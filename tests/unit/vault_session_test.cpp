/*
 * Exercises the in-memory vault session: path validation, the locked and poisoned states, indexed
 * add and remove, opening from plaintext, export and re-key, and the wiping of released secret
 * storage. A fixture opens the session from JSON plaintext under a fixed password and salt and
 * reads it back through the metadata listing. Wipe checks install a process-wide observer that
 * sees each released buffer. Save callbacks passed to add and remove decide whether a change
 * stands or is rolled back.
 */
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/clipboard_break_mutex.h"
#include "support/test_files.h"
#include "vault/cipher_packet.h"
#include "vault/session.h"

namespace quarn {
namespace {

using namespace vault;
using base::SecretString;
using testing::bytes_of;

constexpr std::string_view password = "correct horse battery staple";

// Builds a 16-byte salt whose first byte is `first` and whose other bytes are zero, so tests tell
// salts apart by that byte.
VaultSalt salt_of(std::uint8_t first) {
  std::array<std::uint8_t, 16> bytes{first};
  return VaultSalt(std::span<const std::uint8_t, 16>(bytes));
}

class Session : public ::testing::Test {
 protected:
  VaultSession session;

  // An ASSERT inside a void helper ends only this helper, not the calling test.
  void open(std::string_view plaintext) { ASSERT_TRUE(session.open(password, salt_of(1), bytes_of(plaintext))); }
  Status add(std::string_view name, std::string_view path, std::string_view value) {
    return session.add(SecretString(name), SecretString(path), SecretString(value));
  }
  std::string listing() { return secret_metadata_json(*session.list_metadata()).dump(); }
  void break_mutex() { testing::break_mutex(session.contents()); }
};

// Emptiness is judged after trimming white space, Unicode white space included, and it is checked
// before the other rules. A lone U+0085 is therefore reported empty, while `a` followed by it is
// invalid. Dots are allowed except as a doubled pair.
TEST(SecretPathRules, WhatAPathMayHold) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a.b", ""},
      {".", ""},
      {" a ", ""},
      {"with inner blanks", ""},
      {"\xC3\xA9t\xC3\xA9", ""},
      {"a..b", "Invalid secret path"},
      {"a/b", "Invalid secret path"},
      {"a\\b", "Invalid secret path"},
      {"a\tb", "Invalid secret path"},
      {"a\t", "Invalid secret path"},
      {"a\x7f", "Invalid secret path"},
      {"a\xC2\x85", "Invalid secret path"},  // U+0085: white space, but also a control character
      {"\xC2\x85", "Secret path cannot be empty"},
      {"a\xC2\x9F", "Invalid secret path"},
      {"", "Secret path cannot be empty"},
      {"   ", "Secret path cannot be empty"},
      {"\t", "Secret path cannot be empty"},
      {"\xE3\x80\x80", "Secret path cannot be empty"},  // U+3000
  };
  for (const auto& [path, expected] : cases) {
    auto valid = validate_secret_path(path);
    EXPECT_EQ(valid ? "" : valid.error(), expected) << path;
  }
}

// The name `  ` would be refused as empty on an open vault, so the `Vault is locked` answer shows
// the lock check comes first. Locking an already locked session leaves it locked.
TEST_F(Session, LockedSessionAnswersVaultIsLockedBeforeLookingAtArguments) {
  EXPECT_FALSE(session.is_unlocked());
  EXPECT_EQ(add("  ", "p", "").error(), "Vault is locked");
  EXPECT_EQ(session.list_metadata().error(), "Vault is locked");
  EXPECT_EQ(session.secret_value(0).error(), "Vault is locked");
  EXPECT_EQ(session.remove(0).error(), "Vault is locked");
  EXPECT_EQ(session.export_packet().error(), "Vault is locked");
  EXPECT_EQ(session.rekey(password, salt_of(2)).error(), "Vault is locked");
  session.lock();
  EXPECT_FALSE(session.is_unlocked());
}

// Each call fixes one more field, so each answer shows the next check in line. A one-blank value
// is accepted, and the path keeps its surrounding blanks.
TEST_F(Session, AddChecksNameThenPathThenValue) {
  open("[]");
  EXPECT_EQ(add("  ", "a/b", "").error(), "Secret name cannot be empty");
  EXPECT_EQ(add("n", "a/b", "").error(), "Invalid secret path");
  EXPECT_EQ(add("n", "p", "").error(), "Secret value cannot be empty");
  EXPECT_TRUE(add("n", " p ", " "));
  EXPECT_EQ(listing(), R"([{"index":0,"name":"n","path":" p "}])");
  EXPECT_EQ(*session.secret_value(0), SecretString(" "));
}

// Indexes are positions in the list. Removing index 0 shifts b and c down to 0 and 1, and index 3
// on a three-item list is not found.
TEST_F(Session, DeletingMovesLaterSecretsDown) {
  open(R"([["a","p","1"],["b","p","2"],["c","p","3"]])");
  EXPECT_EQ(session.remove(3).error(), "Secret not found");
  EXPECT_EQ(session.secret_value(3).error(), "Secret not found");
  ASSERT_TRUE(session.remove(0));
  EXPECT_EQ(listing(), R"([{"index":0,"name":"b","path":"p"},{"index":1,"name":"c","path":"p"}])");
}

TEST_F(Session, OpeningShortcutsTheEmptyListAndKeepsTheSessionOnBadJson) {
  // Empty plaintext opens an empty list without parsing. A failed open returns the parse error
  // with its prefix and leaves the earlier vault open, with the added secret still in it.
  ASSERT_TRUE(session.open(password, salt_of(1), {}));
  EXPECT_EQ(listing(), "[]");
  ASSERT_TRUE(add("kept", "p", "v"));
  auto bad = session.open(password, salt_of(1), bytes_of(R"({"name":"x"})"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "Invalid secrets JSON: invalid type: map, expected a sequence at line 1 column 1");
  EXPECT_EQ(listing(), R"([{"index":0,"name":"kept","path":"p"}])");
  open(" [ ] ");
  EXPECT_EQ(listing(), "[]");
}

TEST_F(Session, ExportIsAV3PacketUnderTheSessionKeyAndRekeyChangesBoth) {
  open("[]");
  auto empty = session.export_packet();
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->size(), 47u);
  // Two exports of unchanged contents differ byte for byte.
  EXPECT_NE(*empty, *session.export_packet());
  ASSERT_TRUE(add("n", "p", "v\"\n\x01"));
  ASSERT_TRUE(session.rekey(password, salt_of(9)));
  auto packet = session.export_packet();
  ASSERT_TRUE(packet);
  // After the re-key, byte 1 of the packet carries the first byte of the new salt, 9.
  EXPECT_EQ((*packet)[1], 9);
  // The password and the packet alone are enough to read the list back, escaped exactly as the
  // writer escapes it.
  auto plaintext = decrypt_vault_packet(*packet, password);
  ASSERT_TRUE(plaintext) << plaintext.error();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(plaintext->data()), plaintext->size()),
            R"([{"name":"n","path":"p","value":"v\"\n\u0001"}])");
}

TEST_F(Session, ABrokenMutexAnswersPoisonedAndLockLeavesIt) {
  open(R"([["a","p","1"]])");
  // Once the mutex is broken the session reports locked, and lock does not clear that state. Every
  // operation, open included, still answers poisoned.
  break_mutex();
  EXPECT_FALSE(session.is_unlocked());
  session.lock();
  for (const auto& error :
       {session.list_metadata().error(), session.secret_value(0).error(), add("n", "p", "v").error(),
        session.remove(0).error(), session.export_packet().error(), session.rekey(password, salt_of(2)).error(),
        session.open(password, salt_of(1), bytes_of("[]")).error()}) {
    EXPECT_EQ(error, "Vault session lock poisoned");
  }
}

// Released secret storage holds none of the secret's bytes.
class WipeWatch {
 public:
  // Registers a process-wide observer for each wipe. It counts releases, releases still holding
  // the needle, and releases with any nonzero byte. The lambda captures this, so copying is
  // deleted and the destructor unregisters the observer, leaving later tests no stale pointer.
  explicit WipeWatch(std::string needle) : needle_(std::move(needle)) {
    base::set_wipe_observer([this](const void* data, std::size_t size) {
      ++releases;
      auto bytes = static_cast<const char*>(data);
      if (std::search(bytes, bytes + size, needle_.begin(), needle_.end()) != bytes + size) ++found;
      if (std::any_of(bytes, bytes + size, [](char c) { return c != 0; })) ++not_zero;
    });
  }
  ~WipeWatch() { base::set_wipe_observer(nullptr); }
  WipeWatch(const WipeWatch&) = delete;
  WipeWatch& operator=(const WipeWatch&) = delete;
  int releases = 0;
  int found = 0;
  int not_zero = 0;

 private:
  std::string needle_;
};

TEST_F(Session, LockDeleteAndReplacingAVaultReleaseOnlyZeroedStorage) {
  // The needle is a prefix of every value in these vaults, so searching for it finds any of them.
  WipeWatch watch("sk-live-0123456789");
  open(R"([["first","p","sk-live-0123456789"],["second","p","sk-live-0123456789-b"]])");
  {
    // The copy lives only in this block, so its release is watched too.
    auto copy = session.secret_value(0);
  }
  ASSERT_TRUE(session.remove(0));
  open(R"([["third","p","sk-live-0123456789-c"]])");  // replaces, and wipes, the open vault
  session.lock();
  EXPECT_GT(watch.releases, 6);
  EXPECT_EQ(watch.found, 0);
  EXPECT_EQ(watch.not_zero, 0);
}

// A save that fails undoes its change: the session is as before, in order, and the refused secret's storage
// and the packets' plaintext are wiped. The save sees the changed vault.
TEST_F(Session, AChangeWhoseSaveFailsIsUndoneAndWiped) {
  // The needle is a prefix of all three values and of the refused one.
  WipeWatch watch("sk-live-0123456789");
  open(R"([["a","p","sk-live-0123456789-a"],["b","p","sk-live-0123456789-b"],["c","p","sk-live-0123456789-c"]])");
  const std::string before = listing();
  std::vector<std::size_t> saved_sizes;
  // Records each packet's size and then fails, so every change made with it must be rolled back.
  const SavePacket refuse = [&](std::span<const std::uint8_t> packet) -> Status {
    saved_sizes.push_back(packet.size());
    return fail("disk full");
  };
  EXPECT_EQ(session.add(SecretString("d"), SecretString("p"), SecretString("sk-live-0123456789-d"), refuse).error(),
            "disk full");
  EXPECT_EQ(listing(), before);
  for (std::uint64_t index : {0u, 1u, 2u}) {
    EXPECT_EQ(session.remove(index, refuse).error(), "disk full") << index;
    EXPECT_EQ(listing(), before) << index;
    // `"abc"[index]` picks the letter suffix of the secret at that index. This shows the order is
    // unchanged after each undone delete.
    EXPECT_EQ(session.secret_value(index)->view(), std::string("sk-live-0123456789-") + "abc"[index]);
  }
  ASSERT_EQ(saved_sizes.size(), 4u);
  EXPECT_GT(saved_sizes[0], saved_sizes[1]);  // the add's packet holds four secrets, each delete's two

  // An empty Status counts as success, so this delete stands and its listing shifts c down.
  const SavePacket accept = [](std::span<const std::uint8_t>) -> Status { return {}; };
  ASSERT_TRUE(session.remove(1, accept));
  EXPECT_EQ(listing(), R"([{"index":0,"name":"a","path":"p"},{"index":1,"name":"c","path":"p"}])");
  session.lock();
  EXPECT_EQ(watch.found, 0);
  EXPECT_EQ(watch.not_zero, 0);
}

}  // namespace
}  // namespace quarn
