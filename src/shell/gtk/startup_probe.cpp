#include "shell/gtk/startup_probe.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <glib.h>

#include "shell/engine/page_window.h"

namespace quarn::shell::gtk {
namespace {

// The timeline names the page's first requests, when each was asked and answered.
constexpr int probed_requests = 40;

// The list's answer has reached the page; it shows once the list (or its empty text) is in the document and a
// frame has been drawn after it.
constexpr std::string_view notes_painted =
    "return new Promise((done) => {"
    "  const frame = (then) => requestAnimationFrame(() => setTimeout(then, 0));"
    "  const tick = () => frame(() => document.querySelector('.note-item, .note-list-empty') ? frame(done) : tick());"
    "  tick();"
    "});";

}  // namespace

std::shared_ptr<StartupProbe> StartupProbe::from_environment() {
  const char* file = std::getenv("TOLVEK_STARTUP_PROBE");
  if (file == nullptr || *file == '\0') return nullptr;
  return std::shared_ptr<StartupProbe>(new StartupProbe(file));
}

void StartupProbe::reached(std::string_view step) {
  std::ofstream(file_, std::ios::app) << step << ' ' << g_get_monotonic_time() << '\n';
}

void StartupProbe::asked(std::string_view command) {
  if (!std::exchange(first_command_seen_, true)) reached("first-command");
  if (requests_probed_ < probed_requests) reached(fmt::format("asked:{}#{}", command, ++requests_probed_));
}

void StartupProbe::answered(std::string_view command, engine::PageWindow* window) {
  if (!std::exchange(first_answer_seen_, true)) reached("first-answer");
  if (answers_probed_ < probed_requests) reached(fmt::format("answered:{}#{}", command, ++answers_probed_));
  if (command != "list_notes" || std::exchange(notes_answer_seen_, true)) return;
  reached("notes-answered");
  if (window == nullptr) return;
  window->await_script(std::string(notes_painted), [self = shared_from_this()](bool resolved) {
    if (resolved) self->reached("notes-painted");
  });
}

}  // namespace quarn::shell::gtk
