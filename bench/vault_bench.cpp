// The vault's costs against their baseline in the same run: each Argon2 variant the record reader accepts in
// libsodium and in libargon2 (with its own allocation and with the block region), two derivations at once,
// unlock_vault of a version-3 vault with 100 secrets against its three Argon2id passes, and add_secret on a
// vault of 1,000 secrets.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <latch>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include "app/app_state.h"
#include "app/task_runtime.h"
#include "vault/argon2_region.h"
#include "vault/key_derivation.h"
#include "vault/vault.h"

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

// On the data folder below the bench's HOME; no clipboard, since nothing here copies.
std::shared_ptr<quarn::app::AppState> fresh_state() {
  const auto data = filesystem::DataFolder::below(home().root / "data");
  return quarn::app::make_app_state(data, nullptr, quarn::app::make_clip_history(),
                                    quarn::app::make_clipboard_filter_switch(),
                                    vault::Vault(data, platform::system_clipboard()));
}

// A vault of `count` secrets in a fresh data folder, locked afterwards.
std::shared_ptr<quarn::app::AppState> vault_with(int count) {
  home();
  fs::remove_all(home().root / "data");
  auto state = fresh_state();
  if (!state->vault.initialize(base::SecretString(password))) std::abort();
  for (int i = 0; i < count; ++i) {
    auto name = "secret " + std::to_string(i);
    if (!state->vault.add(base::SecretString(name), base::SecretString("project.env"),
                          base::SecretString("sk-" + std::string(40, 'x') + std::to_string(i)))) {
      std::abort();
    }
  }
  return state;
}

using vault::Argon2Backend;
using vault::Argon2Params;
using vault::Argon2Variant;

constexpr std::array<std::uint8_t, 16> bench_salt{1, 2, 3};

// The record reader accepts all three variants; libsodium's Argon2i needs at least 3 passes.
Argon2Params params_of(Argon2Variant variant) {
  return {.variant = variant, .passes = variant == Argon2Variant::argon2i ? 3u : 2u};
}

long minor_faults() {
  rusage usage{};
  ::getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt;
}

void argon2(benchmark::State& run, Argon2Variant variant, Argon2Backend backend) {
  std::array<std::uint8_t, 32> out{};
  long faults = minor_faults();
  for (auto _ : run) {
    if (!vault::argon2_raw(params_of(variant), password, bench_salt, out, backend)) run.SkipWithError("failed");
    benchmark::DoNotOptimize(out);
  }
  run.counters["faults"] =
      benchmark::Counter(static_cast<double>(minor_faults() - faults), benchmark::Counter::kAvgIterations);
}

void BM_Argon2id_libsodium(benchmark::State& run) { argon2(run, Argon2Variant::argon2id, Argon2Backend::libsodium); }
void BM_Argon2id_libargon2_heap(benchmark::State& run) {
  argon2(run, Argon2Variant::argon2id, Argon2Backend::libargon2_heap);
}
void BM_Argon2id_libargon2_region(benchmark::State& run) {
  argon2(run, Argon2Variant::argon2id, Argon2Backend::libargon2_region);
}
void BM_Argon2i_t3_libsodium(benchmark::State& run) { argon2(run, Argon2Variant::argon2i, Argon2Backend::libsodium); }
void BM_Argon2i_t3_libargon2_heap(benchmark::State& run) {
  argon2(run, Argon2Variant::argon2i, Argon2Backend::libargon2_heap);
}
void BM_Argon2i_t3_libargon2_region(benchmark::State& run) {
  argon2(run, Argon2Variant::argon2i, Argon2Backend::libargon2_region);
}
void BM_Argon2d_libargon2_heap(benchmark::State& run) {
  argon2(run, Argon2Variant::argon2d, Argon2Backend::libargon2_heap);
}
void BM_Argon2d_libargon2_region(benchmark::State& run) {
  argon2(run, Argon2Variant::argon2d, Argon2Backend::libargon2_region);
}

