/*
 * Records, under a mutex, the names of the variables this program itself set.
 */
#include "shell/gtk/own_environment.h"

#include <cstdlib>
#include <mutex>

namespace quarn::shell::gtk {
namespace {

std::mutex names_mutex;
std::vector<std::string>& names() {
  static std::vector<std::string> set;
  return set;
}

}  // namespace

void set_own_variable(const char* name, const char* value) {
  // A user's own value is left alone and not recorded.
  if (std::getenv(name) != nullptr) return;
  if (setenv(name, value, 0) != 0) return;
  const std::lock_guard lock(names_mutex);
  names().emplace_back(name);
}

std::vector<std::string> own_variables() {
  const std::lock_guard lock(names_mutex);
  return names();
}

}  // namespace quarn::shell::gtk
