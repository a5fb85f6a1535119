#include "platform/poller.h"

#include "platform/stream_socket.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <limits>
#include <vector>

// Winsock variant: the same non-blocking calls, waited for with WSAPoll.
namespace zek::platform {

using namespace sockets;

namespace {

constexpr std::intptr_t kNoSocket = -1;

int pending_error(SOCKET s) {
  int err = 0;
  int len = sizeof err;
  if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len) != 0)
    return ::WSAGetLastError();
  return err;
}

}  // namespace

PolledTcp::~PolledTcp() { close(); }

PolledTcp::PolledTcp(PolledTcp&& other) noexcept : handle_(other.handle_) {
  other.handle_ = kNoSocket;
}

PolledTcp& PolledTcp::operator=(PolledTcp&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = other.handle_;
    other.handle_ = kNoSocket;
  }
  return *this;
}

void PolledTcp::close() {
  if (handle_ != kNoSocket) {
    ::closesocket(sock_of(handle_));
    handle_ = kNoSocket;
  }
}

IoResult PolledTcp::start_connect(const std::string& ip, std::uint16_t port) {
  ensure_sockets_initialised();
  close();
  sockaddr_in addr{};
  if (!make_address(ip, port, addr)) return IoResult{0, IoStatus::error, WSAEINVAL};
  const NewStreamSocket opened = open_stream_socket();
  if (opened.handle < 0) return stream_failure(opened.error);
  set_stream_no_delay(opened.handle);
  const SOCKET s = sock_of(opened.handle);
  if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    const int err = ::WSAGetLastError();
    if (err != WSAEWOULDBLOCK) {
      ::closesocket(s);
      return stream_failure(err);
    }
  }
  handle_ = static_cast<std::intptr_t>(s);
  return {};
}

IoResult PolledTcp::connect_outcome() const {
  if (handle_ == kNoSocket) return stream_failure(WSAENOTSOCK);
  const int err = pending_error(sock_of(handle_));
  return err == 0 ? IoResult{} : stream_failure(err);
}

IoResult PolledTcp::send_some(ByteView data) {
  if (handle_ == kNoSocket) return stream_failure(WSAENOTSOCK);
  const int chunk = static_cast<int>(std::min<std::size_t>(data.size(), 1 << 30));
  const int n = ::send(sock_of(handle_), reinterpret_cast<const char*>(data.data()), chunk, 0);
  if (n >= 0) return IoResult{static_cast<std::size_t>(n), IoStatus::ok, 0};
  const int err = ::WSAGetLastError();
  if (err == WSAEWOULDBLOCK) return IoResult{0, IoStatus::timeout, 0};
  return stream_failure(err);
}

IoResult PolledTcp::recv_some(std::uint8_t* buffer, std::size_t max_bytes) {
  if (handle_ == kNoSocket) return stream_failure(WSAENOTSOCK);
  const int want = static_cast<int>(std::min<std::size_t>(max_bytes, 1 << 30));
  const int n = ::recv(sock_of(handle_), reinterpret_cast<char*>(buffer), want, 0);
  if (n > 0) return IoResult{static_cast<std::size_t>(n), IoStatus::ok, 0};
  if (n == 0) return IoResult{0, IoStatus::closed, 0};
  const int err = ::WSAGetLastError();
  if (err == WSAEWOULDBLOCK) return IoResult{0, IoStatus::timeout, 0};
  return stream_failure(err);
}

int poll_sockets(std::span<PollItem> items, std::chrono::milliseconds timeout) {
  std::vector<WSAPOLLFD> fds;
  std::vector<std::size_t> index;  // fds[k] belongs to items[index[k]]
  bool connecting = false;
  for (std::size_t i = 0; i < items.size(); ++i) {
    PollItem& item = items[i];
    item.readable = item.writable = item.failed = false;
    if (item.handle == kNoSocket || !(item.want_read || item.want_write)) continue;
    WSAPOLLFD p{};
    p.fd = sock_of(item.handle);
    p.events = static_cast<SHORT>((item.want_read ? POLLRDNORM : 0) |
                                  (item.want_write ? POLLWRNORM : 0));
    connecting = connecting || item.want_write;
    fds.push_back(p);
    index.push_back(i);
  }
  // Older Windows releases never report a failed non-blocking connect through WSAPoll: while
  // a connection may be connecting, wake now and then and ask each one for its error.
  auto wait = timeout;
  if (connecting) wait = std::min(wait, std::chrono::milliseconds(50));
  int rc = 0;
  if (fds.empty()) {
    ::Sleep(static_cast<DWORD>(clamp_ms(wait)));
  } else {
    rc = ::WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), clamp_ms(wait));
    if (rc < 0) return -1;
  }
  int ready = 0;
  for (std::size_t k = 0; k < fds.size(); ++k) {
    PollItem& item = items[index[k]];
    const SHORT r = fds[k].revents;
    item.readable = (r & POLLRDNORM) != 0;
    item.writable = (r & POLLWRNORM) != 0;
    item.failed = (r & (POLLERR | POLLHUP | POLLNVAL)) != 0;
    if (!item.failed && !item.writable && item.want_write && pending_error(fds[k].fd) != 0)
      item.failed = true;
    if (item.readable || item.writable || item.failed) ++ready;
  }
  return ready;
}

std::uint64_t raise_descriptor_limit(std::uint64_t) {
  // Winsock sockets are handles, not C runtime descriptors: no per-process limit to raise.
  return std::numeric_limits<std::uint64_t>::max();
}

}  // namespace zek::platform