// The vault key derivation straight into libargon2 with a given region (null: a mapping of its own).
int vault_key_in(vault::Argon2Region* region, std::span<std::uint8_t> out) {
  auto context = vault::argon2_context_of(Argon2Params{}, password, bench_salt, out);
  return vault::argon2_in_region(context, Argon2_id, region);
}

// Two vault key derivations started at once (two unlock attempts on two workers), one way each of sharing
// the block memory: the process's region, which the second waits for; the second in a mapping of its own
// rather than waiting; one region per thread.
template <class Derive>
void two_at_once(benchmark::State& run, Derive derive) {
  for (auto _ : run) {
    std::latch start(2);
    auto one = [&](int thread) {
      std::array<std::uint8_t, 32> out{};
      start.arrive_and_wait();
      if (derive(thread, out) != ARGON2_OK) std::abort();
    };
    std::thread first(one, 0);
    std::thread second(one, 1);
    first.join();
    second.join();
  }
}

void BM_TwoAtOnce_SharedRegion(benchmark::State& run) {
  two_at_once(run, [](int, std::span<std::uint8_t> out) {
    return vault::argon2_raw(Argon2Params{}, password, bench_salt, out, Argon2Backend::libargon2_region)
               ? ARGON2_OK
               : ARGON2_MEMORY_ALLOCATION_ERROR;
  });
}

void BM_TwoAtOnce_SecondInItsOwnMapping(benchmark::State& run) {
  vault::Argon2Region region(vault::vault_argon2_region_size);
  two_at_once(
      run, [&](int thread, std::span<std::uint8_t> out) { return vault_key_in(thread == 0 ? &region : nullptr, out); });
}

void BM_TwoAtOnce_RegionPerThread(benchmark::State& run) {
  vault::Argon2Region first(vault::vault_argon2_region_size);
  vault::Argon2Region second(vault::vault_argon2_region_size);
  two_at_once(
      run, [&](int thread, std::span<std::uint8_t> out) { return vault_key_in(thread == 0 ? &first : &second, out); });
}

void BM_UnlockVault100Secrets(benchmark::State& run) {
  auto state = vault_with(100);
  app::TaskRuntime runtime;
  for (auto _ : run) {
    std::promise<Status> unlocked;
    state->vault.unlock(
        base::SecretString(password), std::chrono::steady_clock::now(),
        [&runtime](vault::Vault::BlockingJob job) { runtime.spawn_blocking(std::move(job)); },
        [&unlocked](Status status) { unlocked.set_value(std::move(status)); });
    if (!unlocked.get_future().get()) run.SkipWithError("unlock failed");
    run.PauseTiming();
    state->vault.lock();
    run.ResumeTiming();
  }
}

void BM_AddSecretTo1000(benchmark::State& run) {
  auto state = vault_with(1000);
  int n = 0;
  for (auto _ : run) {
    auto name = "added " + std::to_string(n++);
    if (!state->vault.add(base::SecretString(name), base::SecretString("p"), base::SecretString("value"))) {
      run.SkipWithError("add failed");
    }
    run.PauseTiming();
    if (!state->vault.remove(1000)) run.SkipWithError("delete failed");
    run.ResumeTiming();
  }
}

BENCHMARK(BM_Argon2id_libsodium)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_Argon2id_libargon2_heap)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_Argon2id_libargon2_region)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_Argon2i_t3_libsodium)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_Argon2i_t3_libargon2_heap)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_Argon2i_t3_libargon2_region)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_Argon2d_libargon2_heap)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_Argon2d_libargon2_region)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_TwoAtOnce_SharedRegion)->Unit(benchmark::kMillisecond)->MinTime(0.5)->UseRealTime();
BENCHMARK(BM_TwoAtOnce_SecondInItsOwnMapping)->Unit(benchmark::kMillisecond)->MinTime(0.5)->UseRealTime();
BENCHMARK(BM_TwoAtOnce_RegionPerThread)->Unit(benchmark::kMillisecond)->MinTime(0.5)->UseRealTime();
BENCHMARK(BM_UnlockVault100Secrets)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_AddSecretTo1000)->Unit(benchmark::kMillisecond)->MinTime(1.0);

