// Pages from mmap, locked with mlock (the Linux build).
#include "platform/locked_pages.h"

#include <cerrno>

#include <sys/mman.h>
#include <sys/resource.h>

namespace quarn::platform {

std::uint8_t* map_pages(std::size_t size) {
  void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  ::madvise(mapped, size, MADV_DONTDUMP);
  return static_cast<std::uint8_t*>(mapped);
}

void unmap_pages(std::uint8_t* data, std::size_t size) { ::munmap(data, size); }

// Within the hard limit an unprivileged process may raise its own soft limit.
bool lock_pages(std::uint8_t* data, std::size_t size) {
  if (::mlock(data, size) == 0) return true;
  if (errno != ENOMEM && errno != EPERM) return false;
  rlimit limit{};
  if (::getrlimit(RLIMIT_MEMLOCK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return false;
  rlim_t wanted = limit.rlim_cur + size;
  if (wanted < limit.rlim_cur || (limit.rlim_max != RLIM_INFINITY && wanted > limit.rlim_max)) return false;
  limit.rlim_cur = wanted;
  if (::setrlimit(RLIMIT_MEMLOCK, &limit) != 0) return false;
  return ::mlock(data, size) == 0;
}

void unlock_pages(std::uint8_t* data, std::size_t size) { ::munlock(data, size); }

}  // namespace quarn::platform
