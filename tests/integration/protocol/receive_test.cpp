// The receive primitives and the handshake against a scripted peer on real loopback sockets.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "mychron/stcp.h"
#include "tests/support/loopback_peer.h"

namespace zek {
namespace {

using namespace std::chrono_literals;
using platform::TcpStream;
using test::LoopbackPeer;

// The first 12 bytes of the client's own packet, the same length as a frame header.
Bytes echo_piece() { return Bytes(HANDSHAKE_PACKET().begin(), HANDSHAKE_PACKET().begin() + 12); }
// The other 16 bytes of a reply, making 28 with the echo. The fourteenth byte follows the
// generation, as the sum of the eight leading bytes: 0x06 + 9 = 0x0F, and 0x06 + 25 = 0x1F.
// Changing one of those bytes means changing the sum too.
Bytes version_piece(std::uint8_t generation) {
  return {0x00, 0x00, 0x00, 0x00, 0x06, generation, 0x00, 0x00,
          0x3C, 0x53, 0x54, 0x43, 0x50, static_cast<std::uint8_t>(0x06 + generation), 0x00, 0x3E};
}

// Reads the client's 28-byte handshake, then runs `reply`.
LoopbackPeer::Script after_handshake(std::function<void(TcpStream&)> reply,
                                     Bytes* received = nullptr) {
  // `received` is written on the peer's thread, so the buffer must outlive the peer and may be
  // read only once that thread has ended.
  return [reply = std::move(reply), received](TcpStream& s) {
    Bytes got = recv_all(s, 28, 2.0);
    if (received) *received = got;
    reply(s);
    // Keep the connection open a moment so the client's second window is exercised.
    std::this_thread::sleep_for(50ms);
  };
}

// `answered` and `generation` are separate because a dash can echo the handshake without sending
// its version: answered is then true and generation nullopt.
struct HandshakeCase {
  const char* name;
  std::function<void(TcpStream&)> reply;
  bool answered;
  std::optional<int> generation;
};

class Handshake : public ::testing::TestWithParam<HandshakeCase> {};

TEST_P(Handshake, AgainstLoopbackPeer) {
  const auto& c = GetParam();
  Bytes received;
  LoopbackPeer peer(after_handshake(c.reply, &received));
  TcpStream client = peer.connect();
  // The vector tells three outcomes apart: empty for no answer, one nullopt for an echo without a
  // version, one number for a full reply.
  std::vector<std::optional<int>> generation;
  EXPECT_EQ(do_handshake(client, 0.3, &generation), c.answered);
  if (c.answered) {
    ASSERT_EQ(generation.size(), 1u);
    EXPECT_EQ(generation[0], c.generation);
  } else {
    EXPECT_TRUE(generation.empty());
  }
  client.close();
}

INSTANTIATE_TEST_SUITE_P(
    Stcp, Handshake,
    ::testing::Values(
        HandshakeCase{"one_segment",
                      [](TcpStream& s) {
                        Bytes all = echo_piece();
                        Bytes v = version_piece(9);
                        all.insert(all.end(), v.begin(), v.end());
                        s.send_all(all);
                      },
                      true, 9},
        HandshakeCase{"two_segments_with_pause",
                      [](TcpStream& s) {
                        s.send_all(echo_piece());
                        // The pause lets the client read the echo alone, so the version has to be
                        // picked up by a later read, still inside the 0.3 s window.
                        std::this_thread::sleep_for(100ms);
                        s.send_all(version_piece(9));
                      },
                      true, 9},
        HandshakeCase{"generation_25", [](TcpStream& s) {
                        Bytes all = echo_piece();
                        // A second value shows that the generation is read from the reply and not
                        // assumed to be 9.
                        Bytes v = version_piece(25);
                        all.insert(all.end(), v.begin(), v.end());
                        s.send_all(all);
                      },
                      true, 25},
        HandshakeCase{"echo_only", [](TcpStream& s) { s.send_all(echo_piece()); }, true,
                      std::nullopt},
        HandshakeCase{"garbage_without_magic",
                      [](TcpStream& s) { s.send_all(to_bytes("HELLO THERE, NOT A DASH......")); },
                      false, std::nullopt},
        HandshakeCase{"silent", [](TcpStream&) {}, false, std::nullopt},
        HandshakeCase{"closes_at_once", [](TcpStream& s) { s.close(); }, false, std::nullopt}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(HandshakeWire, SendsTheFixedTwentyEightByteFrame) {
  Bytes received;
  {
    LoopbackPeer peer(after_handshake([](TcpStream& s) { s.send_all(echo_piece()); }, &received));
    TcpStream client = peer.connect();
    do_handshake(client, 0.3);
  }  // joins the peer's thread
  // Compared outside the block because the peer's thread fills `received`; reading it before the
  // join would be a data race.
  EXPECT_EQ(received, HANDSHAKE_PACKET());
}

// The count given to recv_all is a minimum, not a limit: 28 are asked for and 40 come back. A
// caller that needs an exact length must deal with the surplus itself.
TEST(RecvAll, ReturnsEverythingOneReadBroughtEvenBeyondTheMinimum) {
  LoopbackPeer peer([](TcpStream& s) {
    s.send_all(Bytes(40, 0x41));
    std::this_thread::sleep_for(100ms);
  });
  TcpStream client = peer.connect();
  std::this_thread::sleep_for(30ms);  // let all 40 bytes land before the first read
  EXPECT_EQ(recv_all(client, 28, 1.0).size(), 40u);
}

// Twenty bytes 40 ms apart take about 760 ms, while the window is 250 ms, so about seven arrive.
// If each read started a new window, all twenty would come through and the 700 ms bound would be
// passed.
TEST(RecvAll, WindowIsOneDeadlineForAllReads) {
  // A trickle that never reaches the minimum must not keep the reader beyond the window.
  LoopbackPeer peer([](TcpStream& s) {
    for (int i = 0; i < 20; ++i) {
      // Once the client has closed, a later send fails and the script ends early instead of
      // running through its loop.
      if (!s.send_all(Bytes(1, 0x41)).ok()) return;
      std::this_thread::sleep_for(40ms);
    }
  });
  TcpStream client = peer.connect();
  auto start = std::chrono::steady_clock::now();
  Bytes got = recv_all(client, 1000, 0.25);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(got.size(), 20u);
  EXPECT_GE(got.size(), 1u);
  EXPECT_LT(took, 700ms);
  client.close();
}

// Both frames go out in a single send, so the second read succeeds only if the first took none of
// the bytes after its own frame. The differing acks would show a mix-up.
TEST(RecvOneFrame, ReadsExactlyOneFrameAndLeavesTheNext) {
  Bytes a = build_ack_packet(7);
  Bytes b = build_ack_packet(9);
  LoopbackPeer peer([&](TcpStream& s) {
    Bytes both = a;
    both.insert(both.end(), b.begin(), b.end());
    s.send_all(both);
    std::this_thread::sleep_for(100ms);
  });
  TcpStream client = peer.connect();
  EXPECT_EQ(recv_one_frame(client, 1.0), a);
  EXPECT_EQ(recv_one_frame(client, 1.0), b);
}

// A valid frame follows the two stray bytes, yet the result is empty: the reader does not search
// ahead for the next magic.
TEST(RecvOneFrame, EmptyWhenTheStreamDoesNotStartWithMagic) {
  Bytes frame = build_ack_packet(0);
  LoopbackPeer peer([&](TcpStream& s) {
    Bytes data = to_bytes("XX");
    data.insert(data.end(), frame.begin(), frame.end());
    s.send_all(data);
    std::this_thread::sleep_for(100ms);
  });
  TcpStream client = peer.connect();
  EXPECT_TRUE(recv_one_frame(client, 0.5).empty());
}

TEST(RecvOneFrame, LengthPastTheCapIsRefusedAtTheHeader) {
  // Header claims 4 GiB - 1 of payload, then the peer streams: nothing past the header is read.
  LoopbackPeer peer([](TcpStream& s) {
    // The header announces 0xFFFFFFFF bytes and 1 MiB of filler follows it.
    Bytes h = build_header(CMD_STCP, 0xFFFFFFFFu);
    h.insert(h.end(), 1u << 20, 0x55);
    // The client leaves the filler unread, so the send can block once the socket buffers are full;
    // the limit of 2 s bounds it.
    s.send_all(h, 2s);
  });
  TcpStream client = peer.connect();
  EXPECT_TRUE(recv_one_frame(client, 0.5).empty());
  // recv_one_frame returns only bytes. Calling read_frame directly also gives the reason the read
  // ended.
  SocketSource source(client);
  const auto now = platform::Clock::now();
  // The first limit is a duration for one wait, the second a fixed point in time for the whole
  // frame, the third the largest payload accepted.
  const FrameRead read = read_frame(source, {500ms, now + 500ms, DATA_FRAME_MAX_PAYLOAD});
  EXPECT_EQ(read.end, FrameEnd::no_frame);  // the filler after the refused header
  client.close();
}

// The cap is inclusive: a payload of exactly DATA_FRAME_MAX_PAYLOAD is read whole, and one byte
// more ends as oversized.
TEST(RecvOneFrame, DataCapIsOneChunkAndItsOffsetField) {
  struct Case {
    std::uint32_t announced;
    FrameEnd end;
  };
  for (const Case& c : {Case{DATA_FRAME_MAX_PAYLOAD, FrameEnd::whole},
                        Case{DATA_FRAME_MAX_PAYLOAD + 1, FrameEnd::oversized}}) {
    // The payload really has the announced length, so the oversized case is refused for its size
    // and not because bytes are lacking.
    const Bytes frame = build_frame(CMD_STCP, Bytes(c.announced, 7));
    LoopbackPeer peer([&](TcpStream& s) {
      s.send_all(frame, 2s);
      std::this_thread::sleep_for(100ms);
    });
    TcpStream client = peer.connect();
    SocketSource source(client);
    const FrameRead read =
        read_frame(source, {1s, platform::Clock::now() + 2s, DATA_FRAME_MAX_PAYLOAD});
    EXPECT_EQ(read.end, c.end) << c.announced;
    // The announced length is reported even when the frame is refused, so a caller can say how
    // large it was.
    EXPECT_EQ(read.announced, c.announced);
    // A refused frame gives back its 12 header bytes and nothing of the payload.
    EXPECT_EQ(read.bytes.size(), c.end == FrameEnd::whole ? frame.size() : FRAME_HEADER_SIZE);
  }
}

// 10000 bytes are announced and 100 sent, so 12 + 100 = 112 come back, with no padding. A short
// frame is returned rather than dropped, so callers must check the length.
TEST(RecvOneFrame, CutFrameBringsOnlyWhatArrived) {
  LoopbackPeer peer([](TcpStream& s) {
    Bytes h = build_header(CMD_STCP, 10000);
    h.insert(h.end(), 100, 0x55);
    s.send_all(h);
  });
  TcpStream client = peer.connect();
  Bytes got = recv_one_frame(client, 0.5);
  EXPECT_EQ(got.size(), 112u);
}

// At least 200 bytes follow the header at 20 ms each, which is over 4 s against a window of 0.3 s,
// so only about fifteen of them get through.
TEST(RecvOneFrame, PeerThatDripsIsCutAtTheFramesWindow) {
  // A byte every 20 ms never reaches the idle limit, but the frame has one window in all.
  const Bytes frame = build_frame(CMD_STCP, Bytes(200, 1));
  // Written by the test and read on the peer's thread, hence atomic. It is declared before the
  // peer so that it outlives that thread.
  std::atomic<bool> stop{false};
  LoopbackPeer peer([&](TcpStream& s) {
    if (!s.send_all(ByteView(frame).first(FRAME_HEADER_SIZE), 1s).ok()) return;
    for (std::size_t i = FRAME_HEADER_SIZE; i < frame.size() && !stop; ++i) {
      std::this_thread::sleep_for(20ms);
      if (!s.send_all(ByteView(frame).subspan(i, 1), 1s).ok()) return;
    }
  });
  TcpStream client = peer.connect();
  const Bytes got = recv_one_frame(client, 0.3);
  stop = true;
  // The header was sent in one piece before the drip began, so it is the least that must have
  // arrived.
  EXPECT_GE(got.size(), FRAME_HEADER_SIZE);
  EXPECT_LT(got.size(), frame.size());
  client.close();
}

// Here the peer stays silent but connected for 400 ms, longer than the 0.15 s window, so the
// timeout ends the read and not a closed connection. The 50 bytes are the 12 of the header and 38
// of the payload.
TEST(RecvOneFrame, FrameCutShortByTimeoutComesBackShort) {
  Bytes frame = build_frame(CMD_STCP, Bytes(100, 1));
  LoopbackPeer peer([&](TcpStream& s) {
    s.send_all(ByteView(frame).first(50));
    std::this_thread::sleep_for(400ms);
  });
  TcpStream client = peer.connect();
  EXPECT_EQ(recv_one_frame(client, 0.15).size(), 50u);
}

}  // namespace
}  // namespace zek
