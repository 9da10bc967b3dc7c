#pragma once

namespace quarn::startup {

// The whole start-up: logging, the shared state, the clipboard monitor, the application on the shell, the
// configuration on its own thread, then the event loop. Does not come back; fatal errors end the process
// with exit code 101.
[[noreturn]] void run();

}  // namespace quarn::startup
