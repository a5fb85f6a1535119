/*
 * Holds the system calls of an IPv4 multicast socket on Winsock. The socket stays in blocking
 * mode, so receiving waits in WSAPoll first and reads afterwards. A caller opens it, calls
 * allow_reuse if the port is shared, binds, and then joins groups and sets the sending options.
 * The methods share one handle kept as an integer, with -1 meaning closed. Failures come back as
 * false, an empty optional or a status, with the Winsock code where the signature has room for it.
 */
#include "platform/udp_multicast.h"

#include "platform/socket_address.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>
#include <mswsock.h>
#include <ws2tcpip.h>

#ifndef SIO_UDP_CONNRESET
#define SIO_UDP_CONNRESET _WSAIOW(IOC_VENDOR, 12)
#endif

// Winsock variant of the multicast socket; same results as the POSIX sibling.
namespace zek::platform {

using namespace sockets;

namespace {

// The helper parses an address and a port together, so port 0 is a filler and only sin_addr is
// kept. When the text does not parse, out stays untouched.
bool make_in_addr(const std::string& ip, IN_ADDR& out) {
  sockaddr_in a{};
  if (!make_address_or_any(ip, 0, a)) return false;
  out = a.sin_addr;
  return true;
}

}  // namespace

std::optional<UdpMulticastSocket> UdpMulticastSocket::open(int* error_code) {
  ensure_sockets_initialised();
  SOCKET s = ::WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) {
    if (error_code) *error_code = ::WSAGetLastError();
    return std::nullopt;
  }
  // An ICMP "port unreachable" for an earlier send would otherwise surface as a reset on
  // the next receive and end a listening loop that has nothing wrong with it.
  BOOL no = FALSE;
  // WSAIoctl needs a place for the byte count when no OVERLAPPED is passed, even though nothing
  // reads it. A failure of the call is ignored and the socket is still returned.
  DWORD returned = 0;
  ::WSAIoctl(s, SIO_UDP_CONNRESET, &no, sizeof no, nullptr, 0, &returned, nullptr, nullptr);
  return UdpMulticastSocket(static_cast<std::intptr_t>(s));
}

// Has to run before bind, because that is where an address conflict is decided. Nothing is
// returned, so a failed option can only show up as a bind error.
void UdpMulticastSocket::allow_reuse() {
  // Windows has no SO_REUSEPORT; SO_REUSEADDR alone lets several listeners share 5353.
  BOOL one = TRUE;
  ::setsockopt(sock_of(handle_), SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&one),
               sizeof one);
}

