#pragma once

// A bare client for pinning the simulated dash's replies: frames written out by hand from
// the protocol description (not taken from sim/), exact-length reads with a deadline.

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>

#include "platform/bytes.h"
#include "platform/tcp_socket.h"

namespace zek::simtest {

using namespace std::chrono_literals;

inline Bytes hex(std::initializer_list<int> values) {
  Bytes out;
  for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

inline Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

inline Bytes zeros(std::size_t n) { return Bytes(n, 0); }

// "a.b.c.d" as its four bytes.
inline Bytes split_ip(const std::string& ip) {
  Bytes out;
  std::size_t start = 0;
  for (int i = 0; i < 4; ++i) {
    const std::size_t dot = ip.find('.', start);
    out.push_back(static_cast<std::uint8_t>(std::stoi(ip.substr(start, dot - start))));
    start = dot + 1;
  }
  return out;
}

inline std::uint32_t u32_at(const Bytes& b, std::size_t off) {
  return b[off] | (b[off + 1] << 8) | (b[off + 2] << 16) | (static_cast<std::uint32_t>(b[off + 3]) << 24);
}

// Frame builder for requests, written independently of the simulator's.
// Byte by byte into a reserved buffer: inserting the tag after a two-byte initial vector
// makes GCC 12 at -O3 report a memcpy out of bounds that cannot happen (-Warray-bounds).
inline Bytes frame(const std::string& tag, const Bytes& payload) {
  Bytes out;
  out.reserve(tag.size() * 2 + payload.size() + 12);
  out.push_back('<');
  out.push_back('h');
  for (char c : tag) out.push_back(static_cast<std::uint8_t>(c));
  const auto n = static_cast<std::uint32_t>(payload.size());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
  out.push_back(0);
  out.push_back('>');
  out.insert(out.end(), payload.begin(), payload.end());
  unsigned sum = 0;
  for (auto b : payload) sum += b;
  out.push_back('<');
  for (char c : tag) out.push_back(static_cast<std::uint8_t>(c));
  out.push_back(static_cast<std::uint8_t>(sum & 0xFF));
  out.push_back(static_cast<std::uint8_t>((sum >> 8) & 0xFF));
  out.push_back('>');
  return out;
}

inline Bytes handshake() {
  return cat(cat(hex({0x3C, 0x68, 0x53, 0x54, 0x43, 0x50, 0x08, 0, 0, 0, 0, 0x3E}),
                 hex({0, 0, 0, 0, 0x06, 0x08, 0, 0})),
             hex({0x3C, 0x53, 0x54, 0x43, 0x50, 0x0E, 0x00, 0x3E}));
}

inline Bytes stnc(std::initializer_list<std::pair<int, std::uint32_t>> words,
                  const Bytes& extra = {}) {
  Bytes p(64, 0);
  for (auto [off, value] : words)
    for (int i = 0; i < 4; ++i) p[static_cast<std::size_t>(off + i)] = static_cast<std::uint8_t>(value >> (8 * i));
  for (std::size_t i = 0; i < extra.size() && i < 32; ++i) p[32 + i] = extra[i];
  return frame("STNC", p);
}

inline Bytes device_info_legacy() { return stnc({{8, 0x00010010}, {20, 0x40}, {28, 1}}); }
inline Bytes device_info_rs3() { return stnc({{8, 0x00010010}, {16, 0x40}, {24, 1}, {32, 1}}); }
inline Bytes listing_request() { return stnc({{8, 0x00020024}, {24, 0x41}}); }
inline Bytes ack(std::uint32_t offset) {
  return frame("STCP", hex({static_cast<int>(offset & 0xFF), static_cast<int>((offset >> 8) & 0xFF),
                            static_cast<int>((offset >> 16) & 0xFF), static_cast<int>(offset >> 24)}));
}
inline Bytes download_request(const std::string& path) {
  return stnc({{8, 0x00040002}, {24, 1}}, Bytes(path.begin(), path.end()));
}
inline Bytes format_request() { return stnc({{8, 0x0004000D}, {24, 1}}, hex({'y', 'e', 's', 0})); }
inline Bytes metadata_prep(std::uint32_t body) {
  return stnc({{8, 0x00060027}, {16, body}, {24, 1}});
}
inline Bytes metadata_edit(const std::string& body) {
  return frame("STCP", cat(zeros(4), Bytes(body.begin(), body.end())));
}

class RawClient {
 public:
  explicit RawClient(const std::string& ip, std::uint16_t port = 2000) {
    auto r = platform::TcpStream::connect(ip, port, 2s);
    if (!r) throw std::runtime_error("cannot connect to " + ip);
    stream_ = std::move(*r.stream);
  }
  void send(const Bytes& b) {
    if (!stream_.send_all(b, 2s).ok()) throw std::runtime_error("send failed");
  }
  // Exactly n bytes, or fewer when the deadline passes or the dash closes.
  Bytes read(std::size_t n, std::chrono::milliseconds window = 2s) {
    Bytes out(n);
    std::size_t got = 0;
    const auto deadline = platform::Clock::now() + window;
    while (got < n) {
      auto r = stream_.recv_until(out.data() + got, n - got, deadline);
      if (!r.ok()) break;
      got += r.bytes;
    }
    out.resize(got);
    return out;
  }
  // One frame: header, then the length it announces plus the footer.
  Bytes read_frame(std::chrono::milliseconds window = 2s) {
    Bytes h = read(12, window);
    if (h.size() < 12) return h;
    return cat(h, read(u32_at(h, 6) + 8, window));
  }
  // True when nothing at all arrives within the window.
  bool quiet_for(std::chrono::milliseconds window) { return read(1, window).empty(); }
  bool handshake_ok() {
    send(handshake());
    return read(28).size() == 28;
  }
  platform::TcpStream& stream() { return stream_; }
  void close() { stream_.close(); }

 private:
  platform::TcpStream stream_;
};

}  // namespace zek::simtest
