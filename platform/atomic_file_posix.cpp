/*
 * Publishes a file under its final name in one step on POSIX systems: open creates a temporary
 * sibling, write appends to it, and commit syncs, closes and renames it over the target. finish
 * stops before the rename and leaves that to a later replace_file. handle_ holds the descriptor,
 * with -1 meaning closed, so write, commit and finish return an error unless an open came first.
 */
#include "platform/atomic_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/file_mode_posix.h"

namespace zek::platform {
namespace {

// EROFS counts as refused access too, so a read-only volume is reported like a missing permission;
// a full disk is not, and shows in the text alone.
FileStatus failure(int err, const std::string& what) {
  FileStatus s;
  s.ok = false;
  s.permission_denied = err == EACCES || err == EPERM || err == EROFS;
  s.error = what + ": " + std::strerror(err);
  return s;
}

// fsync is not enough on macOS: the drive may keep the data in its own cache.
int full_sync(int fd) {
#if defined(__APPLE__) && defined(F_FULLFSYNC)
  if (::fcntl(fd, F_FULLFSYNC) == 0) return 0;
#endif
  return ::fsync(fd);
}

void sync_parent(const std::filesystem::path& file) {
  std::filesystem::path dir = file.parent_path();
  // A bare file name such as "a.xrk" has an empty parent, which open would refuse, so the current
  // folder stands in.
  if (dir.empty()) dir = ".";
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  full_sync(fd);  // some file systems refuse a folder sync; the rename itself stands
  ::close(fd);
}

}  // namespace

FileStatus AtomicFileWriter::open(const std::filesystem::path& target,
                                  std::string_view temp_suffix) {
  // Must come before temp_ is reassigned, since a file still open from an earlier call is removed
  // under its old name.
  discard();
  target_ = target;
  temp_ = temp_sibling(target, temp_suffix);
  bytes_ = 0;
  // A leftover temporary (crash of an earlier run) or anything planted under its name is
  // removed, and the new one must be created by us, never opened through a link.
  if (::unlink(temp_.c_str()) != 0 && errno != ENOENT) {
    return failure(errno, "cannot remove " + temp_.string());
  }
  // If the name comes back between the unlink and this call, O_EXCL makes the open fail with
  // EEXIST rather than reuse it.
  int fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, new_file_mode(temp_));
  if (fd < 0) return failure(errno, "cannot create " + temp_.string());
  handle_ = fd;
  return {};
}

FileStatus AtomicFileWriter::write(const void* data, std::size_t size) {
  if (handle_ == -1) return failure(EBADF, "write to a closed file");
  const char* p = static_cast<const char*>(data);
  // One call may take fewer bytes than asked: with 100 to go and 60 accepted, p moves on by 60 and
  // the next round asks for the remaining 40.
  while (size > 0) {
    ssize_t n = ::write(static_cast<int>(handle_), p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failure(errno, "cannot write " + temp_.string());
    }
    p += n;
    size -= static_cast<std::size_t>(n);
    bytes_ += static_cast<std::uint64_t>(n);
  }
  return {};
}

FileStatus AtomicFileWriter::commit() {
  if (handle_ == -1) return failure(EBADF, "commit of a closed file");
  int fd = static_cast<int>(handle_);
  // The data has to reach the disk before the rename, or a crash could leave the final name on a
  // file with missing content.
  if (full_sync(fd) != 0) {
    FileStatus s = failure(errno, "cannot sync " + temp_.string());
    discard();
    return s;
  }
  // Cleared before the close whatever its result, so no later discard closes a descriptor number
  // that may by then belong to another file.
  handle_ = -1;
  if (::close(fd) != 0) {
    FileStatus s = failure(errno, "cannot close " + temp_.string());
    ::unlink(temp_.c_str());
    return s;
  }
  FileStatus s = replace_file(temp_, target_);
  if (!s) ::unlink(temp_.c_str());
  return s;
}

FileStatus AtomicFileWriter::finish() {
  if (handle_ == -1) return failure(EBADF, "finish of a closed file");
  int fd = static_cast<int>(handle_);
  if (full_sync(fd) != 0) {
    FileStatus s = failure(errno, "cannot sync " + temp_.string());
    discard();
    return s;
  }
  handle_ = -1;
  if (::close(fd) != 0) {
    FileStatus s = failure(errno, "cannot close " + temp_.string());
    ::unlink(temp_.c_str());
    return s;
  }
  return {};
}

void AtomicFileWriter::close_handle() {
  if (handle_ == -1) return;
  ::close(static_cast<int>(handle_));
  handle_ = -1;
}

// rename fails with EXDEV across file systems; a temporary sibling avoids that by sharing the
// target's folder.
FileStatus replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    return failure(errno, "cannot rename " + from.string() + " to " + to.string());
  }
  sync_parent(to);
  return {};
}

}  // namespace zek::platform
