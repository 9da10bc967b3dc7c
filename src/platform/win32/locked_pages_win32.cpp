// Pages from VirtualAlloc, locked with VirtualLock (the Windows build).
#include <windows.h>

#include "platform/locked_pages.h"

namespace quarn::platform {

std::uint8_t* map_pages(std::size_t size) {
  return static_cast<std::uint8_t*>(VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
}

void unmap_pages(std::uint8_t* data, std::size_t /*size*/) { VirtualFree(data, 0, MEM_RELEASE); }

// A process may lock no more than its minimum working set, which it may grow for itself: by the size asked
// for, the maximum with it.
bool lock_pages(std::uint8_t* data, std::size_t size) {
  if (VirtualLock(data, size)) return true;
  if (GetLastError() != ERROR_WORKING_SET_QUOTA) return false;
  HANDLE self = GetCurrentProcess();
  SIZE_T minimum = 0;
  SIZE_T maximum = 0;
  if (!GetProcessWorkingSetSize(self, &minimum, &maximum)) return false;
  if (!SetProcessWorkingSetSize(self, minimum + size, maximum + size)) return false;
  return VirtualLock(data, size) != 0;
}

void unlock_pages(std::uint8_t* data, std::size_t size) { VirtualUnlock(data, size); }

}  // namespace quarn::platform
