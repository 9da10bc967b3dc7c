#pragma once

// A private X server per test, and the real clipboard programs run against it. Each test gets its own
// server because tests run in parallel processes and the clipboard is per server.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <X11/Xlib.h>

#undef Status

namespace quarn::testing {

struct PeerResult {
  int exit_code = -1;  // -1: killed or did not finish in time
  std::string output;
};

// A program started by PrivateXServer::start; killed when this ends.
class RunningPeer {
 public:
  RunningPeer(int pid, int output) : pid_(pid), output_(output) {}
  RunningPeer(const RunningPeer&) = delete;
  RunningPeer& operator=(const RunningPeer&) = delete;
  ~RunningPeer();
  // Waits until the program has printed this line; answers whether it did within the limit.
  bool printed(const std::string& line, std::chrono::milliseconds limit = std::chrono::seconds(10));

 private:
  int pid_;
  int output_;
  std::string pending_;
  std::vector<std::string> lines_;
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

  // Starts a program with DISPLAY set to this server and leaves it running; its output is read by line.
  std::unique_ptr<RunningPeer> start(const std::vector<std::string>& argv) const;

  // Ends the server, as when the display goes away under a running program.
  void stop();
  // Stops and resumes the server process: a stalled server answers nothing, not even its own clients.
  void pause();
  void resume();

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
