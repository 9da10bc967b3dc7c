// Start-up benchmark: time from exec until the page's first command is answered and until the notes are
// listed on screen, and the memory of the whole app (main process plus its WebKit processes, sum of PSS) just
// after and once settled, each as a ratio against a minimal GTK + WebKitGTK window that has one `ipc:` request
// answered, measured in the same run. Also starts the app with 10,000 notes of 4 KiB and compares it with its
// empty start.
//   startup_bench APP BASELINE [TRIALS]
//
// "On screen" is a paint event of the X server, not a guess: every change of the screen's pixels is reported
// through the DAMAGE extension on the root window, with no compositor in between. The content is on screen with
// the first screen update after the first frame that draws it began (the probe's drawn marker: the page's watch
// saw the content laid out at that frame's start). Without a drawn marker, or no update after it, the last update
// before the page saw a frame drawn with it (its painted marker) counts.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

struct Sample {
  std::map<std::string, double> marker_ms;  // probe marker -> ms after exec, and the screen's (below)
  std::vector<double> screen_ms;            // each update of the screen's pixels, ms after exec
  double pss_mib = 0;
  std::map<std::string, double> pss_by_kind;  // "process kind" -> MiB, from smaps_rollup
};

// What one start waits for, and the notes its data folder holds.
struct Profile {
  std::string program;
  std::string last_marker;   // the page's check that a frame with its content was drawn; memory a moment after
  std::string drawn_marker;  // when the first frame that draws the content began
  int notes = 0;
};

std::int64_t monotonic_us();

// The screen's updates, as the X server reports them: one event each time the root window's pixels change
// after the last one was taken.
class ScreenUpdates {
 public:
  ScreenUpdates() : display_(XOpenDisplay(nullptr)) {
    int error_base = 0;
    if (!display_ || !XDamageQueryExtension(display_, &event_base_, &error_base)) {
      std::fprintf(stderr, "startup_bench: no X display with the DAMAGE extension\n");
      std::exit(1);
    }
    damage_ = XDamageCreate(display_, DefaultRootWindow(display_), XDamageReportNonEmpty);
    XFlush(display_);
  }
  ~ScreenUpdates() {
    XDamageDestroy(display_, damage_);
    XCloseDisplay(display_);
  }
  ScreenUpdates(const ScreenUpdates&) = delete;
  ScreenUpdates& operator=(const ScreenUpdates&) = delete;

  // Waits up to `timeout` for updates and notes when each arrived (monotonic microseconds).
  void wait(std::chrono::milliseconds timeout, std::vector<std::int64_t>& seen) {
    pollfd connection{ConnectionNumber(display_), POLLIN, 0};
    if (XPending(display_) == 0) poll(&connection, 1, static_cast<int>(timeout.count()));
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type != event_base_ + XDamageNotify) continue;
      seen.push_back(monotonic_us());
      // Taken: the next change reports again.
      XDamageSubtract(display_, damage_, None, None);
      XFlush(display_);
    }
  }

  // Lets the last start's teardown (the screen under its window painted again) pass unseen.
  void settle() {
    std::vector<std::int64_t> ignored;
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
         std::chrono::steady_clock::now() < until;) {
      wait(std::chrono::milliseconds(5), ignored);
    }
  }

 private:
  Display* display_;
  int event_base_ = 0;
  Damage damage_ = 0;
};

constexpr std::size_t note_size = 4096;

std::int64_t monotonic_us() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

std::map<std::string, std::int64_t> read_probe(const fs::path& file) {
  std::map<std::string, std::int64_t> markers;
  std::ifstream in(file);
  std::string marker;
  std::int64_t at = 0;
  while (in >> marker >> at) markers.emplace(marker, at);
  return markers;
}

