#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include <argon2.h>

namespace quarn::vault {

// Memory for libargon2's blocks, mapped and faulted in once rather than on every pass (faulting 19 MiB is
// most of a fresh pass's time). Locked in memory when the memory-lock limit allows, so the blocks never
// reach swap; kept out of core dumps where the system can; zeroed after every derivation that used it.
class Argon2Region {
 public:
  explicit Argon2Region(std::size_t size);
  ~Argon2Region();
  Argon2Region(const Argon2Region&) = delete;
  Argon2Region& operator=(const Argon2Region&) = delete;

  [[nodiscard]] bool mapped() const { return data_ != nullptr; }
  [[nodiscard]] bool locked() const { return locked_; }
  [[nodiscard]] std::size_t size() const { return size_; }
  [[nodiscard]] std::uint8_t* data() { return data_; }
  [[nodiscard]] std::span<const std::uint8_t> bytes() const { return {data_, size_}; }

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  bool locked_ = false;
};

// The vault key derivation's block memory: 19456 KiB.
inline constexpr std::size_t vault_argon2_region_size = std::size_t{19456} * 1024;

// Runs libargon2 on `context` with its blocks in `region` when they fit (the caller holds `region` alone),
// otherwise in a mapping of their own. Whatever the outcome, the blocks are zeroed before this returns.
int argon2_in_region(argon2_context& context, argon2_type type, Argon2Region* region);

// As above with the process's region, made at first use. A derivation that finds it in use waits for it:
// two at once finish sooner that way than when the second faults in a mapping of its own; a region per
// thread would run them side by side but keep 19 MiB for every worker that ever derived
// (bench/vault_bench.cpp measures all three).
// Parameters too large for it run in a mapping of their own rather than growing it for good.
int argon2_in_shared_region(argon2_context& context, argon2_type type);

// Whether the process's region exists and is locked in memory (for the benchmark's report).
struct SharedRegionState {
  bool made = false;
  bool locked = false;
};
SharedRegionState shared_argon2_region_state();

}  // namespace quarn::vault
