// list_notes over 10,000 notes of 4 KiB against reading the same files with plain read(2) in the same run,
// and write_note of a 4 KiB note. Prints the ratio list_notes / raw read at the end, of the fastest repetitions
// when run with --benchmark_repetitions=N; on a busy machine add --benchmark_enable_random_interleaving=true.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "app/command_table.h"
#include "base/json_wipe.h"
#include "filesystem/data_dir.h"
#include "filesystem/note_commands.h"

namespace {

namespace fs = std::filesystem;

constexpr int note_count = 10000;
constexpr std::size_t note_size = 4096;

const std::string& note_text() {
  static const std::string text = [] {
    std::string t;
    while (t.size() < note_size) t += "A line of a note, with some *Markdown* in it. ";
    t.resize(note_size);
    return t;
  }();
  return text;
}

// A private data folder holding the notes, made once for the run.
const quarn::filesystem::DataFolder& data_folder() {
  static const quarn::filesystem::DataFolder folder = [] {
    std::string pattern = (fs::temp_directory_path() / "quarn-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return quarn::filesystem::DataFolder::below(pattern, fs::path(pattern));
  }();
  return folder;
}

fs::path notes_folder() {
  static const fs::path folder = [] {
    const fs::path notes = *data_folder().notes();
    for (int i = 0; i < note_count; ++i) {
      std::FILE* f = std::fopen((notes / ("vault_note_" + std::to_string(i) + ".md")).c_str(), "wb");
      std::fwrite(note_text().data(), 1, note_text().size(), f);
      std::fclose(f);
    }
    return notes;
  }();
  return folder;
}

void BM_raw_read(benchmark::State& state) {
  const fs::path folder = notes_folder();
  for (auto _ : state) {
    // Every text stays in memory until the end, as the listing keeps them.
    std::vector<std::string> texts;
    DIR* dir = ::opendir(folder.c_str());
    while (const dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      const int fd = ::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_CLOEXEC);
      std::string bytes(note_size, '\0');
      bytes.resize(static_cast<std::size_t>(::read(fd, bytes.data(), bytes.size())));
      ::close(fd);
      texts.push_back(std::move(bytes));
    }
    ::closedir(dir);
    benchmark::DoNotOptimize(texts);
  }
}
// On a shared machine the fastest repetition is the one least disturbed: the ratio compares those.
double fastest(const std::vector<double>& times) { return *std::min_element(times.begin(), times.end()); }

BENCHMARK(BM_raw_read)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);

void BM_list_notes(benchmark::State& state) {
  notes_folder();
  for (auto _ : state) {
    auto notes = quarn::filesystem::list_notes(data_folder());
    if (!notes || notes->size() < note_count) state.SkipWithError("listing failed");
    benchmark::DoNotOptimize(notes);
  }
}
BENCHMARK(BM_list_notes)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);

// What the page waits for: the listing, its answer record and the wiped JSON text the channel sends.
void BM_list_notes_answer(benchmark::State& state) {
  notes_folder();
  for (auto _ : state) {
    auto notes = quarn::filesystem::list_notes(data_folder());
    if (!notes || notes->size() < note_count) state.SkipWithError("listing failed");
    quarn::app::AnswerJson answer = quarn::app::AnswerJson::array();
    for (auto& note : *notes) answer.push_back(quarn::filesystem::to_json(std::move(note)));
    auto text = quarn::base::dump_wiped(answer);
    quarn::base::wipe_json(answer);
    benchmark::DoNotOptimize(text);
    quarn::base::wipe_text(text);
  }
}
BENCHMARK(BM_list_notes_answer)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);

void BM_write_note(benchmark::State& state) {
  notes_folder();
  quarn::filesystem::write_note(data_folder(), "Bench", note_text(), false, std::nullopt);
  const std::optional<std::string> previous = "vault_Bench.md";
  for (auto _ : state) {
    auto written = quarn::filesystem::write_note(data_folder(), "Bench", note_text(), false, previous);
    if (!written) state.SkipWithError(written.error().c_str());
  }
}
BENCHMARK(BM_write_note)->Unit(benchmark::kMicrosecond);

// Keeps each benchmark's mean real time to print the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // With --benchmark_repetitions the fastest repetition stands for the benchmark.
    for (const auto& run : runs) {
      const std::string& name = run.run_name.function_name;
      if (run.run_type == Run::RT_Iteration && !medians_.count(name)) times_[name] = run.GetAdjustedRealTime();
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "min") {
        times_[name] = run.GetAdjustedRealTime();
        medians_.insert(name);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    if (times_.count("BM_raw_read") && times_.count("BM_list_notes")) {
      std::printf("list_notes / raw read: %.2fx (aim: at most 1.3x)\n",
                  times_["BM_list_notes"] / times_["BM_raw_read"]);
    }
    if (times_.count("BM_raw_read") && times_.count("BM_list_notes_answer")) {
      std::printf("list_notes with its answer text / raw read: %.2fx\n",
                  times_["BM_list_notes_answer"] / times_["BM_raw_read"]);
    }
  }

 private:
  std::map<std::string, double> times_;
  std::set<std::string> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::error_code ignored;
  fs::remove_all(notes_folder().parent_path().parent_path(), ignored);
  benchmark::Shutdown();
  return 0;
}
