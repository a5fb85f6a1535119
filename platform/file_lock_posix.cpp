/*
 * Takes an exclusive flock on a file without waiting for it. try_lock opens and locks the path,
 * and stores the descriptor in handle_ once the path is confirmed to still name that file;
 * write_content and remove_and_unlock do nothing without it. The lock belongs to the open
 * descriptor, so moving the object hands the lock on.
 */
#include "platform/file_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <utility>

#include "platform/file_mode_posix.h"

namespace zek::platform {
namespace {
constexpr int kAttempts = 5;
}

FileLock::~FileLock() { unlock(); }

FileLock::FileLock(FileLock&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), error_(std::move(other.error_)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    unlock();
    handle_ = std::exchange(other.handle_, -1);
    error_ = std::move(other.error_);
  }
  return *this;
}

FileLock::Outcome FileLock::try_lock(const std::filesystem::path& path) {
  // flock treats two opens of one file as rivals, so without this a repeated call on the same path
  // would get busy from its own lock.
  unlock();
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, new_file_mode(path));
    if (fd < 0) {
      error_ = std::strerror(errno);
      return Outcome::unavailable;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      // Saved first because close may overwrite errno.
      int err = errno;
      ::close(fd);
      if (err == EWOULDBLOCK) return Outcome::busy;
      error_ = std::strerror(err);
      return Outcome::unavailable;
    }
    struct stat by_handle {}, by_path {};
    // Device and inode together identify a file. If we locked inode 10 but the path now leads to
    // inode 11, our lock would not stop anyone who opens the path.
    if (::fstat(fd, &by_handle) == 0 && ::stat(path.c_str(), &by_path) == 0 &&
        by_handle.st_dev == by_path.st_dev && by_handle.st_ino == by_path.st_ino) {
      // A lock file an earlier version left readable by all becomes the owner's too.
      if (new_file_mode(path) == 0600 && (by_handle.st_mode & 077) != 0) ::fchmod(fd, 0600);
      handle_ = fd;
      return Outcome::locked;
    }
    // The previous owner removed the file between our open and our lock: try the new one.
    ::close(fd);
  }
  error_ = "lock file keeps changing";
  return Outcome::unavailable;
}

bool FileLock::write_content(std::string_view text) {
  if (handle_ == -1) return false;
  int fd = static_cast<int>(handle_);
  // From here on the old content is gone, so a later failure leaves the file empty or cut short.
  if (::ftruncate(fd, 0) != 0) return false;
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return ::fsync(fd) == 0;
}

// Unlinking comes before the close so that a process which then locks the old file finds the path
// changed in try_lock and starts over.
void FileLock::remove_and_unlock(const std::filesystem::path& path) {
  if (handle_ == -1) return;
  ::unlink(path.c_str());
  unlock();
}

void FileLock::unlock() {
  if (handle_ == -1) return;
  ::close(static_cast<int>(handle_));  // closing drops the flock
  handle_ = -1;
}

}  // namespace zek::platform
