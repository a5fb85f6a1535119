/*
 * Runs blocking-style TCP calls with time limits on top of non-blocking sockets. Each operation
 * tries the system call first and, when it would block, sleeps in wait_for until the socket is
 * ready or a fixed deadline passes, then tries again. Connecting and accepting both end in the
 * TcpStream constructor, which takes over the descriptor and prepares it for that loop. Failures
 * come back as statuses or empty values, and closed objects are recognised by a negative handle_.
 */
#include "platform/tcp_socket.h"

#include "platform/stream_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#ifndef MSG_NOSIGNAL
#define MSG_NOSIGNAL 0  // macOS: SIGPIPE is ignored process-wide instead
#endif

namespace zek::platform {

using namespace sockets;

namespace {

// poll() for one event, restarting on EINTR with the time that is left.
int wait_for(int fd, short events, Deadline deadline) {
  for (;;) {
    // The time left is worked out anew on each pass, so repeated signals cannot stretch the wait.
    // A deadline already past clamps to 0, and poll() still checks once without sleeping.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd p{fd, events, 0};
    int rc = ::poll(&p, 1, clamp_ms(left));
    if (rc < 0 && errno == EINTR) continue;
    if (rc <= 0) return rc;
    // Positive, and possibly POLLERR or POLLHUP without the requested event: callers learn only
    // that a retry will not block. 0 is a timeout, negative an error in errno.
    return p.revents;
  }
}

}  // namespace

void ensure_sockets_initialised() {
  static std::once_flag once;
  // A peer that resets mid-send must be a result, not a process-killing SIGPIPE.
  std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

// Owns the handle from here on. Accepted sockets arrive here too, and on Linux they do not inherit
// the listener's non-blocking mode; without it recv_until would hang in recv() past its deadline.
TcpStream::TcpStream(std::intptr_t handle) : handle_(handle) {
  set_stream_nonblocking(handle_);
  set_stream_no_delay(handle_);
}

bool TcpStream::is_open() const { return handle_ >= 0; }

void TcpStream::close() {
  if (handle_ >= 0) {
    ::close(fd_of(handle_));
    handle_ = -1;
  }
}

void TcpStream::shutdown_send() {
  if (handle_ >= 0) ::shutdown(fd_of(handle_), SHUT_WR);
}

bool TcpStream::peer_closed() const {
  // A stream without a socket counts as closed by the peer.
  if (handle_ < 0) return true;
#ifdef POLLRDHUP
  pollfd p{fd_of(handle_), static_cast<short>(POLLIN | POLLRDHUP), 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  if (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) return true;
#endif
  // Peeking leaves the byte for the real reader. Only 0 means end of stream: 1 is unread data, and
  // -1 covers both an idle connection and an error.
  std::uint8_t byte = 0;
  return ::recv(fd_of(handle_), &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

TcpStream::ConnectResult TcpStream::connect_from(const std::string& local_ip, const std::string& ip,
                                                 std::uint16_t port,
                                                 std::chrono::milliseconds timeout) {
  ensure_sockets_initialised();
  ConnectResult result;
  sockaddr_in addr{};
  if (!make_address(ip, port, addr)) {
    result.status = IoStatus::error;
    result.error_code = EINVAL;
    return result;
  }
  const NewStreamSocket opened = open_stream_socket();
  if (opened.handle < 0) {
    result.status = IoStatus::error;
    result.error_code = opened.error;
    return result;
  }
  const int fd = fd_of(opened.handle);
  if (!local_ip.empty()) {
    sockaddr_in local{};
    // Port 0 fixes only the local address and lets the system choose the port.
    if (!make_address(local_ip, 0, local) ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      result.status = IoStatus::error;
      result.error_code = errno ? errno : EINVAL;
      ::close(fd);
      return result;
    }
  }
  const Deadline deadline = Clock::now() + timeout;
  int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  // EINPROGRESS is the normal answer of a non-blocking connect; anything else is final. errno is
  // saved first because close() may change it.
  if (rc != 0 && errno != EINPROGRESS) {
    int err = errno;
    ::close(fd);
    auto f = stream_failure(err);
    result.status = f.status;
    result.error_code = err;
    return result;
  }
  if (rc != 0) {
    int ev = wait_for(fd, POLLOUT, deadline);
    if (ev <= 0) {
      ::close(fd);
      result.status = ev == 0 ? IoStatus::timeout : IoStatus::error;
      result.error_code = ev == 0 ? ETIMEDOUT : errno;
      return result;
    }
    // Writable means only that the attempt has ended. SO_ERROR tells how: ECONNREFUSED here
    // becomes IoStatus::refused, while 0 means connected.
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
    if (err != 0) {
      ::close(fd);
      auto f = stream_failure(err);
      result.status = f.status;
      result.error_code = err;
      return result;
    }
  }
  // The stream now owns fd, so no path after this may close it.
  result.stream.emplace(static_cast<std::intptr_t>(fd));
  return result;
}

IoResult TcpStream::send_all(ByteView data, std::chrono::milliseconds timeout) {
  if (handle_ < 0) return record(stream_failure(EBADF));
  std::size_t sent = 0;
  // One deadline covers all waits of the call: with a 5 s timeout, a first wait of 3 s leaves 2 s
  // for the next. Empty data skips the loop and succeeds.
  const Deadline deadline = Clock::now() + timeout;
  while (sent < data.size()) {
    ssize_t n = ::send(fd_of(handle_), data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      int ev = wait_for(fd_of(handle_), POLLOUT, deadline);
      // sent tells how much the system had already accepted, since a failed send may have passed
      // on part of the data.
      if (ev == 0) return record(IoResult{sent, IoStatus::timeout, 0});
      if (ev < 0) return record(IoResult{sent, IoStatus::error, errno});
      continue;
    }
    IoResult f = stream_failure(errno);
    f.bytes = sent;
    return record(f);
  }
  return record(IoResult{sent, IoStatus::ok, 0});
}

IoResult TcpStream::recv_until(std::uint8_t* buffer, std::size_t max_bytes, Deadline deadline) {
  if (handle_ < 0) return record(stream_failure(EBADF));
  // recv() with a zero size returns 0, which would be mistaken for end of stream below.
  if (max_bytes == 0) return record(IoResult{});
  for (;;) {
    // Reading comes before waiting, so data already queued is returned even when the deadline has
    // passed.
    ssize_t n = ::recv(fd_of(handle_), buffer, max_bytes, 0);
    if (n > 0) return record(IoResult{static_cast<std::size_t>(n), IoStatus::ok, 0});
    if (n == 0) return record(IoResult{0, IoStatus::closed, 0});
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return record(stream_failure(errno));
    int ev = wait_for(fd_of(handle_), POLLIN, deadline);
    if (ev == 0) return record(IoResult{0, IoStatus::timeout, 0});
    if (ev < 0) return record(IoResult{0, IoStatus::error, errno});
    // POLLHUP/POLLERR fall through to recv(), which reports end of stream or the error.
  }
}

std::string TcpStream::peer_address() const {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (handle_ < 0 || ::getpeername(fd_of(handle_), reinterpret_cast<sockaddr*>(&a), &len) != 0)
    return {};
  return address_text(a);
}

std::string TcpStream::local_address() const {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (handle_ < 0 || ::getsockname(fd_of(handle_), reinterpret_cast<sockaddr*>(&a), &len) != 0)
    return {};
  return address_text(a);
}

std::uint16_t TcpStream::local_port() const {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (handle_ < 0 || ::getsockname(fd_of(handle_), reinterpret_cast<sockaddr*>(&a), &len) != 0)
    return 0;
  return ntohs(a.sin_port);
}

// ---- listener ----

std::optional<TcpListener> TcpListener::listen(const std::string& ip, std::uint16_t port,
                                               int backlog, int* error_code) {
  ensure_sockets_initialised();
  sockaddr_in addr{};
  if (!make_address(ip.empty() ? std::string("0.0.0.0") : ip, port, addr)) {
    if (error_code) *error_code = EINVAL;
    return std::nullopt;
  }
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) {
    if (error_code) *error_code = errno;
    return std::nullopt;
  }
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd, backlog) != 0) {
    // Stored before close(), which may overwrite errno.
    if (error_code) *error_code = errno;
    ::close(fd);
    return std::nullopt;
  }
  // A connection can vanish between poll() and accept(); on a blocking listener accept() would
  // then hang beyond its timeout.
  set_stream_nonblocking(fd);
  TcpListener l;
  l.handle_ = fd;
  return l;
}

std::optional<TcpStream> TcpListener::accept(std::chrono::milliseconds timeout) {
  if (handle_ < 0) return std::nullopt;
  const Deadline deadline = Clock::now() + timeout;
  for (;;) {
    int fd = ::accept(fd_of(handle_), nullptr, nullptr);
    if (fd >= 0) return TcpStream(static_cast<std::intptr_t>(fd));
    // ECONNABORTED means one client gave up while queued. The listener itself is fine, so the wait
    // goes on under the same deadline.
    if (errno == EINTR || errno == ECONNABORTED) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return std::nullopt;
    int ev = wait_for(fd_of(handle_), POLLIN, deadline);
    if (ev <= 0) return std::nullopt;
  }
}

// Asks the system, so a listener opened with port 0 reports the port it was really given; 0 means
// closed or failed.
std::uint16_t TcpListener::port() const {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (handle_ < 0 || ::getsockname(fd_of(handle_), reinterpret_cast<sockaddr*>(&a), &len) != 0)
    return 0;
  return ntohs(a.sin_port);
}

bool TcpListener::is_open() const { return handle_ >= 0; }

void TcpListener::close() {
  if (handle_ >= 0) {
    ::close(fd_of(handle_));
    // Marks the listener closed, so a second close() cannot hit a descriptor number that has since
    // been reused.
    handle_ = -1;
  }
}

}  // namespace zek::platform
