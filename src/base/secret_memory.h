#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::base {

// Overwrites bytes with zeros through writes the optimiser may not remove.
void wipe(void* data, std::size_t size);
void wipe(std::string& text);  // the whole capacity, then clears

// Whether two blocks of the same size hold the same bytes, in a time that does not depend on where they differ.
[[nodiscard]] bool equal_in_constant_time(const void* first, const void* second, std::size_t size);

// Tests only: called after every wiped release with the released block, so a test can check it is all zero.
using WipeObserver = std::function<void(const void* data, std::size_t size)>;
void set_wipe_observer(WipeObserver observer);

void notify_wiped(const void* data, std::size_t size);

// Hands out plain heap blocks and zeroes each whole block before releasing it, on reallocation too.
template <class T>
struct ZeroingAllocator {
  using value_type = T;
  ZeroingAllocator() noexcept = default;
  template <class U>
  ZeroingAllocator(const ZeroingAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
  void deallocate(T* p, std::size_t n) noexcept {
    wipe(p, n * sizeof(T));
    notify_wiped(p, n * sizeof(T));
    std::allocator<T>().deallocate(p, n);
  }
  template <class U>
  bool operator==(const ZeroingAllocator<U>&) const noexcept {
    return true;
  }
};

// Bytes that are zeroed before their memory is released. No small-buffer storage: every byte lives in a
// block the allocator wipes.
class SecretBytes {
 public:
  SecretBytes() = default;
  explicit SecretBytes(std::span<const std::uint8_t> bytes) : bytes_(bytes.begin(), bytes.end()) {}
  explicit SecretBytes(std::size_t size) : bytes_(size, 0) {}
  SecretBytes(const SecretBytes&) = default;
  SecretBytes& operator=(const SecretBytes&) = default;
  SecretBytes(SecretBytes&&) noexcept = default;
  SecretBytes& operator=(SecretBytes&&) noexcept = default;
  ~SecretBytes() = default;

  [[nodiscard]] std::uint8_t* data() { return bytes_.data(); }
  [[nodiscard]] const std::uint8_t* data() const { return bytes_.data(); }
  [[nodiscard]] std::size_t size() const { return bytes_.size(); }
  [[nodiscard]] bool empty() const { return bytes_.empty(); }
  [[nodiscard]] std::span<const std::uint8_t> span() const { return bytes_; }
  [[nodiscard]] std::span<std::uint8_t> span() { return bytes_; }
  void resize(std::size_t size) { bytes_.resize(size, 0); }
  void append(std::span<const std::uint8_t> more) { bytes_.insert(bytes_.end(), more.begin(), more.end()); }
  void append(std::string_view more) { bytes_.insert(bytes_.end(), more.begin(), more.end()); }
  void push_back(std::uint8_t byte) { bytes_.push_back(byte); }
  void reserve(std::size_t size) { bytes_.reserve(size); }
  // Zeroes the content and empties it, keeping the (zeroed) block.
  void clear() {
    wipe(bytes_.data(), bytes_.size());
    bytes_.clear();
  }

 private:
  std::vector<std::uint8_t, ZeroingAllocator<std::uint8_t>> bytes_;
};

// UTF-8 text that is zeroed before its memory is released.
class SecretString {
 public:
  SecretString() = default;
  explicit SecretString(std::string_view text) : chars_(text.begin(), text.end()) {}
  // Takes the text over and wipes the source's whole capacity.
  static SecretString take(std::string& text) {
    SecretString secret(text);
    wipe(text);
    return secret;
  }
  SecretString(const SecretString&) = default;
  SecretString& operator=(const SecretString&) = default;
  SecretString(SecretString&&) noexcept = default;
  SecretString& operator=(SecretString&&) noexcept = default;
  ~SecretString() = default;

  [[nodiscard]] std::string_view view() const { return {chars_.data(), chars_.size()}; }
  [[nodiscard]] std::size_t size() const { return chars_.size(); }
  [[nodiscard]] bool empty() const { return chars_.empty(); }
  [[nodiscard]] const char* data() const { return chars_.data(); }
  void append(std::string_view more) { chars_.insert(chars_.end(), more.begin(), more.end()); }
  void push_back(char c) { chars_.push_back(c); }
  void clear() {
    wipe(chars_.data(), chars_.size());
    chars_.clear();
  }
  bool operator==(const SecretString& other) const { return view() == other.view(); }

 private:
  std::vector<char, ZeroingAllocator<char>> chars_;
};

// A fixed number of bytes (a key, a salt) that wipes itself when dropped, and wipes the source it is moved from.
template <std::size_t N>
class SecretArray {
 public:
  static constexpr std::size_t size() { return N; }
  SecretArray() = default;
  explicit SecretArray(std::span<const std::uint8_t, N> bytes) {
    std::copy(bytes.begin(), bytes.end(), bytes_.begin());
  }
  SecretArray(const SecretArray&) = default;
  SecretArray& operator=(const SecretArray&) = default;
  SecretArray(SecretArray&& other) noexcept : bytes_(other.bytes_) { other.clear(); }
  SecretArray& operator=(SecretArray&& other) noexcept {
    if (this != &other) {
      bytes_ = other.bytes_;
      other.clear();
    }
    return *this;
  }
  ~SecretArray() {
    clear();
    notify_wiped(bytes_.data(), N);
  }

  [[nodiscard]] std::uint8_t* data() { return bytes_.data(); }
  [[nodiscard]] const std::uint8_t* data() const { return bytes_.data(); }
  [[nodiscard]] std::span<const std::uint8_t, N> span() const { return bytes_; }
  [[nodiscard]] std::span<std::uint8_t, N> span() { return bytes_; }
  void clear() { wipe(bytes_.data(), N); }
  bool operator==(const SecretArray& other) const { return bytes_ == other.bytes_; }

 private:
  std::array<std::uint8_t, N> bytes_{};
};

// Lower-case hexadecimal of `bytes`, two digits a byte, first byte first.
[[nodiscard]] SecretString hex_lower(std::span<const std::uint8_t> bytes);

}  // namespace quarn::base
