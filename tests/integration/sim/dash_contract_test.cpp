// The simulated dash's side of the STCP conversations, pinned byte for byte from a raw
// client: handshake, device info, listing, download, settings and format.

#include <algorithm>
#include <sstream>

#include "tests/integration/sim/sim_fixture.h"

namespace zek::simtest {
namespace {

using sim::InfoLayout;
using wire_kind = sim::wire::RequestKind;

// Plays the client's side of each conversation by hand and checks both the bytes that come back
// and what the dash recorded about them. A conversation starts with the handshake, then sends its
// requests, and listings and downloads hold back their data until an acknowledgement of 0. The
// listing tests take tables apart with split and table_lines, and list runs a whole listing
// exchange. The later tests cover how connections affect one another, so those that reconnect to
// the same dash often wait for its record to show that the earlier connection has ended.
Bytes expected_handshake_reply(std::uint8_t generation) {
  return cat(hex({0x3C, 0x68, 0x53, 0x54, 0x43, 0x50, 0x08, 0, 0, 0, 0, 0x3E}),
             hex({0, 0, 0, 0, 0x06, generation, 0, 0, 0x3C, 0x53, 0x54, 0x43, 0x50,
                  0x06 + generation, 0x00, 0x3E}));
}

// Yields no empty last item when the text ends in the separator, so "a\nb\n" gives two lines and
// not three. Empty text gives no items.
std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> out;
  std::stringstream ss(text);
  for (std::string item; std::getline(ss, item, sep);) out.push_back(item);
  return out;
}

// Payload of the table frame as text lines.
std::vector<std::string> table_lines(const Bytes& frame) {
  // Drops the 12-byte header and the 8-byte trailer, so the frame must hold at least 20 bytes.
  return split(text_of(Bytes(frame.begin() + 12, frame.end() - 8)), '\n');
}

// Runs one complete listing on a fresh connection and returns the header line plus one line per
// session. Each reply is drained before the next request, because leftover bytes would be taken
// for the start of the following answer.
std::vector<std::string> list(RawClient& c, const Bytes& info_request = device_info_legacy()) {
  EXPECT_TRUE(c.handshake_ok());
  c.send(info_request);
  c.read(84);
  c.read_frame(300ms);  // the settings envelope, when the dash sends one
  c.send(listing_request());
  c.read(168);
  c.send(ack(0));
  return table_lines(c.read_frame());
}

TEST_F(SimTest, HandshakeRepliesEchoAndVersionFrame) {
  // Each generation gets its own dash. The number appears in the version frame twice, once plain
  // and once added to 0x06, so 25 gives 0x19 and 0x1F.
  for (std::uint8_t generation : {9, 25}) {
    auto config = base_config();
    config.generation = generation;
    auto& dash = start(config);
    RawClient c(dash.address());
    c.send(handshake());
    // The cast makes a failure print the number; a uint8_t would be streamed as a character.
    EXPECT_EQ(c.read(28), expected_handshake_reply(generation)) << int(generation);
    EXPECT_TRUE(c.quiet_for(50ms));
  }
}

TEST_F(SimTest, SplitHandshakeArrivesAsTwelveThenSixteenBytes) {
  auto config = base_config();
  config.handshake_split = 400ms;
  auto& dash = start(config);
  RawClient c(dash.address());
  c.send(handshake());
  const Bytes reply = expected_handshake_reply(9);
  EXPECT_EQ(c.read(12), Bytes(reply.begin(), reply.begin() + 12));
  // The 100 ms of silence lies well inside the 400 ms split, so the second part cannot have
  // arrived yet.
  EXPECT_TRUE(c.quiet_for(100ms));
  EXPECT_EQ(c.read(16), Bytes(reply.begin() + 12, reply.end()));
}

// Runs the same listing conversation with both forms of the device info request; only the request
// sent and the kind recorded differ.
class ListingLayouts : public SimTest, public ::testing::WithParamInterface<InfoLayout> {};

TEST_P(ListingLayouts, DeviceInfoAckAndTable) {
  auto& dash = start();
  RawClient c(dash.address());
  ASSERT_TRUE(c.handshake_ok());
  c.send(GetParam() == InfoLayout::legacy ? device_info_legacy() : device_info_rs3());
  const Bytes info = c.read(84);
  ASSERT_EQ(info.size(), 84u);
  EXPECT_EQ(text_of(Bytes(info.begin(), info.begin() + 6)), "<hSTNC");
  // The settings envelope follows: "<hUSR", header up to ">", key=value|CRLF lines, "<USR".
  const std::string blob = text_of(c.read_frame());
  // rfind with position 0 matches at the start of the text only, which makes this a prefix test.
  ASSERT_EQ(blob.rfind("<hUSR", 0), 0u);
  EXPECT_NE(blob.find(">device=Kart A|\r\npilota=Ann|\r\n"), std::string::npos) << blob;
  EXPECT_NE(blob.find("<USR"), std::string::npos);

  const Bytes request = listing_request();
  c.send(request);
  const Bytes listing_ack = c.read(168);
  ASSERT_EQ(listing_ack.size(), 168u);
  // The first 84 of the 168 bytes repeat the request; the content of the other 84 is not checked.
  EXPECT_EQ(Bytes(listing_ack.begin(), listing_ack.begin() + 84), request);
  EXPECT_TRUE(c.quiet_for(50ms));  // the table waits for the acknowledgement

  c.send(ack(0));
  const Bytes table = c.read_frame();
  EXPECT_EQ(text_of(Bytes(table.begin(), table.begin() + 6)), "<hSTCP");
  const auto lines = table_lines(table);
  // One header line and three sessions.
  ASSERT_EQ(lines.size(), 4u);
  const auto header = split(lines[0], ',');
  // Column 16 is read below, so fewer than 17 columns must end the test here.
  ASSERT_GE(header.size(), 17u);
  EXPECT_EQ(header[0], "name");
  EXPECT_EQ(header[7], "pilota");
  EXPECT_EQ(header[16], "device");
  const auto sessions = dash.sessions();
  for (std::size_t i = 0; i < sessions.size(); ++i) {
    const auto row = split(lines[i + 1], ',');
    EXPECT_EQ(row[0], sessions[i]->spec().name);
    EXPECT_EQ(row[1], std::to_string(sessions[i]->xrz_size()));
    EXPECT_EQ(row[7], "Ann");
    EXPECT_EQ(row[16], "Kart A");
  }
  // Newest first: the dash numbers in recording order.
  EXPECT_EQ(split(lines[1], ',')[0], "a_0003.xrz");
  EXPECT_EQ(split(lines[3], ',')[0], "a_0001.xrz");
  EXPECT_TRUE(c.quiet_for(50ms));
  EXPECT_EQ(dash.record().kinds(),
            (std::vector<wire_kind>{wire_kind::handshake,
                                    GetParam() == InfoLayout::legacy ? wire_kind::device_info_legacy
                                                                     : wire_kind::device_info_rs3,
                                    wire_kind::listing, wire_kind::ack}));
}

INSTANTIATE_TEST_SUITE_P(Both, ListingLayouts, ::testing::Values(InfoLayout::legacy, InfoLayout::rs3),
                         [](const auto& p) { return p.param == InfoLayout::legacy ? "legacy" : "rs3"; });

TEST_F(SimTest, EchoOnlyLayoutAnswersWithEchoesAndNoTable) {
  auto config = base_config();
  // The fault is tied to one request layout: the legacy request gets mere echoes, while the rs3
  // request on the same dash still leads to a table.
  config.faults.echo_only_layout = InfoLayout::legacy;
  auto& dash = start(config);
  {
    RawClient c(dash.address());
    ASSERT_TRUE(c.handshake_ok());
    c.send(device_info_legacy());
    EXPECT_EQ(c.read(84), device_info_legacy());
    c.send(listing_request());
    EXPECT_EQ(c.read(84), listing_request());
    c.send(ack(0));
    EXPECT_EQ(c.read(24), ack(0));
    EXPECT_TRUE(c.quiet_for(100ms));
  }
  // The next client must not overlap this one, since a second simultaneous connection gets no
  // answer.
  ASSERT_TRUE(dash.wait_until([](const auto& r) { return r.open_connections == 0; }, 2s));
  RawClient c(dash.address());
  EXPECT_EQ(list(c, device_info_rs3()).size(), 4u);
}

// Acknowledgements are running file offsets, starting with 0. The final chunk is not acknowledged:
// 65473 bytes arrive as 65472 + 1, and the client sends only 0 and 65472.
struct DownloadCase {
  std::uint64_t size;
  std::vector<std::uint32_t> acks;  // what a well-behaved client acknowledges
};

class Download : public SimTest, public ::testing::WithParamInterface<DownloadCase> {};

TEST_P(Download, ChunksFollowAcknowledgements) {
  // Starts without sessions, so the one added below is the only file and has exactly the size
  // under test.
  auto config = base_config(0);
  sim::SessionSpec spec;
  spec.size = GetParam().size;
  config.sessions = {spec};
  auto& dash = start(config);
  const auto session = dash.sessions().at(0);
  ASSERT_EQ(session->xrz_size(), GetParam().size);

  RawClient c(dash.address());
  ASSERT_TRUE(c.handshake_ok());
  c.send(download_request("1:/mem/" + session->spec().name));
  const Bytes info = c.read_frame();
  ASSERT_GE(info.size(), 20u);
  c.read_frame(200ms);          // the second frame; its content is the dash's business
  EXPECT_TRUE(c.quiet_for(50ms));  // no file bytes before the acknowledgement of 0

  Bytes file;
  std::uint32_t offset = 0;
  c.send(ack(0));
  while (file.size() < GetParam().size) {
    const Bytes data = c.read_frame();
    // The smallest data frame has a 12-byte header, a 4-byte prefix and an 8-byte trailer, with no
    // file bytes.
    ASSERT_GE(data.size(), 24u);
    const std::uint32_t n = u32_at(data, 6);
    // The length counts the 4-byte prefix as well as the file bytes. A value below 4 would wrap
    // around in unsigned arithmetic and fail this check too.
    ASSERT_LE(n - 4, 65472u);
    // File bytes start after header and prefix and end where the payload ends. With n = 65476 that
    // is positions 16 up to 65488, or 65472 bytes.
    file.insert(file.end(), data.begin() + 16, data.begin() + 12 + n);
    offset += n - 4;
    // Each acknowledgement releases one more chunk, so none is sent once the file is complete. For
    // 200000 bytes the last one is 196416, and 3584 bytes follow it.
    if (file.size() < GetParam().size) c.send(ack(offset));
  }
  EXPECT_TRUE(c.quiet_for(50ms));
  EXPECT_EQ(file, session->xrz_bytes());
  EXPECT_EQ(dash.record().acks, GetParam().acks);
  EXPECT_EQ(dash.record().download_requests,
            std::vector<std::string>{"1:/mem/" + session->spec().name});
}

// Covers a file that fills one chunk exactly, one that is a single byte longer, and one that needs
// four chunks.
INSTANTIATE_TEST_SUITE_P(Sizes, Download,
                         ::testing::Values(DownloadCase{65472, {0}}, DownloadCase{65473, {0, 65472}},
                                           DownloadCase{200000, {0, 65472, 130944, 196416}}),
                         [](const auto& p) { return "size_" + std::to_string(p.param.size); });

TEST_F(SimTest, ShortAcknowledgementMakesTheDashResendFromThere) {
  auto config = base_config(0);
  sim::SessionSpec spec;
  // Large enough that a full chunk still fits after the step back: bytes 1000 to 66472.
  spec.size = 100000;
  config.sessions = {spec};
  auto& dash = start(config);
  const Bytes xrz = dash.sessions().at(0)->xrz_bytes();
  RawClient c(dash.address());
  ASSERT_TRUE(c.handshake_ok());
  c.send(download_request("1:/mem/a_0001.xrz"));
  c.read_frame();
  c.read_frame(200ms);
  c.send(ack(0));
  ASSERT_EQ(c.read_frame().size(), 65472u + 24u);
  // Acknowledges less than the 65472 bytes received, which moves the dash back to offset 1000
  // instead of on to the next chunk.
  c.send(ack(1000));
  const Bytes again = c.read_frame();
  ASSERT_EQ(again.size(), 65472u + 24u);
  EXPECT_EQ(Bytes(again.begin() + 16, again.end() - 8),
            Bytes(xrz.begin() + 1000, xrz.begin() + 1000 + 65472));
}

TEST_F(SimTest, UnknownFileGetsNoAnswer) {
  auto& dash = start();
  RawClient c(dash.address());
  ASSERT_TRUE(c.handshake_ok());
  c.send(download_request("1:/mem/nothing.xrz"));
  EXPECT_TRUE(c.quiet_for(150ms));
}

TEST_F(SimTest, SettingsEditNeedsPrepAndShowsInNextBlobOnly) {
  auto& dash = start();
  const std::string body =
      "device=K2|\npilota=Bob|\nveicolo=12|\ncampionato=Winter|\nvenue_type=Race|\n"
      "desired_racem=|\nvehicle_type=|\n";
  {
    RawClient c(dash.address());
    ASSERT_TRUE(c.handshake_ok());
    c.send(metadata_edit(body));  // without prep: dropped silently
    EXPECT_TRUE(c.quiet_for(100ms));
    // The prep request announces the length of the body that follows, so it must be computed from
    // the same string.
    c.send(metadata_prep(static_cast<std::uint32_t>(body.size())));
    EXPECT_EQ(c.read_frame().size(), 84u);
    c.send(metadata_edit(body));
    EXPECT_EQ(c.read_frame().size(), 24u);
  }
  const auto rec = dash.record();
  EXPECT_EQ(rec.edits_dropped, 1);
  // Only the edit that followed a prep is recorded as written.
  ASSERT_EQ(rec.metadata_written.size(), 1u);
  EXPECT_EQ(rec.metadata_written[0].at("pilota"), "Bob");
  EXPECT_EQ(dash.settings().at("campionato"), "Winter");

  // The first client has gone out of scope, but the dash must have noticed before another one
  // connects.
  ASSERT_TRUE(dash.wait_until([](const auto& r) { return r.open_connections == 0; }, 2s));
  RawClient c(dash.address());
  ASSERT_TRUE(c.handshake_ok());
  c.send(device_info_legacy());
  c.read(84);
  const std::string blob = text_of(c.read_frame());
  // The edit was sent with plain newlines; the dash returns its settings with CRLF.
  EXPECT_NE(blob.find("device=K2|\r\npilota=Bob|\r\nveicolo=12|"), std::string::npos) << blob;
  c.send(listing_request());
  c.read(168);
  c.send(ack(0));
  const auto lines = table_lines(c.read_frame());
  EXPECT_EQ(split(lines[1], ',')[7], "Ann");  // rows keep what was set when recorded
  // A session recorded now carries the new settings.
  dash.record_session({});
  // Sessions are ordered newest first, so the one just recorded is at index 0.
  EXPECT_EQ(dash.sessions().at(0)->spec().driver, "Bob");
  EXPECT_EQ(dash.sessions().at(0)->spec().venue_type, "Race");
}

TEST_F(SimTest, FormatEchoesCompletesAndErases) {
  auto& dash = start();
  RawClient c(dash.address());
  ASSERT_TRUE(c.handshake_ok());
  c.send(format_request());
  const Bytes echo = c.read_frame();
  ASSERT_EQ(echo.size(), 84u);
  EXPECT_EQ(Bytes(echo.begin() + 20, echo.begin() + 24), hex({0x0D, 0x00, 0x04, 0x00}));
  EXPECT_GE(c.read_frame().size(), 20u);  // completion
  EXPECT_TRUE(dash.sessions().empty());
  EXPECT_EQ(dash.record().formats_done, 1);
  // The same connection is still usable after a format, and the listing shows the erased state
  // without a reconnect.
  c.send(listing_request());
  c.read(168);
  c.send(ack(0));
  EXPECT_EQ(table_lines(c.read_frame()).size(), 1u);  // header only
  EXPECT_EQ(dash.record_session({}), "a_0001.xrz");    // numbering starts again
}

TEST_F(SimTest, SecondConnectionHangsAndWedgesUntilPowerCycle) {
  auto& dash = start();
  RawClient first(dash.address());
  ASSERT_TRUE(first.handshake_ok());
  RawClient second(dash.address());
  second.send(handshake());
  EXPECT_TRUE(second.quiet_for(300ms));
  EXPECT_TRUE(dash.wedged());
  // The hanging connection counts as simultaneous although its handshake was never answered.
  EXPECT_EQ(dash.record().max_simultaneous, 2);

  // The running conversation goes on; new ones are not answered.
  first.send(device_info_legacy());
  EXPECT_EQ(first.read(84).size(), 84u);
  first.close();
  second.close();
  // Both earlier connections are closed by now, so the silence comes from the wedged state and not
  // from a conversation still running.
  RawClient third(dash.address());
  third.send(handshake());
  EXPECT_TRUE(third.quiet_for(200ms));

  dash.power_cycle();
  EXPECT_FALSE(dash.wedged());
  EXPECT_TRUE(third.read(1, 1s).empty());  // the power cycle dropped it
  RawClient fourth(dash.address());
  EXPECT_TRUE(fourth.handshake_ok());
}

TEST_F(SimTest, WithoutWedgeTheSecondConnectionOnlyHangs) {
  auto config = base_config();
  config.faults.wedge_on_second_connection = false;
  auto& dash = start(config);
  RawClient first(dash.address());
  ASSERT_TRUE(first.handshake_ok());
  RawClient second(dash.address());
  second.send(handshake());
  EXPECT_TRUE(second.quiet_for(300ms));
  EXPECT_FALSE(dash.wedged());
  // Only the first connection is closed. The second stays open until the test ends, and the third
  // must be answered all the same.
  first.close();
  ASSERT_TRUE(dash.wait_until([](const auto& r) { return r.conversations_ended == 1; }, 2s));
  RawClient third(dash.address());
  EXPECT_TRUE(third.handshake_ok());
}

TEST_F(SimTest, BackToBackConversationsNeverCountAsTwo) {
  auto& dash = start();
  // Each client is destroyed at the end of its round and the next connects without waiting, so the
  // dash has to treat the old conversation as over before it judges the new one.
  for (int i = 0; i < 20; ++i) {
    RawClient c(dash.address());
    ASSERT_TRUE(c.handshake_ok()) << i;
  }
  EXPECT_FALSE(dash.wedged());
  EXPECT_EQ(dash.record().max_simultaneous, 1);
}

TEST_F(SimTest, Generation25RefusesHandshakesForTheDeadWindow) {
  auto config = base_config();
  config.generation = 25;
  config.dead_window = 400ms;
  auto& dash = start(config);
  { RawClient c(dash.address()); ASSERT_TRUE(c.handshake_ok()); }
  ASSERT_TRUE(dash.wait_until([](const auto& r) { return r.conversations_ended == 1; }, 2s));
  // Taken after the dash has reported the end, so the dead window is already running and 450 ms
  // from here is past its 400 ms.
  const auto ended = std::chrono::steady_clock::now();
  {
    RawClient c(dash.address());
    c.send(handshake());
    EXPECT_TRUE(c.quiet_for(100ms));
  }
  std::this_thread::sleep_until(ended + 450ms);  // the window is a span of time
  RawClient c(dash.address());
  EXPECT_TRUE(c.handshake_ok());
  // Counts just the attempt made inside the window; the later one was answered.
  EXPECT_EQ(dash.record().handshakes_unanswered, 1);
}

}  // namespace
}  // namespace zek::simtest
