#pragma once
// Peak resident memory of this process, for the download benches (Linux /proc).

#include <cstdlib>
#include <fstream>
#include <string>

namespace bench {

// A "VmHWM"/"VmRSS"-style field of /proc/self/status in KiB, or -1 when absent.
inline long status_kib(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(key) + ":";
  while (std::getline(in, line))
    if (line.rfind(prefix, 0) == 0) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
  return -1;
}

// Starts a new peak: VmHWM drops to the current resident size.
inline void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace bench
