#pragma once

// Told of the engine's steps, for whoever measures them (the start-up benchmark's probe). The engine runs
// the same with or without one.

#include <string>
#include <string_view>

namespace quarn::shell {

namespace engine {
class PageWindow;
}  // namespace engine

class EngineObserver {
 public:
  EngineObserver() = default;
  EngineObserver(const EngineObserver&) = delete;
  EngineObserver& operator=(const EngineObserver&) = delete;
  virtual ~EngineObserver() = default;

  // A named step of the start ("windows-created", "setup-done", "page-loaded", ...).
  virtual void reached(std::string_view step) = 0;
  // A page asked a command.
  virtual void asked(std::string_view command) = 0;
  // A command's answer went to the page of this window (null when the window is gone).
  virtual void answered(std::string_view command, engine::PageWindow* window) = 0;
  // A script each page runs at its start, before its own; empty for none.
  [[nodiscard]] virtual std::string page_script() const { return {}; }
};

}  // namespace quarn::shell
