// The OS-neutral half of the datagram socket: ownership. udp_socket_posix.cpp and
// udp_socket_win32.cpp hold the system calls.

#include "platform/udp_socket.h"

namespace zek::platform {

UdpSocket::~UdpSocket() { close(); }

UdpSocket::UdpSocket(UdpSocket&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }

UdpSocket& UdpSocket::operator=(UdpSocket&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

bool UdpSocket::is_open() const { return handle_ >= 0; }

}  // namespace zek::platform
