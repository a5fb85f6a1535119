// Feeds fuzzed bytes through a real loopback connection into recv_one_frame, so hostile
// length fields meet the real reader. The peer writes everything and closes.
#include <cstddef>
#include <cstdint>
#include <thread>

#include "mychron/stcp.h"

namespace {

struct Pair {
  zek::platform::TcpListener listener;
  Pair() { listener = std::move(*zek::platform::TcpListener::listen("127.0.0.1", 0)); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Pair pair;
  auto client = zek::platform::TcpStream::connect("127.0.0.1", pair.listener.port(),
                                                  std::chrono::seconds(2));
  if (!client) return 0;
  auto server = pair.listener.accept(std::chrono::seconds(2));
  if (!server) return 0;
  std::thread writer([&] {
    server->send_all(zek::ByteView(data, size));
    server->close();
  });
  std::size_t total = 0;
  for (int i = 0; i < 8; ++i) {
    zek::Bytes frame = zek::recv_one_frame(*client.stream, 0.2);
    if (frame.empty()) break;
    total += frame.size();
  }
  writer.join();
  if (total > size) __builtin_trap();
  return 0;
}
