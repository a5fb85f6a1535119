/*
 * Hears DNS queries on a multicast socket in a background thread and answers pointer questions for
 * two service names with a hand-built reply. start() sets up one socket for hearing and one for
 * sending and hands both to the thread; stop() ends the thread before it drops them. For a
 * datagram, run() parses the questions, picks out the known services, lets answer() write the
 * reply through Writer, sends it and logs the query. The log is shared with callers under a mutex,
 * and the stop flag is atomic.
 */
#include "sim/mdns_responder.h"

#include <atomic>
#include <cctype>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/ipv4.h"
#include "platform/udp_multicast.h"

// The simulator's own reading and writing of DNS messages, kept apart from the product's
// mDNS code on purpose: a misreading there must not be mirrored here.
namespace zek::sim {
namespace {

constexpr const char* kGroup = "224.0.0.251";
constexpr std::uint16_t kMdnsPort = 5353;
const std::vector<std::string> kServices = {"_uniprohttp._tcp.local", "_unipro-laptimer._tcp.local"};
// Bounds how long stop() waits, since run() looks at the stop flag between receives.
constexpr auto kReceiveWait = std::chrono::milliseconds(25);

struct Question {
  std::string name;
  std::uint16_t type = 0;
  std::uint16_t klass = 0;
};

struct ParsedQuery {
  std::uint16_t id = 0;
  std::vector<Question> questions;
};

std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

// A name at `pos`, following compression pointers a bounded number of times.
std::optional<std::string> read_name(const std::uint8_t* msg, std::size_t len, std::size_t& pos) {
  std::string name;
  std::size_t at = pos;
  bool jumped = false;
  // Counts pointer jumps, not labels. Labels move `at` forward and run out at `len`, while a loop
  // must pass through a pointer, so 16 jumps end it.
  for (int hops = 0; hops < 16;) {
    if (at >= len) return std::nullopt;
    std::uint8_t n = msg[at];
    if (n == 0) {
      // `pos` moves past the name as it stands in the question, so a name that ended behind a
      // pointer leaves it where the first jump put it.
      if (!jumped) pos = at + 1;
      return name;
    }
    if ((n & 0xC0) == 0xC0) {
      if (at + 1 >= len) return std::nullopt;
      if (!jumped) pos = at + 2;
      // The low 14 bits are an offset from the start of the message: C0 0C leads to byte 12, right
      // after the header.
      at = static_cast<std::size_t>(((n & 0x3F) << 8) | msg[at + 1]);
      jumped = true;
      ++hops;
      continue;
    }
    // Lengths 64 to 191 carry reserved top bits and are refused, as is a label that runs past the
    // message.
    if (n > 63 || at + 1 + n > len) return std::nullopt;
    if (!name.empty()) name += '.';
    name.append(reinterpret_cast<const char*>(msg + at + 1), n);
    at += 1 + n;
  }
  return std::nullopt;
}

std::optional<ParsedQuery> parse_query(const std::uint8_t* msg, std::size_t len) {
  if (len < 12 || (msg[2] & 0x80)) return std::nullopt;  // too short, or a response
  ParsedQuery q;
  q.id = be16(msg);
  // Records after the questions are not read. A count larger than the message holds makes the
  // whole query fail, and a count of 0 gives an empty list, which run() drops.
  std::size_t count = be16(msg + 4), pos = 12;
  for (std::size_t i = 0; i < count; ++i) {
    auto name = read_name(msg, len, pos);
    if (!name || pos + 4 > len) return std::nullopt;
    q.questions.push_back({*name, be16(msg + pos), be16(msg + pos + 2)});
    pos += 4;
  }
  return q;
}

bool same_name(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  // DNS names ignore ASCII case. The cast matters because tolower is undefined for negative char
  // values.
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

class Writer {
 public:
  void u16(std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
  }
  void u32(std::uint32_t v) {
    u16(static_cast<std::uint16_t>(v >> 16));
    u16(static_cast<std::uint16_t>(v));
  }
  // Writes length-prefixed labels without compression: "_tcp.local" becomes 4, "_tcp", 5, "local",
  // 0.
  void name(const std::string& dotted) {
    std::size_t start = 0;
    while (start < dotted.size()) {
      auto dot = dotted.find('.', start);
      auto label = dotted.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
      out.push_back(static_cast<std::uint8_t>(label.size()));
      out.insert(out.end(), label.begin(), label.end());
      if (dot == std::string::npos) break;
      start = dot + 1;
    }
    out.push_back(0);
  }
  // A record whose rdata is written by `body`; the length is patched in afterwards.
  template <typename F>
  void record(const std::string& owner, std::uint16_t type, std::uint16_t klass, std::uint32_t ttl,
              F body) {
    name(owner);
    u16(type);
    u16(klass);
    u32(ttl);
    auto at = out.size();
    u16(0);
    body();
    // The two bytes of the length field don't count: for an A record `out` has grown by 6 since
    // `at`, so 4 is stored.
    auto n = out.size() - at - 2;
    out[at] = static_cast<std::uint8_t>(n >> 8);
    out[at + 1] = static_cast<std::uint8_t>(n);
  }
  Bytes out;
};

}  // namespace

struct SimMdnsResponder::Impl {
  explicit Impl(SimMdnsResponderConfig c) : cfg(std::move(c)) {}
  SimMdnsResponderConfig cfg;
  std::optional<platform::UdpMulticastSocket> listen_sock, send_sock;
  std::thread thread;
  std::atomic<bool> stopping{false};
  mutable std::mutex mu;
  std::vector<SimMdnsQuery> log;

