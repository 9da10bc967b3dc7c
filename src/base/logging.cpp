/*
 * Parses a comma-separated log filter and sends events through one process-wide spdlog logger.
 * install builds that logger once, with a UTC timestamp pattern and a custom level flag, and
 * stores it with the filter under a shared mutex. event takes the lock shared, asks the filter
 * whether the level and target pass, and only then formats the line and hands it to the writer. A
 * second install answers false until reset_for_tests removes the subscriber.
 */
#include "base/logging.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <shared_mutex>

#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>

namespace quarn::log {
namespace {

// Level words match in any case and map to the numbers of Level. "off" is 0, below every level, so
// it silences a target; "warning" is taken as well as "warn".
std::optional<int> parse_level(std::string_view word) {
  std::string lower(word);
  std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower == "off") return 0;
  if (lower == "error") return 1;
  if (lower == "warn" || lower == "warning") return 2;
  if (lower == "info") return 3;
  if (lower == "debug") return 4;
  if (lower == "trace") return 5;
  return std::nullopt;
}

// Letters, digits, underscore, colon and hyphen only, so "tolvek_quarn::window" passes while ""
// and "a b" do not.
bool valid_target(std::string_view target) {
  if (target.empty()) return false;
  return std::ranges::all_of(target,
                             [](unsigned char c) { return std::isalnum(c) != 0 || c == '_' || c == ':' || c == '-'; });
}

// A target directive applies to the target itself and to its submodules.
bool covers(std::string_view directive, std::string_view target) {
  // The match must end at a "::" boundary: "tolvek_quarn" covers "tolvek_quarn::window", but
  // "tolvek_quarn::win" does not.
  if (!target.starts_with(directive)) return false;
  return target.size() == directive.size() || target.substr(directive.size()).starts_with("::");
}

spdlog::level::level_enum to_spdlog(Level level) {
  switch (level) {
    case Level::error: return spdlog::level::err;
    case Level::warn: return spdlog::level::warn;
    case Level::info: return spdlog::level::info;
    case Level::debug: return spdlog::level::debug;
    case Level::trace: return spdlog::level::trace;
  }
  return spdlog::level::info;
}

// The level word, padded to five, coloured when colour is on.
class LevelFlag final : public spdlog::custom_flag_formatter {
 public:
  explicit LevelFlag(bool colour) : colour_(colour) {}
  // Each word is five characters wide (" WARN", " INFO") so messages line up; the reset code
  // follows only when colour is on.
  void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
    std::string_view word = "INFO ";
    std::string_view code = "\x1b[32m";
    switch (msg.level) {
      case spdlog::level::err:
        word = "ERROR";
        code = "\x1b[31m";
        break;
      case spdlog::level::warn:
        word = " WARN";
        code = "\x1b[33m";
        break;
      case spdlog::level::info:
        word = " INFO";
        code = "\x1b[32m";
        break;
      case spdlog::level::debug:
        word = "DEBUG";
        code = "\x1b[34m";
        break;
      default:
        word = "TRACE";
        code = "\x1b[35m";
        break;
    }
    if (colour_) dest.append(code.data(), code.data() + code.size());
    dest.append(word.data(), word.data() + word.size());
    if (colour_) dest.append(std::string_view("\x1b[0m"));
  }
  [[nodiscard]] std::unique_ptr<custom_flag_formatter> clone() const override {
    return std::make_unique<LevelFlag>(colour_);
  }

 private:
  bool colour_;
};

class WriterSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit WriterSink(Writer writer) : writer_(std::move(writer)) {}

 protected:
  // The formatter that install set turns the message into the finished line, newline included,
  // before the writer sees it.
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t line;
    formatter_->format(msg, line);
    writer_(std::string_view(line.data(), line.size()));
  }
  void flush_() override {}

 private:
  Writer writer_;
};

struct Subscriber {
  Filter filter;
  std::shared_ptr<spdlog::logger> logger;
};

