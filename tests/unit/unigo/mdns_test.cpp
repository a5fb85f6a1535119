// The mDNS query bytes, the response test, and the discovery loop against a scripted socket.

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <thread>

#include "unigo/unigo_mdns.h"

namespace zek::unigo {
namespace {

// Turns hex digits into bytes, two digits at a time, skipping spaces only between pairs, so the
// two digits of a byte must stand together. "00 000C 0001" gives the five bytes 00 00 0C 00 01. A
// lone last digit is dropped, and a pair that does not start with a hex digit makes std::stoi
// throw.
Bytes hex(const std::string& text) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < text.size();) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return out;
}

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

// The size adds up as a 12-byte header, 24 + 4 bytes for the first question and 29 + 4 for the
// second. Each name is its labels with a length byte before each and a zero at the end; the 4
// bytes after it are type and class.
TEST(MdnsQuery, DefaultQueryIs73BytesWithTwoPtrQuestions) {
  // Id and flags are zero, the question count is 2, and the three other record counts are zero.
  Bytes expected = hex("0000 0000 0002 0000 0000 0000");
  auto append = [&](const Bytes& b) { expected.insert(expected.end(), b.begin(), b.end()); };
  append(Bytes{11});
  append(text("_uniprohttp"));
  append(Bytes{4});
  append(text("_tcp"));
  append(Bytes{5});
  append(text("local"));
  // The first 00 ends the name; then come type 12 (PTR) and class 1 (IN).
  append(hex("00 000C 0001"));
  append(Bytes{16});
  append(text("_unipro-laptimer"));
  append(Bytes{4});
  append(text("_tcp"));
  append(Bytes{5});
  append(text("local"));
  append(hex("00 000C 0001"));

  auto q = build_mdns_query();
  EXPECT_EQ(q.size(), 73u);
  EXPECT_EQ(q, expected);

  // The top bit of a question's class asks for a unicast reply. The first question fills bytes 12
  // to 39, so its class starts at 38; the second fills 40 to 72, so its class starts at 71.
  // Nothing else may differ from the default query.
  auto u = build_mdns_query(UNIGO_MDNS_SERVICES, true);
  ASSERT_EQ(u.size(), 73u);
  expected[38] = 0x80;  // class of the first question
  expected[71] = 0x80;  // class of the second
  EXPECT_EQ(u, expected);
}

TEST(MdnsQuery, EncodesNames) {
  EXPECT_EQ(_encode_dns_name("a.bc"), (Bytes{1, 'a', 2, 'b', 'c', 0}));
  // A trailing dot adds no empty label: the name ends with one zero byte, not two.
  EXPECT_EQ(_encode_dns_name("local."), (Bytes{5, 'l', 'o', 'c', 'a', 'l', 0}));
  EXPECT_EQ(_encode_dns_name(""), Bytes{0});
  // A DNS label holds at most 63 bytes, so 64 must be refused rather than written with a length
  // byte that means something else.
  EXPECT_THROW(_encode_dns_name(std::string(64, 'x') + ".local"), std::invalid_argument);
  EXPECT_EQ(build_mdns_query({"x.local"}).size(), 12u + 9u + 4u);
}

struct ResponseCase {
  const char* label;
  Bytes datagram;
  bool unigo;
};
// GoogleTest finds this by argument lookup and prints the label in place of the raw bytes of the
// case.
void PrintTo(const ResponseCase& c, std::ostream* os) { *os << c.label; }

// Puts a 12-byte header before the raw body, which need not be a well-formed record: these cases
// only need the marker bytes to be present. The default 0x84 sets the response and authoritative
// bits; passing 0x00 makes the same bytes a query.
Bytes response_with(std::string_view body, std::uint8_t flags_hi = 0x84) {
  std::string d(12, '\0');
  d[2] = static_cast<char>(flags_hi);
  d[7] = 1;  // one answer
  d += body;
  return Bytes(d.begin(), d.end());
}

class MdnsResponse : public ::testing::TestWithParam<ResponseCase> {};

TEST_P(MdnsResponse, Recognises) {
  EXPECT_EQ(is_unigo_mdns_response(GetParam().datagram), GetParam().unigo);
}

