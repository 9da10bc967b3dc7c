/*
 * Pulls one named program out of a gzip-compressed tar package and writes it to a new file.
 * GzipReader inflates the package span on demand, read_block hands out 512-byte tar blocks, and
 * is_header and check_entry vet each header before its data is copied. The archive may hold only
 * the program, once, as a regular file within a size limit. Links, other entry types, absolute or
 * .. paths, data after the tar end or after the gzip stream, and truncation all refuse the
 * package, with messages prefixed by refuse.
 */
#include "shell/updater/package.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>
#include <zlib.h>

#include "shell/updater/posix_file.h"

namespace quarn::shell::updater {
namespace {

constexpr std::size_t block_size = 512;
using Block = std::array<std::uint8_t, block_size>;

std::unexpected<std::string> refuse(std::string_view why) { return fail(fmt::format("the update package {}", why)); }

// Streams the decompressed bytes of one gzip member out of the package.
class GzipReader {
 public:
  // The reader only views the span, so the package bytes must outlive it.
  explicit GzipReader(std::span<const std::uint8_t> input) : input_(input) {}
  GzipReader(const GzipReader&) = delete;
  GzipReader& operator=(const GzipReader&) = delete;
  // inflateEnd runs only when inflateInit2 has succeeded, which open_ records.
  ~GzipReader() {
    if (open_) inflateEnd(&stream_);
  }

  Status open() {
    // The two gzip magic bytes are checked first, so a file that is not gzip gets a plain message
    // instead of a zlib error.
    if (input_.size() < 2 || input_[0] != 0x1f || input_[1] != 0x8b) return refuse("is not a gzip archive");
    // Adding 16 to MAX_WBITS makes zlib expect a gzip header and trailer instead of a zlib
    // wrapper.
    if (inflateInit2(&stream_, 16 + MAX_WBITS) != Z_OK) return fail("the update package could not be decompressed");
    open_ = true;
    return {};
  }

  // Fills `out` as far as the stream goes; answers how many bytes it wrote (fewer only at the end).
  Result<std::size_t> read(std::span<std::uint8_t> out) {
    std::size_t written = 0;
    while (written < out.size() && !ended_) {
      if (stream_.avail_in == 0) {
        // Input goes to zlib in pieces of at most 1 MiB because avail_in is a uInt. offset_ counts
        // the bytes already handed over.
        std::size_t chunk = std::min<std::size_t>(input_.size() - offset_, 1 << 20);
        // zlib's input pointer is not const-qualified but is only read.
        stream_.next_in = const_cast<Bytef*>(input_.data() + offset_);
        stream_.avail_in = static_cast<uInt>(chunk);
        offset_ += chunk;
      }
      stream_.next_out = out.data() + written;
      stream_.avail_out = static_cast<uInt>(out.size() - written);
      int code = inflate(&stream_, Z_NO_FLUSH);
      // written is recomputed from the space zlib left in out, so it includes every earlier pass
      // of this loop.
      written = out.size() - stream_.avail_out;
      if (code == Z_STREAM_END) {
        ended_ = true;
        // Input still left when the stream ends, whether unconsumed or not yet fed, is trailing
        // data, such as a second gzip member, and the package is refused.
        if (stream_.avail_in != 0 || offset_ != input_.size()) return refuse("holds data after its gzip stream");
      } else if (code == Z_BUF_ERROR && stream_.avail_in == 0 && offset_ == input_.size()) {
        return refuse("is cut short: its gzip stream does not end");
      } else if (code != Z_OK && code != Z_BUF_ERROR) {
        return refuse(fmt::format("is not valid gzip data ({})", stream_.msg != nullptr ? stream_.msg : "corrupt"));
      }
    }
    return written;
  }