// Guards subscriber: install and reset take it exclusively and event shares it, so events may run
// together but never during a swap.
std::shared_mutex subscriber_mutex;
std::unique_ptr<Subscriber> subscriber;

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

std::optional<Filter> Filter::parse(std::string_view text) {
  Filter filter;
  std::size_t start = 0;
  // Using "<=" lets the piece after the last comma be read; start then moves to size + 1 to end
  // the loop. "info,,debug" yields two directives, as empty pieces are skipped.
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    std::string_view piece =
        text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    start = comma == std::string_view::npos ? text.size() + 1 : comma + 1;
    if (piece.empty()) continue;
    Directive directive;
    std::size_t equals = piece.find('=');
    if (equals == std::string_view::npos) {
      if (auto level = parse_level(piece)) {
        directive.max = *level;
      } else if (valid_target(piece)) {
        directive.target = std::string(piece);
        // A bare target lets everything for it through, up to trace.
        directive.max = 5;
      } else {
        return std::nullopt;
      }
    } else {
      std::string_view target = piece.substr(0, equals);
      auto level = parse_level(piece.substr(equals + 1));
      if (!valid_target(target) || !level) return std::nullopt;
      directive.target = std::string(target);
      directive.max = *level;
    }
    filter.directives_.push_back(std::move(directive));
  }
  // An empty or all-comma text is refused, so a parsed filter holds at least one directive.
  if (filter.directives_.empty()) return std::nullopt;
  return filter;
}

bool Filter::enabled(Level level, std::string_view target) const {
  const Directive* best = nullptr;
  const Directive* fallback = nullptr;
  for (const auto& directive : directives_) {
    if (directive.target.empty()) {
      fallback = &directive;
    } else if (covers(directive.target, target) &&
               (best == nullptr || directive.target.size() >= best->target.size())) {
      best = &directive;
    }
  }
  const Directive* decisive = best != nullptr ? best : fallback;
  // When nothing matches, only errors pass.
  int max = decisive != nullptr ? decisive->max : 1;
  return static_cast<int>(level) <= max;
}

Filter filter_from(const std::optional<std::string>& variable) {
  if (variable) {
    if (auto filter = Filter::parse(*variable)) return *filter;
  }
  // "info" always parses, so this dereference holds a value.
  return *Filter::parse("info");
}

bool colour_from(const std::optional<std::string>& no_color) { return !no_color || no_color->empty(); }

bool install(Filter filter, bool colour, Writer writer) {
  std::unique_lock lock(subscriber_mutex);
  if (subscriber) return false;
  // Timestamps are in UTC and each line ends with a newline; the '*' flag is where LevelFlag
  // writes its word.
  auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc, std::string("\n"));
  formatter->add_flag<LevelFlag>('*', colour);
  formatter->set_pattern("%Y-%m-%dT%H:%M:%S.%fZ %* %v");
  auto sink = std::make_shared<WriterSink>(std::move(writer));
  sink->set_formatter(std::move(formatter));
  auto logger = std::make_shared<spdlog::logger>("tolvek_quarn", std::move(sink));
  // The logger itself passes and flushes every level, so the Filter alone decides what is written.
  logger->set_level(spdlog::level::trace);
  logger->flush_on(spdlog::level::trace);
  subscriber = std::make_unique<Subscriber>(Subscriber{std::move(filter), std::move(logger)});
  return true;
}

void init_logging() {
  Filter filter = filter_from(environment(filter_variable));
  bool colour = colour_from(environment("NO_COLOR"));
  (void)install(std::move(filter), colour, [](std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  });
}

void reset_for_tests() {
  std::unique_lock lock(subscriber_mutex);
  subscriber.reset();
}

void event(Level level, std::string_view target, std::string_view message) {
  std::shared_lock lock(subscriber_mutex);
  if (!subscriber || !subscriber->filter.enabled(level, target)) return;
  // After the timestamp and level the line reads "target: message".
  subscriber->logger->log(to_spdlog(level), "{}: {}", target, message);
}

}  // namespace quarn::log
