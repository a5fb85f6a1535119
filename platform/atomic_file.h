#pragma once

// The one way the product writes a file: into a temporary sibling, flushed to the disk,
// then moved over the final name by one replacing rename, and the folder flushed too. A
// crash or a kill at any moment leaves either the old file or the new one, never a torn one.
//
// Windows: MoveFileExW with write-through, retried a bounded number of times while
// antivirus or sync tools briefly hold the target open. macOS: F_FULLFSYNC, because plain
// fsync there does not reach the platter.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace zek::platform {

struct FileStatus {
  bool ok = true;
  bool permission_denied = false;  // access refused or file locked by another program
  std::string error;               // the OS's text when !ok
  explicit operator bool() const { return ok; }
};

// Writes data to target + temp_suffix, syncs it and renames it over target.
// On failure the temporary file is removed and the target is untouched.
FileStatus atomic_write_file(const std::filesystem::path& target, std::string_view data,
                             std::string_view temp_suffix = ".tmp");

// Moves an already complete file over target (replacing it) and syncs the folder.
FileStatus replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Streaming variant for large files (downloads, conversions): chunks go to a temporary
// sibling; commit() publishes it under the final name, discard() (or destruction without
// commit) removes it.
class AtomicFileWriter {
 public:
  AtomicFileWriter() = default;
  ~AtomicFileWriter();
  AtomicFileWriter(AtomicFileWriter&& other) noexcept;
  AtomicFileWriter& operator=(AtomicFileWriter&& other) noexcept;
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  // Creates target + temp_suffix afresh (a leftover from an earlier run is removed first).
  FileStatus open(const std::filesystem::path& target, std::string_view temp_suffix = ".part");
  FileStatus write(const void* data, std::size_t size);
  FileStatus write(std::string_view data) { return write(data.data(), data.size()); }
  // Syncs, closes and renames over the target. The writer is closed afterwards either way;
  // on failure the temporary file is removed.
  FileStatus commit();
  // Closes and removes the temporary file; errors are ignored.
  void discard();
  // Syncs and closes the temporary file but does not publish it, for callers that check
  // the finished file first and then move it themselves with replace_file (retrying a
  // target another program holds). The temporary file is theirs to remove afterwards; on
  // failure it is removed here.
  FileStatus finish();

  bool is_open() const { return handle_ != -1; }
  std::uint64_t bytes_written() const { return bytes_; }
  const std::filesystem::path& target() const { return target_; }
  const std::filesystem::path& temp_path() const { return temp_; }

 private:
  void close_handle();
  std::intptr_t handle_ = -1;
  std::uint64_t bytes_ = 0;
  std::filesystem::path target_;
  std::filesystem::path temp_;
};

// The sibling name used for a temporary file: the target's file name plus the suffix.
inline std::filesystem::path temp_sibling(const std::filesystem::path& target,
                                          std::string_view suffix) {
  std::filesystem::path p = target;
  p += std::string(suffix);
  return p;
}

}  // namespace zek::platform
