// A day of copies: a peer process copies texts (mixed sizes up to 1 MiB, credentials among them) on the real
// X11 clipboard, one per poll of the clipboard monitor, which runs here on its real X11 component with its
// sleeper sped up. After every poll the history is checked: at most 15 entries, the text just copied in
// front when it should be recorded, never a credential. The process's RSS and PSS are sampled at the end of
// every block of copies, after 15 short texts have pushed the long ones out of the history, so the samples
// measure what stays behind.
//
//   copy_soak [--copies N] [--speedup F] [--table FILE]
//
// Needs $DISPLAY. Prints the memory curve as a table and exits non-zero on any fault.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/app_state.h"
#include "clipboard/clipboard_history.h"
#include "clipboard/clipboard_monitor.h"
#include "clipboard/sensitive_filter.h"
#include "platform/clipboard.h"
#include "platform/x11/x11_threads.h"

namespace {

using namespace quarn;
using Clock = std::chrono::steady_clock;

constexpr std::size_t block = 1000;      // copies between two memory samples
constexpr std::size_t flush_texts = 15;  // the short texts that end each block
// With the filter on, longer texts are never recorded (they cannot be checked for credentials).
constexpr std::size_t longest_recorded = 20'000;

bool is_credential(std::size_t i) { return i % block < block - flush_texts && i % 13 == 5; }

std::string random_of(std::mt19937_64& random, std::string_view alphabet, std::size_t size) {
  std::string out;
  for (std::size_t n = 0; n < size; ++n) out += alphabet[random() % alphabet.size()];
  return out;
}

// The i-th copied text; the peer and the checker make the same one.
std::string copied_text(std::size_t i) {
  std::mt19937_64 random(i * 0x9E3779B97F4A7C15ull + 7);
  constexpr std::string_view lower_digits = "abcdefghijklmnopqrstuvwxyz0123456789";
  constexpr std::string_view alnum = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  if (is_credential(i)) {
    switch ((i / 13) % 7) {
      case 0: return "api_key=" + random_of(random, "0123456789abcdef", 32);
      case 1: return "Authorization: Bearer " + random_of(random, alnum, 40);
      case 2: return "postgres://admin:" + random_of(random, alnum, 16) + "@db.internal:5432/app";
      case 3: return "AKIA" + random_of(random, "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567", 16);
      case 4: return "ghp_" + random_of(random, alnum, 36);
      case 5: return "-----BEGIN PRIVATE KEY-----\n" + random_of(random, alnum, 64) + "\n-----END PRIVATE KEY-----";
      default: {
        // A bare random token, its characters all different (the filter's shape for one).
        std::string token(lower_digits);
        std::shuffle(token.begin(), token.end(), random);
        return token.substr(0, 32 + random() % 5);
      }
    }
  }
  // Prose from words that hold no credential marker, so only the credentials above are filtered.
  static constexpr std::string_view words[] = {"note", "river", "stone", "green", "table", "seven",  "light",
                                               "plan", "copy",  "day",   "paper", "north", "window", "field"};
  std::size_t size;
  if (i % block >= block - flush_texts) {
    size = 20 + random() % 60;
  } else {
    const auto roll = random() % 100;
    if (roll < 60)
      size = 1 + random() % 200;
    else if (roll < 85)
      size = 200 + random() % 16'000;
    else if (roll < 97)
      size = 16'000 + random() % 240'000;
    else
      size = roll == 99 && random() % 4 == 0 ? 1'048'576 : 256'000 + random() % 792'000;
  }
  std::string text = fmt::format("copy {}:", i);
  while (text.size() < size) {
    text += ' ';
    text += words[random() % std::size(words)];
  }
  text.resize(std::max<std::size_t>(size, 1));
  while (!text.empty() && text.back() == ' ') text.back() = 'x';
  return text;
}

bool should_record(std::size_t i, const std::string& text) {
  return !is_credential(i) && text.size() <= longest_recorded;
}

struct Memory {
  long rss_kib = 0;
  long pss_kib = 0;
};

Memory sample_memory() {
  std::ifstream in("/proc/self/smaps_rollup");
  Memory memory;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("Rss:")) memory.rss_kib = std::atol(line.c_str() + 4);
    if (line.starts_with("Pss:")) memory.pss_kib = std::atol(line.c_str() + 4);
  }
  return memory;
}

