/*
 * Finds candidate addresses by multicasting a DNS query for the configured services and collecting
 * the senders of matching answers. One loop on the calling thread both repeats the query at an
 * interval and listens, until time runs out, the caller cancels, the socket fails or enough
 * candidates are in. The socket sits behind an interface, so the loop runs the same on the
 * platform's socket or on one from the caller's factory. A match is a plain text search in the
 * datagram, so results are candidates to probe and no proof of a unit.
 */
#include "unigo/unigo_mdns.h"

#include <algorithm>
#include <stdexcept>

#include "platform/tcp_socket.h"
#include "platform/udp_multicast.h"

namespace zek::unigo {
namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kWildcard = "0.0.0.0";

std::chrono::milliseconds ms(double seconds) { return platform::from_seconds(seconds); }

// Owns the platform socket and maps its results to the interface's three outcomes.
class PlatformMdnsSocket final : public MdnsSocket {
 public:
  explicit PlatformMdnsSocket(platform::UdpMulticastSocket s) : sock_(std::move(s)) {}
  void allow_reuse() override { sock_.allow_reuse(); }
  bool bind_any(std::uint16_t port) override { return sock_.bind(kWildcard, port); }
  bool join_group(const std::string& group, const std::string& iface) override {
    return sock_.join_group(group, iface);
  }
  bool set_multicast_interface(const std::string& iface) override {
    return sock_.set_multicast_interface(iface);
  }
  bool send_to(ByteView data, const std::string& ip, std::uint16_t port) override {
    return sock_.send_to(data, ip, port).ok();
  }
  Received receive(std::uint8_t* buffer, std::size_t max_bytes,
                   std::chrono::milliseconds timeout) override {
    auto r = sock_.receive_from(buffer, max_bytes, timeout);
    Received out;
    if (r.ok()) {
      out.status = Received::Status::datagram;
      out.bytes = r.bytes;
      out.from_ip = r.from_ip;
    } else {
      // The distinction matters to the discovery loop: a timeout keeps it listening, an error ends
      // it.
      out.status = r.status == platform::IoStatus::timeout ? Received::Status::timeout
                                                           : Received::Status::error;
    }
    return out;
  }

 private:
  platform::UdpMulticastSocket sock_;
};

// High byte first, the network order DNS uses: 0x8001 goes out as 80 01.
void put16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

}  // namespace

// Each label is written after its length byte and a zero ends the name: "ab.c" becomes 2 'a' 'b' 1
// 'c' 0. Empty labels are skipped, because a zero length in the middle would end the name early.
Bytes _encode_dns_name(std::string_view dotted) {
  Bytes out;
  while (!dotted.empty()) {
    auto dot = dotted.find('.');
    auto label = dotted.substr(0, dot);
    // DNS keeps the top two bits of a length byte for compression pointers, so 63 is the largest
    // length that still reads as a label.
    if (label.size() > 63) throw std::invalid_argument("DNS label longer than 63 bytes");
    if (!label.empty()) {  // a trailing dot (the root) adds nothing before the final zero
      out.push_back(static_cast<std::uint8_t>(label.size()));
      out.insert(out.end(), label.begin(), label.end());
    }
    if (dot == std::string_view::npos) break;
    dotted.remove_prefix(dot + 1);
  }
  out.push_back(0);
  return out;
}

Bytes build_mdns_query(const std::vector<std::string>& services, bool unicast_reply) {
  Bytes q;
  put16(q, 0);  // identifier
  put16(q, 0);  // flags: standard query
  // The question count must match the entries written below; the three zeros after it are the
  // answer, authority and additional counts.
  put16(q, static_cast<std::uint16_t>(services.size()));
  put16(q, 0);
  put16(q, 0);
  put16(q, 0);
  for (const auto& name : services) {
    auto wire = _encode_dns_name(name);
    q.insert(q.end(), wire.begin(), wire.end());
    put16(q, 0x000C);                          // PTR
    put16(q, unicast_reply ? 0x8001 : 0x0001);  // IN, with the unicast-response bit if asked
  }
  return q;
}

