/*
 * Appends one "step time" line to the probe file per event. It marks the first command and the
 * first answer, and numbers up to 40 asked and 40 answered requests. On the first list_notes
 * answer it has the window await the watch script, then logs the drawn time from the page and the
 * painted time when the callback ran.
 */
#include "shell/gtk/startup_probe.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <glib.h>

#include "shell/engine/page_window.h"
#include "shell/gtk/startup_watch.h"

namespace quarn::shell::gtk {
namespace {

// The timeline names the page's first requests, when each was asked and answered.
constexpr int probed_requests = 40;

// The list shows once its rows (or its empty text) are in the document.
constexpr std::string_view notes_shown = "document.querySelector('.note-item, .note-list-empty')";

}  // namespace

std::shared_ptr<StartupProbe> StartupProbe::from_environment() {
  const char* file = std::getenv("TOLVEK_STARTUP_PROBE");
  // Unset or empty means no probe.
  if (file == nullptr || *file == '\0') return nullptr;
  // The constructor is private, so make_shared cannot reach it.
  return std::shared_ptr<StartupProbe>(new StartupProbe(file));
}

void StartupProbe::reached(std::string_view step) { reached_at(step, g_get_monotonic_time()); }

void StartupProbe::reached_at(std::string_view step, std::int64_t monotonic_us) {
  // Opens, appends and closes for each line, so every line is on disk at once.
  std::ofstream(file_, std::ios::app) << step << ' ' << monotonic_us << '\n';
}

void StartupProbe::asked(std::string_view command) {
  // std::exchange returns the old flag, so this fires only on the first call.
  if (!std::exchange(first_command_seen_, true)) reached("first-command");
  // E.g. the third request writes "asked:cmd#3"; nothing more after the 40th.
  if (requests_probed_ < probed_requests) reached(fmt::format("asked:{}#{}", command, ++requests_probed_));
}

void StartupProbe::answered(std::string_view command, engine::PageWindow* window) {
  if (!std::exchange(first_answer_seen_, true)) reached("first-answer");
  if (answers_probed_ < probed_requests) reached(fmt::format("answered:{}#{}", command, ++answers_probed_));
  if (command != "list_notes" || std::exchange(notes_answer_seen_, true)) return;
  reached("notes-answered");
  if (window == nullptr) return;
  // shared_from_this keeps the probe alive until the script settles; from_environment always hands
  // out a shared_ptr.
  window->await_script(std::string(startup_watch_result), [self = shared_from_this()](bool resolved, double drawn) {
    if (!resolved) return;
    const auto now = g_get_monotonic_time();
    // The page reports epoch milliseconds, converted here to the log's monotonic clock.
    self->reached_at("notes-drawn", epoch_ms_to_monotonic_us(drawn));
    self->reached_at("notes-painted", now);
  });
}

std::string StartupProbe::page_script() const { return startup_watch_script(notes_shown); }

}  // namespace quarn::shell::gtk
