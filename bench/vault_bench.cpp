// The vault's costs against their baseline in the same run: unlock_vault of a version-3 vault with 100
// secrets against its three Argon2id runs alone, add_secret on a vault of 1,000 secrets, and the two
// Argon2id implementations side by side (the faster computes version-19 Argon2id).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <future>
#include <nlohmann/json.hpp>
#include <string>

#include "commands/vault/vault_commands.h"
#include "lib/app_state.h"
#include "lib/task_runtime.h"
#include "vault_session/key_derivation.h"

namespace {

namespace fs = std::filesystem;
using namespace quarn;

constexpr std::string_view password = "correct horse battery staple";

// A data folder of its own for the whole run.
struct BenchHome {
  BenchHome() {
    std::string pattern = (fs::temp_directory_path() / "quarn-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root = pattern;
    ::setenv("HOME", root.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  }
  ~BenchHome() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  fs::path root;
};

BenchHome& home() {
  static BenchHome instance;
  return instance;
}

std::shared_ptr<AppState> fresh_state() {
  return make_app_state(make_clip_history(), make_clipboard_filter_switch(), make_vault_session(), make_unlock_limiter());
}

// A vault of `count` secrets in a fresh data folder, locked afterwards.
std::shared_ptr<AppState> vault_with(int count) {
  home();
  fs::remove_all(home().root / "data");
  auto state = fresh_state();
  if (!commands::vault::initialize_vault(*state, platform::SecretString(password))) std::abort();
  for (int i = 0; i < count; ++i) {
    auto name = "secret " + std::to_string(i);
    if (!commands::vault::add_secret(*state, platform::SecretString(name), platform::SecretString("project.env"),
                                     platform::SecretString("sk-" + std::string(40, 'x') + std::to_string(i)))) {
      std::abort();
    }
  }
  return state;
}

void argon2id(benchmark::State& run, vault_session::Argon2Backend backend) {
  std::array<std::uint8_t, 16> salt{1, 2, 3};
  std::array<std::uint8_t, 32> out{};
  for (auto _ : run) {
    if (!vault_session::argon2_raw(vault_session::Argon2Params{}, password, salt, out, backend)) run.SkipWithError("failed");
    benchmark::DoNotOptimize(out);
  }
}

void BM_Argon2id_libsodium(benchmark::State& run) { argon2id(run, vault_session::Argon2Backend::fastest); }
void BM_Argon2id_libargon2(benchmark::State& run) { argon2id(run, vault_session::Argon2Backend::libargon2); }

// The baseline of an unlock: the three derivations it runs (record check, decryption, session key).
void BM_ThreeVaultKeyDerivations(benchmark::State& run) {
  std::array<std::uint8_t, 16> salt{1, 2, 3};
  for (auto _ : run) {
    for (int i = 0; i < 3; ++i) benchmark::DoNotOptimize(vault_session::derive_vault_key(password, salt));
  }
}

void BM_UnlockVault100Secrets(benchmark::State& run) {
  auto state = vault_with(100);
  lib::TaskRuntime runtime;
  for (auto _ : run) {
    std::promise<Status> unlocked;
    commands::vault::unlock_vault(state, runtime, platform::SecretString(password),
                                  [&unlocked](Status status) { unlocked.set_value(std::move(status)); });
    if (!unlocked.get_future().get()) run.SkipWithError("unlock failed");
    run.PauseTiming();
    commands::vault::lock_vault(*state);
    run.ResumeTiming();
  }
}

void BM_AddSecretTo1000(benchmark::State& run) {
  auto state = vault_with(1000);
  int n = 0;
  for (auto _ : run) {
    auto name = "added " + std::to_string(n++);
    if (!commands::vault::add_secret(*state, platform::SecretString(name), platform::SecretString("p"),
                                     platform::SecretString("value"))) {
      run.SkipWithError("add failed");
    }
    run.PauseTiming();
    if (!commands::vault::delete_secret(*state, 1000)) run.SkipWithError("delete failed");
    run.ResumeTiming();
  }
}

BENCHMARK(BM_Argon2id_libsodium)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Argon2id_libargon2)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ThreeVaultKeyDerivations)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_UnlockVault100Secrets)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_AddSecretTo1000)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
