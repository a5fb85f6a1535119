#include "platform/poller.h"

#include "platform/stream_socket.h"

#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <vector>

#ifdef __APPLE__
#include <climits>  // OPEN_MAX
#endif

#ifndef MSG_NOSIGNAL
#define MSG_NOSIGNAL 0  // macOS: SIGPIPE is ignored process-wide instead
#endif

namespace zek::platform {

using namespace sockets;

PolledTcp::~PolledTcp() { close(); }

PolledTcp::PolledTcp(PolledTcp&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }

PolledTcp& PolledTcp::operator=(PolledTcp&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

void PolledTcp::close() {
  if (handle_ >= 0) {
    ::close(fd_of(handle_));
    handle_ = -1;
  }
}

IoResult PolledTcp::start_connect(const std::string& ip, std::uint16_t port) {
  ensure_sockets_initialised();
  close();
  sockaddr_in addr{};
  if (!make_address(ip, port, addr)) return IoResult{0, IoStatus::error, EINVAL};
  const NewStreamSocket opened = open_stream_socket();
  if (opened.handle < 0) return stream_failure(opened.error);
  set_stream_no_delay(opened.handle);
  const int fd = fd_of(opened.handle);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 && errno != EINPROGRESS) {
    const int err = errno;
    ::close(fd);
    return stream_failure(err);
  }
  handle_ = fd;
  return {};
}

IoResult PolledTcp::connect_outcome() const {
  if (handle_ < 0) return stream_failure(EBADF);
  int err = 0;
  socklen_t len = sizeof err;
  if (::getsockopt(fd_of(handle_), SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
  return err == 0 ? IoResult{} : stream_failure(err);
}

IoResult PolledTcp::send_some(ByteView data) {
  if (handle_ < 0) return stream_failure(EBADF);
  for (;;) {
    const ssize_t n = ::send(fd_of(handle_), data.data(), data.size(), MSG_NOSIGNAL);
    if (n >= 0) return IoResult{static_cast<std::size_t>(n), IoStatus::ok, 0};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return IoResult{0, IoStatus::timeout, 0};
    return stream_failure(errno);
  }
}

IoResult PolledTcp::recv_some(std::uint8_t* buffer, std::size_t max_bytes) {
  if (handle_ < 0) return stream_failure(EBADF);
  for (;;) {
    const ssize_t n = ::recv(fd_of(handle_), buffer, max_bytes, 0);
    if (n > 0) return IoResult{static_cast<std::size_t>(n), IoStatus::ok, 0};
    if (n == 0) return IoResult{0, IoStatus::closed, 0};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return IoResult{0, IoStatus::timeout, 0};
    return stream_failure(errno);
  }
}

int poll_sockets(std::span<PollItem> items, std::chrono::milliseconds timeout) {
  std::vector<pollfd> fds(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    PollItem& item = items[i];
    item.readable = item.writable = item.failed = false;
    short events = 0;
    if (item.want_read) events |= POLLIN;
    if (item.want_write) events |= POLLOUT;
    // A negative descriptor is skipped by poll(): nothing to wait for on that item.
    fds[i] = pollfd{item.handle >= 0 && events ? fd_of(item.handle) : -1, events, 0};
  }
  int rc = 0;
  const auto until = Clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    rc = ::poll(fds.data(), static_cast<nfds_t>(fds.size()), clamp_ms(left));
    if (rc < 0 && errno == EINTR) continue;
    break;
  }
  if (rc <= 0) return rc;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const short r = fds[i].revents;
    items[i].readable = (r & POLLIN) != 0;
    items[i].writable = (r & POLLOUT) != 0;
    items[i].failed = (r & (POLLERR | POLLHUP | POLLNVAL)) != 0;
  }
  return rc;
}

std::uint64_t raise_descriptor_limit(std::uint64_t wanted) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  const auto as_number = [](rlim_t v) {
    return v == RLIM_INFINITY ? std::numeric_limits<std::uint64_t>::max()
                              : static_cast<std::uint64_t>(v);
  };
  if (as_number(limit.rlim_cur) >= wanted) return as_number(limit.rlim_cur);
  rlimit raised = limit;
  raised.rlim_cur = static_cast<rlim_t>(std::min(wanted, as_number(limit.rlim_max)));
#ifdef __APPLE__
  // macOS refuses a soft limit above OPEN_MAX even when the hard limit is unlimited.
  raised.rlim_cur = std::min<rlim_t>(raised.rlim_cur, OPEN_MAX);
#endif
  if (raised.rlim_cur > limit.rlim_cur && ::setrlimit(RLIMIT_NOFILE, &raised) == 0)
    return as_number(raised.rlim_cur);
  return as_number(limit.rlim_cur);
}

}  // namespace zek::platform
