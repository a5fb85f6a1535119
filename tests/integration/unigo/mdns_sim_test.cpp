// mDNS discovery against the simulated lap timer's responder on loopback multicast: the unit
// is found as a candidate and confirmed by the identity probe, over multicast and over the
// unicast replies used when port 5353 is taken.

#include <gtest/gtest.h>

#include "sim/laptimer.h"
#include "sim/mdns_responder.h"
#include "unigo/unipro_downloader.h"

namespace zek::unigo {
namespace {

// The default socket, except that port 5353 counts as owned by another responder.
class Port5353Taken final : public MdnsSocket {
 public:
  Port5353Taken() : inner_(default_mdns_socket()) {}
  bool ok() const { return inner_ != nullptr; }
  void allow_reuse() override { inner_->allow_reuse(); }
  // The port is tested first, so a bind to 5353 fails without touching the real socket. Binds to
  // other ports go through.
  bool bind_any(std::uint16_t port) override { return port != MDNS_PORT && inner_->bind_any(port); }
  bool join_group(const std::string& g, const std::string& i) override { return inner_->join_group(g, i); }
  bool set_multicast_interface(const std::string& i) override { return inner_->set_multicast_interface(i); }
  bool send_to(ByteView d, const std::string& ip, std::uint16_t p) override { return inner_->send_to(d, ip, p); }
  Received receive(std::uint8_t* b, std::size_t n, std::chrono::milliseconds t) override {
    return inner_->receive(b, n, t);
  }

 private:
  std::unique_ptr<MdnsSocket> inner_;
};

// The parameter is true when port 5353 counts as taken, which forces unicast replies.
class MdnsAgainstSim : public ::testing::TestWithParam<bool> {};

TEST_P(MdnsAgainstSim, FindsTheUnitAndTheProbeConfirmsIt) {
  const bool port_taken = GetParam();
  const std::string ip = port_taken ? "127.0.1.81" : "127.0.1.82";

  sim::SimLapTimerConfig unit_cfg;
  unit_cfg.ip = ip;
  unit_cfg.http_port = 0;
  sim::SimLapTimer unit(unit_cfg);
  ASSERT_TRUE(unit.start());

  sim::SimMdnsResponderConfig mdns_cfg;
  mdns_cfg.answer_ip = ip;
  mdns_cfg.interface_ip = "127.0.0.1";
  // The unit's port is chosen by the system, so the unit must be running before the responder can
  // announce it.
  mdns_cfg.http_port = unit.http_port();
  sim::SimMdnsResponder responder(mdns_cfg);
  if (!responder.start())
    GTEST_SKIP() << "cannot listen on UDP 5353 with the multicast group joined on loopback here";

  MdnsSocketFactory factory;
  // In the multicast case the factory stays empty. Otherwise each socket it makes refuses port
  // 5353, so discovery has to bind elsewhere and ask for unicast replies.
  if (port_taken) factory = [] { return std::make_unique<Port5353Taken>(); };
  auto candidates = unigo_mdns_discover(0.6, {}, {"127.0.0.1"}, factory);

  // Checked before the candidates: if no query arrived, the host is the cause and the test is
  // skipped. Once a query was heard, a missing candidate is a real failure.
  if (responder.queries().empty())
    GTEST_SKIP() << "multicast on the loopback interface is not delivered on this host";
  auto q = responder.queries().front();
  // Both flags must match the mode: the query asked for unicast, and the responder answered that
  // way, just when the port was taken.
  EXPECT_EQ(q.unicast_requested, port_taken);
  EXPECT_EQ(q.answered_unicast, port_taken);
  ASSERT_EQ(candidates.count(ip), 1u) << "the responder answered but no candidate was taken";
  EXPECT_TRUE(unigo_probe(ip, 2.0, opener_with_port(unit.http_port())));
}

INSTANTIATE_TEST_SUITE_P(Loopback, MdnsAgainstSim, ::testing::Bool(),
                         [](const auto& p) { return p.param ? "unicast_replies" : "multicast"; });

TEST(MdnsAgainstSimFaults, ASilentUnitIsNotACandidate) {
  sim::SimMdnsResponderConfig cfg;
  cfg.answer_ip = "127.0.1.83";
  // The responder still records queries but sends no answer.
  cfg.silent = true;
  sim::SimMdnsResponder responder(cfg);
  if (!responder.start()) GTEST_SKIP() << "cannot listen on UDP 5353 on loopback here";
  auto candidates = unigo_mdns_discover(0.3, {}, {"127.0.0.1"});
  // A recorded query proves that the question arrived, so the missing candidate below comes from
  // the silence and not from lost multicast.
  if (responder.queries().empty()) GTEST_SKIP() << "loopback multicast is not delivered here";
  EXPECT_EQ(candidates.count("127.0.1.83"), 0u);
}

}  // namespace
}  // namespace zek::unigo