 private:
  std::span<const std::uint8_t> input_;
  std::size_t offset_ = 0;
  z_stream stream_{};
  bool open_ = false;
  bool ended_ = false;
};

// strnlen stops at the first NUL or at the field width, because a tar field that fills its whole
// width has no terminator.
std::string field_text(const Block& b, std::size_t at, std::size_t length) {
  const char* start = reinterpret_cast<const char*>(b.data() + at);
  return std::string(start, strnlen(start, length));
}

// An octal number field (digits, then spaces or NULs), or a base-256 one as GNU tar writes large sizes.
std::optional<std::uint64_t> number_field(const Block& b, std::size_t at, std::size_t length) {
  std::uint64_t value = 0;
  // In the base-256 form, the high bit of the first byte marks the field and the remaining bytes
  // are big-endian. The first byte's other bits must be zero, which refuses negative values. The
  // check on value >> 56 refuses any value that would lose high bits on the next shift.
  if (b[at] & 0x80) {
    for (std::size_t i = at + 1; i < at + length; ++i) {
      if (value >> 56) return std::nullopt;
      value = (value << 8) | b[i];
    }
    return (b[at] & 0x7f) == 0 ? std::optional(value) : std::nullopt;
  }
  std::size_t i = at;
  while (i < at + length && b[i] == ' ') ++i;
  bool any = false;
  for (; i < at + length && b[i] >= '0' && b[i] <= '7'; ++i) {
    if (value >> 60) return std::nullopt;
    value = value * 8 + static_cast<std::uint64_t>(b[i] - '0');
    any = true;
  }
  for (; i < at + length; ++i) {
    if (b[i] != ' ' && b[i] != '\0') return std::nullopt;
  }
  // A field holding only blanks or NULs has no digits and reads as unreadable, not as zero.
  return any ? std::optional(value) : std::nullopt;
}

bool is_header(const Block& b) {
  // Only the first five bytes of the magic at offset 257 are compared, which admits both POSIX
  // ustar and GNU tar headers.
  if (std::memcmp(b.data() + 257, "ustar", 5) != 0) return false;
  auto stored = number_field(b, 148, 8);
  if (!stored) return false;
  std::uint64_t unsigned_sum = 0;
  std::int64_t signed_sum = 0;
  for (std::size_t i = 0; i < block_size; ++i) {
    // The checksum sums the header with its own 8-byte field at offset 148 counted as spaces. A
    // stored value equal to either the unsigned sum or the signed-char sum is accepted.
    std::uint8_t byte = (i >= 148 && i < 156) ? std::uint8_t{' '} : b[i];
    unsigned_sum += byte;
    signed_sum += static_cast<std::int8_t>(byte);
  }
  return *stored == unsigned_sum || static_cast<std::int64_t>(*stored) == signed_sum;
}

bool is_zero(std::span<const std::uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t c) { return c == 0; });
}

// The entry's full path: POSIX ustar keeps a prefix that GNU tar's format does not have.
std::string entry_path(const Block& b) {
  std::string name = field_text(b, 0, 100);
  // The six-byte ustar\0 magic marks the POSIX form. Only then is the 155-byte prefix at offset
  // 345 joined in front of the name with a slash.
  if (std::memcmp(b.data() + 257, "ustar\0", 6) == 0) {
    std::string prefix = field_text(b, 345, 155);
    if (!prefix.empty()) return prefix + "/" + name;
  }
  return name;
}

