#include "vault/argon2_region.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "base/secret_memory.h"
#include "platform/locked_pages.h"

namespace quarn::vault {
namespace {

constexpr std::size_t block_size = 1024;

// What one derivation on this thread holds, for the allocation callbacks, which libargon2 calls on the
// thread that called it and which carry no context of their own.
struct BlockUse {
  Argon2Region* region = nullptr;
  bool in_region = false;
  std::uint8_t* own = nullptr;
  std::size_t own_size = 0;
};
thread_local BlockUse* current_use = nullptr;

int allocate_blocks(std::uint8_t** memory, std::size_t size) {
  BlockUse* use = current_use;
  *memory = nullptr;
  if (use == nullptr) return ARGON2_MEMORY_ALLOCATION_ERROR;
  if (use->region != nullptr && use->region->mapped() && size <= use->region->size()) {
    use->in_region = true;
    *memory = use->region->data();
    return ARGON2_OK;
  }
  use->own = platform::map_pages(size);
  if (use->own == nullptr) return ARGON2_MEMORY_ALLOCATION_ERROR;
  use->own_size = size;
  *memory = use->own;
  return ARGON2_OK;
}

void release_blocks(BlockUse& use) {
  if (use.in_region) {
    base::wipe(use.region->data(), use.region->size());
    use.in_region = false;
  }
  if (use.own != nullptr) {
    base::wipe(use.own, use.own_size);
    platform::unmap_pages(use.own, use.own_size);
    use.own = nullptr;
  }
}

void free_blocks(std::uint8_t* memory, std::size_t size) {
  BlockUse* use = current_use;
  if (use == nullptr || memory == nullptr) return;
  if (use->in_region && memory == use->region->data()) {
    base::wipe(memory, size);
    use->in_region = false;
    return;
  }
  release_blocks(*use);
}

std::mutex shared_mutex;
Argon2Region* shared_region = nullptr;  // made under shared_mutex, kept for the life of the process

}  // namespace

Argon2Region::Argon2Region(std::size_t size) {
  data_ = platform::map_pages(size);
  if (data_ == nullptr) return;
  size_ = size;
  locked_ = platform::lock_pages(data_, size_);
  // Fault every page in now (locking has done so already).
  if (!locked_) std::memset(data_, 0, size_);
}

Argon2Region::~Argon2Region() {
  if (data_ == nullptr) return;
  base::wipe(data_, size_);
  if (locked_) platform::unlock_pages(data_, size_);
  platform::unmap_pages(data_, size_);
}

int argon2_in_region(argon2_context& context, argon2_type type, Argon2Region* region) {
  BlockUse use{.region = region};
  BlockUse* outer = current_use;
  current_use = &use;
  context.allocate_cbk = allocate_blocks;
  context.free_cbk = free_blocks;
  int code = argon2_ctx(&context, type);
  // The library frees its blocks on every path it returns through after allocating them; if one did not,
  // they are zeroed here all the same.
  release_blocks(use);
  current_use = outer;
  return code;
}

int argon2_in_shared_region(argon2_context& context, argon2_type type) {
  // The block memory libargon2 asks for: m_cost rounded down to whole 4-block segments per lane.
  std::size_t lanes = std::max<std::uint32_t>(context.lanes, 1);
  std::size_t blocks = std::max<std::size_t>(context.m_cost, 8 * lanes) / (4 * lanes) * (4 * lanes);
  if (blocks * block_size > vault_argon2_region_size) return argon2_in_region(context, type, nullptr);
  std::lock_guard lock(shared_mutex);
  if (shared_region == nullptr) shared_region = new Argon2Region(vault_argon2_region_size);
  return argon2_in_region(context, type, shared_region);
}

SharedRegionState shared_argon2_region_state() {
  std::lock_guard lock(shared_mutex);
  if (shared_region == nullptr) return {};
  return {.made = shared_region->mapped(), .locked = shared_region->locked()};
}

}  // namespace quarn::vault
