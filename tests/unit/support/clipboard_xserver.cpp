/*
 * Starts a private Xvfb server on a display it picks itself and runs peer programs against it,
 * either to completion with optional input (run) or left running while the test waits for lines
 * they print (start and RunningPeer). Each child is forked with a copy of the environment whose
 * DISPLAY points at the private server, with stdin and stdout wired through pipes or /dev/null and
 * stderr sent to /dev/null. stop, pause and resume signal the server process. SilentOwner takes
 * the CLIPBOARD selection with a 1x1 window and runs no event loop, and eventually polls a
 * condition until a deadline.
 */
#include "support/clipboard_xserver.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

// The process's environment, copied by environment_with_display.
extern char** environ;

namespace quarn::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Every entry except an existing DISPLAY= is kept and the new one appended, so the child sees
// exactly one DISPLAY.
std::vector<std::string> environment_with_display(const std::string& display) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, "DISPLAY=", 8) != 0) env.emplace_back(*entry);
  }
  env.push_back("DISPLAY=" + display);
  return env;
}

// The pointers borrow each string's buffer, so texts must stay alive and unresized until exec; the
// trailing nullptr ends the list as exec expects.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (auto& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

// Waits for the child to end within the limit; kills it after that. Answers its exit code or -1.
int wait_for(int pid, Clock::time_point deadline) {
  // Polls with WNOHANG every 2 ms; past the deadline it sends SIGKILL and waits blocking, so the
  // child is always reaped. A child ended by a signal also gives -1.
  for (;;) {
    int status = 0;
    int done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (done < 0) return -1;
    if (Clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace

PrivateXServer::PrivateXServer() {
  // A peer or server that goes away must not end the test process through a broken pipe.
  signal(SIGPIPE, SIG_IGN);
  int fds[2];
  // O_CLOEXEC keeps the pipe out of any other child; on failure display_ stays empty.
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  // -displayfd: the server picks a free display number and writes it to this descriptor.
  std::vector<std::string> args = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp", "-screen",
                                   "0",    "64x64x24"};
  auto argv = pointers(args);
  // Between fork and exec only async-signal-safe calls: other threads may hold the allocator's lock.
  int pid = fork();
  if (pid == 0) {
    // Clearing FD_CLOEXEC keeps fds[1] open across exec, since Xvfb writes the display number to
    // it.
    fcntl(fds[1], F_SETFD, 0);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 1);
    dup2(null, 2);
    execvp("Xvfb", argv.data());
    _exit(127);
  }
  // The parent drops its write end so that a server exiting without writing gives end of file
  // instead of a hang.
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return;
  }
  pid_ = pid;
  std::string number;
  auto deadline = Clock::now() + std::chrono::seconds(20);
  // Reads one byte at a time until a newline or 20 seconds; the 100 ms poll lets the deadline be
  // rechecked. A server writing "5\n" gives display ":5".
  while (Clock::now() < deadline) {
    pollfd wait{fds[0], POLLIN, 0};
    if (poll(&wait, 1, 100) <= 0) continue;
    char c = 0;
    if (read(fds[0], &c, 1) != 1) break;
    if (c == '\n') break;
    number.push_back(c);
  }
  close(fds[0]);
  // No number means the server is unusable: it is stopped and display_ stays empty.
  if (number.empty()) {
    stop();
    return;
  }
  display_ = ":" + number;
}

PrivateXServer::~PrivateXServer() { stop(); }

void PrivateXServer::stop() {
  if (pid_ <= 0) return;
  // SIGCONT comes first so that a server frozen by pause can act on SIGTERM; after 5 seconds
  // wait_for kills it.
  kill(pid_, SIGCONT);
  kill(pid_, SIGTERM);
  wait_for(pid_, Clock::now() + std::chrono::seconds(5));
  // pid_ = -1 turns a later stop, such as the destructor's, into a no-op.
  pid_ = -1;
}

