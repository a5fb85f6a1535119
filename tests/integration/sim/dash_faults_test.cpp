// Fault switches of the simulated dash, seen from a raw client, and the discovery reply.

#include <algorithm>

#include "platform/ipv4.h"
#include "platform/udp_socket.h"
#include "tests/integration/sim/sim_fixture.h"

namespace zek::simtest {
namespace {

// Handshake, request the newest session, acknowledge 0; returns the client.
std::unique_ptr<RawClient> start_transfer(sim::SimDash& dash) {
  auto c = std::make_unique<RawClient>(dash.address());
  EXPECT_TRUE(c->handshake_ok());
  // Needs a dash with at least one session, since at(0) throws on an empty list.
  c->send(download_request("1:/mem/" + dash.sessions().at(0)->spec().name));
  // Both reads drop their result, so the bytes a test measures start with the first data frame.
  // The second has a short window because it just comes back empty if the dash sends no further
  // frame.
  c->read_frame();
  c->read_frame(200ms);
  c->send(ack(0));
  return c;
}

// One fault and what it leaves of the first data frame. A full frame is 12 header bytes, 4 payload
// bytes ahead of the file data, 65472 file bytes and an 8-byte footer: 65496 in all. The length
// field counts the payload only, so 4 + 65472 = 65476.
struct TransferFault {
  const char* name;
  std::function<void(sim::DashFaults&)> set;
  std::size_t frame_bytes;  // what arrives of the first data frame
  std::uint32_t length_field;
  bool closed_after;  // the dash hangs up (else it goes quiet with the line open)
};

class TransferFaults : public SimTest, public ::testing::WithParamInterface<TransferFault> {};

TEST_P(TransferFaults, FirstDataFrame) {
  auto config = base_config(1, 100000);
  GetParam().set(config.faults);
  auto& dash = start(config);
  auto c = start_transfer(dash);
  // Asks for one byte too many: a surplus byte would show in the size, and after the expected
  // bytes the extra receive runs into the hang-up or the deadline, which last_status() tells apart
  // below. read_frame() won't do here, as it relies on the announced length.
  const Bytes got = c->read(GetParam().frame_bytes + 1, 200ms);
  EXPECT_EQ(got.size(), GetParam().frame_bytes);
  ASSERT_GE(got.size(), 12u);
  EXPECT_EQ(u32_at(got, 6), GetParam().length_field);
  EXPECT_EQ(c->stream().last_status() == platform::IoStatus::closed, GetParam().closed_after);
}

// A cut after 1000 file bytes still lets the start of the frame through: 12 + 4 + 1000 = 1016,
// under the length field of a full frame. An empty chunk is 12 + 4 + 8 = 24 bytes. The lying
// length changes the field alone, so all 65496 bytes arrive.
INSTANTIATE_TEST_SUITE_P(
    Faults, TransferFaults,
    ::testing::Values(
        TransferFault{"drop_after_1000", [](auto& f) { f.drop_after_bytes = 1000; }, 1016, 65476,
                      true},
        TransferFault{"stall_after_1000", [](auto& f) { f.stall_after_bytes = 1000; }, 1016, 65476,
                      false},
        TransferFault{"empty_first_chunk", [](auto& f) { f.empty_chunk_at = 0; }, 24, 4, false},
        TransferFault{"lying_length", [](auto& f) { f.data_length_lie = 0xFFFFFFF0u; }, 65496,
                      0xFFFFFFF0u, false}),
    [](const auto& p) { return std::string(p.param.name); });

// The limit runs over the whole transfer and ignores framing. The first frame uses up 65472 of the
// 70000, so the second ends after 4528 file bytes, behind its 16 bytes of header and leading
// payload.
TEST_F(SimTest, DropCountsFileBytesAcrossFrames) {
  auto config = base_config(1, 200000);
  config.faults.drop_after_bytes = 70000;
  auto& dash = start(config);
  auto c = start_transfer(dash);
  EXPECT_EQ(c->read_frame().size(), 65496u);
  c->send(ack(65472));
  EXPECT_EQ(c->read(100000, 1s).size(), 16u + (70000 - 65472));
}

TEST_F(SimTest, SilentPortSendsOnlyItsBanner) {
  auto config = base_config();
  config.faults.silent = true;
  config.faults.banner = "HELLO\r\n";
  auto& dash = start(config);
  RawClient c(dash.address());
  EXPECT_EQ(text_of(c.read(7)), "HELLO\r\n");
  c.send(handshake());
  EXPECT_TRUE(c.quiet_for(150ms));
}

TEST_F(SimTest, NoHandshakeReplyReadsButNeverAnswers) {
  auto config = base_config();
  config.faults.no_handshake_reply = true;
  auto& dash = start(config);
  RawClient c(dash.address());
  c.send(handshake());
  EXPECT_TRUE(c.quiet_for(150ms));
  // The counter separates this from a dash that never read the handshake, which looks the same to
  // the client.
  EXPECT_EQ(dash.record().handshakes_unanswered, 1);
}

TEST_F(SimTest, SlowLinkHoldsToItsRate) {
  auto config = base_config(1, 30000);
  config.faults.bytes_per_second = 100000;
  auto& dash = start(config);
  auto c = start_transfer(dash);
  // The clock starts after the acknowledgement is sent, so a little of the 300 ms may already have
  // passed; the 250 ms bound leaves room for that.
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(c->read_frame(3s).size(), 30024u);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 250ms);  // 30 kB at 100 kB/s
}

TEST_F(SimTest, HostileAndNonAsciiNamesInTheListing) {
  auto config = base_config(1);
  config.faults.hostile_file_names = true;
  config.faults.non_ascii_names = true;
  auto& dash = start(config);
  const std::string csv = dash.listing_csv();
  // The newline before and the comma after pin each name as the complete first field of its row,
  // not a part of a longer one.
  for (const char* name : {"\n../../escape.xrz,", "\n..\\..\\escape.xrz,", "\nC:\\temp\\drive.xrz,",
                           "\nCON.xrz,"})
    EXPECT_NE(csv.find(name), std::string::npos) << name;
  EXPECT_NE(csv.find("J\xC3\xBCrgen"), std::string::npos);
  // Hostile names are real files: the dash serves them like any other.
  RawClient c(dash.address());
  ASSERT_TRUE(c.handshake_ok());
  c.send(download_request("1:/mem/../../escape.xrz"));
  EXPECT_GE(c.read_frame().size(), 84u);
}

TEST_F(SimTest, DiscoveryReplyLayoutToTheAskingPort) {
  auto config = base_config();
  config.mac = std::array<std::uint8_t, 6>{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
  config.serial = "4711";
  config.settings["device"] = "Kart A";
  auto& dash = start(config);
  auto sock = platform::UdpSocket::bind("127.0.0.1", 0);
  ASSERT_TRUE(sock);
  const std::string probe = "aim-ka";
  ASSERT_TRUE(sock->send_to(Bytes(probe.begin(), probe.end()), {dash.address(), 36002}).ok());
  Bytes reply(2048);
  platform::UdpEndpoint from;
  auto r = sock->recv_from(reply.data(), reply.size(), 2s, &from);
  ASSERT_TRUE(r.ok());
  reply.resize(r.bytes);
  // Guards the fixed offsets read below. The reply opens with its own length, 0xEC = 236, low byte
  // first.
  ASSERT_EQ(reply.size(), 236u);
  EXPECT_EQ(from, (platform::UdpEndpoint{dash.address(), 36002}));
  EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 4), hex({0xEC, 0, 0, 0}));
  const auto ip = split_ip(dash.address());
  EXPECT_EQ(Bytes(reply.begin() + 8, reply.begin() + 12), ip);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(reply.data() + 20)), "Kart A");
  EXPECT_EQ(Bytes(reply.begin() + 96, reply.begin() + 102),
            hex({0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(reply.data() + 148)), "AiM-MC6-4711");

  // Other payloads and the no-answer switch get silence.
  sock->send_to(hex({'a', 'i', 'm'}), {dash.address(), 36002});
  auto faults = dash.faults();
  faults.no_udp_answer = true;
  dash.set_faults(faults);
  sock->send_to(Bytes(probe.begin(), probe.end()), {dash.address(), 36002});
  // Two probes are counted out of three datagrams, as the short payload isn't one. Waiting for the
  // count means the muted probe has been handled before the socket is checked, and that one check
  // covers both silences.
  ASSERT_TRUE(dash.wait_until([](const auto& rec) { return rec.udp_probes == 2; }, 2s));
  EXPECT_FALSE(sock->recv_from(reply.data(), reply.size(), 100ms).ok());
}

