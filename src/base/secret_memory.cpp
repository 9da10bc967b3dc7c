#include "base/secret_memory.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sodium.h>
#endif

#include <mutex>

namespace quarn::base {
namespace {

std::mutex observer_mutex;
WipeObserver& observer() {
  static WipeObserver instance;
  return instance;
}

}  // namespace

void wipe(void* data, std::size_t size) {
  if (data == nullptr || size == 0) return;
#ifdef _WIN32
  SecureZeroMemory(data, size);
#else
  sodium_memzero(data, size);
#endif
}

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
