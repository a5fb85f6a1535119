// The response head as libcurl hands it to the lap-timer opener, one line at a time, and the
// Content-Length read from it: any lines must give headers or a refusal past the head's cap,
// and the length a number or 0. The first byte picks the status the lines belong to.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "unigo/http_opener.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zek::unigo;
  if (size == 0) return 0;
  const long status = 100 + data[0] % 5 * 100;
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  HeaderLines head;
  std::size_t fed = 0;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end == std::string_view::npos ? rest.size() : end + 1);
    rest.remove_prefix(line.size());
    fed += line.size();
    if (!head.add(line, status)) {
      if (fed <= HeaderLines::kMaxHeadBytes) __builtin_trap();  // refused below the cap
      break;
    }
  }
  if (head.complete() && status < 200) __builtin_trap();
  if (parse_content_length(head.find("Content-Length")) < 0) __builtin_trap();
  if (parse_content_length(std::string(reinterpret_cast<const char*>(data), size)) < 0) __builtin_trap();
  return 0;
}
