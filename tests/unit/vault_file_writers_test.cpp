// The vault file beside the app's other writers, and under processes killed while saving (the Linux build).
#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "filesystem/atomic_file.h"
#include "shell/store.h"
#include "shell/updater/install.h"
#include "support/vault_file_folder.h"
#include "support/vault_packets.h"
#include "vault/master_password.h"
#include "vault/vault_file.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;
using namespace vault;
using testing::bytes_of;

constexpr std::string_view password = testing::vault_file_password;
using testing::text_of;
using VaultFileWriters = testing::VaultFileFolder;

// Every writer of the app goes through the base's durable replace with the same file steps: a file layer that
// fails on purpose (writes stop after some bytes or make no progress, the flush, the rename or the folder's
// flush fails) must leave the earlier file, or after the rename the new one, and never a part beside it.
TEST_F(VaultFileWriters, EveryFailedStepOfEveryWriterKeepsAWholeFileAndRemovesThePart) {
  auto fail_with = [](int error) {
    return [error](auto&&...) {
      errno = error;
      return -1;
    };
  };
  std::size_t budget = 0;
  base::FileSteps short_write = base::system_file_steps();
  short_write.write = [&budget](int fd, const void* data, std::size_t size) -> ssize_t {
    if (budget == 0) {
      errno = ENOSPC;
      return -1;
    }
    std::size_t now = std::min(size, budget);
    budget -= now;
    return ::write(fd, data, now);
  };
  base::FileSteps no_progress = base::system_file_steps();
  no_progress.write = [](int, const void*, std::size_t) -> ssize_t { return 0; };
  base::FileSteps failed_sync = base::system_file_steps();
  failed_sync.fsync = fail_with(EIO);
  base::FileSteps failed_rename = base::system_file_steps();
  failed_rename.rename = fail_with(EACCES);
  base::FileSteps failed_folder_sync = base::system_file_steps();
  failed_folder_sync.fsync = [](int fd) {
    struct stat info{};
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
      errno = EIO;
      return -1;
    }
    return ::fsync(fd);
  };

  struct Case {
    const char* scenario;
    base::FileSteps steps;
    std::string cause;
    std::string vault_text;  // the vault's whole message
    bool renamed;            // the new file is in place already
  };
  const std::vector<Case> cases = {
      {"write stops after 10 bytes", short_write, "No space left on device (os error 28)",
       "Failed to write secure vault: No space left on device (os error 28)", false},
      {"write makes no progress", no_progress, "failed to write whole buffer",
       "Failed to write secure vault: failed to write whole buffer", false},
      {"flush fails", failed_sync, "Input/output error (os error 5)",
       "Failed to sync secure vault: Input/output error (os error 5)", false},
      {"rename fails", failed_rename, "Permission denied (os error 13)",
       "Failed to finalize secure vault: Permission denied (os error 13)", false},
      {"folder flush fails", failed_folder_sync, "Input/output error (os error 5)",
       "Failed to sync secure vault: Input/output error (os error 5)", true},
  };

  const std::string long_text(4000, 'x');
  const fs::path staged = home.root() / "staged-program";
  {
    std::ofstream(staged, std::ios::binary) << long_text;
  }
  struct Writer {
    const char* name;
    fs::path target;
    std::function<std::optional<std::string>(const base::FileSteps&)> write;  // the error text, if any
  };
  auto error_of = [](const auto& result) -> std::optional<std::string> {
    if (result) return std::nullopt;
    return std::string(result.error());
  };
  const std::vector<Writer> writers = {
      {"vault file", file,
       [&](const base::FileSteps& steps) {
         return error_of(write_secure_vault(folder, std::vector<std::uint8_t>(4000, 2), steps));
       }},
      {"master-password record", folder / "vault_config.json",
       [&](const base::FileSteps& steps) { return error_of(vault::set_master_password(folder, password, steps)); }},
      {"note", folder / "note.md",
       [&](const base::FileSteps& steps) -> std::optional<std::string> {
         auto written =
             filesystem::replace_file_atomically(folder / "note.md", long_text, base::ExistingTarget::replace, steps);
         if (written) return std::nullopt;
         return written.error().cause;
       }},
      {"store", folder / "settings.json",
       [&](const base::FileSteps& steps) {
         shell::StoreFacility store(folder, {}, {}, steps);
         auto rid = store.call("load", {{"path", "settings.json"}, {"autoSave", false}});
         EXPECT_TRUE(rid);
         EXPECT_TRUE(store.call("set", {{"rid", *rid}, {"key", "text"}, {"value", long_text}}));
         return error_of(store.call("save", {{"rid", *rid}}));
       }},
      {"program", folder / "program",
       [&](const base::FileSteps& steps) {
         return error_of(shell::updater::replace_executable(folder / "program", staged, steps));
       }},
  };

  for (const auto& writer : writers) {
    for (const auto& c : cases) {
      // The earlier file (the program replaces an existing one only); with the system's steps the write works.
      auto write_earlier = [&] {
        std::ofstream(writer.target, std::ios::binary | std::ios::trunc) << R"({"earlier":true})";
      };
      write_earlier();
      if (auto first = writer.write(base::system_file_steps()); first) {
        ADD_FAILURE() << writer.name << ": " << *first;
      }
      write_earlier();
      const auto earlier = testing::read_bytes(writer.target);
      budget = 10;
      auto failed = writer.write(c.steps);
      ASSERT_TRUE(failed) << writer.name << ", " << c.scenario;
      EXPECT_NE(failed->find(c.cause), std::string::npos) << writer.name << ", " << c.scenario << ": " << *failed;
      if (writer.target == file) {
        EXPECT_EQ(*failed, c.vault_text) << c.scenario;
      }
      EXPECT_EQ(testing::read_bytes(writer.target) != earlier, c.renamed) << writer.name << ", " << c.scenario;
      std::set<std::string> left;
      for (const auto& entry : fs::directory_iterator(folder)) left.insert(entry.path().filename().string());
      for (const auto& name : left) {
        const bool ours = name == "vault.enc" || name == "vault_config.json" || name == "note.md" ||
                          name == "settings.json" || name == "program";
        EXPECT_TRUE(ours) << writer.name << ", " << c.scenario << " left " << name;
      }
    }
  }
}

