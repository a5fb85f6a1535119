// The plain HTTP client (the Windows build's opener) reads whatever a host on port 80 sends:
// the URL check, the response head and every body framing must take any bytes and end in a
// body or a UnigoError. Input: the URL, a newline, then the peer's bytes; the first byte
// after the newline sets the size of the pieces they arrive in.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "unigo/plain_http.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zek::unigo;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = input.find('\n');
  try {
    (void)parse_http_url(std::string(input.substr(0, newline)));
  } catch (const UnigoError&) {
  }
  if (newline == std::string_view::npos || newline + 1 >= size) return 0;
  const std::uint8_t* peer = data + newline + 2;
  const std::size_t peer_size = size - newline - 2;
  const std::size_t piece = 1 + data[newline + 1] % 64;
  std::size_t sent = 0;
  auto receive = [&](std::uint8_t* buffer, std::size_t max_bytes, std::chrono::milliseconds) {
    const std::size_t n = std::min({max_bytes, piece, peer_size - sent});
    std::memcpy(buffer, peer + sent, n);
    sent += n;
    return n;
  };
  try {
    auto response = read_http_response(receive, [] {}, 1.0);
    if (response->status() < 200) __builtin_trap();
    std::size_t body = 0;
    std::uint8_t buffer[4096];
    while (std::size_t n = response->read(buffer, sizeof buffer)) {
      body += n;
      if (body > peer_size) __builtin_trap();  // never more body than was sent
    }
  } catch (const UnigoError&) {
  }
  return 0;
}
