/*
 * Holds an exclusive one-byte lock through an open Win32 handle, with -1 meaning not held.
 * Contenders can all open the file, and LockFileEx decides between them. Because a leaving owner
 * deletes the file while it still has the lock, try_lock also checks for a pending deletion before
 * it accepts.
 */
#include "platform/file_lock.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform/long_path_win32.h"
#include "platform/wide_text_win32.h"

#include <utility>

namespace zek::platform {
namespace {

constexpr int kAttempts = 5;
using win32::as_handle;

// The lock covers one byte far beyond the content, so other processes can still read the
// owner's process id from the start of the file.
OVERLAPPED lock_region() {
  OVERLAPPED ov{};
  ov.Offset = 0;
  // The high half set to 1 puts the locked byte at offset 4 GiB. Windows enforces these locks on
  // reads and writes, and a region past the end of the file may be locked.
  ov.OffsetHigh = 1;
  return ov;
}

std::string last_error_text(DWORD code) {
  return "Windows error " + std::to_string(static_cast<unsigned long>(code));
}

}  // namespace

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
  unlock();
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    // Full sharing lets a contender get as far as the lock and report busy, and delete sharing
    // lets remove_and_unlock delete the file while the handle is open.
    HANDLE h = CreateFileW(win32::long_path(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      error_ = last_error_text(GetLastError());
      return Outcome::unavailable;
    }
    OVERLAPPED ov = lock_region();
    if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &ov)) {
      DWORD err = GetLastError();
      CloseHandle(h);
      if (err == ERROR_LOCK_VIOLATION || err == ERROR_IO_PENDING) return Outcome::busy;
      error_ = last_error_text(err);
      return Outcome::unavailable;
    }
    // A file the previous owner is deleting disappears once its last handle closes.
    FILE_STANDARD_INFO info{};
    // A lock on a file marked for deletion would guard a name about to vanish, so it is given up
    // and the path opened again.
    if (GetFileInformationByHandleEx(h, FileStandardInfo, &info, sizeof info) &&
        !info.DeletePending) {
      handle_ = reinterpret_cast<std::intptr_t>(h);
      return Outcome::locked;
    }
    CloseHandle(h);
    // Gives the remaining handles time to close, so that the name becomes free.
    Sleep(10);
  }
  error_ = "lock file keeps changing";
  return Outcome::unavailable;
}

bool FileLock::write_content(std::string_view text) {
  if (handle_ == -1) return false;
  HANDLE h = as_handle(handle_);
  LARGE_INTEGER zero{};
  // Cuts the file at position 0, where the pointer then stays for the write.
  if (!SetFilePointerEx(h, zero, nullptr, FILE_BEGIN) || !SetEndOfFile(h)) return false;
  DWORD written = 0;
  if (!WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
      written != text.size()) {
    return false;
  }
  return FlushFileBuffers(h) != 0;
}

void FileLock::remove_and_unlock(const std::filesystem::path& path) {
  if (handle_ == -1) return;
  // Deleting before the unlock means a contender that gets the lock next can see the pending
  // deletion.
  DeleteFileW(win32::long_path(path).c_str());
  unlock();
}

void FileLock::unlock() {
  if (handle_ == -1) return;
  HANDLE h = as_handle(handle_);
  OVERLAPPED ov = lock_region();
  // The region must match the locked one exactly, which is why both calls use lock_region.
  UnlockFileEx(h, 0, 1, 0, &ov);
  CloseHandle(h);
  handle_ = -1;
}

}  // namespace zek::platform
