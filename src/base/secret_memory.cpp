#include "base/secret_memory.h"

#include <mutex>

namespace quarn::base {
namespace {

std::mutex observer_mutex;
WipeObserver& observer() {
  static WipeObserver instance;
  return instance;
}

}  // namespace

void wipe(std::string& text) {
  // The capacity includes the terminator's slot; an SSO buffer is wiped in place too.
  wipe(text.data(), text.capacity());
  text.clear();
}

void set_wipe_observer(WipeObserver next) {
  std::lock_guard lock(observer_mutex);
  observer() = std::move(next);
}

void notify_wiped(const void* data, std::size_t size) {
  std::lock_guard lock(observer_mutex);
  if (observer()) observer()(data, size);
}

}  // namespace quarn::base