bool leaves_folder(std::string_view path) {
  std::size_t start = 0;
  // Every slash-separated component, an empty last one included, is compared with .. exactly, so
  // names such as ..x or a.. pass.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

std::string printable(std::string_view path) {
  std::string out;
  // Bytes that are not printable ASCII become ?, and the path is cut to 200 characters, so an odd
  // name cannot garble the error text.
  for (char c : path.substr(0, 200)) out += (c >= 0x20 && c < 0x7f) ? c : '?';
  return out;
}

Status check_entry(const Block& header, std::string_view program_name, std::uint64_t max_program_bytes,
                   bool seen_program) {
  std::string path = entry_path(header);
  // The type flag sits at offset 156: 0 or NUL is a regular file, 1 a hard link and 2 a symbolic
  // link. Any other type is refused as well.
  char type = static_cast<char>(header[156]);
  if (path.empty()) return refuse("holds an entry without a name");
  if (path.front() == '/') return refuse(fmt::format("holds an absolute path: {}", printable(path)));
  if (leaves_folder(path)) return refuse(fmt::format("holds a path that leaves its folder: {}", printable(path)));
  if (type == '1' || type == '2') return refuse(fmt::format("holds a link: {}", printable(path)));
  if (type != '0' && type != '\0')
    return refuse(fmt::format("holds an entry that is not a regular file: {}", printable(path)));
  std::string_view name = path;
  // A leading ./ is dropped, so ./name and name both match. Nothing else is normalized: a/../name
  // has already failed above, and a/name counts as another file.
  if (name.starts_with("./")) name.remove_prefix(2);
  if (name != program_name) {
    return refuse(fmt::format("holds a file other than {}: {}", program_name, printable(path)));
  }
  // seen_program is set once the first program header passes, so a second copy is refused before
  // any of its data is written.
  if (seen_program) return refuse(fmt::format("holds {} more than once", program_name));
  auto size = number_field(header, 124, 12);
  if (!size) return refuse("is not a valid tar archive: an entry's size is unreadable");
  if (*size > max_program_bytes) {
    return refuse(fmt::format("holds a {} larger than the limit of {} bytes", program_name, max_program_bytes));
  }
  return {};
}

// Answers false at the end of the stream.
Result<bool> read_block(GzipReader& reader, Block& block, bool first) {
  auto got = reader.read(block);
  if (!got) return std::unexpected(got.error());
  // Zero bytes at a block boundary is the normal end of the stream, except for the first block,
  // where an empty stream is not a tar archive.
  if (*got == 0 && !first) return false;
  // A partial block means the gzip data ended inside a tar block.
  if (*got != block_size) return refuse(first ? "is not a tar archive" : "is cut short inside its tar archive");
  return true;
}

}  // namespace

Status extract_program(std::span<const std::uint8_t> package, std::string_view program_name,
                       const std::filesystem::path& destination, std::uint64_t max_program_bytes) {
  GzipReader reader(package);
  if (auto opened = reader.open(); !opened) return opened;

  bool seen_program = false;
  bool first = true;
  Block block{};
  while (true) {
    auto more = read_block(reader, block, first);
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    // An all-zero block ends the archive. The rest of the decompressed stream is then read in 64
    // KiB pieces and must be all zeros, up to the short read that marks its end.
    if (is_zero(block)) {
      // End of the archive: only padding may follow.
      std::array<std::uint8_t, 64 * 1024> rest{};
      while (true) {
        auto got = reader.read(rest);
        if (!got) return std::unexpected(got.error());
        if (!is_zero(std::span(rest).first(*got))) return refuse("holds data after the end of its tar archive");
        if (*got < rest.size()) break;
      }
      break;
    }
    if (!is_header(block))
      return refuse(first ? "is not a tar archive" : "is not a valid tar archive: a header is damaged");
    // first is cleared only after a valid header, so until then a bad block is reported as not a
    // tar archive.
    first = false;
    if (auto checked = check_entry(block, program_name, max_program_bytes, seen_program); !checked) return checked;
    seen_program = true;

    // This size field was already parsed and accepted by check_entry, so dereferencing it here
    // cannot fail.
    std::uint64_t size = *number_field(block, 124, 12);
    // The destination file is created at most once per package, because check_entry refuses a
    // second program entry.
    auto file = PosixFile::create_new(destination);
    if (!file) return std::unexpected(file.error());
    std::array<std::uint8_t, 64 * 1024> buffer{};
    // Data is padded to whole blocks. For a size of 1000, padded is 1024: all 1024 bytes are read
    // to keep the stream aligned, and only the first 1000 are written.
    std::uint64_t padded = (size + block_size - 1) / block_size * block_size;
    for (std::uint64_t left = padded; left > 0;) {
      std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
      auto got = reader.read(std::span(buffer).first(want));
      if (!got) return std::unexpected(got.error());
      if (*got != want) return refuse(fmt::format("is cut short inside {}", program_name));
      std::uint64_t done = padded - left;
      // data is the part of this piece that still lies inside the file. Once done reaches size,
      // only padding remains and nothing more is written.
      std::size_t data = static_cast<std::size_t>(std::min<std::uint64_t>(want, size > done ? size - done : 0));
      if (auto wrote = file->write_all(std::span(buffer).first(data)); !wrote) return wrote;
      left -= want;
    }
    if (auto closed = file->close(); !closed) return closed;
  }
  // An archive that ends before any entry, including one whose first block is all zeros, is
  // refused here.
  if (!seen_program) return refuse(fmt::format("does not hold {}", program_name));
  return {};
}

}  // namespace quarn::shell::updater
