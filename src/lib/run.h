#pragma once

#include "lib/result.h"
#include "shell/interface.h"

namespace quarn::lib {

// The whole start-up: logging, the shared state, the clipboard monitor, the application on the shell, the
// configuration on its own thread, then the event loop. Does not come back; fatal errors end the process
// with exit code 101.
[[noreturn]] void run();

// The setup hook, on the event-loop thread once the windows exist: menu bar, summon shortcut, tray, then the
// main window's close handler. Each failure is logged and the next step runs; always answers success.
Status setup_app(shell::AppHandle& app);

}  // namespace quarn::lib
