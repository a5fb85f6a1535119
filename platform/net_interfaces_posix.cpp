/*
 * Reads this computer's IPv4 adapters, default gateways, outgoing address and host name through
 * POSIX calls. Gateways come from text, netstat's output on macOS and /proc/net/route elsewhere,
 * which the parse functions turn into a map. The functions share no state, and a failure shows as
 * an absent or empty result.
 */
#include "platform/net_interfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/net_interfaces_parse.h"
#include "platform/process.h"
#include "platform/tcp_socket.h"

namespace zek::platform {
namespace {

// The zeroed buffer makes a failed conversion come out as empty text.
std::string address_text(const in_addr& a) {
  char buf[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &a, buf, sizeof buf);
  return buf;
}

}  // namespace

std::optional<std::vector<AdapterAddress>> list_ipv4_adapters() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return std::nullopt;
  std::vector<AdapterAddress> out;
  // The list has one entry per address, so an adapter with two IPv4 addresses gives two results
  // under the same name.
  for (ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    // An interface without an address can have a null ifa_addr, so that is tested before the
    // family is read.
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
    if ((i->ifa_flags & IFF_UP) == 0) continue;
    AdapterAddress a;
    a.ip = address_text(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr);
    if (a.ip.rfind("127.", 0) == 0) continue;
    if (i->ifa_netmask != nullptr && i->ifa_netmask->sa_family == AF_INET) {
      auto mask = reinterpret_cast<const sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr;
      a.prefix = prefix_from_netmask(ntohl(mask));
    }
    a.name = i->ifa_name ? i->ifa_name : "";
    out.push_back(std::move(a));
  }
  ::freeifaddrs(list);
  return out;
}

std::map<std::string, std::string> list_default_gateways() {
#if defined(__APPLE__)
  // macOS keeps no readable route file; netstat prints the table.
  auto r = run_process({"netstat", "-rn", "-f", "inet"}, std::chrono::seconds(10));
  if (!r.ok()) return {};
  return parse_netstat_default_gateways(r.output);
#else
  std::ifstream in("/proc/net/route");
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return parse_proc_net_route(text.str());
#endif
}

std::optional<std::string> local_address_toward(const std::string& ip, std::uint16_t port) {
  ensure_sockets_initialised();
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  if (::inet_pton(AF_INET, ip.c_str(), &to.sin_addr) != 1) return std::nullopt;
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> result;
  // Connecting makes the kernel choose a route and with it a source address, which getsockname
  // then reads back. Without a route the connect fails and the result stays absent.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
    sockaddr_in local{};
    socklen_t len = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0)
      result = address_text(local.sin_addr);
  }
  ::close(fd);
  return result;
}

std::vector<std::string> own_host_ipv4_addresses() {
  char name[256] = {};
  // One byte is held back so the zeroed last byte still ends the name if it was cut to fit.
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // Naming one socket type keeps getaddrinfo from listing the same address once per type.
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* res = nullptr;
  if (::getaddrinfo(name, nullptr, &hints, &res) != 0) return {};
  std::vector<std::string> out;
  for (addrinfo* a = res; a != nullptr; a = a->ai_next) {
    if (a->ai_family != AF_INET || a->ai_addr == nullptr) continue;
    out.push_back(address_text(reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr));
  }
  ::freeaddrinfo(res);
  return out;
}

std::string own_host_name() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

}  // namespace zek::platform
