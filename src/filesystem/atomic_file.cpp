/*
 * Writes a file by creating a hidden temporary file with a unique name beside the target, then
 * letting the base's durable replace write and commit it. Temporary names are a fixed prefix,
 * sixteen lowercase hex digits from random bytes, and a suffix, and is_temporary_name checks that
 * shape exactly. Base failures are mapped onto the create, write and rename steps.
 */
#include "filesystem/atomic_file.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include <fmt/format.h>

#include "base/os_error.h"
#include "platform/random.h"

namespace quarn::filesystem {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view temporary_prefix = ".quarn-write-";
constexpr std::string_view temporary_suffix = ".tmp";
constexpr std::size_t temporary_random_bytes = 8;

std::string temporary_name() {
  std::array<std::uint8_t, temporary_random_bytes> bytes{};
  platform::random_bytes(bytes);
  std::string name(temporary_prefix);
  // Each byte becomes two hex digits: for example, 0x0a gives "0a", so eight bytes yield sixteen
  // characters.
  for (auto b : bytes) name += fmt::format("{:02x}", b);
  return name + std::string(temporary_suffix);
}

AtomicWriteFailure failure(AtomicWriteFailure::Step step, int error) {
  return {step, error, base::os_error_text(error)};
}

// The notes' steps: a failed flush or close counts as a failed write.
AtomicWriteFailure failure(base::ReplaceFailure why) {
  using Step = AtomicWriteFailure::Step;
  using Base = base::ReplaceFailure::Step;
  const Step step = why.step == Base::create ? Step::create : why.step == Base::rename ? Step::rename : Step::write;
  return {step, why.error, std::move(why.cause)};
}

}  // namespace

bool is_temporary_name(std::string_view name) {
  // The exact length, 13 + 16 + 4 = 33 characters, rejects names that merely share the prefix and
  // suffix.
  if (name.size() != temporary_prefix.size() + 2 * temporary_random_bytes + temporary_suffix.size()) return false;
  if (!name.starts_with(temporary_prefix) || !name.ends_with(temporary_suffix)) return false;
  const auto digits = name.substr(temporary_prefix.size(), 2 * temporary_random_bytes);
  return std::ranges::all_of(digits, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::expected<void, AtomicWriteFailure> replace_file_atomically(const fs::path& target, std::string_view content,
                                                                base::ExistingTarget existing,
                                                                const base::FileSteps& steps) {
  using Step = AtomicWriteFailure::Step;
  // A bare file name has no parent, so the temporary file goes in the current folder, which is
  // where the target is too.
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  fs::path temporary;
  base::Fd file;
  for (int attempt = 0; attempt < 8 && !file; ++attempt) {
    temporary = folder / temporary_name();
    file = base::create_new_file(temporary, base::private_file_mode);
    // Up to eight names are tried; only a name collision retries, and any other creation error
    // stops at once.
    if (!file && !base::is_already_exists_error(base::last_os_error())) break;
  }
  // The error is read again here, so it reports the last failed attempt.
  if (!file) return std::unexpected(failure(Step::create, base::last_os_error()));

  base::DurableReplace replace(std::move(file), temporary, target, steps);
  if (auto written = replace.write(content); !written) return std::unexpected(failure(std::move(written.error())));
  if (auto committed = replace.commit(existing); !committed) {
    return std::unexpected(failure(std::move(committed.error())));
  }
  return {};
}

}  // namespace quarn::filesystem
