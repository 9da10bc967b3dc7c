// SHA-256 through the system's BCrypt (the Windows build).
#include <algorithm>
#include <limits>

#include "vault/bcrypt/bcrypt_handles.h"
#include "vault/sha256.h"

namespace quarn::vault {

// Hashes the input with a BCrypt hash object whose state lives in `memory`, a buffer owned here.
// Each failed call returns an error naming that call and its status.
Result<Sha256Digest> sha256(std::span<const std::uint8_t> bytes) {
  auto algorithm = open_algorithm(BCRYPT_SHA256_ALGORITHM);
  if (!algorithm) return fail(std::move(algorithm.error()));
  auto memory = state_memory(algorithm->get());
  if (!memory) return fail(std::move(memory.error()));
  BCRYPT_HASH_HANDLE handle = nullptr;
  NTSTATUS status =
      BCryptCreateHash(algorithm->get(), &handle, memory->data(), static_cast<ULONG>(memory->size()), nullptr, 0, 0);
  if (!BCRYPT_SUCCESS(status)) return fail(bcrypt_error_text("BCryptCreateHash", status));
  Hash hash(handle);  // destroyed before `memory` is wiped
  // One call takes at most 4 GiB - 1; longer input goes in pieces.
  constexpr std::size_t piece = std::numeric_limits<ULONG>::max();
  // With empty input the loop is skipped, and the digest of no bytes is still produced.
  for (std::size_t done = 0; done < bytes.size();) {
    // 5 GiB of input, for example, is hashed as 4294967295 bytes and then the remaining
    // 1073741825.
    auto length = static_cast<ULONG>(std::min(piece, bytes.size() - done));
    status = BCryptHashData(hash.get(), const_cast<PUCHAR>(bytes.data() + done), length, 0);
    if (!BCRYPT_SUCCESS(status)) return fail(bcrypt_error_text("BCryptHashData", status));
    done += length;
  }
  Sha256Digest digest;
  // The output length passed must equal the digest size, sha256_size.
  status = BCryptFinishHash(hash.get(), digest.data(), static_cast<ULONG>(sha256_size), 0);
  if (!BCRYPT_SUCCESS(status)) return fail(bcrypt_error_text("BCryptFinishHash", status));
  return digest;
}

}  // namespace quarn::vault
