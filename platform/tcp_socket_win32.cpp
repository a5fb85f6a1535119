/*
 * Opens, accepts and drives IPv4 TCP connections with a try-first pattern: make the socket call,
 * and only when it reports WSAEWOULDBLOCK wait in wait_for until the deadline. Streams come from
 * connect_from or TcpListener::accept, and both hand the raw socket to the TcpStream constructor,
 * which prepares it for that pattern. Failures come back as a status or an empty value, and a
 * handle of -1 marks a closed object, which the methods check before making a socket call.
 */
#include "platform/tcp_socket.h"

#include "platform/stream_socket.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <mutex>

// Winsock variant of the stream layer: non-blocking sockets with WSAPoll deadlines,
// the same results as the POSIX sibling.
namespace zek::platform {

using namespace sockets;

namespace {

// The same bits as Winsock's INVALID_SOCKET once cast to a signed integer.
constexpr std::intptr_t kInvalid = -1;

// Returns 0 on timeout, a negative value when the poll fails, otherwise the event bits. Those can
// be error or hang-up bits nobody asked for, so a positive result means "try the call again", not
// success. The wait is recomputed from the deadline on each call: with a 500 ms limit and 300 ms
// already spent, a retry waits about 200 ms.
int wait_for(SOCKET s, short events, Deadline deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  WSAPOLLFD p{};
  p.fd = s;
  p.events = events;
  int rc = ::WSAPoll(&p, 1, clamp_ms(left));
  if (rc <= 0) return rc;
  return p.revents;
}

}  // namespace

void ensure_sockets_initialised() {
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
  });
}

// Takes over the handle. Non-blocking mode must be set here, because a blocking recv or send would
// never reach the deadline logic.
TcpStream::TcpStream(std::intptr_t handle) : handle_(handle) {
  set_stream_nonblocking(handle_);
  set_stream_no_delay(handle_);
}

bool TcpStream::is_open() const { return handle_ != kInvalid; }

// Resetting the handle makes a second call do nothing; Windows may already have given the old
// value to another socket.
void TcpStream::close() {
  if (handle_ != kInvalid) {
    ::closesocket(sock_of(handle_));
    handle_ = kInvalid;
  }
}

// Ends only the sending half: the peer sees end of stream, while this side can still receive and
// must still be closed.
void TcpStream::shutdown_send() {
  if (handle_ != kInvalid) ::shutdown(sock_of(handle_), SD_SEND);
}

// Leaves the peeked byte in the queue. Unread data gives 1 and "nothing yet" gives -1, so both
// count as not closed; end of stream shows only after the queued data has been read.
bool TcpStream::peer_closed() const {
  if (handle_ == kInvalid) return true;
  // The socket is non-blocking: a peek answers at once, 0 meaning end of stream.
  char byte = 0;
  return ::recv(sock_of(handle_), &byte, 1, MSG_PEEK) == 0;
}

TcpStream::ConnectResult TcpStream::connect_from(const std::string& local_ip, const std::string& ip,
                                                 std::uint16_t port,
                                                 std::chrono::milliseconds timeout) {
  ensure_sockets_initialised();
  ConnectResult result;
  sockaddr_in addr{};
  if (!make_address(ip, port, addr)) {
    result.status = IoStatus::error;
    result.error_code = WSAEINVAL;
    return result;
  }
  const NewStreamSocket opened = open_stream_socket();
  if (opened.handle < 0) {
    result.status = IoStatus::error;
    result.error_code = opened.error;
    return result;
  }
  const SOCKET s = sock_of(opened.handle);
  // An empty local_ip leaves the source address to the OS. Port 0 fixes only the address and lets
  // the OS pick the port.
  if (!local_ip.empty()) {
    sockaddr_in local{};
    if (!make_address(local_ip, 0, local) ||
        ::bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      result.status = IoStatus::error;
      result.error_code = ::WSAGetLastError();
      ::closesocket(s);
      return result;
    }
  }
  // The timeout covers the connection attempt alone. Until the emplace at the end, the raw socket
  // has no owner, so every failure path closes it by hand.
  const Deadline deadline = Clock::now() + timeout;
  if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    int err = ::WSAGetLastError();
    if (err != WSAEWOULDBLOCK) {
      ::closesocket(s);
      auto f = stream_failure(err);
      result.status = f.status;
      result.error_code = err;
      return result;
    }
    int ev = wait_for(s, POLLWRNORM, deadline);
    if (ev <= 0) {
      ::closesocket(s);
      result.status = ev == 0 ? IoStatus::timeout : IoStatus::error;
      result.error_code = ev == 0 ? WSAETIMEDOUT : ::WSAGetLastError();
      return result;
    }
    // The poll also wakes when the attempt fails, so SO_ERROR decides: 0 means connected, and a
    // refused attempt yields WSAECONNREFUSED.
    int soerr = 0;
    int len = sizeof soerr;
    ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soerr), &len);
    if (soerr != 0) {
      ::closesocket(s);
      auto f = stream_failure(soerr);
      result.status = f.status;
      result.error_code = soerr;
      return result;
    }
  }
  result.stream.emplace(static_cast<std::intptr_t>(s));
  return result;
}