bool UdpMulticastSocket::bind(const std::string& ip, std::uint16_t port, int* error_code) {
  sockaddr_in a{};
  if (!make_address_or_any(ip, port, a)) {
    if (error_code) *error_code = WSAEINVAL;
    return false;
  }
  if (::bind(sock_of(handle_), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    if (error_code) *error_code = ::WSAGetLastError();
    return false;
  }
  return true;
}

// After a bind to port 0 this gives the port the system picked; an unbound socket makes
// getsockname fail and gives 0. ntohs matters on little-endian machines: 5353 is stored as the
// bytes 14 E9, which read directly would be 59668.
std::uint16_t UdpMulticastSocket::local_port() const {
  sockaddr_in a{};
  int len = sizeof a;
  if (::getsockname(sock_of(handle_), reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
  return ntohs(a.sin_port);
}

// Membership belongs to a pair of group and interface, so listening on two interfaces takes two
// calls. It affects receiving only; set_multicast_interface picks the way out for sends.
bool UdpMulticastSocket::join_group(const std::string& group, const std::string& iface_ip) {
  ip_mreq m{};
  if (!make_in_addr(group, m.imr_multiaddr) || !make_in_addr(iface_ip, m.imr_interface))
    return false;
  return ::setsockopt(sock_of(handle_), IPPROTO_IP, IP_ADD_MEMBERSHIP,
                      reinterpret_cast<const char*>(&m), sizeof m) == 0;
}

bool UdpMulticastSocket::set_multicast_interface(const std::string& iface_ip) {
  IN_ADDR a{};
  if (!make_in_addr(iface_ip, a)) return false;
  return ::setsockopt(sock_of(handle_), IPPROTO_IP, IP_MULTICAST_IF,
                      reinterpret_cast<const char*>(&a), sizeof a) == 0;
}

bool UdpMulticastSocket::set_multicast_ttl(int ttl) {
  DWORD v = static_cast<DWORD>(ttl);
  return ::setsockopt(sock_of(handle_), IPPROTO_IP, IP_MULTICAST_TTL,
                      reinterpret_cast<const char*>(&v), sizeof v) == 0;
}

// Winsock applies this option on the receiving socket, while POSIX systems such as Linux apply it
// on the sending one.
bool UdpMulticastSocket::set_multicast_loop(bool on) {
  DWORD v = on ? 1 : 0;
  return ::setsockopt(sock_of(handle_), IPPROTO_IP, IP_MULTICAST_LOOP,
                      reinterpret_cast<const char*>(&v), sizeof v) == 0;
}

IoResult UdpMulticastSocket::send_to(ByteView data, const std::string& ip, std::uint16_t port) {
  sockaddr_in a{};
  if (!make_address_or_any(ip, port, a)) return IoResult{0, IoStatus::error, WSAEINVAL};
  int n = ::sendto(sock_of(handle_), reinterpret_cast<const char*>(data.data()),
                   static_cast<int>(data.size()), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  if (n == SOCKET_ERROR) return IoResult{0, IoStatus::error, ::WSAGetLastError()};
  return IoResult{static_cast<std::size_t>(n), IoStatus::ok, 0};
}

UdpReceive UdpMulticastSocket::receive_from(std::uint8_t* buffer, std::size_t max_bytes,
                                            std::chrono::milliseconds timeout) {
  // Success fills in only the byte count and the sender, so status and error code then keep the
  // initial values of UdpReceive.
  UdpReceive r;
  WSAPOLLFD p{};
  p.fd = sock_of(handle_);
  p.events = POLLRDNORM;
  // WSAPoll takes a negative timeout as "wait forever", so a negative duration becomes 0, a plain
  // check for waiting data.
  auto ms = timeout.count() < 0 ? 0 : timeout.count();
  int rc = ::WSAPoll(&p, 1, static_cast<INT>(ms));
  if (rc == SOCKET_ERROR) {
    r.status = IoStatus::error;
    r.error_code = ::WSAGetLastError();
    return r;
  }
  if (rc == 0) {
    r.status = IoStatus::timeout;
    return r;
  }
  sockaddr_in from{};
  int len = sizeof from;
  int n = ::recvfrom(sock_of(handle_), reinterpret_cast<char*>(buffer), static_cast<int>(max_bytes),
                     0, reinterpret_cast<sockaddr*>(&from), &len);
  if (n == SOCKET_ERROR) {
    int err = ::WSAGetLastError();
    if (err != WSAEMSGSIZE) {  // a longer datagram arrives cut to the buffer, like on POSIX
      r.status = IoStatus::error;
      r.error_code = err;
      return r;
    }
    // n still holds SOCKET_ERROR here although the buffer is full: a 2000-byte datagram read into
    // 1500 bytes is reported as 1500.
    n = static_cast<int>(max_bytes);
  }
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
  r.bytes = static_cast<std::size_t>(n);
  r.from_ip = text;
  r.from_port = ntohs(from.sin_port);
  return r;
}

void UdpMulticastSocket::close() {
  // The guard and the reset to -1 let close run twice without closing a handle value that the
  // system has since given to someone else.
  if (handle_ != -1) {
    ::closesocket(sock_of(handle_));
    handle_ = -1;
  }
}

}  // namespace zek::platform
