#pragma once

// What the stream layer (tcp_socket_*) and the poller's connections (poller_*) share on each
// system: the status a socket error code stands for, and a TCP socket set up the one way both
// use it (non-blocking, not inherited by the programs this one starts). Only the socket .cpp
// files include this, as socket_address.h.

#include <cstdint>

#include "platform/socket_address.h"
#include "platform/tcp_socket.h"

#ifndef _WIN32
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#endif

namespace zek::platform::sockets {

// The stream's status for a failed call's error code (errno; WSAGetLastError on Windows).
inline IoStatus stream_status_from_error(int err) {
  switch (err) {
#ifdef _WIN32
    case WSAECONNRESET:
    case WSAECONNABORTED:
    case WSAENETRESET:
    case WSAENOTCONN:
    case WSAESHUTDOWN:
      return IoStatus::reset;
    case WSAECONNREFUSED:
      return IoStatus::refused;
    case WSAETIMEDOUT:
    case WSAEWOULDBLOCK:
      return IoStatus::timeout;
#else
    case ECONNRESET:
    case ECONNABORTED:
    case EPIPE:
    case ENOTCONN:
      return IoStatus::reset;
    case ECONNREFUSED:
      return IoStatus::refused;
    case ETIMEDOUT:
    case EAGAIN:
      return IoStatus::timeout;
#endif
    default:
      return IoStatus::error;
  }
}

inline IoResult stream_failure(int err) { return IoResult{0, stream_status_from_error(err), err}; }

// A socket's calls return at once from here on.
inline void set_stream_nonblocking(std::intptr_t handle) {
#ifdef _WIN32
  u_long mode = 1;
  ::ioctlsocket(sock_of(handle), FIONBIO, &mode);
#else
  const int fd = fd_of(handle);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL, 0) | O_NONBLOCK);
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
#endif
}

// Small frames go out at once (a dash answers each request before the next is sent).
inline void set_stream_no_delay(std::intptr_t handle) {
#ifdef _WIN32
  BOOL one = TRUE;
  ::setsockopt(sock_of(handle), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one),
               sizeof one);
#else
  int one = 1;
  ::setsockopt(fd_of(handle), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
#endif
}

// A new IPv4 TCP socket, non-blocking and not inherited by child programs; the handle, or -1
// with the system's error code.
struct NewStreamSocket {
  std::intptr_t handle = -1;
  int error = 0;
};

inline NewStreamSocket open_stream_socket() {
#ifdef _WIN32
  const SOCKET s =
      ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return {-1, ::WSAGetLastError()};
  const auto handle = static_cast<std::intptr_t>(s);
#else
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return {-1, errno};
  const auto handle = static_cast<std::intptr_t>(fd);
#endif
  set_stream_nonblocking(handle);
  return {handle, 0};
}

}  // namespace zek::platform::sockets