// Kills a process that saves in a loop, at random moments: whatever vault.enc is left decrypts to one whole
// list that was written.
TEST_F(VaultFileWriters, KillingTheProcessDuringSavesNeverLeavesAPartialVault) {
  std::array<std::uint8_t, 16> salt{7};
  auto key = derive_vault_key(password, salt);
  ASSERT_TRUE(key);
  auto list = [](int n) {
    return R"([{"name":"n","path":"p","value":")" + std::to_string(n) + std::string(20000, 'x') + "\"}]";
  };
  ASSERT_TRUE(write_secure_vault(
      folder, *encrypt_vault_packet(bytes_of(list(0)), key->span(), std::span<const std::uint8_t, 16>(salt))));
  std::mt19937 random(12345);
  std::set<std::string> seen;
  for (int round = 0; round < 12; ++round) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int n = 1;; ++n) {
        auto packet = encrypt_vault_packet(bytes_of(list(n)), key->span(), std::span<const std::uint8_t, 16>(salt));
        if (!packet || !write_secure_vault(folder, *packet)) ::_exit(3);
      }
    }
    // The kill comes at a random moment after the child's first save has landed (each save is a new inode),
    // however slow the machine is.
    auto inode = [&] {
      struct stat entry{};
      return ::stat(file.c_str(), &entry) == 0 ? entry.st_ino : 0;
    };
    const auto before = inode();
    for (int wait = 0; wait < 2000 && inode() == before; ++wait)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(5 + random() % 40));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saving loop stopped by itself";
    auto plaintext = decrypt_packet_v3(testing::read_bytes(file), key->span());
    ASSERT_TRUE(plaintext) << "round " << round << ": " << plaintext.error();
    auto text = text_of(*plaintext);
    EXPECT_TRUE(text.starts_with(R"([{"name":"n","path":"p","value":")") &&
                text.ends_with(std::string(20000, 'x') + "\"}]"));
    seen.insert(text);
  }
  EXPECT_GT(seen.size(), 1u);
}

}  // namespace
}  // namespace quarn
