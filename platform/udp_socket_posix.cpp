/*
 * Runs the datagram socket on POSIX calls with a non-blocking descriptor. bind checks the address,
 * creates and configures the descriptor and hands it to a UdpSocket, which then owns it. Sending
 * and receiving try the call first and poll only when it would block, and errno is turned into an
 * IoStatus. A negative handle marks a closed or default-constructed socket, which is answered with
 * EBADF, port 0 or an empty text instead of a system call.
 */
#include "platform/udp_socket.h"

#include "platform/socket_address.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace zek::platform {

using namespace sockets;

namespace {

IoStatus udp_status_from_errno(int err) {
  switch (err) {
    case ECONNRESET:
    case ECONNREFUSED:  // ICMP port unreachable for an earlier datagram
      return IoStatus::reset;
    case EAGAIN:
      return IoStatus::timeout;
    default:
      return IoStatus::error;
  }
}

}  // namespace

std::optional<UdpSocket> UdpSocket::bind(const std::string& ip, std::uint16_t port,
                                         UdpOptions options, int* error_code) {
  ensure_sockets_initialised();
  sockaddr_in addr{};
  // Parsed before the descriptor exists, so this failure has nothing to close.
  if (!make_address_or_any(ip, port, addr)) {
    if (error_code) *error_code = EINVAL;
    return std::nullopt;
  }
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) {
    if (error_code) *error_code = errno;
    return std::nullopt;
  }
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  int one = 1;
  // SO_REUSEADDR must be set before bind, which is where the conflict over a port is decided.
  if (options.reuse_address) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (options.broadcast) ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    // errno is read before close, which may overwrite it.
    if (error_code) *error_code = errno;
    ::close(fd);
    return std::nullopt;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL, 0) | O_NONBLOCK);
  UdpSocket s;
  s.handle_ = fd;
  return s;
}

IoResult UdpSocket::send_to(ByteView data, const UdpEndpoint& to) {
  if (handle_ < 0) return IoResult{0, IoStatus::error, EBADF};
  sockaddr_in addr{};
  if (!make_address_or_any(to.ip, to.port, addr)) return IoResult{0, IoStatus::error, EINVAL};
  for (;;) {
    ssize_t n = ::sendto(fd_of(handle_), data.data(), data.size(), 0,
                         reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    if (n >= 0) return IoResult{static_cast<std::size_t>(n), IoStatus::ok, 0};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // A full send buffer on a datagram socket clears in microseconds; wait briefly.
      pollfd p{fd_of(handle_), POLLOUT, 0};
      // The 100 ms apply to each round, not to the whole call. If the socket does not become
      // writable in that time, the datagram is given up as a timeout with code 0.
      if (::poll(&p, 1, 100) > 0) continue;
      return IoResult{0, IoStatus::timeout, 0};
    }
    int err = errno;
    return IoResult{0, udp_status_from_errno(err), err};
  }
}

IoResult UdpSocket::recv_from(std::uint8_t* buffer, std::size_t max_bytes,
                              std::chrono::milliseconds timeout, UdpEndpoint* from) {
  if (handle_ < 0) return IoResult{0, IoStatus::error, EBADF};
  // Fixed once, so that signals and false wake-ups use up the wait instead of restarting it: with
  // a 200 ms timeout, a signal after 150 ms leaves 50 ms for the next poll.
  const Deadline deadline = Clock::now() + timeout;
  for (;;) {
    sockaddr_in src{};
    socklen_t len = sizeof src;
    ssize_t n = ::recvfrom(fd_of(handle_), buffer, max_bytes, 0,
                           reinterpret_cast<sockaddr*>(&src), &len);
    // Zero counts as success: an empty datagram is valid and, unlike on a stream, does not mean
    // that the peer has gone.
    if (n >= 0) {
      if (from) *from = UdpEndpoint{address_text(src), ntohs(src.sin_port)};
      return IoResult{static_cast<std::size_t>(n), IoStatus::ok, 0};
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      int err = errno;
      return IoResult{0, udp_status_from_errno(err), err};
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd p{fd_of(handle_), POLLIN, 0};
    // Readiness is only a hint, so the loop goes back to recvfrom, which can still report EAGAIN
    // if another reader took the datagram.
    int rc = ::poll(&p, 1, clamp_ms(left));
    if (rc < 0 && errno == EINTR) continue;
    if (rc == 0) return IoResult{0, IoStatus::timeout, 0};
    if (rc < 0) return IoResult{0, IoStatus::error, errno};
  }
}

void UdpSocket::close() {
  if (handle_ >= 0) {
    ::close(fd_of(handle_));
    handle_ = -1;
  }
}

std::uint16_t UdpSocket::local_port() const {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (handle_ < 0 || ::getsockname(fd_of(handle_), reinterpret_cast<sockaddr*>(&a), &len) != 0)
    return 0;
  return ntohs(a.sin_port);
}

std::string UdpSocket::local_address() const {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (handle_ < 0 || ::getsockname(fd_of(handle_), reinterpret_cast<sockaddr*>(&a), &len) != 0)
    return {};
  return address_text(a);
}

}  // namespace zek::platform