TEST_F(SimTest, MovedDashKeepsIdentityOnItsNewAddress) {
  auto& dash = start();
  const auto mac = dash.mac();
  const std::string old_address = dash.address();
  std::string target;
  for (int last = 2; last < 250 && target.empty(); ++last) {
    std::string candidate = "127.0.250." + std::to_string(last);
    // The trial listener lasts only for the condition, so the port is free again when move_to()
    // needs it.
    if (platform::TcpListener::listen(candidate, 2000)) target = candidate;
  }
  ASSERT_FALSE(target.empty());
  ASSERT_TRUE(dash.move_to(target));
  EXPECT_FALSE(platform::TcpStream::connect(old_address, 2000, 300ms));
  RawClient c(target);
  EXPECT_TRUE(c.handshake_ok());
  EXPECT_EQ(dash.mac(), mac);
  const Bytes reply = dash.discovery_reply();
  EXPECT_EQ(Bytes(reply.begin() + 8, reply.begin() + 12), split_ip(target));
}

// Tests sweep their own /24 blocks of 127.0.0.0/16; a dash that asked for any free address
// must never sit in one of them (it would answer another test's sweep), and free dashes must
// not look like one another or like a dash at a fixed address.
TEST_F(SimTest, FreeAddressesStayOutsideTheSweptRangesAndKeepIdentitiesApart) {
  std::vector<sim::SimDash*> dashes{&start(), &start()};
  sim::DashConfig fixed = base_config();
  // The last two numbers of the address make up the identity: 249 * 256 + 3 = 63747, plus 10000
  // gives AiM-MC6-73747.
  fixed.address = "127.0.249.3";
  dashes.push_back(&start(fixed));
  for (auto* d : {dashes[0], dashes[1]}) {
    const std::uint32_t ip = platform::parse_ipv4(d->address()).value_or(0);
    EXPECT_NE(ip >> 16, (127u << 8)) << d->address();
  }
  for (std::size_t i = 0; i < dashes.size(); ++i)
    for (std::size_t j = i + 1; j < dashes.size(); ++j) {
      EXPECT_NE(dashes[i]->mac(), dashes[j]->mac());
      EXPECT_NE(dashes[i]->identity(), dashes[j]->identity());
    }
  // A dash at a fixed address keeps the identity it always had.
  EXPECT_EQ(dashes[2]->identity(), "AiM-MC6-" + std::to_string(10000 + (249 << 8) + 3));
}

TEST_F(SimTest, StopIsQuickWithClientsStillConnected) {
  auto& a = start();
  auto& b = start();
  RawClient holder(a.address());
  ASSERT_TRUE(holder.handshake_ok());
  // Connected but never sends a handshake, so stop() meets clients in different states.
  RawClient hanging(a.address());
  RawClient idle(b.address());
  const auto t0 = std::chrono::steady_clock::now();
  sim_.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 500ms);
  EXPECT_FALSE(a.running());
}

}  // namespace
}  // namespace zek::simtest
