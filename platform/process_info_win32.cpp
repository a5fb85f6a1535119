#include "platform/process_info.h"

#include <io.h>
#include <windows.h>

#include <vector>

#include "platform/wide_text_win32.h"

namespace zek::platform {

std::filesystem::path executable_path() {
  std::vector<wchar_t> buf(MAX_PATH);
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    if (n < buf.size()) return std::filesystem::path(std::wstring(buf.data(), n));
    if (buf.size() > 32768) return {};
    buf.resize(buf.size() * 2);
  }
}

bool is_terminal(StdStream stream) {
  // A windowed build has no console: the descriptors are not valid and _isatty says no.
  int fd = stream == StdStream::input ? 0 : stream == StdStream::output ? 1 : 2;
  return _isatty(fd) != 0;
}

std::string system_program(const std::string& file_name) {
  wchar_t dir[MAX_PATH];
  const UINT n = GetSystemDirectoryW(dir, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return file_name;
  return win32::narrow(dir) + "\\" + file_name;
}

}  // namespace zek::platform
