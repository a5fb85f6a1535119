#pragma once

// Paths past MAX_PATH on Windows. The plain Win32 file calls refuse a path of 260 characters
// or more unless it comes in the extended-length form ("\\?\C:\…", "\\?\UNC\server\share\…").
// That form also switches off the system's name clean-up, so it is only made from an
// absolute, normalised path with backslashes. Included by the *_win32.cpp files only.

#include <filesystem>
#include <string>

namespace zek::platform::win32 {

// The path as a Win32 file call takes it: unchanged while it is short enough (248, the
// folder-creation limit, leaves room for a temporary suffix), else the extended-length form.
inline std::wstring long_path(const std::filesystem::path& p) {
  const std::wstring& plain = p.native();
  if (plain.size() < 248 || plain.starts_with(L"\\\\?\\")) return plain;
  std::error_code ec;
  std::wstring full = std::filesystem::absolute(p, ec).lexically_normal().native();
  if (ec) return plain;
  for (auto& c : full)
    if (c == L'/') c = L'\\';
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  if (full.size() >= 3 && full[1] == L':' && full[2] == L'\\') return L"\\\\?\\" + full;
  return plain;
}

}  // namespace zek::platform::win32
