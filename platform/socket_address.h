#pragma once

// What the socket files of both systems share: IPv4 text to and from sockaddr_in, and poll
// time limits. Only the socket .cpp files include this, since it brings in the system's
// socket headers (Winsock on Windows).

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#endif

#include <chrono>
#include <cstdint>
#include <string>

namespace zek::platform::sockets {

// A poll() time limit in whole milliseconds: never negative, at most a day.
inline int clamp_ms(std::chrono::milliseconds timeout) {
  auto ms = timeout.count();
  if (ms < 0) return 0;
  if (ms > 24LL * 3600 * 1000) return 24 * 3600 * 1000;
  return static_cast<int>(ms);
}

// Dotted IPv4 text and a port; false for anything else (an empty text too).
inline bool make_address(const std::string& ip, std::uint16_t port, sockaddr_in& out) {
  out = {};
  out.sin_family = AF_INET;
  out.sin_port = htons(port);
  return ::inet_pton(AF_INET, ip.c_str(), &out.sin_addr) == 1;
}

// As make_address, with an empty text meaning every local address (for bind).
inline bool make_address_or_any(const std::string& ip, std::uint16_t port, sockaddr_in& out) {
  return make_address(ip.empty() ? std::string("0.0.0.0") : ip, port, out);
}

// The system's socket handle kept as an integer by the socket classes.
#ifdef _WIN32
inline SOCKET sock_of(std::intptr_t handle) { return static_cast<SOCKET>(handle); }
#else
inline int fd_of(std::intptr_t handle) { return static_cast<int>(handle); }
#endif

inline std::string address_text(const sockaddr_in& a) {
  char buf[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &a.sin_addr, buf, sizeof buf);
  return buf;
}

}  // namespace zek::platform::sockets
