#pragma once

// Owners of the BCrypt handles the Windows backends open, and the text of a failed call.

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include <windows.h>

#include <bcrypt.h>
#include <fmt/format.h>

#include "base/secret_memory.h"

namespace quarn::vault {

struct AlgorithmClose {
  void operator()(BCRYPT_ALG_HANDLE algorithm) const { BCryptCloseAlgorithmProvider(algorithm, 0); }
};
struct KeyDestroy {
  void operator()(BCRYPT_KEY_HANDLE key) const { BCryptDestroyKey(key); }
};
struct HashDestroy {
  void operator()(BCRYPT_HASH_HANDLE hash) const { BCryptDestroyHash(hash); }
};
using Algorithm = std::unique_ptr<void, AlgorithmClose>;
using Key = std::unique_ptr<void, KeyDestroy>;
using Hash = std::unique_ptr<void, HashDestroy>;

inline std::string bcrypt_error_text(std::string_view call, NTSTATUS status) {
  return fmt::format("{} failed with status {:#010x}", call, static_cast<unsigned long>(status));
}

// Memory for a key's or a hash's state, handed to BCrypt so that it is ours to wipe once the handle is gone
// (the system's own allocation would be freed as it is, the expanded key or the digest state in it).
inline std::expected<base::SecretBytes, std::string> state_memory(BCRYPT_ALG_HANDLE algorithm) {
  DWORD length = 0;
  ULONG written = 0;
  NTSTATUS status =
      BCryptGetProperty(algorithm, BCRYPT_OBJECT_LENGTH, reinterpret_cast<PUCHAR>(&length), sizeof length, &written, 0);
  if (!BCRYPT_SUCCESS(status)) return std::unexpected(bcrypt_error_text("BCryptGetProperty", status));
  return base::SecretBytes(std::size_t{length});
}

// A provider of the named algorithm, or the failure's text.
inline std::expected<Algorithm, std::string> open_algorithm(const wchar_t* name) {
  BCRYPT_ALG_HANDLE handle = nullptr;
  NTSTATUS status = BCryptOpenAlgorithmProvider(&handle, name, nullptr, 0);
  if (!BCRYPT_SUCCESS(status)) return std::unexpected(bcrypt_error_text("BCryptOpenAlgorithmProvider", status));
  return Algorithm(handle);
}

}  // namespace quarn::vault