double milliseconds_of(const timeval& time) {
  return static_cast<double>(time.tv_sec) * 1e3 + static_cast<double>(time.tv_usec) / 1e3;
}

// The best wall-clock time and the best CPU time of the whole process over the rounds of one step.
struct Best {
  double wall = 1e9;
  double cpu = 1e9;
  long faults = 0;  // in the last round
};

void measure(Best& best, auto&& step) {
  rusage before{};
  ::getrusage(RUSAGE_SELF, &before);
  auto begin = std::chrono::steady_clock::now();
  step();
  double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
  rusage after{};
  ::getrusage(RUSAGE_SELF, &after);
  best.wall = std::min(best.wall, wall);
  best.cpu = std::min(best.cpu, milliseconds_of(after.ru_utime) + milliseconds_of(after.ru_stime) -
                                    milliseconds_of(before.ru_utime) - milliseconds_of(before.ru_stime));
  best.faults = after.ru_minflt - before.ru_minflt;
}

// unlock_vault of a v3 vault runs three Argon2id passes, all required: the record check, the packet key of the
// load's decryption, and the unlocked vault's own key (nothing derived is cached). Rounds interleave the
// unlock with each pass on its own, and each figure is its best round. CPU time is printed beside wall time:
// on a loaded machine the unlock's two hand-overs between threads wait for the scheduler.
int unlock_against_its_passes() {
  auto state = vault_with(100);
  app::TaskRuntime runtime;
  constexpr std::array<const char*, 3> passes{"record check", "packet key", "session key"};
  constexpr int rounds = 30;
  Best unlock;
  std::array<Best, 3> pass{};
  for (int round = 0; round < rounds; ++round) {
    bool ok = true;
    measure(unlock, [&] {
      std::promise<Status> unlocked;
      state->vault.unlock(
          base::SecretString(password), std::chrono::steady_clock::now(),
          [&runtime](vault::Vault::BlockingJob job) { runtime.spawn_blocking(std::move(job)); },
          [&unlocked](Status status) { unlocked.set_value(std::move(status)); });
      ok = static_cast<bool>(unlocked.get_future().get());
    });
    state->vault.lock();
    for (auto& one : pass) {
      measure(one, [&] {
        std::array<std::uint8_t, 32> out{};
        ok = ok && vault::argon2_raw(Argon2Params{}, password, bench_salt, out);
        benchmark::DoNotOptimize(out);
      });
    }
    if (!ok) {
      std::fprintf(stderr, "unlock or derivation failed\n");
      return 1;
    }
  }
  Best sum{.wall = 0, .cpu = 0};
  for (const auto& one : pass) {
    sum.wall += one.wall;
    sum.cpu += one.cpu;
  }
  auto region = vault::shared_argon2_region_state();
  std::printf("Argon2 block region: %s\n", !region.made    ? "not made"
                                           : region.locked ? "locked in memory"
                                                           : "not locked (memory-lock limit), faulted in once");
  std::printf("unlock_vault (v3, 100 secrets), best of %d: %.2f ms wall, %.2f ms CPU (%ld page faults)\n", rounds,
              unlock.wall, unlock.cpu, unlock.faults);
  for (std::size_t i = 0; i < passes.size(); ++i) {
    std::printf("  Argon2id pass, %s: %.2f ms wall, %.2f ms CPU\n", passes[i], pass[i].wall, pass[i].cpu);
  }
  std::printf("  sum of its 3 passes: %.2f ms wall, %.2f ms CPU\n", sum.wall, sum.cpu);
  std::printf("unlock_vault / its passes: %.3fx wall, %.3fx CPU (aim <= 1.1x)\n", unlock.wall / sum.wall,
              unlock.cpu / sum.cpu);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return unlock_against_its_passes();
}