// The cases separate the two conditions: a marker in a query is refused, and so is a response
// without a marker. The too_short case has the response bit and "unigo-" but only 10 bytes, less
// than a DNS header.
INSTANTIATE_TEST_SUITE_P(
    Mdns, MdnsResponse,
    ::testing::Values(
        ResponseCase{"http_service", response_with(std::string_view("\x0b_uniprohttp\x04_tcp", 17)), true},
        ResponseCase{"laptimer_service",
                     response_with(std::string_view("\x10_unipro-laptimer", 17)), true},
        ResponseCase{"host_name", response_with("\x0eunigo-one-0001"), true},
        ResponseCase{"other_service", response_with("\x09_airplay\x04_tcp"), false},
        // Without its length byte the label is not the marker.
        ResponseCase{"label_without_length", response_with("_uniprohttp"), false},
        ResponseCase{"our_own_query", build_mdns_query(), false},
        ResponseCase{"query_with_marker",
                     response_with(std::string_view("\x0b_uniprohttp", 12), 0x00), false},
        ResponseCase{"too_short", Bytes{0, 0, 0x84, 0, 'u', 'n', 'i', 'g', 'o', '-'}, false}),
    [](const auto& p) { return std::string(p.param.label); });

// A socket that records what the discovery does and replays scripted receives.
struct ScriptedSocket : MdnsSocket {
  // Kept outside the socket because the discovery owns the socket it gets from the factory, while
  // the test reads the log after the discovery has returned.
  struct Log {
    std::vector<std::uint16_t> binds;
    std::vector<std::string> joins, interfaces;
    std::vector<Bytes> sent;
    bool reuse = false;
  };
  Log* log;
  bool refuse_5353 = false;
  std::vector<std::string> join_fails;
  std::deque<Received> script;
  // Holds one payload for each datagram entry of the script, in the same order. Timeouts and
  // errors take none, so the two queues differ in length when a script contains them.
  std::deque<Bytes> payloads;
  std::function<void()> on_receive;

  explicit ScriptedSocket(Log* l) : log(l) {}
  void allow_reuse() override { log->reuse = true; }
  // The port is logged before the refusal, so a failed attempt shows up in the list too.
  bool bind_any(std::uint16_t port) override {
    log->binds.push_back(port);
    return !(refuse_5353 && port == 5353);
  }
  // Unlike binds, only joins that succeed are logged.
  bool join_group(const std::string&, const std::string& iface) override {
    if (std::find(join_fails.begin(), join_fails.end(), iface) != join_fails.end()) return false;
    log->joins.push_back(iface);
    return true;
  }
  bool set_multicast_interface(const std::string& iface) override {
    log->interfaces.push_back(iface);
    return true;
  }
  bool send_to(ByteView data, const std::string&, std::uint16_t) override {
    log->sent.emplace_back(data.begin(), data.end());
    return true;
  }
  // Plays one script entry per call. The byte count written in a script is a placeholder: for a
  // datagram it is replaced by the payload's size, cut to the buffer's.
  Received receive(std::uint8_t* buffer, std::size_t max, std::chrono::milliseconds wait) override {
    if (on_receive) on_receive();
    if (script.empty()) {  // nothing arrives: block like a real socket would
      // Sleeping the whole wait lets the discovery's time window run out at its real pace instead
      // of in a busy loop.
      std::this_thread::sleep_for(wait);
      return {Received::Status::timeout, 0, {}};
    }
    auto r = script.front();
    script.pop_front();
    if (r.status == Received::Status::datagram) {
      auto p = payloads.front();
      payloads.pop_front();
      r.bytes = std::min(max, p.size());
      std::copy(p.begin(), p.begin() + static_cast<long>(r.bytes), buffer);
    }
    return r;
  }
};

TEST(MdnsDiscover, CollectsSendersOfUnigoResponsesOnly) {
  ScriptedSocket::Log log;
  auto factory = [&] {
    auto s = std::make_unique<ScriptedSocket>(&log);
    using S = MdnsSocket::Received::Status;
    // Taken in order: .7 sends a query and is ignored, the timeout does not stop the loop, .8
    // counts, .9 answers for another service, and the error ends the listening with .10 unread.
    s->script = {{S::datagram, 0, "10.0.0.7"}, {S::timeout, 0, {}}, {S::datagram, 0, "10.0.0.8"},
                 {S::datagram, 0, "10.0.0.9"}, {S::error, 0, {}}, {S::datagram, 0, "10.0.0.10"}};
    s->payloads = {build_mdns_query(),  // a query looping back is not an answer
                   response_with("\x0eunigo-one-0001"), response_with("\x05other"),
                   response_with("\x0eunigo-one-0002")};
    return s;
  };
  auto found = unigo_mdns_discover(5.0, {}, {"10.0.0.2", "", "192.168.1.5"}, factory);
  // The error ended the loop before the last datagram, and well before the 5 s window.
  EXPECT_EQ(found, (std::set<std::string>{"10.0.0.8"}));
  EXPECT_TRUE(log.reuse);
  EXPECT_EQ(log.binds, (std::vector<std::uint16_t>{5353}));
  // The empty interface name is skipped, which leaves two interfaces to join and one query to send
  // through each.
  EXPECT_EQ(log.joins, (std::vector<std::string>{"10.0.0.2", "192.168.1.5"}));
  EXPECT_EQ(log.interfaces, (std::vector<std::string>{"10.0.0.2", "192.168.1.5"}));
  ASSERT_EQ(log.sent.size(), 2u);
  EXPECT_EQ(log.sent[0], build_mdns_query());
}

