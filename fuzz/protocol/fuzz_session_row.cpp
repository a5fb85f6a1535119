// Builds a listing row from fuzzed "column=value" lines and makes a session of it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/protocol/records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  zek::SessionRow row;
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto nl = text.find('\n', pos);
    std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    // A last line without a newline moves pos to the end, which stops the loop.
    pos = nl == std::string::npos ? text.size() : nl + 1;
    auto eq = line.find('=');
    // Only the first '=' splits: "a=b=c" gives column "a" and value "b=c". Lines without one are
    // skipped, and a repeated column keeps its last value.
    if (eq != std::string::npos) row[line.substr(0, eq)] = line.substr(eq + 1);
  }
  if (auto s = zek::SessionInfo::from_row(row)) {
    (void)s->best_time_str();
    (void)s->to_string();
    (void)s->size_mb();
  }
  return 0;
}
