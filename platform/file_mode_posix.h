#pragma once

// The mode of a file the product creates: 0600 in a folder that grants nothing to group and
// others (the state folder, made so by make_private_dir), else 0644 as before, so sessions in
// the output folder stay readable by whoever the user shares them with. The umask still applies.

#include <sys/stat.h>

#include <filesystem>

namespace zek::platform {

inline mode_t new_file_mode(const std::filesystem::path& file) {
  std::filesystem::path dir = file.parent_path();
  if (dir.empty()) dir = ".";
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0 && (st.st_mode & 077) == 0) return 0600;
  return 0644;
}

}  // namespace zek::platform
