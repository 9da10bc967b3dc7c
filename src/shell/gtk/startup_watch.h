#pragma once

// The start-up probe's watch on the page, shared with the benchmark's bare window so both are measured alike.
// Header only: the bare window links nothing of ours.

#include <cstdint>
#include <string>
#include <string_view>

#include <glib.h>

namespace quarn::shell::gtk {

// Runs in the page from its start. `shown` is a JavaScript expression, true once the content is in the document;
// the content shows once it is also laid out and the frame that draws it begins. Watching the document's changes
// rather than every frame leaves the page's rendering as it is. The promise answers when that frame began, in ms
// since the epoch, once the next frame has been drawn too.
inline std::string startup_watch_script(std::string_view shown) {
  return std::string(R"js((() => {
  const shown = () => )js") +
         std::string(shown) + R"js(;
  window.__TOLVEK_STARTUP_WATCH__ = new Promise((done) => {
    const frame = () => requestAnimationFrame((began) => {
      const content = shown();
      if (!content || content.getClientRects().length === 0) return frame();
      const drawing = performance.timeOrigin + began;
      requestAnimationFrame(() => setTimeout(() => done(drawing), 0));
    });
    const watch = new MutationObserver(() => {
      if (!shown()) return;
      watch.disconnect();
      frame();
    });
    watch.observe(document, { childList: true, subtree: true });
  });
})();)js";
}

// The body of the async function that awaits the watch.
constexpr std::string_view startup_watch_result = "return window.__TOLVEK_STARTUP_WATCH__;";

// The watch's epoch time on the monotonic clock the probe lines use.
inline std::int64_t epoch_ms_to_monotonic_us(double epoch_ms) {
  return static_cast<std::int64_t>(epoch_ms * 1000.0) + (g_get_monotonic_time() - g_get_real_time());
}

}  // namespace quarn::shell::gtk
