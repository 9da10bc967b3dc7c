// Start-up benchmark: time from exec to the page's first command, and the resident memory of the whole app
// (main process plus its WebKit processes, sum of PSS) after start, each as a ratio against the minimal
// GTK + WebKitGTK baseline measured in the same run.
//   startup_bench APP BASELINE [TRIALS]
// When the app's page sends no command at start, both are timed to the page's load instead (and it says so).

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

struct Sample {
  std::map<std::string, double> marker_ms;  // probe marker -> ms after exec
  double pss_mib = 0;
};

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

double pss_mib(int root) {
  double kib = 0;
  for (int pid : process_tree(root)) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    for (std::string line; std::getline(rollup, line);) {
      if (line.rfind("Pss:", 0) == 0) kib += std::stod(line.substr(4));
    }
  }
  return kib / 1024.0;
}

std::optional<Sample> measure(const std::string& program, const fs::path& scratch) {
  const auto probe = scratch / "probe";
  fs::remove(probe);
  const auto data = scratch / "data";
  fs::remove_all(data);
  fs::create_directories(data);
  const auto started = monotonic_us();
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    setenv("TOLVEK_STARTUP_PROBE", probe.c_str(), 1);
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    setenv("TOLVEK_LOG", "warn", 1);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::optional<Sample> sample;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  std::optional<std::chrono::steady_clock::time_point> loaded_at;
  while (std::chrono::steady_clock::now() < deadline) {
    const auto markers = read_probe(probe);
    if (markers.contains("page-loaded") && !loaded_at) loaded_at = std::chrono::steady_clock::now();
    // Wait for the first command, or give up on it a while after the page loaded.
    const bool both = markers.contains("first-command") && markers.contains("page-loaded");
    if (both || (loaded_at && std::chrono::steady_clock::now() - *loaded_at > 3s)) {
      sample = Sample{};
      for (const auto& [marker, at] : markers) sample->marker_ms[marker] = static_cast<double>(at - started) / 1000.0;
      break;
    }
    std::this_thread::sleep_for(2ms);
  }
  if (sample) {
    // Let the web process settle before the memory is counted.
    std::this_thread::sleep_for(1500ms);
    sample->pss_mib = pss_mib(pid);
  }
  for (int member : process_tree(pid)) kill(member, SIGKILL);
  kill(-pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return sample;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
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
  std::vector<Sample> apps, bases;
  // One warm-up of each so that neither pays for a cold file cache alone.
  (void)measure(baseline, scratch);
  (void)measure(app, scratch);
  for (int i = 0; i < trials; ++i) {
    auto base = measure(baseline, scratch);
    auto own = measure(app, scratch);
    if (!base || !own) {
      std::fprintf(stderr, "startup_bench: a program did not reach its page\n");
      fs::remove_all(scratch);
      return 1;
    }
    bases.push_back(*base);
    apps.push_back(*own);
  }
  fs::remove_all(scratch);

  const bool commanded = std::all_of(apps.begin(), apps.end(), [](const Sample& s) { return s.marker_ms.contains("first-command"); });
  const std::string marker = commanded ? "first-command" : "page-loaded";
  const auto pick = [&](const std::vector<Sample>& samples, auto field) {
    std::vector<double> values;
    for (const auto& s : samples) values.push_back(field(s));
    return median(values);
  };
  const double app_ms = pick(apps, [&](const Sample& s) { return s.marker_ms.at(marker); });
  const double base_ms = pick(bases, [&](const Sample& s) { return s.marker_ms.at(marker); });
  const double app_mib = pick(apps, [](const Sample& s) { return s.pss_mib; });
  const double base_mib = pick(bases, [](const Sample& s) { return s.pss_mib; });
  std::printf("start-up (median of %d, timed to the page's %s)\n", trials,
              commanded ? "first command" : "load: the page sent no command at start");
  std::printf("  time    app %8.1f ms   baseline %8.1f ms   ratio %.2fx (aim <= 1.30x)\n", app_ms, base_ms, app_ms / base_ms);
  std::printf("  memory  app %8.1f MiB  baseline %8.1f MiB  ratio %.2fx (aim <= 1.20x)\n", app_mib, base_mib, app_mib / base_mib);
  return 0;
}
