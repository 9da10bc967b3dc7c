/*
 * Sets up and replaces the program's file on disk for an update. StagingFolder makes a private
 * temporary folder and deletes it, with everything in it, when the object is destroyed, so
 * downloads can be staged there. resolve_executable turns the program's path into the real regular
 * file to overwrite. replace_executable streams a staged copy into a temporary file beside that
 * target, which base::DurableReplace then commits over it. Every error comes back as text naming
 * the file the failing step touched.
 */
#include "shell/updater/install.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "shell/updater/posix_file.h"

namespace quarn::shell::updater {
namespace {

// The text of a failed step of the program's replacement, naming the file the step worked on.
std::unexpected<std::string> failed(const base::ReplaceFailure& why, const std::filesystem::path& temporary,
                                    const std::filesystem::path& target) {
  using Step = base::ReplaceFailure::Step;
  // Each replacement step is mapped to the file it acted on: the rename names the target, the
  // folder flush names the target's parent folder, and the flush and close name the temporary
  // copy.
  switch (why.step) {
    case Step::rename: return fail(fmt::format("could not replace {}: {}", target.string(), why.cause));
    case Step::sync_folder:
      return fail(fmt::format("could not flush {}: {}", target.parent_path().string(), why.cause));
    case Step::sync: return fail(fmt::format("could not flush {}: {}", temporary.string(), why.cause));
    case Step::close: return fail(fmt::format("could not close {}: {}", temporary.string(), why.cause));
    // Creating and writing the copy fall through to the generic write message below.
    case Step::create:
    case Step::write: break;
  }
  return fail(fmt::format("could not write {}: {}", temporary.string(), why.cause));
}

}  // namespace

Result<StagingFolder> StagingFolder::create() {
  std::error_code error;
  std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error) return fail(fmt::format("could not find the temporary folder: {}", error.message()));
  // mkdtemp replaces the six trailing X characters in place with a unique suffix and creates the
  // folder with mode 0700. That is why the template lives in a mutable std::string.
  std::string name = (base / "tolvek-quarn-update-XXXXXX").string();
  if (::mkdtemp(name.data()) == nullptr) {
    return fail(fmt::format("could not create a temporary folder in {}: {}", base.string(), os_error_text(errno)));
  }
  return StagingFolder(name);
}

// Clearing the source's path makes the moved-from object's destructor skip the removal, so the
// folder is deleted by one object only.
StagingFolder::StagingFolder(StagingFolder&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }

StagingFolder::~StagingFolder() {
  if (path_.empty()) return;
  // Removal errors are dropped because a destructor cannot report them. A folder that fails to go
  // is left in the temporary folder.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

Result<std::filesystem::path> resolve_executable(const std::filesystem::path& executable) {
  std::error_code error;
  // canonical resolves symbolic links, so the later rename replaces the real program file rather
  // than a link to it.
  std::filesystem::path target = std::filesystem::canonical(executable, error);
  if (error)
    return fail(fmt::format("could not find the program {}: {}", executable.string(), os_error_text(error.value())));
  struct stat info{};
  if (::stat(target.c_str(), &info) != 0) {
    return fail(fmt::format("could not read {}: {}", target.string(), os_error_text(errno)));
  }
  if (!S_ISREG(info.st_mode)) return fail(fmt::format("the program {} is not a regular file", target.string()));
  return target;
}

Status replace_executable(const std::filesystem::path& target, const std::filesystem::path& staged,
                          const base::FileSteps& steps) {
  struct stat info{};
  if (::stat(target.c_str(), &info) != 0) {
    return fail(fmt::format("could not read {}: {}", target.string(), os_error_text(errno)));
  }
  std::filesystem::path folder = target.parent_path();
  std::filesystem::path temporary = folder / fmt::format(".{}.update-XXXXXX", target.filename().string());
  auto out = PosixFile::create_unique(temporary);
  if (!out) return std::unexpected(out.error());
  // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
  // file-type bits. The copy is unlinked here by hand because its descriptor has not yet been
  // handed to DurableReplace.
  if (auto moded = out->set_mode(info.st_mode & 07777); !moded) {
    ::unlink(temporary.c_str());
    return moded;
  }
  // release hands the open descriptor to replace, which does the writes and the commit on the
  // temporary file from here on.
  base::DurableReplace replace(out->release(), temporary, target, steps);

  auto in = PosixFile::open_read(staged);
  if (!in) return std::unexpected(in.error());
  // The staged file is copied in 64 KiB pieces. A read of zero bytes marks its end.
  std::array<std::uint8_t, 64 * 1024> buffer{};
  while (true) {
    auto got = in->read_some(buffer);
    if (!got) return std::unexpected(got.error());
    if (*got == 0) break;
    if (auto wrote = replace.write(std::span(buffer).first(*got)); !wrote)
      return failed(wrote.error(), temporary, target);
  }
  // commit performs the steps that follow the writes; failed turns whichever of them broke into a
  // message.
  if (auto committed = replace.commit(); !committed) return failed(committed.error(), temporary, target);
  return {};
}

}  // namespace quarn::shell::updater
