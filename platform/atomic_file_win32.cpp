/*
 * Carries out the file writer on Win32 handles: data goes to a newly created temporary file, which
 * commit flushes, closes and moves over the target. The move is shared with callers of finish
 * through replace_file, which waits out short-lived locks on either file. Error codes pass through
 * one helper that sets the permission flag and turns the code into UTF-8 text.
 */
#include "platform/atomic_file.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform/long_path_win32.h"
#include "platform/wide_text_win32.h"

namespace zek::platform {
namespace {

// Antivirus scanners and sync clients open fresh files for a moment; a replace that hits
// such a window is retried a bounded number of times before giving up.
constexpr int kReplaceAttempts = 10;
// Ten attempts have nine pauses between them, so a blocked replace sleeps about 900 ms before it
// fails.
constexpr DWORD kReplacePauseMs = 100;

using win32::as_handle;

// Decides two things: the permission_denied flag given to callers, and whether replace_file tries
// again.
bool is_permission_error(DWORD err) {
  return err == ERROR_ACCESS_DENIED || err == ERROR_SHARING_VIOLATION ||
         err == ERROR_LOCK_VIOLATION || err == ERROR_WRITE_PROTECT;
}

std::string message_of(DWORD err) {
  // With ALLOCATE_BUFFER the system stores a pointer to its own memory here, hence the cast below
  // and the LocalFree at the end.
  wchar_t* buffer = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, err, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
  std::string text;
  if (n && buffer) {
    // The first call only measures the UTF-8 length. The input length is explicit, so no
    // terminator is counted.
    int len = WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(n), nullptr, 0, nullptr,
                                  nullptr);
    text.resize(static_cast<std::size_t>(len));
    WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(n), text.data(), len, nullptr,
                        nullptr);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
      text.pop_back();
  }
  if (buffer) LocalFree(buffer);
  if (text.empty()) text = "Windows error " + std::to_string(static_cast<unsigned long>(err));
  return text;
}

FileStatus failure(DWORD err, const std::string& what) {
  FileStatus s;
  s.ok = false;
  s.permission_denied = is_permission_error(err);
  s.error = what + ": " + message_of(err);
  return s;
}

// Goes through UTF-8 because string() on Windows uses the active code page, which cannot hold
// every file name.
std::string narrow(const std::filesystem::path& p) {
  auto u8 = p.u8string();
  return std::string(u8.begin(), u8.end());
}

}  // namespace

FileStatus AtomicFileWriter::open(const std::filesystem::path& target,
                                  std::string_view temp_suffix) {
  discard();
  target_ = target;
  temp_ = temp_sibling(target, temp_suffix);
  bytes_ = 0;
  if (!DeleteFileW(win32::long_path(temp_).c_str())) {
    DWORD err = GetLastError();
    // A missing file is the normal case. A missing folder also passes here and is reported by
    // CreateFileW instead.
    if (err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND) {
      return failure(err, "cannot remove " + narrow(temp_));
    }
  }
  // Share mode 0 keeps other programs from opening the file while it is being written, and
  // CREATE_NEW fails if the name has come back since the delete.
  HANDLE h = CreateFileW(win32::long_path(temp_).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return failure(GetLastError(), "cannot create " + narrow(temp_));
  handle_ = reinterpret_cast<std::intptr_t>(h);
  return {};
}

FileStatus AtomicFileWriter::write(const void* data, std::size_t size) {
  if (handle_ == -1) return failure(ERROR_INVALID_HANDLE, "write to a closed file");
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    // WriteFile takes a 32-bit count, so large buffers go out in pieces of at most 1 GiB: 2.5 GiB
    // becomes 1, 1 and 0.5.
    DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(as_handle(handle_), p, chunk, &written, nullptr)) {
      return failure(GetLastError(), "cannot write " + narrow(temp_));
    }
    p += written;
    size -= written;
    bytes_ += written;
  }
  return {};
}

FileStatus AtomicFileWriter::commit() {
  if (handle_ == -1) return failure(ERROR_INVALID_HANDLE, "commit of a closed file");
  HANDLE h = as_handle(handle_);
  if (!FlushFileBuffers(h)) {
    FileStatus s = failure(GetLastError(), "cannot flush " + narrow(temp_));
    discard();
    return s;
  }
  // The handle was opened without sharing, so the move would hit a sharing violation if it were
  // still open.
  CloseHandle(h);
  handle_ = -1;
  FileStatus s = replace_file(temp_, target_);
  // The handle is already -1, so discard would skip the file and it has to be deleted here.
  if (!s) DeleteFileW(win32::long_path(temp_).c_str());
  return s;
}

FileStatus AtomicFileWriter::finish() {
  if (handle_ == -1) return failure(ERROR_INVALID_HANDLE, "finish of a closed file");
  HANDLE h = as_handle(handle_);
  if (!FlushFileBuffers(h)) {
    FileStatus s = failure(GetLastError(), "cannot flush " + narrow(temp_));
    discard();
    return s;
  }
  CloseHandle(h);
  // With the handle cleared, the destructor leaves the finished file for the caller.
  handle_ = -1;
  return {};
}

void AtomicFileWriter::close_handle() {
  if (handle_ == -1) return;
  CloseHandle(as_handle(handle_));
  handle_ = -1;
}

FileStatus replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  DWORD err = 0;
  for (int attempt = 1; attempt <= kReplaceAttempts; ++attempt) {
    if (MoveFileExW(win32::long_path(from).c_str(), win32::long_path(to).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return {};
    }
    err = GetLastError();
    // Other errors would not go away by waiting, and the last attempt leaves without a useless
    // pause. err keeps the latest code for the message.
    if (!is_permission_error(err) || attempt == kReplaceAttempts) break;
    Sleep(kReplacePauseMs);
  }
  return failure(err, "cannot rename " + narrow(from) + " to " + narrow(to));
}

}  // namespace zek::platform