// The peer: copies the next text each time it is asked, and answers once it owns the clipboard.
[[noreturn]] void run_peer(int commands, int answers, std::size_t copies) {
  auto clipboard = platform::make_x11_clipboard({});
  for (std::size_t i = 0; i < copies; ++i) {
    char asked = 0;
    if (::read(commands, &asked, 1) != 1) ::_exit(0);
    const char answer = clipboard->set_text(copied_text(i), false) ? 'y' : 'n';
    if (::write(answers, &answer, 1) != 1) ::_exit(3);
  }
  char last = 0;
  (void)::read(commands, &last, 1);  // keeps serving the last text until the checker is done
  ::_exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t copies = 100'000;
  double speedup = 1000;
  std::string table_file;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--copies")
      copies = std::strtoull(argv[i + 1], nullptr, 10);
    else if (flag == "--speedup")
      speedup = std::atof(argv[i + 1]);
    else if (flag == "--table")
      table_file = argv[i + 1];
  }
  copies = std::max(block, copies / block * block);
  if (std::getenv("DISPLAY") == nullptr) {
    std::fprintf(stderr, "copy soak: no DISPLAY\n");
    return 2;
  }
  // Every credential shape must be one the filter drops, or the run proves nothing.
  for (std::size_t i = 0; i < 13 * 7 * 50; ++i) {
    if (is_credential(i) && !clipboard::should_filter(copied_text(i))) {
      std::fprintf(stderr, "copy soak: the filter keeps credential %zu: %s\n", i, copied_text(i).c_str());
      return 2;
    }
  }

  // The peer is forked before this process opens any display connection or starts a thread.
  int to_peer[2], from_peer[2];
  if (::pipe(to_peer) != 0 || ::pipe(from_peer) != 0) return 2;
  const pid_t peer = ::fork();
  if (peer == 0) {
    ::close(to_peer[1]);
    ::close(from_peer[0]);
    platform::init_x11_threads();
    run_peer(to_peer[0], from_peer[1], copies);
  }
  ::close(to_peer[0]);
  ::close(from_peer[1]);

  platform::init_x11_threads();
  auto clipboard = platform::make_x11_clipboard({});
  // The data folder stays untouched: only the clipboard's side of the state is used.
  auto state = quarn::app::make_app_state(filesystem::DataFolder::of_user(), clipboard, quarn::app::make_clip_history(),
                                          quarn::app::make_clipboard_filter_switch(),
                                          vault::Vault(filesystem::DataFolder::of_user(), clipboard));

  std::printf("copy soak: %zu copies, monitor's poll intervals divided by %g\n", copies, speedup);
  std::fflush(stdout);
  const Memory at_start = sample_memory();
  std::vector<Memory> samples;  // one per block
  std::size_t faults = 0, credentials = 0, recorded = 0, long_texts = 0, most_entries = 0, largest_copy = 0;
  std::vector<std::string> first_faults;
  auto fault = [&](std::string what) {
    ++faults;
    if (first_faults.size() < 10) first_faults.push_back(std::move(what));
  };

  std::stop_source stop;
  std::size_t next = 0;
  std::optional<std::size_t> polled;
  std::uint32_t seen_count = clipboard->change_count();
  const auto started = Clock::now();
  auto sleeper = [&](std::chrono::milliseconds interval) {
    if (polled) {
      const std::size_t i = *polled;
      const std::string text = copied_text(i);
      largest_copy = std::max(largest_copy, text.size());
      if (auto history = state->clip_history.lock()) {
        const auto& entries = (*history)->entries;
        most_entries = std::max(most_entries, entries.size());
        if (entries.size() > clipboard::history_capacity) fault(fmt::format("copy {}: {} entries", i, entries.size()));
        const bool in_front = !entries.empty() && entries.front().text == text;
        if (is_credential(i)) {
          ++credentials;
          if (in_front) fault(fmt::format("copy {}: the credential was recorded", i));
        } else if (should_record(i, text)) {
          if (in_front)
            ++recorded;
          else
            fault(fmt::format("copy {} ({} bytes) was not recorded", i, text.size()));
        } else {
          ++long_texts;
          if (in_front) fault(fmt::format("copy {} ({} bytes) was recorded", i, text.size()));
        }
        // Now and then the whole history, against every credential of the run so far.
        if (i % block == block / 2) {
          for (const auto& entry : entries) {
            if (clipboard::should_filter(entry.text))
              fault(fmt::format("copy {}: a filtered text is in the history", i));
          }
        }
      } else {
        fault("the history's mutex is broken");
      }
      if (i % block == block - 1) {
        samples.push_back(sample_memory());
        if (samples.size() % 10 == 0) {
          std::printf("  %zu copies, %.0f s\n", i + 1, std::chrono::duration<double>(Clock::now() - started).count());
          std::fflush(stdout);
        }
      }
      polled.reset();
    }
    if (next == copies || faults > 100) {
      stop.request_stop();
      return;
    }
    // The peer copies the next text; the poll must see its change, so wait for the owner-change event.
    const char go = 'g';
    char answer = 0;
    if (::write(to_peer[1], &go, 1) != 1 || ::read(from_peer[0], &answer, 1) != 1 || answer != 'y') {
      fault(fmt::format("the peer could not copy text {}", next));
    }
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (clipboard->change_count() == seen_count && Clock::now() < deadline) std::this_thread::yield();
    if (clipboard->change_count() == seen_count) fault(fmt::format("copy {} was never seen", next));
    seen_count = clipboard->change_count();
    polled = next++;
    std::this_thread::sleep_for(
        std::chrono::duration<double, std::milli>(static_cast<double>(interval.count()) / speedup));
  };
  std::thread monitor([&] {
    clipboard::run_clipboard_monitor_on(*clipboard, state->clipboard_filter_enabled, state->clip_history, sleeper,
                                        stop.get_token());
  });
  monitor.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  const char quit = 'q';
  (void)::write(to_peer[1], &quit, 1);
  ::close(to_peer[1]);
  ::waitpid(peer, nullptr, 0);

  // The curve: about twenty rows.
  std::string table = fmt::format("{:>8} {:>10} {:>10}\n", "copies", "RSS KiB", "PSS KiB");
  table += fmt::format("{:>8} {:>10} {:>10}\n", 0, at_start.rss_kib, at_start.pss_kib);
  const std::size_t every = std::max<std::size_t>(1, samples.size() / 20);
  for (std::size_t s = 0; s < samples.size(); ++s) {
    if ((s + 1) % every == 0 || s + 1 == samples.size()) {
      table += fmt::format("{:>8} {:>10} {:>10}\n", (s + 1) * block, samples[s].rss_kib, samples[s].pss_kib);
    }
  }
  std::printf("%s", table.c_str());
  if (!table_file.empty()) std::ofstream(table_file) << table;

  // Settled: the highest sample of the last quarter of the run is less than 1 MiB above the highest of the
  // quarter before. (Between two samples the figures swing by a few MiB, as freed heap is reused or handed
  // back; a leak shows as a rising peak.)
  long rss_growth = 0, pss_growth = 0;
  if (samples.size() >= 8) {
    auto peak = [&](std::size_t from, std::size_t to, long Memory::* figure) {
      long most = 0;
      for (std::size_t s = from; s < to; ++s) most = std::max(most, samples[s].*figure);
      return most;
    };
    const std::size_t half = samples.size() / 2, last = samples.size() * 3 / 4;
    rss_growth = peak(last, samples.size(), &Memory::rss_kib) - peak(half, last, &Memory::rss_kib);
    pss_growth = peak(last, samples.size(), &Memory::pss_kib) - peak(half, last, &Memory::pss_kib);
    if (rss_growth >= 1024 || pss_growth >= 1024) {
      fault(fmt::format("memory still grows: RSS +{} KiB, PSS +{} KiB over the last quarter", rss_growth, pss_growth));
    }
  }
  std::printf(
      "copy soak: %zu copies in %.0f s: %zu recorded, %zu credentials dropped, %zu longer than %zu bytes "
      "left out, largest copy %zu bytes, at most %zu entries; growth over the last quarter RSS %+ld KiB, "
      "PSS %+ld KiB\n",
      next, seconds, recorded, credentials, long_texts, longest_recorded, largest_copy, most_entries, rss_growth,
      pss_growth);
  for (const auto& what : first_faults) std::printf("    FAULT %s\n", what.c_str());
  std::printf("copy soak: %zu faults\n", faults);
  return faults == 0 ? 0 : 1;
}
