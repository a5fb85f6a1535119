/*
 * Runs the datagram socket on Winsock calls with a non-blocking handle. bind checks the address,
 * sets the options, binds, switches the mode and passes the handle to a UdpSocket, which then owns
 * it. Sends and receives are tried first and wait in poll_one only after WSAEWOULDBLOCK. Winsock
 * error codes become IoStatus values, and a negative handle is answered without a system call.
 */
#include "platform/udp_socket.h"

#include "platform/socket_address.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>
#include <ws2tcpip.h>

// Winsock variant of the datagram layer: non-blocking socket with WSAPoll deadlines,
// the same results as the POSIX sibling.
namespace zek::platform {

using namespace sockets;

namespace {

// Resets can arrive here because bind leaves Winsock's port-unreachable reports switched on,
// unlike open in the multicast socket.
IoStatus udp_status_from_wsa(int err) {
  switch (err) {
    case WSAECONNRESET:  // ICMP port unreachable for an earlier datagram
    case WSAENETRESET:
      return IoStatus::reset;
    case WSAEWOULDBLOCK:
    case WSAETIMEDOUT:
      return IoStatus::timeout;
    default:
      return IoStatus::error;
  }
}

// A result above zero means ready or in error; the caller repeats its socket call to learn which.
// Zero is a timeout and a negative value a failed poll.
int poll_one(SOCKET s, short events, int timeout_ms) {
  WSAPOLLFD p{};
  p.fd = s;
  p.events = events;
  return ::WSAPoll(&p, 1, timeout_ms);
}

}  // namespace

std::optional<UdpSocket> UdpSocket::bind(const std::string& ip, std::uint16_t port,
                                         UdpOptions options, int* error_code) {
  ensure_sockets_initialised();
  sockaddr_in addr{};
  if (!make_address_or_any(ip, port, addr)) {
    if (error_code) *error_code = WSAEINVAL;
    return std::nullopt;
  }
  SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) {
    if (error_code) *error_code = ::WSAGetLastError();
    return std::nullopt;
  }
  BOOL one = TRUE;
  if (options.reuse_address)
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&one), sizeof one);
  if (options.broadcast)
    ::setsockopt(s, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&one), sizeof one);
  if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    // The error is fetched before closesocket, which may replace it.
    if (error_code) *error_code = ::WSAGetLastError();
    ::closesocket(s);
    return std::nullopt;
  }
  // Without non-blocking mode the first recvfrom in recv_from would wait for a datagram however
  // short the timeout is.
  u_long mode = 1;
  ::ioctlsocket(s, FIONBIO, &mode);
  UdpSocket u;
  u.handle_ = static_cast<std::intptr_t>(s);
  return u;
}

IoResult UdpSocket::send_to(ByteView data, const UdpEndpoint& to) {
  if (handle_ < 0) return IoResult{0, IoStatus::error, WSAENOTSOCK};
  sockaddr_in addr{};
  if (!make_address_or_any(to.ip, to.port, addr)) return IoResult{0, IoStatus::error, WSAEINVAL};
  // At most one retry: a full send buffer gets 100 ms to drain, and a second WSAEWOULDBLOCK is
  // returned as a timeout that carries that code.
  for (int attempt = 0;; ++attempt) {
    int n = ::sendto(sock_of(handle_), reinterpret_cast<const char*>(data.data()),
                     static_cast<int>(data.size()), 0, reinterpret_cast<sockaddr*>(&addr),
                     sizeof addr);
    if (n != SOCKET_ERROR) return IoResult{static_cast<std::size_t>(n), IoStatus::ok, 0};
    // Kept in a variable because poll_one can change the thread's last error before the result is
    // built.
    int err = ::WSAGetLastError();
    if (err == WSAEWOULDBLOCK && attempt == 0 && poll_one(sock_of(handle_), POLLWRNORM, 100) > 0)
      continue;
    return IoResult{0, udp_status_from_wsa(err), err};
  }
}

IoResult UdpSocket::recv_from(std::uint8_t* buffer, std::size_t max_bytes,
                              std::chrono::milliseconds timeout, UdpEndpoint* from) {
  if (handle_ < 0) return IoResult{0, IoStatus::error, WSAENOTSOCK};
  const Deadline deadline = Clock::now() + timeout;
  // Reading comes before waiting, so a datagram that is already queued is returned even with a
  // zero timeout.
  for (;;) {
    sockaddr_in src{};
    int len = sizeof src;
    int n = ::recvfrom(sock_of(handle_), reinterpret_cast<char*>(buffer),
                       static_cast<int>(max_bytes), 0, reinterpret_cast<sockaddr*>(&src), &len);
    int err = n == SOCKET_ERROR ? ::WSAGetLastError() : 0;
    if (n != SOCKET_ERROR || err == WSAEMSGSIZE) {
      // Winsock reports a datagram longer than the buffer as an error; POSIX truncates.
      if (from) *from = UdpEndpoint{address_text(src), ntohs(src.sin_port)};
      // With a 512-byte buffer, a 1500-byte datagram gives WSAEMSGSIZE and is returned as ok with
      // 512 bytes. The sender is filled in either way.
      return IoResult{n == SOCKET_ERROR ? max_bytes : static_cast<std::size_t>(n), IoStatus::ok,
                      0};
    }
    // A reset ends this call but leaves the socket open, so the caller can simply receive again.
    if (err != WSAEWOULDBLOCK) return IoResult{0, udp_status_from_wsa(err), err};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    int rc = poll_one(sock_of(handle_), POLLRDNORM, clamp_ms(left));
    if (rc == 0) return IoResult{0, IoStatus::timeout, 0};
    if (rc < 0) return IoResult{0, IoStatus::error, ::WSAGetLastError()};
  }
}

void UdpSocket::close() {
  if (handle_ >= 0) {
    ::closesocket(sock_of(handle_));
    handle_ = -1;
  }
}

// After a bind to port 0 this is how the caller learns the assigned port. A result of 0 means
// closed or failed.
std::uint16_t UdpSocket::local_port() const {
  sockaddr_in a{};
  int len = sizeof a;
  if (handle_ < 0 ||
      ::getsockname(sock_of(handle_), reinterpret_cast<sockaddr*>(&a), &len) != 0)
    return 0;
  return ntohs(a.sin_port);
}

std::string UdpSocket::local_address() const {
  sockaddr_in a{};
  int len = sizeof a;
  if (handle_ < 0 ||
      ::getsockname(sock_of(handle_), reinterpret_cast<sockaddr*>(&a), &len) != 0)
    return {};
  return address_text(a);
}

}  // namespace zek::platform