// The byte count is reported on timeout and failure too, so a caller can resume: if 60000 of
// 100000 bytes were accepted before the deadline, the result is timeout with 60000. The deadline
// is consulted only when the send would block. Empty data succeeds with 0.
IoResult TcpStream::send_all(ByteView data, std::chrono::milliseconds timeout) {
  if (handle_ == kInvalid) return record(stream_failure(WSAENOTSOCK));
  std::size_t sent = 0;
  const Deadline deadline = Clock::now() + timeout;
  while (sent < data.size()) {
    // Winsock takes an int length, so one call is capped at 1 GiB.
    int chunk = static_cast<int>(std::min<std::size_t>(data.size() - sent, 1 << 30));
    int n = ::send(sock_of(handle_), reinterpret_cast<const char*>(data.data() + sent), chunk, 0);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    int err = ::WSAGetLastError();
    if (err == WSAEWOULDBLOCK) {
      int ev = wait_for(sock_of(handle_), POLLWRNORM, deadline);
      if (ev == 0) return record(IoResult{sent, IoStatus::timeout, 0});
      if (ev < 0) return record(IoResult{sent, IoStatus::error, ::WSAGetLastError()});
      continue;
    }
    IoResult f = stream_failure(err);
    f.bytes = sent;
    return record(f);
  }
  return record(IoResult{sent, IoStatus::ok, 0});
}

// Returns after the first data that arrives, which may be fewer than max_bytes. Reading comes
// before waiting, so data already queued is delivered even when the deadline has passed.
IoResult TcpStream::recv_until(std::uint8_t* buffer, std::size_t max_bytes, Deadline deadline) {
  if (handle_ == kInvalid) return record(stream_failure(WSAENOTSOCK));
  // A zero-length recv could return 0 and be mistaken for the peer closing.
  if (max_bytes == 0) return record(IoResult{});
  int want = static_cast<int>(std::min<std::size_t>(max_bytes, 1 << 30));
  for (;;) {
    int n = ::recv(sock_of(handle_), reinterpret_cast<char*>(buffer), want, 0);
    if (n > 0) return record(IoResult{static_cast<std::size_t>(n), IoStatus::ok, 0});
    if (n == 0) return record(IoResult{0, IoStatus::closed, 0});
    int err = ::WSAGetLastError();
    if (err != WSAEWOULDBLOCK) return record(stream_failure(err));
    int ev = wait_for(sock_of(handle_), POLLRDNORM, deadline);
    if (ev == 0) return record(IoResult{0, IoStatus::timeout, 0});
    if (ev < 0) return record(IoResult{0, IoStatus::error, ::WSAGetLastError()});
  }
}

std::string TcpStream::peer_address() const {
  sockaddr_in a{};
  int len = sizeof a;
  if (handle_ == kInvalid ||
      ::getpeername(sock_of(handle_), reinterpret_cast<sockaddr*>(&a), &len) != 0)
    return {};
  return address_text(a);
}

std::string TcpStream::local_address() const {
  sockaddr_in a{};
  int len = sizeof a;
  if (handle_ == kInvalid ||
      ::getsockname(sock_of(handle_), reinterpret_cast<sockaddr*>(&a), &len) != 0)
    return {};
  return address_text(a);
}

std::uint16_t TcpStream::local_port() const {
  sockaddr_in a{};
  int len = sizeof a;
  if (handle_ == kInvalid ||
      ::getsockname(sock_of(handle_), reinterpret_cast<sockaddr*>(&a), &len) != 0)
    return 0;
  // The port is stored in network byte order: without the swap, 80 would read as 20480.
  return ntohs(a.sin_port);
}

// Writes error_code only on failure. With port 0 the OS chooses, and port() tells which.
std::optional<TcpListener> TcpListener::listen(const std::string& ip, std::uint16_t port,
                                               int backlog, int* error_code) {
  ensure_sockets_initialised();
  sockaddr_in addr{};
  if (!make_address(ip.empty() ? std::string("0.0.0.0") : ip, port, addr)) {
    if (error_code) *error_code = WSAEINVAL;
    return std::nullopt;
  }
  // Without inheritance, a child process cannot keep the port occupied after this listener closes.
  SOCKET s = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) {
    if (error_code) *error_code = ::WSAGetLastError();
    return std::nullopt;
  }
  // Exclusive use, so a second program cannot steal the port from under the listener.
  BOOL one = TRUE;
  ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&one), sizeof one);
  if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s, backlog) != 0) {
    // Read before closesocket, which can replace the thread's last error.
    if (error_code) *error_code = ::WSAGetLastError();
    ::closesocket(s);
    return std::nullopt;
  }
  set_stream_nonblocking(static_cast<std::intptr_t>(s));
  TcpListener l;
  l.handle_ = static_cast<std::intptr_t>(s);
  return l;
}

std::optional<TcpStream> TcpListener::accept(std::chrono::milliseconds timeout) {
  if (handle_ == kInvalid) return std::nullopt;
  const Deadline deadline = Clock::now() + timeout;
  for (;;) {
    SOCKET s = ::accept(sock_of(handle_), nullptr, nullptr);
    if (s != INVALID_SOCKET) return TcpStream(static_cast<std::intptr_t>(s));
    int err = ::WSAGetLastError();
    // That client gave up before it was accepted; the listener itself is still good, so take the
    // next one.
    if (err == WSAECONNRESET) continue;
    if (err != WSAEWOULDBLOCK) return std::nullopt;
    // Timeout and poll failure look the same to the caller: no stream.
    if (wait_for(sock_of(handle_), POLLRDNORM, deadline) <= 0) return std::nullopt;
  }
}

std::uint16_t TcpListener::port() const {
  sockaddr_in a{};
  int len = sizeof a;
  if (handle_ == kInvalid ||
      ::getsockname(sock_of(handle_), reinterpret_cast<sockaddr*>(&a), &len) != 0)
    return 0;
  return ntohs(a.sin_port);
}

bool TcpListener::is_open() const { return handle_ != kInvalid; }

void TcpListener::close() {
  if (handle_ != kInvalid) {
    ::closesocket(sock_of(handle_));
    handle_ = kInvalid;
  }
}

}  // namespace zek::platform
