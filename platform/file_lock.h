#pragma once

// An exclusive advisory lock on a small file, held through an open handle for as long as
// the object lives (flock on POSIX, LockFileEx on Windows). The OS drops the lock when the
// process ends however it ends, so a lock that is held always belongs to a live process.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace zek::platform {

class FileLock {
 public:
  enum class Outcome {
    locked,       // this object now holds the lock
    busy,         // another open handle (another process, or another object) holds it
    unavailable,  // the file could not be opened or the file system offers no locks
  };

  FileLock() = default;
  ~FileLock();
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Opens (creating if needed) and tries to lock without waiting. After locking, checks
  // that the path still names the locked file (an exiting owner may have just removed it)
  // and starts over with the new file if not.
  Outcome try_lock(const std::filesystem::path& path);
  bool held() const { return handle_ != -1; }
  const std::string& error() const { return error_; }

  // Replaces the file's whole content through the locked handle and flushes it.
  bool write_content(std::string_view text);
  // Removes the file while still holding the lock, then closes (used on release).
  void remove_and_unlock(const std::filesystem::path& path);
  void unlock();

 private:
  std::intptr_t handle_ = -1;
  std::string error_;
};

}  // namespace zek::platform
