/*
 * Replaces the running program with a new image of itself. The original arguments come from
 * /proc/self/cmdline, descriptors above standard error are marked close-on-exec, the signal mask
 * is cleared and execv runs; the process exits with the code only when exec fails or no path is
 * known.
 */
#include "shell/engine/process_restart.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <dirent.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <pthread.h>
#include <unistd.h>

namespace quarn::shell::engine {
namespace {

// Every descriptor above standard error closes when the program is replaced, so the new image starts with
// none of the old one's sockets (the automation server's port among them).
void close_descriptors_on_exec() {
  // When close_range fails, /proc/self/fd is walked instead, skipping the descriptor of the
  // listing itself.
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  DIR* folder = ::opendir("/proc/self/fd");
  if (!folder) return;
  const int own = ::dirfd(folder);
  while (const dirent* entry = ::readdir(folder)) {
    const int fd = std::atoi(entry->d_name);
    // atoi turns "." and ".." into 0, which the fd > 2 test also skips.
    if (fd > 2 && fd != own) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  ::closedir(folder);
}

}  // namespace

std::vector<std::string> process_arguments() {
  std::vector<std::string> arguments;
  std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
  for (std::string arg; std::getline(cmdline, arg, '\0');) arguments.push_back(arg);
  return arguments;
}

void restart_process(const std::optional<std::filesystem::path>& executable, std::vector<std::string> arguments,
                     int exit_code) {
  // exec discards unwritten stdio buffers, so they are flushed first.
  std::fflush(stdout);
  std::fflush(stderr);
  if (executable) {
    if (arguments.empty()) arguments.push_back(executable->string());
    std::vector<char*> argv;
    for (auto& arg : arguments) argv.push_back(arg.data());
    argv.push_back(nullptr);
    close_descriptors_on_exec();
    // The signal mask survives exec, so a signal left blocked here would stay blocked in the new
    // image.
    sigset_t none;
    sigemptyset(&none);
    pthread_sigmask(SIG_SETMASK, &none, nullptr);
    ::execv(executable->c_str(), argv.data());
    std::fprintf(stderr, "could not restart %s: %s (os error %d)\n", executable->c_str(), std::strerror(errno), errno);
  } else {
    std::fprintf(stderr, "could not restart: the program's path is not known\n");
  }
  std::exit(exit_code);
}

}  // namespace quarn::shell::engine
