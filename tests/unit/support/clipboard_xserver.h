#pragma once

// A private X server per test, and the real clipboard programs run against it. Each test gets its own
// server because tests run in parallel processes and the clipboard is per server.

#include <X11/Xlib.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#undef Status

namespace quarn::testing {

struct PeerResult {
  int exit_code = -1;  // -1: killed or did not finish in time
  std::string output;
};

class PrivateXServer {
 public:
  PrivateXServer();
  PrivateXServer(const PrivateXServer&) = delete;
  PrivateXServer& operator=(const PrivateXServer&) = delete;
  ~PrivateXServer();

  [[nodiscard]] bool running() const { return pid_ > 0; }
  [[nodiscard]] const std::string& display() const { return display_; }

  // Runs a program with DISPLAY set to this server. With input, it goes to the program's stdin and its
  // output is dropped (xclip and xsel leave a child behind that serves the selection and would hold a
  // pipe open); without, the output is captured.
  PeerResult run(const std::vector<std::string>& argv, const std::optional<std::string>& input = std::nullopt,
                 std::chrono::milliseconds limit = std::chrono::seconds(20)) const;

  // Ends the server, as when the display goes away under a running program.
  void stop();

 private:
  int pid_ = -1;
  std::string display_;
};

// Owns CLIPBOARD on its own connection and never answers a request.
class SilentOwner {
 public:
  explicit SilentOwner(const std::string& display);
  SilentOwner(const SilentOwner&) = delete;
  SilentOwner& operator=(const SilentOwner&) = delete;
  ~SilentOwner();
  [[nodiscard]] bool owns() const;

 private:
  Display* display_ = nullptr;
  Window window_ = 0;
};

// Checks `done` every 10 ms until it holds or `limit` has passed; answers whether it held.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace quarn::testing