// The process and all its descendants.
std::set<int> process_tree(int root) {
  std::map<int, int> parent;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const auto name = entry.path().filename().string();
    if (!std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text;
    std::getline(stat, text);
    const auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    char state = 0;
    int ppid = 0;
    rest >> state >> ppid;
    parent[std::stoi(name)] = ppid;
  }
  std::set<int> tree{root};
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [pid, ppid] : parent) {
      if (tree.contains(ppid) && tree.insert(pid).second) grew = true;
    }
  }
  return tree;
}

std::string process_name(int pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

// Sum of PSS over the tree, and per process name its PSS split into anonymous, file-backed and shared memory.
void count_memory(int root, Sample& sample) {
  double kib = 0;
  for (int pid : process_tree(root)) {
    const std::string name = process_name(pid);
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    for (std::string line; std::getline(rollup, line);) {
      std::istringstream fields(line);
      std::string key;
      double value = 0;
      fields >> key >> value;
      if (key == "Pss:") kib += value;
      if (key == "Pss:" || key == "Pss_Anon:" || key == "Pss_File:" || key == "Pss_Shmem:") {
        sample.pss_by_kind[name + " " + key.substr(0, key.size() - 1)] += value / 1024.0;
      }
    }
  }
  sample.pss_mib = kib / 1024.0;
}

// A data folder with `count` notes of 4 KiB, half of them drafts and half saved, as the listing finds them.
void fill_notes(const fs::path& data, int count) {
  const fs::path notes = data / "tolvek-quarn" / "notes";
  fs::create_directories(notes);
  std::string text = "<!-- ephemeral -->\n";
  while (text.size() < note_size) text += "A line of a note, with some *Markdown* in it. ";
  text.resize(note_size);
  for (int i = 0; i < count; ++i) {
    const bool draft = i % 2 == 0;
    std::ofstream out(notes / ((draft ? "temp_Note " : "vault_Note ") + std::to_string(i) + ".md"), std::ios::binary);
    out << (draft ? text : text.substr(std::string_view("<!-- ephemeral -->\n").size()).append(19, '.'));
  }
}

// Gone, or a zombie: it holds no memory and takes no time any more.
bool exited(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return true;
  const auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

// Returns once the whole tree is gone: a web process still freeing its memory would slow the next start.
void stop(pid_t pid) {
  const auto tree = process_tree(pid);
  for (int member : tree) kill(member, SIGKILL);
  kill(-pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  for (const auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
    if (std::all_of(tree.begin(), tree.end(), exited)) break;
    std::this_thread::sleep_for(5ms);
  }
}

// Starts the program on a fresh data folder; `started` is the moment of the fork.
pid_t start(const Profile& profile, const fs::path& scratch, const fs::path& probe, std::int64_t& started) {
  fs::remove(probe);
  const auto data = scratch / "data";
  fs::remove_all(data);
  fs::create_directories(data);
  if (profile.notes > 0) fill_notes(data, profile.notes);
  started = monotonic_us();
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    setenv("TOLVEK_STARTUP_PROBE", probe.c_str(), 1);
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    setenv("HOME", data.c_str(), 1);
    setenv("TOLVEK_LOG", "warn", 1);
    execl(profile.program.c_str(), profile.program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

// The first screen update after the frame that draws the content began; else the last update at or before the
// page's check, else the first after it.
double content_on_screen(const std::vector<double>& screen_ms, std::optional<double> drawn_ms, double checked_ms) {
  if (drawn_ms) {
    for (double update : screen_ms) {
      if (update > *drawn_ms) return update;
    }
  }
  double at = -1;
  for (double update : screen_ms) {
    if (update <= checked_ms || at < 0) at = update;
    if (update > checked_ms) break;
  }
  return at;
}

std::optional<Sample> measure(const Profile& profile, const fs::path& scratch, ScreenUpdates& screen) {
  const auto probe = scratch / "probe";
  screen.settle();
  std::int64_t started = 0;
  const pid_t pid = start(profile, scratch, probe, started);
  std::optional<Sample> sample;
  std::vector<std::int64_t> updates;
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  while (std::chrono::steady_clock::now() < deadline) {
    const auto markers = read_probe(probe);
    if (markers.contains(profile.last_marker)) {
      sample = Sample{};
      // The memory a moment after the user has what they waited for; the screen's updates meanwhile.
      for (const auto until = std::chrono::steady_clock::now() + 300ms; std::chrono::steady_clock::now() < until;) {
        screen.wait(1ms, updates);
      }
      count_memory(pid, *sample);
      for (const auto& [marker, at] : read_probe(probe)) {
        sample->marker_ms[marker] = static_cast<double>(at - started) / 1000.0;
      }
      for (auto at : updates) sample->screen_ms.push_back(static_cast<double>(at - started) / 1000.0);
      if (!sample->screen_ms.empty()) {
        sample->marker_ms["screen:first-update"] = sample->screen_ms.front();
        const auto drawn = sample->marker_ms.find(profile.drawn_marker);
        sample->marker_ms["screen:content"] = content_on_screen(
            sample->screen_ms, drawn == sample->marker_ms.end() ? std::nullopt : std::optional(drawn->second),
            sample->marker_ms[profile.last_marker]);
      }
      break;
    }
    screen.wait(1ms, updates);
  }
  stop(pid);
  return sample;
}

// The memory once the start is over: `after` from exec, the window shown and left alone.
std::optional<double> settled_memory(const Profile& profile, const fs::path& scratch, std::chrono::seconds after) {
  const auto probe = scratch / "probe";
  std::int64_t started = 0;
  const pid_t pid = start(profile, scratch, probe, started);
  std::optional<double> mib;
  // On a slow machine the content may come later than `after`: then a moment after it.
  for (const auto deadline = std::chrono::steady_clock::now() + 120s; std::chrono::steady_clock::now() < deadline;) {
    if (read_probe(probe).contains(profile.last_marker)) {
      std::this_thread::sleep_for(std::max<std::chrono::microseconds>(
          after - std::chrono::microseconds(monotonic_us() - started), std::chrono::seconds(1)));
      Sample sample;
      count_memory(pid, sample);
      mib = sample.pss_mib;
      break;
    }
    std::this_thread::sleep_for(10ms);
  }
  stop(pid);
  return mib;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

double median_of(const std::vector<Sample>& samples, const std::string& marker) {
  std::vector<double> values;
  for (const auto& s : samples) {
    if (const auto found = s.marker_ms.find(marker); found != s.marker_ms.end()) values.push_back(found->second);
  }
  return median(values);
}

double median_memory(const std::vector<Sample>& samples) {
  std::vector<double> values;
  for (const auto& s : samples) values.push_back(s.pss_mib);
  return median(values);
}

void print_ratio(const char* what, double app, double base, const char* unit, double aim, const char* anchor) {
  std::printf("  %-34s app %8.1f %-3s  %s %8.1f %-3s  ratio %.2fx (aim <= %.2fx)%s\n", what, app, unit, anchor, base,
              unit, app / base, aim, app / base <= aim ? "" : "  MISSED");
}

// Each marker's median time after exec, in the order reached, and where the memory sits.
void print_timeline(const char* title, const std::vector<Sample>& samples) {
  std::map<std::string, bool> names;
  for (const auto& s : samples)
    for (const auto& [marker, at] : s.marker_ms) names[marker] = true;
  std::vector<std::pair<double, std::string>> steps;
  for (const auto& [name, _] : names) steps.emplace_back(median_of(samples, name), name);
  std::sort(steps.begin(), steps.end());
  std::printf("  %s timeline (median ms after exec):", title);
  for (const auto& [at, name] : steps) std::printf(" %s %.0f,", name.c_str(), at);
  std::printf("\n  %s PSS by process (median MiB):", title);
  std::map<std::string, std::vector<double>> kinds;
  for (const auto& s : samples)
    for (const auto& [kind, mib] : s.pss_by_kind) kinds[kind].push_back(mib);
  for (const auto& [kind, values] : kinds) std::printf(" %s %.1f,", kind.c_str(), median(values));
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: startup_bench APP BASELINE [TRIALS]\n");
    return 2;
  }
  const std::string app = argv[1], baseline = argv[2];
  const int trials = argc > 3 ? std::atoi(argv[3]) : 7;
  const auto scratch = fs::temp_directory_path() / ("quarn-bench-" + std::to_string(getpid()));
  fs::create_directories(scratch);
  const Profile base{baseline, "first-painted", "first-drawn", 0};
  const Profile empty{app, "notes-painted", "notes-drawn", 0};
  const Profile full{app, "notes-painted", "notes-drawn", 10000};
  ScreenUpdates screen;
  std::vector<Sample> bases, apps, fulls;
  // One warm-up of each so that none pays for a cold file cache alone.
  for (const auto* profile : {&base, &empty, &full}) (void)measure(*profile, scratch, screen);
  for (int i = 0; i < trials; ++i) {
    auto b = measure(base, scratch, screen);
    auto a = measure(empty, scratch, screen);
    auto f = measure(full, scratch, screen);
    if (!b || !a || !f) {
      std::fprintf(stderr, "startup_bench: %s did not reach its page's answer\n",
                   !b   ? "the window"
                   : !a ? "the app"
                        : "the app with 10,000 notes");
      fs::remove_all(scratch);
      return 1;
    }
    bases.push_back(*b);
    apps.push_back(*a);
    fulls.push_back(*f);
  }
  // Settled: the engine's work after the start (collections, caches, the process it started late) is done.
  constexpr auto settle = 10s;
  std::vector<double> settled_bases, settled_apps;
  for (int i = 0; i < std::max(1, trials / 2); ++i) {
    auto b = settled_memory(base, scratch, settle);
    auto a = settled_memory(empty, scratch, settle);
    if (!b || !a) {
      std::fprintf(stderr, "startup_bench: %s did not reach its page's answer\n", !b ? "the window" : "the app");
      fs::remove_all(scratch);
      return 1;
    }
    settled_bases.push_back(*b);
    settled_apps.push_back(*a);
  }
  fs::remove_all(scratch);

  const double base_ms = median_of(bases, "first-answer");
  std::printf("start-up, median of %d (anchor: a bare GTK + WebKitGTK window with one ipc: request answered)\n",
              trials);
  print_ratio("exec to first command answered", median_of(apps, "first-answer"), base_ms, "ms", 1.1, "window");
  print_ratio("exec to notes listed (answered)", median_of(apps, "notes-answered"), base_ms, "ms", 1.1, "window");
  std::printf("  on screen: the X server's first screen update after the frame that draws it began\n");
  print_ratio("exec to first screen update", median_of(apps, "screen:first-update"),
              median_of(bases, "screen:first-update"), "ms", 1.15, "window");
  print_ratio("exec to notes on screen", median_of(apps, "screen:content"), median_of(bases, "screen:content"), "ms",
              1.15, "window");
  print_ratio("PSS of the tree 0.3 s after", median_memory(apps), median_memory(bases), "MiB", 1.2, "window");
  print_ratio("PSS of the tree 10 s after start", median(settled_apps), median(settled_bases), "MiB", 1.2, "window");
  std::printf("start-up with 10,000 notes of 4 KiB (anchor: the same app with no notes, same run)\n");
  print_ratio("exec to notes listed (answered)", median_of(fulls, "notes-answered"), median_of(apps, "notes-answered"),
              "ms", 1.5, "empty");
  print_ratio("exec to notes on screen", median_of(fulls, "screen:content"), median_of(apps, "screen:content"), "ms",
              1.5, "empty");
  print_ratio("PSS of the tree 0.3 s after", median_memory(fulls), median_memory(apps), "MiB", 1.5, "empty");
  print_timeline("window", bases);
  print_timeline("app", apps);
  print_timeline("app, 10,000 notes", fulls);
  return 0;
}
