#pragma once

#include <cstddef>
#include <cstdint>

namespace quarn::platform {

// Whole pages of readable, writable memory of the process's own, outside the heap, zero when mapped; kept out
// of core dumps where the system can. nullptr when the system refuses them.
[[nodiscard]] std::uint8_t* map_pages(std::size_t size);
// Gives back pages map_pages handed out (the caller wipes them first).
void unmap_pages(std::uint8_t* data, std::size_t size);

// Keeps mapped pages in memory, so they never reach swap or the page file. Raises the process's own limit for
// it when the system allows that without privileges; false when the pages stay unlocked.
[[nodiscard]] bool lock_pages(std::uint8_t* data, std::size_t size);
void unlock_pages(std::uint8_t* data, std::size_t size);

}  // namespace quarn::platform