// Anyone may answer, from many addresses: only the senders the caller accepts count, and no
// more than the cap of them (the listening ends there).
TEST(MdnsDiscover, KeepsAcceptedSendersUpToTheCap) {
  ScriptedSocket::Log log;
  std::set<std::string> expected;
  auto factory = [&] {
    auto s = std::make_unique<ScriptedSocket>(&log);
    using S = MdnsSocket::Received::Status;
    // Even numbers get an accepted address, so 50 of the 100 senders qualify; the cap must not
    // exceed 50 for the final size check to hold.
    for (int i = 1; i <= 100; ++i) {
      const std::string from = (i % 2 ? "10.9.0." : "192.168.1.") + std::to_string(i);
      s->script.push_back({S::datagram, 0, from});
      s->payloads.push_back(response_with("\x0eunigo-one-0001"));
      // Filled in script order, so the test also requires that the first accepted senders are the
      // ones kept.
      if (from.rfind("192.168.1.", 0) == 0 && expected.size() < MDNS_MAX_CANDIDATES)
        expected.insert(from);
    }
    return s;
  };
  auto found = unigo_mdns_discover(
      30.0, {}, {"192.168.1.5"}, factory,
      [](const std::string& sender) { return sender.rfind("192.168.1.", 0) == 0; });
  EXPECT_EQ(found, expected);
  EXPECT_EQ(found.size(), MDNS_MAX_CANDIDATES);
}

// The refused port leads to a second bind on port 0, where the system picks the port. Replies
// multicast to 5353 would not reach that port, hence the unicast form of the query.
TEST(MdnsDiscover, FallsBackToAnEphemeralPortAndAsksForUnicastReplies) {
  ScriptedSocket::Log log;
  auto factory = [&] {
    auto s = std::make_unique<ScriptedSocket>(&log);
    s->refuse_5353 = true;
    s->join_fails = {"10.0.0.2"};
    return s;
  };
  auto found = unigo_mdns_discover(0.05, {}, {"10.0.0.2"}, factory);
  EXPECT_TRUE(found.empty());
  EXPECT_EQ(log.binds, (std::vector<std::uint16_t>{5353, 0}));
  EXPECT_TRUE(log.joins.empty());
  // No interface joined: the query still goes out through each target.
  ASSERT_FALSE(log.sent.empty());
  EXPECT_EQ(log.sent[0], build_mdns_query(UNIGO_MDNS_SERVICES, true));
  EXPECT_EQ(log.interfaces.front(), "10.0.0.2");
}

TEST(MdnsDiscover, WildcardWithoutInterfacesAndRepeatsTheQuery) {
  ScriptedSocket::Log log;
  // The window of 0.75 s is just long enough for the second query at 0.7 s.
  auto found = unigo_mdns_discover(0.75, {}, {}, [&] { return std::make_unique<ScriptedSocket>(&log); });
  EXPECT_EQ(log.joins, (std::vector<std::string>{"0.0.0.0"}));
  EXPECT_TRUE(log.interfaces.empty()) << "the wildcard leaves the outgoing interface to routing";
  EXPECT_EQ(log.sent.size(), 2u) << "queries at 0 and 0.7 s";
}

TEST(MdnsDiscover, CancelEndsTheListeningEarly) {
  ScriptedSocket::Log log;
  std::atomic<int> receives{0};
  auto factory = [&] {
    auto s = std::make_unique<ScriptedSocket>(&log);
    s->on_receive = [&] { ++receives; };
    return s;
  };
  auto t0 = std::chrono::steady_clock::now();
  // Cancel turns true during the third receive. A count of exactly 3 shows that it is asked again
  // before a fourth, and the 2 s limit keeps the single waits short.
  unigo_mdns_discover(10.0, [&] { return receives.load() >= 3; }, {"10.0.0.2"}, factory);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
  EXPECT_EQ(receives.load(), 3);
}

// A factory that returns null and one that throws both end in an empty result; the exception must
// not reach the caller.
TEST(MdnsDiscover, NoSocketMeansNoCandidates) {
  EXPECT_TRUE(unigo_mdns_discover(1.0, {}, {}, [] { return std::unique_ptr<MdnsSocket>(); }).empty());
  auto throwing = []() -> std::unique_ptr<MdnsSocket> { throw std::runtime_error("no sockets"); };
  EXPECT_TRUE(unigo_mdns_discover(1.0, {}, {}, throwing).empty());
}

}  // namespace
}  // namespace zek::unigo
