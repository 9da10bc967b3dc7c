// The Argon2 region's memory on Win32: committed read-write pages from VirtualAlloc, locked in the working set
// with VirtualLock, zero and released when the region goes.

#include <windows.h>

#include <gtest/gtest.h>

#include "platform/locked_pages.h"
#include "vault/argon2_region.h"

namespace quarn {
namespace {

MEMORY_BASIC_INFORMATION query(const void* address) {
  MEMORY_BASIC_INFORMATION info{};
  EXPECT_EQ(VirtualQuery(address, &info, sizeof info), sizeof info);
  return info;
}

TEST(LockedPages, AreCommittedReadWriteZeroAndFreedAfterUse) {
  constexpr std::size_t size = 3 * 4096 + 100;
  std::uint8_t* pages = platform::map_pages(size);
  ASSERT_NE(pages, nullptr);
  auto info = query(pages);
  EXPECT_EQ(info.State, static_cast<DWORD>(MEM_COMMIT));
  EXPECT_EQ(info.Protect, static_cast<DWORD>(PAGE_READWRITE));
  EXPECT_GE(info.RegionSize, size);
  for (std::size_t i = 0; i < size; ++i) ASSERT_EQ(pages[i], 0) << i;
  EXPECT_TRUE(platform::lock_pages(pages, size));
  pages[size - 1] = 0xA5;
  platform::unlock_pages(pages, size);
  platform::unmap_pages(pages, size);
  EXPECT_EQ(query(pages).State, static_cast<DWORD>(MEM_FREE));
}

// The vault's 19 MiB region is more than a process's default minimum working set: locking it grows that.
TEST(LockedPages, TheVaultRegionIsLockedAndReleased) {
  const std::uint8_t* start = nullptr;
  {
    vault::Argon2Region region(vault::vault_argon2_region_size);
    ASSERT_TRUE(region.mapped());
    EXPECT_TRUE(region.locked());
    start = region.data();
    EXPECT_EQ(query(start).State, static_cast<DWORD>(MEM_COMMIT));
  }
  EXPECT_EQ(query(start).State, static_cast<DWORD>(MEM_FREE));
}

}  // namespace
}  // namespace quarn
