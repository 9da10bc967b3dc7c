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

// Runs in the page from its start: the list shows once its rows (or its empty text) are in the document and laid
// out, and the frame that draws them begins. Watching the document's changes rather than every frame leaves the
// page's rendering as it is; the promise answers when that frame began, in ms since the epoch, once the next
// frame has been drawn too.
constexpr std::string_view notes_watch = R"js((() => {
  const content = '.note-item, .note-list-empty';
  window.__TOLVEK_STARTUP_WATCH__ = new Promise((done) => {
    const frame = () => requestAnimationFrame((began) => {
      const shown = document.querySelector(content);
      if (!shown || shown.getClientRects().length === 0) return frame();
      const drawing = performance.timeOrigin + began;
      requestAnimationFrame(() => setTimeout(() => done(drawing), 0));
    });
    const watch = new MutationObserver(() => {
      if (!document.querySelector(content)) return;
      watch.disconnect();
      frame();
    });
    watch.observe(document, { childList: true, subtree: true });
  });
})();)js";

constexpr std::string_view notes_painted = "return window.__TOLVEK_STARTUP_WATCH__;";

}  // namespace

std::shared_ptr<StartupProbe> StartupProbe::from_environment() {
  const char* file = std::getenv("TOLVEK_STARTUP_PROBE");
  if (file == nullptr || *file == '\0') return nullptr;
  return std::shared_ptr<StartupProbe>(new StartupProbe(file));
}

void StartupProbe::reached(std::string_view step) { reached_at(step, g_get_monotonic_time()); }

void StartupProbe::reached_at(std::string_view step, std::int64_t monotonic_us) {
  std::ofstream(file_, std::ios::app) << step << ' ' << monotonic_us << '\n';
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
  window->await_script(std::string(notes_painted), [self = shared_from_this()](bool resolved, double drawn_epoch_ms) {
    if (!resolved) return;
    const auto now = g_get_monotonic_time();
    const auto epoch_to_monotonic = now - g_get_real_time();
    self->reached_at("notes-drawn", static_cast<std::int64_t>(drawn_epoch_ms * 1000.0) + epoch_to_monotonic);
    self->reached_at("notes-painted", now);
  });
}

std::string StartupProbe::page_script() const { return std::string(notes_watch); }

}  // namespace quarn::shell::gtk
