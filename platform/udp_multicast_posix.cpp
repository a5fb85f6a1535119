/*
 * Sends and receives IPv4 datagrams through one descriptor, with the options multicast needs. A
 * socket comes from open(); allow_reuse has to run before bind, since bind is where address
 * sharing is decided. The descriptor stays in blocking mode, so receive_from gets its time limit
 * from poll() and not from the socket.
 */
#include "platform/udp_multicast.h"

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

bool make_in_addr(const std::string& ip, in_addr& out) {
  sockaddr_in a{};
  if (!make_address_or_any(ip, 0, a)) return false;
  out = a.sin_addr;
  return true;
}

}  // namespace

std::optional<UdpMulticastSocket> UdpMulticastSocket::open(int* error_code) {
  ensure_sockets_initialised();
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) {
    if (error_code) *error_code = errno;
    return std::nullopt;
  }
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  return UdpMulticastSocket(static_cast<std::intptr_t>(fd));
}

void UdpMulticastSocket::allow_reuse() {
  int one = 1;
  ::setsockopt(fd_of(handle_), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
#ifdef SO_REUSEPORT
  ::setsockopt(fd_of(handle_), SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
#endif
}

bool UdpMulticastSocket::bind(const std::string& ip, std::uint16_t port, int* error_code) {
  sockaddr_in a{};
  if (!make_address_or_any(ip, port, a)) {
    if (error_code) *error_code = EINVAL;
    return false;
  }
  if (::bind(fd_of(handle_), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    if (error_code) *error_code = errno;
    return false;
  }
  return true;
}

std::uint16_t UdpMulticastSocket::local_port() const {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  // An unbound socket has port 0, so this gives 0 both before bind and on failure.
  if (::getsockname(fd_of(handle_), reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
  return ntohs(a.sin_port);
}

bool UdpMulticastSocket::join_group(const std::string& group, const std::string& iface_ip) {
  // False covers unreadable address text as well as a refusal by the system, such as joining the
  // same group twice on one interface.
  ip_mreq m{};
  if (!make_in_addr(group, m.imr_multiaddr) || !make_in_addr(iface_ip, m.imr_interface))
    return false;
  return ::setsockopt(fd_of(handle_), IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m) == 0;
}

bool UdpMulticastSocket::set_multicast_interface(const std::string& iface_ip) {
  in_addr a{};
  if (!make_in_addr(iface_ip, a)) return false;
  return ::setsockopt(fd_of(handle_), IPPROTO_IP, IP_MULTICAST_IF, &a, sizeof a) == 0;
}

bool UdpMulticastSocket::set_multicast_ttl(int ttl) {
  // The option is passed as a single byte, so ttl has to lie in 0 to 255: 256 would narrow to 0.
  unsigned char v = static_cast<unsigned char>(ttl);
  return ::setsockopt(fd_of(handle_), IPPROTO_IP, IP_MULTICAST_TTL, &v, sizeof v) == 0;
}

bool UdpMulticastSocket::set_multicast_loop(bool on) {
  unsigned char v = on ? 1 : 0;
  return ::setsockopt(fd_of(handle_), IPPROTO_IP, IP_MULTICAST_LOOP, &v, sizeof v) == 0;
}

IoResult UdpMulticastSocket::send_to(ByteView data, const std::string& ip, std::uint16_t port) {
  sockaddr_in a{};
  if (!make_address_or_any(ip, port, a)) return IoResult{0, IoStatus::error, EINVAL};
  for (;;) {
    auto n = ::sendto(fd_of(handle_), data.data(), data.size(), 0,
                      reinterpret_cast<sockaddr*>(&a), sizeof a);
    // A datagram is sent whole or not at all, so no loop is needed for a remainder, and 0 is a
    // valid count for empty data.
    if (n >= 0) return IoResult{static_cast<std::size_t>(n), IoStatus::ok, 0};
    if (errno == EINTR) continue;
    return IoResult{0, IoStatus::error, errno};
  }
}

UdpReceive UdpMulticastSocket::receive_from(std::uint8_t* buffer, std::size_t max_bytes,
                                            std::chrono::milliseconds timeout) {
  UdpReceive r;
  const Deadline deadline = Clock::now() + timeout;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd p{fd_of(handle_), POLLIN, 0};
    // A negative timeout would make poll() wait without limit, so 3 ms past the deadline becomes
    // 0, a last check that does not wait.
    int rc = ::poll(&p, 1, left.count() < 0 ? 0 : static_cast<int>(left.count()));
    if (rc < 0 && errno == EINTR) continue;
    if (rc < 0) {
      r.status = IoStatus::error;
      r.error_code = errno;
      return r;
    }
    if (rc == 0) {
      r.status = IoStatus::timeout;
      return r;
    }
    sockaddr_in from{};
    socklen_t len = sizeof from;
    // poll() can report a datagram that is then gone, for instance dropped for a bad checksum.
    // MSG_DONTWAIT turns that into EAGAIN, and the loop waits again with the time left instead of
    // blocking here.
    auto n = ::recvfrom(fd_of(handle_), buffer, max_bytes, MSG_DONTWAIT,
                        reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      r.status = IoStatus::error;
      r.error_code = errno;
      return r;
    }
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
    // Zero bytes is an empty datagram with status ok; unlike TCP, it does not mean the end of
    // anything.
    r.bytes = static_cast<std::size_t>(n);
    r.from_ip = text;
    r.from_port = ntohs(from.sin_port);
    return r;
  }
}

void UdpMulticastSocket::close() {
  if (handle_ != -1) {
    ::close(fd_of(handle_));
    handle_ = -1;
  }
}

}  // namespace zek::platform
