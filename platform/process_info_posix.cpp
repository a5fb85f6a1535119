#include "platform/process_info.h"

#include <unistd.h>

#include <climits>
#include <cstdint>
#include <vector>

#ifdef __APPLE__
#include <mach-o/dyld.h>
#endif

namespace zek::platform {

std::filesystem::path executable_path() {
  std::error_code ec;
#ifdef __APPLE__
  std::uint32_t size = 0;
  // Without a buffer this call only stores the required size.
  _NSGetExecutablePath(nullptr, &size);
  std::vector<char> buf(size + 1, '\0');
  if (_NSGetExecutablePath(buf.data(), &size) != 0) return {};
  auto p = std::filesystem::weakly_canonical(buf.data(), ec);
  // If the path cannot be resolved, dyld's own spelling is returned.
  return ec ? std::filesystem::path(buf.data()) : p;
#else
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : p;
#endif
}

std::string system_program(const std::string& file_name) { return file_name; }

bool is_terminal(StdStream stream) {
  int fd = stream == StdStream::input ? STDIN_FILENO
           : stream == StdStream::output ? STDOUT_FILENO
                                         : STDERR_FILENO;
  return ::isatty(fd) == 1;
}

}  // namespace zek::platform
