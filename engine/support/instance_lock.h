#pragma once

// Keeps a second copy of the program off the same state folder: both would load the
// configuration at start and write it back on every change, the last writer winning.
//
// The lock file "zek.lock" holds the owner's process id (decimal, no line break) and the
// owner keeps an OS lock on it for its whole life. Liveness is decided by that OS lock, not
// by the recorded id: the OS drops the lock when the owner dies, so an id that was reused by
// an unrelated process does not block a start. It fails open: any problem with the lock file
// lets the program start.

#include <cstdint>
#include <filesystem>

#include "platform/file_lock.h"

namespace zek {

class InstanceLock {
 public:
  // Touches nothing on disk.
  explicit InstanceLock(std::filesystem::path state_dir);
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // True when this process may run; false when another live copy holds the lock.
  bool acquire() noexcept;
  // Removes the file only if this object wrote it and it still holds this process's id.
  void release() noexcept;

  static bool is_live_pid(std::int64_t pid);

  const std::filesystem::path path;
  bool held() const { return held_; }

 private:
  std::int64_t recorded_pid() const;
  bool acquire_by_pid_only();
  std::filesystem::path state_dir_;
  platform::FileLock os_lock_;
  bool held_ = false;
};

}  // namespace zek
