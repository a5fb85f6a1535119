#pragma once

// A deliberately plain HTTP/1.1 client over the platform TCP layer, for pinning what the
// simulated lap timer puts on the wire without going through the driver's own HTTP stack.

#include <chrono>
#include <map>
#include <string>

#include "platform/tcp_socket.h"

namespace zek::test {

struct RawHttpReply {
  bool connected = false;
  int status = 0;
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string body;
  bool closed = false;  // the server ended the stream before the window ran out
};

// Sends "GET target" and reads until the server closes or `window` has passed.
inline RawHttpReply raw_get(const std::string& ip, std::uint16_t port, const std::string& target,
                            std::chrono::milliseconds window = std::chrono::milliseconds(2000)) {
  RawHttpReply reply;
  auto conn = platform::TcpStream::connect(ip, port, std::chrono::milliseconds(1000));
  if (!conn) return reply;
  reply.connected = true;
  auto& s = *conn.stream;
  std::string request = "GET " + target + " HTTP/1.1\r\nHost: " + ip + "\r\nConnection: close\r\n\r\n";
  s.send_all(to_bytes(request));
  std::string raw;
  auto deadline = platform::Clock::now() + window;
  std::uint8_t buf[8192];
  for (;;) {
    auto r = s.recv_until(buf, sizeof buf, deadline);
    if (r.bytes > 0) raw.append(reinterpret_cast<char*>(buf), r.bytes);
    if (r.status == platform::IoStatus::closed) { reply.closed = true; break; }
    if (!r.ok()) break;
  }
  auto end = raw.find("\r\n\r\n");
  if (end == std::string::npos) return reply;
  reply.body = raw.substr(end + 4);
  std::string head = raw.substr(0, end);
  std::size_t pos = head.find("\r\n");
  std::string status_line = head.substr(0, pos);
  if (status_line.size() >= 12) reply.status = std::stoi(status_line.substr(9, 3));
  while (pos != std::string::npos && pos < head.size()) {
    std::size_t next = head.find("\r\n", pos + 2);
    std::string line = head.substr(pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
    auto colon = line.find(':');
    if (colon != std::string::npos) {
      std::string name = line.substr(0, colon);
      for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      reply.headers[name] = value;
    }
    pos = next;
  }
  return reply;
}

}  // namespace zek::test