  void run();
  Bytes answer(const ParsedQuery& q, const std::vector<std::string>& asked, bool legacy) const;
};

// `asked` must not be empty, because the owner name of the SRV and TXT records is built from its
// first entry. `legacy` gives the reply the shape of an ordinary DNS answer, with the query's ID
// and questions repeated.
Bytes SimMdnsResponder::Impl::answer(const ParsedQuery& q, const std::vector<std::string>& asked,
                                     bool legacy) const {
  const std::string host = cfg.host_label + ".local";
  const std::string instance = cfg.host_label + "." + asked.front();
  Writer w;
  w.u16(legacy ? q.id : 0);
  w.u16(0x8400);  // response, authoritative
  w.u16(legacy ? static_cast<std::uint16_t>(q.questions.size()) : 0);
  w.u16(static_cast<std::uint16_t>(asked.size()));
  w.u16(0);
  // The additional section holds the SRV, TXT and A records below; this count must change along
  // with them.
  w.u16(3);
  if (legacy) {  // a one-shot resolver expects its questions back
    for (const auto& question : q.questions) {
      w.name(question.name);
      w.u16(question.type);
      // Clears the unicast-response bit, so a class of 0x8001 goes back as 0x0001.
      w.u16(question.klass & 0x7FFF);
    }
  }
  // PTR records are shared between responders, so their class lacks the cache-flush bit that
  // 0x8001 sets on the unit's own records below.
  for (const auto& service : asked)
    w.record(service, 12, 0x0001, 4500, [&] { w.name(cfg.host_label + "." + service); });
  // SRV data is priority, weight, port and target, in this order.
  w.record(instance, 33, 0x8001, 120, [&] {
    w.u16(0);
    w.u16(0);
    w.u16(cfg.http_port);
    w.name(host);
  });
  w.record(instance, 16, 0x8001, 4500, [&] {
    const std::string txt = "model=unigo-one";
    // TXT data is a run of length-prefixed strings; here one, with a length byte of 15.
    w.out.push_back(static_cast<std::uint8_t>(txt.size()));
    w.out.insert(w.out.end(), txt.begin(), txt.end());
  });
  w.record(host, 1, 0x8001, 120, [&] {
    // An answer_ip that does not parse is announced as 0.0.0.0.
    w.u32(platform::parse_ipv4(cfg.answer_ip).value_or(0));
  });
  return w.out;
}

void SimMdnsResponder::Impl::run() {
  std::vector<std::uint8_t> buf(9000);
  while (!stopping) {
    auto r = listen_sock->receive_from(buf.data(), buf.size(), kReceiveWait);
    if (r.status == platform::IoStatus::timeout) continue;
    if (!r.ok()) break;  // the socket is gone; nothing more will arrive
    auto q = parse_query(buf.data(), r.bytes);
    if (!q) continue;
    std::vector<std::string> asked;
    bool unicast = false;
    SimMdnsQuery entry;
    entry.from_ip = r.from_ip;
    entry.from_port = r.from_port;
    for (const auto& question : q->questions) {
      entry.names.push_back(question.name);
      // The top bit of the class asks for a unicast reply; one such question turns the whole reply
      // to unicast.
      if (question.klass & 0x8000) unicast = true;
      // Type 12 is PTR and 255 is ANY.
      bool ptr_or_any = question.type == 12 || question.type == 255;
      for (const auto& s : kServices)
        if (ptr_or_any && same_name(question.name, s)) asked.push_back(s);
    }
    // Queries for other services are neither answered nor logged.
    if (asked.empty()) continue;
    entry.unicast_requested = unicast;
    // A full mDNS querier sends from port 5353; another source port marks a one-shot resolver,
    // which listens for the reply on that port.
    const bool legacy = r.from_port != kMdnsPort;
    if (!cfg.silent) {
      Bytes reply = answer(*q, asked, legacy);
      entry.answered_unicast = unicast || legacy;
      auto sent = entry.answered_unicast ? send_sock->send_to(reply, r.from_ip, r.from_port)
                                         : send_sock->send_to(reply, kGroup, kMdnsPort);
      entry.answered = sent.ok();
    }
    // Logged after the send, so a caller that sees the entry also sees its final `answered` value.
    // The lock is not held while sending, so queries() does not wait on the network.
    std::lock_guard lock(mu);
    log.push_back(std::move(entry));
  }
}

SimMdnsResponder::SimMdnsResponder(SimMdnsResponderConfig config)
    : impl_(std::make_unique<Impl>(std::move(config))) {}

SimMdnsResponder::~SimMdnsResponder() { stop(); }

// Does nothing when the thread already exists. The sockets are prepared in locals and moved into
// the Impl after the last check, so a failed start leaves it as it was and can be tried again.
bool SimMdnsResponder::start() {
  if (impl_->thread.joinable()) return true;
  auto& cfg = impl_->cfg;
  auto listen = platform::UdpMulticastSocket::open();
  if (!listen) return false;
  listen->allow_reuse();
  if (!listen->bind("0.0.0.0", cfg.port) || !listen->join_group(kGroup, cfg.interface_ip))
    return false;

  // Answers leave from the lap timer's own address, so the asker sees the unit as sender.
  auto send = platform::UdpMulticastSocket::open();
  if (!send) return false;
  send->allow_reuse();
  // Prefers the query port as source port, as mDNS replies come from 5353, and falls back to a
  // free one when that is taken.
  if (!send->bind(cfg.answer_ip, cfg.port) && !send->bind(cfg.answer_ip, 0)) return false;
  send->set_multicast_interface(cfg.interface_ip);
  send->set_multicast_ttl(255);
  // Loopback lets listeners on this same machine hear the multicast answers.
  send->set_multicast_loop(true);

  impl_->listen_sock = std::move(listen);
  impl_->send_sock = std::move(send);
  // Must be cleared before the thread begins; after an earlier stop() the new thread would
  // otherwise leave its loop at once.
  impl_->stopping = false;
  impl_->thread = std::thread([this] { impl_->run(); });
  return true;
}

void SimMdnsResponder::stop() {
  if (!impl_->thread.joinable()) return;
  impl_->stopping = true;
  // run() uses both sockets without a lock, so they may be reset only after the join.
  impl_->thread.join();
  impl_->listen_sock.reset();
  impl_->send_sock.reset();
}

std::vector<SimMdnsQuery> SimMdnsResponder::queries() const {
  // Returns a copy; the log is kept across stop() and a new start().
  std::lock_guard lock(impl_->mu);
  return impl_->log;
}

}  // namespace zek::sim