PeerResult PrivateXServer::run(const std::vector<std::string>& argv, const std::optional<std::string>& input,
                               std::chrono::milliseconds limit) const {
  int in[2];
  int out[2];
  if (pipe2(in, O_CLOEXEC) != 0) return {};
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return {};
  }
  auto env = environment_with_display(display_);
  auto args = argv;
  auto arg_pointers = pointers(args);
  auto env_pointers = pointers(env);
  // With input the child reads the pipe and its stdout goes to /dev/null; without, stdin is
  // /dev/null and stdout is captured, so a run either feeds or captures.
  bool feed = input.has_value();
  int pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(feed ? in[0] : null, 0);
    dup2(feed ? null : out[1], 1);
    dup2(null, 2);
    execvpe(args[0].c_str(), arg_pointers.data(), env_pointers.data());
    _exit(127);
  }
  // The parent closes the child's ends so that its own reads and the child's reads can see end of
  // file.
  close(in[0]);
  close(out[1]);
  PeerResult result;
  auto deadline = Clock::now() + limit;
  if (input) {
    std::size_t at = 0;
    while (at < input->size()) {
      // Loops over partial writes and stops on an error; with SIGPIPE ignored, a peer that closed
      // its stdin yields an error here instead of ending the test.
      auto wrote = write(in[1], input->data() + at, input->size() - at);
      if (wrote <= 0) break;
      at += static_cast<std::size_t>(wrote);
    }
  }
  // Closing the write end gives the child end of file on stdin.
  close(in[1]);
  if (!input) {
    char buffer[65536];
    // Collects output until end of file or the deadline; the 50 ms poll lets the deadline be
    // rechecked.
    while (Clock::now() < deadline) {
      pollfd wait{out[0], POLLIN, 0};
      if (poll(&wait, 1, 50) <= 0) continue;
      auto got = read(out[0], buffer, sizeof buffer);
      if (got <= 0) break;
      result.output.append(buffer, static_cast<std::size_t>(got));
    }
  }
  close(out[0]);
  // The same deadline bounds the wait, so a peer still running after limit is killed and answers
  // -1.
  result.exit_code = wait_for(pid, deadline);
  return result;
}

void PrivateXServer::pause() {
  // SIGSTOP freezes the server, so its clients' requests go unanswered until resume.
  if (pid_ > 0) kill(pid_, SIGSTOP);
}

void PrivateXServer::resume() {
  if (pid_ > 0) kill(pid_, SIGCONT);
}

// Only stdout is piped; the read end passes to the RunningPeer, which closes it.
std::unique_ptr<RunningPeer> PrivateXServer::start(const std::vector<std::string>& argv) const {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return nullptr;
  auto env = environment_with_display(display_);
  auto args = argv;
  auto arg_pointers = pointers(args);
  auto env_pointers = pointers(env);
  int pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(out[1], 1);
    dup2(null, 2);
    execvpe(args[0].c_str(), arg_pointers.data(), env_pointers.data());
    _exit(127);
  }
  close(out[1]);
  if (pid < 0) {
    close(out[0]);
    return nullptr;
  }
  return std::make_unique<RunningPeer>(pid, out[0]);
}

// The peer is killed whatever its state and reaped before its pipe is closed.
RunningPeer::~RunningPeer() {
  kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
  close(output_);
}

bool RunningPeer::printed(const std::string& line, std::chrono::milliseconds limit) {
  auto deadline = Clock::now() + limit;
  for (;;) {
    // Lines collected earlier count, so a line printed before an earlier call is still found.
    if (std::ranges::find(lines_, line) != lines_.end()) return true;
    // The time left is rounded up, so a fraction of a millisecond still polls instead of ending
    // early.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd wait{output_, POLLIN, 0};
    if (poll(&wait, 1, static_cast<int>(left)) <= 0) continue;
    char buffer[4096];
    auto got = read(output_, buffer, sizeof buffer);
    if (got <= 0) return false;  // the program ended
    pending_.append(buffer, static_cast<std::size_t>(got));
    // Splits on '\n'; a trailing partial line stays in pending_ until its newline arrives.
    for (auto end = pending_.find('\n'); end != std::string::npos; end = pending_.find('\n')) {
      lines_.push_back(pending_.substr(0, end));
      pending_.erase(0, end + 1);
    }
  }
}

SilentOwner::SilentOwner(const std::string& display) {
  display_ = XOpenDisplay(display.c_str());
  // Without a connection no window is made and owns answers false.
  if (display_ == nullptr) return;
  window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(display_, XInternAtom(display_, "CLIPBOARD", False), window_, CurrentTime);
  // XSync makes the ownership reach the server before the constructor returns.
  XSync(display_, False);
}

SilentOwner::~SilentOwner() {
  if (display_ != nullptr) XCloseDisplay(display_);
}

bool SilentOwner::owns() const {
  // Compares the current owner with window_, so another client taking the selection makes this
  // false.
  return display_ != nullptr && XGetSelectionOwner(display_, XInternAtom(display_, "CLIPBOARD", False)) == window_;
}

// Checks every 10 ms, then once more after the deadline, so a condition that turns true at the
// very end still counts.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

}  // namespace quarn::testing