// Twelve bytes is the DNS header, and the top bit of its third byte marks a response, so queries,
// our own looped back included, are turned away. Names travel as length-prefixed labels without
// dots, so a marker has to lie within one label to be found; the search is case-sensitive.
bool is_unigo_mdns_response(ByteView datagram) {
  if (datagram.size() < 12 || !(datagram[2] & 0x80)) return false;
  std::string_view text(reinterpret_cast<const char*>(datagram.data()), datagram.size());
  return std::any_of(UNIGO_MDNS_MARKERS.begin(), UNIGO_MDNS_MARKERS.end(),
                     [&](std::string_view m) { return text.find(m) != std::string_view::npos; });
}

std::unique_ptr<MdnsSocket> default_mdns_socket() {
  auto s = platform::UdpMulticastSocket::open();
  if (!s) return nullptr;
  return std::make_unique<PlatformMdnsSocket>(std::move(*s));
}

std::set<std::string> unigo_mdns_discover(double listen_s, const std::function<bool()>& cancelled,
                                          const std::vector<std::string>& iface_ips,
                                          const MdnsSocketFactory& socket_factory,
                                          const std::function<bool(const std::string&)>& accept) {
  // Declared outside the try block so that addresses found before an exception are still returned.
  std::set<std::string> candidates;
  try {
    std::vector<std::string> targets;
    for (const auto& ip : iface_ips)
      if (!ip.empty()) targets.push_back(ip);
    // Without interfaces the query follows the default route, which a VPN may own; the scan
    // therefore passes the laptop's own address on every subnet it sweeps.
    if (targets.empty()) targets.push_back(kWildcard);

    auto sock = socket_factory ? socket_factory() : default_mdns_socket();
    if (!sock) return candidates;
    // Has to come before the bind, or sharing the port with another responder would not take
    // effect.
    sock->allow_reuse();
    // Another responder may own 5353 exclusively; then listen on any port and ask the units
    // to answer us directly.
    bool unicast = false;
    if (!sock->bind_any(MDNS_PORT)) {
      if (!sock->bind_any(0)) return candidates;
      // Answers multicast to port 5353 would not arrive on another port, hence the
      // unicast-response bit in the query.
      unicast = true;
    }
    std::vector<std::string> joined;
    for (const auto& t : targets)
      if (sock->join_group(MDNS_GROUP, t)) joined.push_back(t);
    // When no interface could join the group, the query still goes out on all targets, since a
    // unit may answer directly.
    const auto& senders = joined.empty() ? targets : joined;
    const Bytes query = build_mdns_query(UNIGO_MDNS_SERVICES, unicast);

    const auto end = Clock::now() + ms(listen_s);
    auto next_send = Clock::now();
    std::vector<std::uint8_t> buf(MDNS_MAX_DATAGRAM);
    // Cancellation is looked at once per round, so it takes effect after the current receive
    // returns.
    while (Clock::now() < end && !(cancelled && cancelled())) {
      auto now = Clock::now();
      if (now >= next_send) {
        for (const auto& iface : senders) {
          // The wildcard leaves the system's default interface in place; a real address must be
          // selected before each send, as all interfaces share this one socket.
          if (iface != kWildcard && !sock->set_multicast_interface(iface)) continue;
          sock->send_to(query, MDNS_GROUP, MDNS_PORT);  // a failed interface is skipped
        }
        next_send = now + ms(MDNS_QUERY_INTERVAL_S);
      }
      // Sleeps until whichever comes first: the receive timeout, the end of listening or the next
      // query. Rounding down can give 0 ms, and the end may pass just after the loop's check and
      // give a negative value; both are raised to 1 ms below.
      auto wait = std::min({ms(MDNS_RECV_TIMEOUT_S),
                            std::chrono::duration_cast<std::chrono::milliseconds>(end - now),
                            std::chrono::duration_cast<std::chrono::milliseconds>(next_send - now)});
      auto r = sock->receive(buf.data(), buf.size(), std::max(wait, std::chrono::milliseconds(1)));
      if (r.status == MdnsSocket::Received::Status::timeout) continue;
      if (r.status == MdnsSocket::Received::Status::error) break;
      // The caller's filter is asked after the content matched. The set keeps an address once, so
      // repeated answers from one unit do not use up the candidate limit.
      if (is_unigo_mdns_response(ByteView(buf.data(), r.bytes)) && (!accept || accept(r.from_ip)))
        candidates.insert(r.from_ip);
      if (candidates.size() >= MDNS_MAX_CANDIDATES) break;  // enough to probe; stop listening
    }
  } catch (...) {
    // Discovery is best effort: whatever went wrong, the candidates so far stand.
  }
  return candidates;
}

}  // namespace zek::unigo
