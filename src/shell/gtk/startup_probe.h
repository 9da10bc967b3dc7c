#pragma once

// The start-up benchmark's probe: when TOLVEK_STARTUP_PROBE names a file, each step of the start is noted in
// it as "<marker> <monotonic microseconds>", a line per step, the page's first requests by name.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "shell/engine_observer.h"

namespace quarn::shell::gtk {

class StartupProbe final : public shell::EngineObserver, public std::enable_shared_from_this<StartupProbe> {
 public:
  // The probe the benchmark asked for, or null.
  static std::shared_ptr<StartupProbe> from_environment();

  void reached(std::string_view step) override;
  void asked(std::string_view command) override;
  void answered(std::string_view command, engine::PageWindow* window) override;
  [[nodiscard]] std::string page_script() const override;

 private:
  explicit StartupProbe(const char* file) : file_(file) {}
  void reached_at(std::string_view step, std::int64_t monotonic_us);

  const char* file_;
  bool first_command_seen_ = false;
  bool first_answer_seen_ = false;
  bool notes_answer_seen_ = false;
  int requests_probed_ = 0;
  int answers_probed_ = 0;
};

// Notes a step when the benchmark asked for a probe.
inline void reached(const std::shared_ptr<StartupProbe>& probe, std::string_view step) {
  if (probe) probe->reached(step);
}

}  // namespace quarn::shell::gtk
