// The update package's reader. Random bytes almost never make a valid gzip stream, so unless the input is
// gzip already (its magic first) it is compressed here and the tar reader behind it gets the bytes as given.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>
#include <zlib.h>

#include "shell/updater/package.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> package(data, data + size);
  if (size < 2 || data[0] != 0x1f || data[1] != 0x8b) {
    z_stream stream{};
    if (deflateInit2(&stream, 1, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return 0;
    package.resize(deflateBound(&stream, size) + 32);
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = static_cast<uInt>(size);
    stream.next_out = package.data();
    stream.avail_out = static_cast<uInt>(package.size());
    int code = deflate(&stream, Z_FINISH);
    package.resize(stream.total_out);
    deflateEnd(&stream);
    if (code != Z_STREAM_END) return 0;
  }
  // The reader flushes what it writes; on a memory file system that costs nothing.
  static const std::filesystem::path destination =
      (std::filesystem::is_directory("/dev/shm") ? std::filesystem::path("/dev/shm")
                                                 : std::filesystem::temp_directory_path()) /
      ("quarn-package-fuzz-" + std::to_string(::getpid()));
  (void)quarn::shell::updater::extract_program(package, "tolvek-quarn", destination, 1 << 20);
  std::error_code ignored;
  std::filesystem::remove(destination, ignored);
  return 0;
}
