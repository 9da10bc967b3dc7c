// A thousand crashes, nothing lost: for each kind of save, a forked child saves in a loop and is killed with
// SIGKILL at a random moment; the parent then checks what is on disk against what the child had been told
// was saved. The child reports on a pipe a line before each save ("B ...") and after each success ("A ...");
// lines are shorter than PIPE_BUF, so each arrives whole or not at all.
//
//   crash_loop [--kills N] [--seed S] [--only KIND]
//
// Prints one line per kind (kills, checks passed, faults) and exits non-zero on any fault.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/app_state.h"
#include "app/task_runtime.h"
#include "filesystem/data_dir.h"
#include "filesystem/note_commands.h"
#include "shell/store.h"
#include "vault/aes_gcm.h"
#include "vault/cipher_packet.h"
#include "vault/key_derivation.h"
#include "vault/master_password.h"
#include "vault/vault.h"
#include "vault/vault_file.h"

namespace {

namespace fs = std::filesystem;
using namespace quarn;
using Clock = std::chrono::steady_clock;

constexpr std::string_view password = "correct horse battery staple";

// ---- the child's side -------------------------------------------------------------------------------------

int report_fd = -1;

void report(const std::string& line) {
  const std::string whole = line + "\n";
  if (::write(report_fd, whole.data(), whole.size()) != static_cast<ssize_t>(whole.size())) ::_exit(4);
}

[[noreturn]] void child_failed(const std::string& why) {
  report("E " + why);
  ::_exit(3);
}

// ---- what a round's child reported ------------------------------------------------------------------------

struct Line {
  char tag;
  std::vector<std::string> words;
};

std::vector<Line> parse_lines(const std::string& text) {
  std::vector<Line> lines;
  std::istringstream in(text);
  std::string raw;
  while (std::getline(in, raw)) {
    if (raw.empty()) continue;
    Line line{raw[0], {}};
    std::istringstream words(raw.substr(1));
    for (std::string w; words >> w;) line.words.push_back(w);
    lines.push_back(std::move(line));
  }
  return lines;
}

// Forks `child`, waits for its first line (it is ready), lets it save for a random while and kills it.
// Answers everything it reported. `window` is how long, at most, the child saves before the kill.
struct Round {
  std::vector<Line> lines;
  bool child_ended_by_itself = false;
  std::string child_error;
};

Round run_round(const std::function<void()>& child, std::chrono::microseconds window, std::mt19937_64& random) {
  int fds[2];
  if (::pipe(fds) != 0) std::abort();
  const pid_t pid = ::fork();
  if (pid < 0) std::abort();
  if (pid == 0) {
    ::close(fds[0]);
    report_fd = fds[1];
    child();
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string text;
  char chunk[65536];
  // The first line says the child is ready; the kill comes at a random moment after it.
  while (text.find('\n') == std::string::npos) {
    const ssize_t got = ::read(fds[0], chunk, sizeof chunk);
    if (got <= 0) break;
    text.append(chunk, static_cast<std::size_t>(got));
  }
  std::uniform_int_distribution<long> delay(0, std::max<long>(1, window.count()));
  std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
  ::kill(pid, SIGKILL);
  for (ssize_t got; (got = ::read(fds[0], chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<std::size_t>(got));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  Round round;
  round.lines = parse_lines(text);
  round.child_ended_by_itself = !(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  for (const auto& line : round.lines) {
    if (line.tag == 'E') {
      for (const auto& w : line.words) round.child_error += w + " ";
    }
  }
  return round;
}

long now_us();

// The next round's window from this one's reports: `factor` times the mean time between two acknowledged
// saves, or from the ready line to the first one; wider when the kill came before any.
std::chrono::microseconds aim(const std::vector<Line>& lines, std::chrono::microseconds window, double factor) {
  std::vector<long> times;
  for (const auto& line : lines) {
    if ((line.tag == 'A' || line.tag == 'R') && !line.words.empty()) times.push_back(std::stol(line.words.back()));
  }
  if (times.size() < 2) {
    return std::min(std::chrono::microseconds(2'000'000),
                    std::chrono::microseconds(static_cast<long>(static_cast<double>(window.count()) * 1.5)));
  }
  const double mean = static_cast<double>(times.back() - times.front()) / static_cast<double>(times.size() - 1);
  return std::max(std::chrono::microseconds(300), std::chrono::microseconds(static_cast<long>(factor * mean)));
}

long now_us() { return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count(); }

// ---- shared helpers ---------------------------------------------------------------------------------------

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A text that names its owner and serial at both ends, so a mix of two versions or a cut shows.
std::string generated_text(std::string_view owner, std::uint64_t serial) {
  std::mt19937_64 random(std::hash<std::string_view>{}(owner) ^ (serial * 0x9E3779B97F4A7C15ull));
  const std::size_t sizes[] = {0, 10, 300, 4000, 20000, 70000};
  std::size_t size = sizes[random() % std::size(sizes)] + random() % 97;
  std::string text = fmt::format("begin {} {}\n", owner, serial);
  for (std::size_t i = 0; i < size; ++i) text += static_cast<char>('a' + random() % 26);
  text += fmt::format("\nend {} {}\n", owner, serial);
  return text;
}

struct Tally {
  std::string kind;
  int kills = 0;
  int checks = 0;
  int faults = 0;
  std::map<std::string, int> notes;  // what else was seen, by name
  std::vector<std::string> first_faults;

  void check(bool ok, const std::string& what) {
    ++checks;
    if (ok) return;
    ++faults;
    if (first_faults.size() < 10) first_faults.push_back(what);
  }
};

// The data folder as the program finds it, below the HOME and XDG_DATA_HOME set here.
filesystem::DataFolder user_data() { return filesystem::DataFolder::of_user(); }

// Points the data folder at a fresh folder under `root`.
fs::path fresh_data_home(const fs::path& root, const std::string& kind) {
  const fs::path home = root / kind;
  fs::remove_all(home);
  fs::create_directories(home / "home");
  ::setenv("HOME", (home / "home").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  return *user_data().path();
}

// Temporary files the notes folder holds; none of them may be listed as a note.
int hidden_temporaries(const fs::path& folder) {
  int count = 0;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(folder, ignored)) {
    const auto name = entry.path().filename().string();
    if (name.starts_with(".quarn-write-")) ++count;
  }
  return count;
}

// ---- notes: write_note with renames and promotions --------------------------------------------------------

struct NoteSlot {
  std::uint64_t serial = 0;  // of the text on disk
  unsigned title = 0;        // the title's version; a rename moves it on
  bool draft = true;
  std::string filename;
};

std::string slot_owner(std::size_t slot) { return fmt::format("note{}", slot); }
std::string slot_title(std::size_t slot, unsigned title) { return fmt::format("Slot {} take {}", slot, title); }

std::string file_text(std::size_t slot, std::uint64_t serial, bool draft) {
  const std::string content = generated_text(slot_owner(slot), serial);
  return draft ? fmt::format("{}\n{}", filesystem::draft_marker, content) : content;
}

void notes_kind(Tally& tally, const fs::path& root, int kills, std::mt19937_64& random) {
  const fs::path folder = fresh_data_home(root, "notes") / "notes";
  std::vector<NoteSlot> slots(6);
  for (std::size_t s = 0; s < slots.size(); ++s) {
    auto written =
        filesystem::write_note(user_data(), slot_title(s, 0), generated_text(slot_owner(s), 0), true, std::nullopt);
    if (!written) std::abort();
    slots[s].filename = written->filename;
  }
  std::chrono::microseconds window{20000};
  for (int kill = 0; kill < kills; ++kill) {
    const std::uint64_t seed = random();
    Round round = run_round(
        [&] {
          std::mt19937_64 choose(seed);
          report(fmt::format("R {}", now_us()));
          for (;;) {
            const std::size_t s = choose() % slots.size();
            NoteSlot next = slots[s];
            ++next.serial;
            const auto roll = choose() % 100;
            if (roll < 25)
              ++next.title;  // a rename
            else if (roll < 40)
              next.draft = !next.draft;  // a promotion (or back to a draft)
            report(fmt::format("B {} {} {} {}", s, next.serial, next.title, next.draft ? 1 : 0));
            auto written =
                filesystem::write_note(user_data(), slot_title(s, next.title),
                                       generated_text(slot_owner(s), next.serial), next.draft, slots[s].filename);
            if (!written) child_failed(written.error());
            next.filename = written->filename;
            slots[s] = next;
            report(fmt::format("A {} {} {}", s, written->filename, now_us()));
          }
        },
        window, random);
    ++tally.kills;
    tally.check(!round.child_ended_by_itself, "the child stopped by itself: " + round.child_error);
    window = aim(round.lines, window, 3);

    // Replay the reports: the acknowledged state of each slot, and the one save in flight.
    std::vector<NoteSlot> acked = slots;
    std::optional<std::pair<std::size_t, NoteSlot>> in_flight;
    for (const auto& line : round.lines) {
      if (line.tag == 'B') {
        NoteSlot next;
        const std::size_t s = std::stoul(line.words[0]);
        next.serial = std::stoull(line.words[1]);
        next.title = static_cast<unsigned>(std::stoul(line.words[2]));
        next.draft = line.words[3] == "1";
        in_flight = {s, next};
      } else if (line.tag == 'A') {
        in_flight->second.filename = line.words[1];
        acked[in_flight->first] = in_flight->second;
        in_flight.reset();
      }
    }

    // Every file shown as a note is one slot's acknowledged text or the one in flight, whole.
    std::map<std::string, std::string> on_disk;
    auto listed = filesystem::list_notes(user_data());
    tally.check(listed.has_value(), "list_notes failed");
    if (listed) {
      for (const auto& note : *listed) on_disk[note.filename] = note.content;
    }
    std::vector<NoteSlot> found = acked;
    for (const auto& [name, content] : on_disk) {
      bool known = false;
      for (std::size_t s = 0; s < acked.size() && !known; ++s) {
        if (name == acked[s].filename && content == file_text(s, acked[s].serial, acked[s].draft)) known = true;
        if (in_flight && in_flight->first == s &&
            content == file_text(s, in_flight->second.serial, in_flight->second.draft)) {
          known = true;
          // The save landed before the kill, only its answer did not.
          found[s] = in_flight->second;
          found[s].filename = name;
        }
      }
      tally.check(known, fmt::format("round {}: {} holds a text that was never saved whole ({} bytes)", kill, name,
                                     content.size()));
    }
    for (std::size_t s = 0; s < acked.size(); ++s) {
      const bool whole = on_disk.contains(acked[s].filename) &&
                         on_disk[acked[s].filename] == file_text(s, acked[s].serial, acked[s].draft);
      const bool superseded = found[s].serial != acked[s].serial && on_disk.contains(found[s].filename);
      tally.check(whole || superseded,
                  fmt::format("round {}: {} lost (slot {}, serial {})", kill, acked[s].filename, s, acked[s].serial));
    }
    // A rename killed between writing the new name and removing the old one leaves both; the old one is
    // removed here as the user would, so the next round starts from one file per slot.
    for (std::size_t s = 0; s < found.size(); ++s) {
      if (found[s].filename != acked[s].filename && on_disk.contains(acked[s].filename)) {
        ++tally.notes["rename left the old name too"];
        fs::remove(folder / acked[s].filename);
      }
    }
    slots = found;
  }
  tally.notes["hidden temporary files left by the kills"] = hidden_temporaries(folder);
  // What the next start does: every one of them goes, and the notes stay.
  tally.notes["removed by the next start"] = static_cast<int>(filesystem::remove_abandoned_writes(user_data()));
  tally.check(hidden_temporaries(folder) == 0, "a half-written file is still there after the next start");
}

// ---- notes: archiving stale drafts ------------------------------------------------------------------------

void set_mtime(const fs::path& path, long long seconds) {
  timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
  ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

void archive_kind(Tally& tally, const fs::path& root, int kills, std::mt19937_64& random) {
  fresh_data_home(root, "archive");
  const fs::path notes = *user_data().notes();
  const fs::path archive = *user_data().archive();
  const long long old = static_cast<long long>(std::time(nullptr)) - 3 * 24 * 3600;
  auto text_of = [](std::uint64_t serial) { return generated_text("draft", serial).substr(0, 2000); };
  std::uint64_t next_serial = 0;
  std::map<std::string, std::uint64_t> drafts;  // every draft written, by file name
  std::chrono::microseconds window{5000};
  for (int kill = 0; kill < kills; ++kill) {
    // Stale drafts to move, with a fresh one among them that must stay.
    for (int i = 0; i < 60; ++i, ++next_serial) {
      const std::string name = fmt::format("temp_draft-{}.md", next_serial);
      std::ofstream(notes / name, std::ios::binary) << filesystem::draft_marker << "\n" << text_of(next_serial);
      if (i != 0) set_mtime(notes / name, old);
      drafts[name] = next_serial;
    }
    Round round = run_round(
        [&] {
          report(fmt::format("R {}", now_us()));
          for (;;) {
            auto moved = filesystem::archive_stale_notes(user_data(), filesystem::now_seconds());
            if (!moved) child_failed(moved.error());
            report(fmt::format("A {} {}", *moved, now_us()));
          }
        },
        window, random);
    ++tally.kills;
    tally.check(!round.child_ended_by_itself, "the child stopped by itself: " + round.child_error);
    // Aim at the first archiving, the one that moves files.
    std::vector<Line> first(round.lines.begin(),
                            round.lines.begin() + std::min<std::ptrdiff_t>(2, std::ssize(round.lines)));
    window = aim(first, window, 1.5);
    for (const auto& line : round.lines) {
      if (line.tag == 'A' && line.words[0] != "0") ++tally.notes["archivings answered"];
    }
    // Each draft is in exactly one of the two folders, whole; nothing else is there.
    for (const auto& [name, serial] : drafts) {
      const bool in_notes = fs::exists(notes / name);
      const bool in_archive = fs::exists(archive / name);
      tally.check(in_notes != in_archive,
                  fmt::format("round {}: {} is in {}", kill, name, in_notes ? "both folders" : "neither folder"));
      if (in_notes != in_archive) {
        tally.check(read_file((in_notes ? notes : archive) / name) ==
                        fmt::format("{}\n{}", filesystem::draft_marker, text_of(serial)),
                    fmt::format("round {}: {} is not whole", kill, name));
      }
    }
    for (const fs::path& folder : {notes, archive}) {
      for (const auto& entry : fs::directory_iterator(folder)) {
        const auto name = entry.path().filename().string();
        tally.check(drafts.contains(name), fmt::format("round {}: stray {}", kill, entry.path().string()));
      }
    }
    // Keep the folders small: what reached the archive is done with, and so is the fresh draft.
    for (auto it = drafts.begin(); it != drafts.end();) {
      fs::remove(archive / it->first);
      fs::remove(notes / it->first);
      it = drafts.erase(it);
    }
  }
}

// ---- the vault --------------------------------------------------------------------------------------------

// No clipboard: nothing here copies, and a forked child must not share a display connection.
std::shared_ptr<quarn::app::AppState> new_state() {
  return quarn::app::make_app_state(user_data(), nullptr, quarn::app::make_clip_history(),
                                    quarn::app::make_clipboard_filter_switch(), vault::Vault(user_data(), nullptr));
}

void unlock(const std::shared_ptr<quarn::app::AppState>& state, app::TaskRuntime& runtime) {
  std::promise<Status> done;
  state->vault.unlock(
      base::SecretString(password), std::chrono::steady_clock::now(),
      [&runtime](vault::Vault::BlockingJob job) { runtime.spawn_blocking(std::move(job)); },
      [&done](Status status) { done.set_value(std::move(status)); });
  if (auto status = done.get_future().get(); !status) child_failed("unlock: " + status.error());
}

std::string secret_value(const std::string& name) { return "value-of-" + name + "-" + std::string(40, 'v'); }

// The secret list in vault.enc by name and value, or why it could not be read.
Result<std::map<std::string, std::string>> secrets_on_disk(const fs::path& data, bool* was_v2 = nullptr) {
  auto loaded = vault::load_secure_vault(data, password);
  if (!loaded) return fail(std::move(loaded.error()));
  if (was_v2) *was_v2 = loaded->was_v2;
  const std::string text(reinterpret_cast<const char*>(loaded->plaintext.data()), loaded->plaintext.size());
  auto list = nlohmann::json::parse(text, nullptr, false);
  if (list.is_discarded() || !list.is_array()) return fail("not a whole list");
  std::map<std::string, std::string> secrets;
  for (const auto& item : list) secrets[item.at("name").get<std::string>()] = item.at("value").get<std::string>();
  return secrets;
}

// A temporary file a kill left behind; the next save of that file replaces it.
void count_left(Tally& tally, const fs::path& path) {
  if (fs::exists(path)) ++tally.notes[path.filename().string() + " left"];
}

void check_record(Tally& tally, const fs::path& data, int kill) {
  count_left(tally, data / vault::vault_part_name);
  count_left(tally, data / vault::vault_config_part_name);
  auto verified = vault::verify_master_password(data, password);
  tally.check(verified && *verified, fmt::format("round {}: the master-password record does not verify{}", kill,
                                                 verified ? "" : ": " + verified.error()));
}

void vault_kind(Tally& tally, const fs::path& root, int kills, std::mt19937_64& random) {
  const fs::path data = fresh_data_home(root, "vault");
  {
    auto state = new_state();
    if (!state->vault.initialize(base::SecretString(password))) std::abort();
  }
  std::set<std::string> present;  // the names vault.enc holds
  std::uint64_t next_serial = 0;
  std::chrono::microseconds window{30000};
  for (int kill = 0; kill < kills; ++kill) {
    Round round = run_round(
        [&] {
          auto state = new_state();
          app::TaskRuntime runtime(1, 1);
          unlock(state, runtime);
          report(fmt::format("R {}", now_us()));
          // Adds up to 40 secrets, then deletes the oldest down to 20, and again.
          bool adding = present.size() < 40;
          for (std::uint64_t serial = next_serial;;) {
            if (present.size() >= 40) adding = false;
            if (present.size() <= 20) adding = true;
            if (adding) {
              const std::string name = fmt::format("s{}", serial++);
              report("B add " + name);
              if (auto added = state->vault.add(base::SecretString(name), base::SecretString("work.api"),
                                                base::SecretString(secret_value(name)));
                  !added) {
                child_failed("add: " + added.error());
              }
              present.insert(name);
              report(fmt::format("A add {} {}", name, now_us()));
            } else {
              auto listed = state->vault.list_metadata();
              if (!listed || listed->empty()) child_failed("list");
              const auto& oldest = listed->front();
              report("B delete " + oldest.name);
              if (auto deleted = state->vault.remove(oldest.index); !deleted) {
                child_failed("delete: " + deleted.error());
              }
              present.erase(oldest.name);
              report(fmt::format("A delete {} {}", oldest.name, now_us()));
            }
          }
        },
        window, random);
    ++tally.kills;
    tally.check(!round.child_ended_by_itself, "the child stopped by itself: " + round.child_error);
    window = aim(round.lines, window, 3);

    std::set<std::string> acked = present;
    std::optional<std::pair<std::string, std::string>> in_flight;
    for (const auto& line : round.lines) {
      if (line.tag == 'B') in_flight = {line.words[0], line.words[1]};
      if (line.tag == 'A') {
        if (line.words[0] == "add") {
          acked.insert(line.words[1]);
          next_serial = std::max<std::uint64_t>(next_serial, std::stoull(line.words[1].substr(1)) + 1);
        } else {
          acked.erase(line.words[1]);
        }
        in_flight.reset();
      }
    }
    if (in_flight) ++tally.notes[fmt::format("killed during {}", in_flight->first)];
    auto secrets = secrets_on_disk(data);
    tally.check(secrets.has_value(),
                fmt::format("round {}: vault.enc does not decrypt: {}", kill, secrets ? "" : secrets.error()));
    if (secrets) {
      std::set<std::string> names;
      for (const auto& [name, value] : *secrets) {
        names.insert(name);
        tally.check(value == secret_value(name), fmt::format("round {}: {} has a wrong value", kill, name));
      }
      std::set<std::string> after_flight = acked;
      if (in_flight && in_flight->first == "add") after_flight.insert(in_flight->second);
      if (in_flight && in_flight->first == "delete") after_flight.erase(in_flight->second);
      tally.check(names == acked || names == after_flight,
                  fmt::format("round {}: vault.enc holds {} secrets, neither the old list ({}) nor the new", kill,
                              names.size(), acked.size()));
      present = names;
      if (in_flight && in_flight->first == "add") {
        next_serial = std::max<std::uint64_t>(next_serial, std::stoull(in_flight->second.substr(1)) + 1);
      }
    }
    check_record(tally, data, kill);
  }
}

// The re-key of a version-2 file: unlocking one rewrites it as version 3 under a fresh salt.
void rekey_kind(Tally& tally, const fs::path& root, int kills, std::mt19937_64& random) {
  const fs::path data = fresh_data_home(root, "rekey");
  {
    auto state = new_state();
    if (!state->vault.initialize(base::SecretString(password))) std::abort();
  }
  nlohmann::json list = nlohmann::json::array();
  std::map<std::string, std::string> expected;
  for (int i = 0; i < 30; ++i) {
    const std::string name = fmt::format("key{}", i);
    list.push_back({{"name", name}, {"path", "work.api"}, {"value", secret_value(name)}});
    expected[name] = secret_value(name);
  }
  const std::string plaintext = list.dump();
  const auto v2_salt =
      std::span(reinterpret_cast<const std::uint8_t*>(vault::V2_FIXED_SALT.data()), vault::V2_FIXED_SALT.size());
  auto v2_key = vault::derive_vault_key(password, v2_salt);
  auto v2_packet = [&] {
    std::array<std::uint8_t, 12> nonce{};
    for (auto& b : nonce) b = static_cast<std::uint8_t>(random());
    std::vector<std::uint8_t> packet(1 + nonce.size(), vault::packet_v2);
    std::copy(nonce.begin(), nonce.end(), packet.begin() + 1);
    if (!vault::aes256gcm_encrypt(v2_key->span(), nonce,
                                  std::span(reinterpret_cast<const std::uint8_t*>(plaintext.data()), plaintext.size()),
                                  packet)) {
      std::abort();
    }
    return packet;
  }();
  std::chrono::microseconds window{100000};
  for (int kill = 0; kill < kills; ++kill) {
    if (!vault::write_secure_vault(data, v2_packet)) std::abort();
    Round round = run_round(
        [&] {
          auto state = new_state();
          app::TaskRuntime runtime(1, 1);
          report(fmt::format("R {}", now_us()));
          unlock(state, runtime);
          report(fmt::format("A v3 {}", now_us()));
          for (;;) ::pause();
        },
        window, random);
    ++tally.kills;
    tally.check(!round.child_ended_by_itself, "the child stopped by itself: " + round.child_error);
    // One unlock and its rewrite is the save here: aim a little past its end.
    window = aim(round.lines, window, 1.2);
    bool was_v2 = false;
    auto secrets = secrets_on_disk(data, &was_v2);
    tally.check(secrets.has_value(),
                fmt::format("round {}: vault.enc does not decrypt: {}", kill, secrets ? "" : secrets.error()));
    if (secrets) {
      tally.check(*secrets == expected, fmt::format("round {}: vault.enc holds a different list", kill));
      ++tally.notes[was_v2 ? "left as version 2" : "left as version 3"];
    }
    check_record(tally, data, kill);
  }
}

// The master-password record, set again and again.
void record_kind(Tally& tally, const fs::path& root, int kills, std::mt19937_64& random) {
  const fs::path data = fresh_data_home(root, "record");
  if (!vault::set_master_password(data, password)) std::abort();
  std::chrono::microseconds window{60000};
  for (int kill = 0; kill < kills; ++kill) {
    Round round = run_round(
        [&] {
          report(fmt::format("R {}", now_us()));
          for (;;) {
            if (auto set = vault::set_master_password(data, password); !set) child_failed(set.error());
            report(fmt::format("A {}", now_us()));
          }
        },
        window, random);
    ++tally.kills;
    tally.check(!round.child_ended_by_itself, "the child stopped by itself: " + round.child_error);
    window = aim(round.lines, window, 3);
    check_record(tally, data, kill);
  }
}

// ---- settings.json ----------------------------------------------------------------------------------------

void settings_kind(Tally& tally, const fs::path& root, int kills, std::mt19937_64& random) {
  const fs::path data = fresh_data_home(root, "settings");
  std::uint64_t saved = 0;  // the serial settings.json holds
  {
    shell::StoreFacility store(data, {});
    auto rid = store.call("load", {{"path", "settings.json"}, {"autoSave", false}});
    if (!rid || !store.call("set", {{"rid", *rid}, {"key", "serial"}, {"value", 0}}) ||
        !store.call("save", {{"rid", *rid}})) {
      std::abort();
    }
  }
  auto blob = [](std::uint64_t serial) { return generated_text("settings", serial); };
  std::chrono::microseconds window{10000};
  for (int kill = 0; kill < kills; ++kill) {
    Round round = run_round(
        [&] {
          shell::StoreFacility store(data, {});
          auto rid = store.call("load", {{"path", "settings.json"}, {"autoSave", false}});
          if (!rid) child_failed("load: " + rid.error());
          report(fmt::format("R {}", now_us()));
          for (std::uint64_t serial = saved + 1;; ++serial) {
            report(fmt::format("B {}", serial));
            if (!store.call("set", {{"rid", *rid}, {"key", "serial"}, {"value", serial}}) ||
                !store.call("set",
                            {{"rid", *rid}, {"key", "tolvek-theme"}, {"value", serial % 2 ? "dark" : "light"}}) ||
                !store.call("set", {{"rid", *rid}, {"key", "blob"}, {"value", blob(serial)}})) {
              child_failed("set");
            }
            if (auto done = store.call("save", {{"rid", *rid}}); !done) child_failed("save: " + done.error());
            report(fmt::format("A {} {}", serial, now_us()));
          }
        },
        window, random);
    ++tally.kills;
    tally.check(!round.child_ended_by_itself, "the child stopped by itself: " + round.child_error);
    window = aim(round.lines, window, 3);
    std::uint64_t acked = saved;
    for (const auto& line : round.lines) {
      if (line.tag == 'A') acked = std::stoull(line.words[0]);
    }
    count_left(tally, data / "settings.json.tmp");
    auto parsed = nlohmann::json::parse(read_file(data / "settings.json"), nullptr, false);
    const bool object = !parsed.is_discarded() && parsed.is_object() && parsed.contains("serial");
    tally.check(object, fmt::format("round {}: settings.json does not parse", kill));
    if (!object) continue;
    const auto serial = parsed["serial"].get<std::uint64_t>();
    tally.check(serial == acked || serial == acked + 1,
                fmt::format("round {}: settings.json holds save {}, the last answered was {}", kill, serial, acked));
    tally.check(serial == 0 || (parsed.value("blob", "") == blob(serial) &&
                                parsed.value("tolvek-theme", "") == (serial % 2 ? "dark" : "light")),
                fmt::format("round {}: settings.json mixes two saves", kill));
    saved = serial;
  }
}

}  // namespace

int main(int argc, char** argv) {
  int kills = 1000;
  std::uint64_t seed = std::random_device{}();
  std::string only;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--kills")
      kills = std::atoi(argv[i + 1]);
    else if (flag == "--seed")
      seed = std::strtoull(argv[i + 1], nullptr, 10);
    else if (flag == "--only")
      only = argv[i + 1];
  }
  // Real files on the disk the app uses, not a memory file system where a flush costs nothing.
  const char* base = std::getenv("QUARN_STRESS_DIR");
  std::string pattern = ((base ? fs::path(base) : fs::temp_directory_path()) / "quarn-crash-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return 2;
  const fs::path root = pattern;
  std::printf("crash loop: %d kills per kind, seed %llu, in %s\n", kills, static_cast<unsigned long long>(seed),
              root.c_str());

  using Kind = void (*)(Tally&, const fs::path&, int, std::mt19937_64&);
  const std::pair<const char*, Kind> kinds[] = {
      {"notes", notes_kind}, {"archive", archive_kind}, {"vault", vault_kind},
      {"rekey", rekey_kind}, {"record", record_kind},   {"settings", settings_kind},
  };
  std::mt19937_64 random(seed);
  int faults = 0;
  std::printf("%-9s %6s %8s %7s %8s  %s\n", "kind", "kills", "checks", "faults", "seconds", "seen");
  for (const auto& [name, run] : kinds) {
    if (!only.empty() && only != name) continue;
    Tally tally;
    tally.kind = name;
    const auto started = Clock::now();
    run(tally, root, kills, random);
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    std::string seen;
    for (const auto& [what, count] : tally.notes) seen += fmt::format("{}: {}; ", what, count);
    std::printf("%-9s %6d %8d %7d %8.1f  %s\n", name, tally.kills, tally.checks, tally.faults, seconds, seen.c_str());
    for (const auto& fault : tally.first_faults) std::printf("    FAULT %s\n", fault.c_str());
    std::fflush(stdout);
    faults += tally.faults;
  }
  fs::remove_all(root);
  std::printf("crash loop: %s\n", faults == 0 ? "nothing lost" : fmt::format("{} faults", faults).c_str());
  return faults == 0 ? 0 : 1;
}
