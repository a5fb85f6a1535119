// The plain HTTP client (the Windows build's opener) against scripted peers on loopback: the
// request it sends, each way a body can be framed, and every way a unit's answer can go wrong.

#include "unigo/plain_http.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/loopback_peer.h"
#include "unigo/unigo_http.h"

namespace zek::unigo {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Views the string's bytes without copying, so `text` only has to last for the call.
void send_text(platform::TcpStream& s, const std::string& text) {
  s.send_all(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Reads the request head, so the client is never answered before it has asked.
std::string read_request(platform::TcpStream& s) {
  std::string head;
  std::uint8_t buf[1024];
  // The blank line ends a request head. A failed receive or five silent seconds also end the loop,
  // and whatever arrived until then is returned.
  while (head.find("\r\n\r\n") == std::string::npos) {
    auto r = s.recv(buf, sizeof buf, milliseconds(5000));
    if (!r.ok()) break;
    head.append(reinterpret_cast<const char*>(buf), r.bytes);
  }
  return head;
}

// A peer that answers one request with fixed bytes, then closes.
test::LoopbackPeer answering(std::string response, std::string* request = nullptr) {
  // The response is copied into the handler, which outlives this call. `request` stays a plain
  // pointer, so the string it points to must outlive the peer.
  return test::LoopbackPeer([response, request](platform::TcpStream& s) {
    auto head = read_request(s);
    if (request) *request = head;
    send_text(s, response);
  });
}

std::string url(const test::LoopbackPeer& peer, const std::string& path = "/info?laptimer") {
  return "http://" + peer.ip() + ":" + std::to_string(peer.port()) + path;
}

std::string body_of(HttpResponse& r) {
  auto bytes = read_body(r);
  return std::string(bytes.begin(), bytes.end());
}

TEST(PlainHttp, SendsOneMinimalRequest) {
  std::string request;
  {
    // The inner scope ends the peer before the test looks at `request`, which the peer's handler
    // fills in.
    auto peer = answering("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", &request);
    auto r = open_plain_http(url(peer, "/file?filename=a%20b.uni"), 2.0);
    EXPECT_EQ(body_of(*r), "ok");
  }
  // "%20" goes out as given: the client neither decodes the target nor escapes it a second time.
  EXPECT_EQ(request.substr(0, request.find("\r\n")), "GET /file?filename=a%20b.uni HTTP/1.1");
  EXPECT_NE(request.find("\r\nUser-Agent: Mozilla/5.0\r\n"), std::string::npos) << request;
  EXPECT_NE(request.find("\r\nConnection: close\r\n"), std::string::npos) << request;
  EXPECT_NE(request.find("\r\nHost: 127.0.0.1:"), std::string::npos) << request;
  // The bare word also rules out variants such as Accept-Encoding, so no peer is invited to
  // compress its answer.
  EXPECT_EQ(request.find("Accept"), std::string::npos) << request;
}

struct Framing {
  const char* label;
  std::string response;
  std::string body;
};

class PlainHttpFraming : public ::testing::TestWithParam<Framing> {};

TEST_P(PlainHttpFraming, DeliversTheWholeBody) {
  auto peer = answering(GetParam().response);
  auto r = open_plain_http(url(peer), 2.0);
  EXPECT_EQ(r->status(), 200);
  // The name is asked for in lower case although the peers send "Content-Type", so the lookup must
  // ignore case.
  EXPECT_EQ(r->header("content-type").value_or("<none>"), "application/json");
  EXPECT_EQ(body_of(*r), GetParam().body);
  std::uint8_t more[4];
  // Reading again after the end must give 0 once more, neither an error nor leftover bytes.
  EXPECT_EQ(r->read(more, sizeof more), 0u) << "the end stays the end";
}

// In the chunked case "4;ext=1" announces four bytes and its extension is ignored, "A" is
// hexadecimal for ten, and the zero chunk ends the body. "until_close" has no length at all, so
// the closing connection marks the end. "interim_first" needs the 100 answer skipped before the
// real head is read.
INSTANTIATE_TEST_SUITE_P(
    Table, PlainHttpFraming,
    ::testing::Values(
        Framing{"length", "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 7\r\n\r\n{\"a\":1}", "{\"a\":1}"},
        // Bytes past Content-Length are not part of the body.
        Framing{"length_then_junk", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Type: application/json\r\n\r\nabcXYZ", "abc"},
        Framing{"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Type: application/json\r\n\r\n"
                           "4;ext=1\r\nUUni\r\nA\r\n0123456789\r\n0\r\n\r\n", "UUni0123456789"},
        Framing{"until_close", "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\n\r\nuntil the end", "until the end"},
        Framing{"interim_first", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 1\r\n\r\nx", "x"},
        Framing{"empty", "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 0\r\n\r\n", ""}),
    [](const auto& p) { return std::string(p.param.label); });

// `message` is matched as a part of the error text, so an entry needs only the telling words.
struct Broken {
  const char* label;
  std::string response;
  bool fails_on_open;  // else the body read fails
  std::string message;
};

class PlainHttpBroken : public ::testing::TestWithParam<Broken> {};

TEST_P(PlainHttpBroken, RaisesWithItsReason) {
  auto peer = answering(GetParam().response);
  try {
    auto r = open_plain_http(url(peer), 2.0);
    // Reached only if the open succeeded, which is wrong for an entry that should already fail on
    // its head.
    EXPECT_FALSE(GetParam().fails_on_open) << "opened";
    read_body(*r);
    ADD_FAILURE() << "the body read must fail";
  } catch (const UnigoError& e) {
    EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
  }
}

// "short_body" promises 10 bytes and sends 3. "short_chunk" announces hexadecimal 10, which is 16
// bytes, and also sends 3. Both heads are valid, so the error can show only while the body is
// read; "zz" likewise fails there because it is no hexadecimal number.
INSTANTIATE_TEST_SUITE_P(
    Table, PlainHttpBroken,
    ::testing::Values(
        Broken{"not_found", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", true, "HTTP Error 404"},
        Broken{"server_error", "HTTP/1.1 500 Oops\r\n\r\n", true, "HTTP Error 500"},
        Broken{"not_http", "<html>hello</html>\r\n\r\n", true, "not an HTTP response"},
        Broken{"closed_in_head", "HTTP/1.1 200 OK\r\nContent-Le", true, "no HTTP response"},
        Broken{"short_body", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", false, "closed in the middle"},
        Broken{"short_chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nabc", false, "closed in the middle"},
        Broken{"bad_chunk_size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n", false, "bad chunked body"}),
    [](const auto& p) { return std::string(p.param.label); });

TEST(PlainHttp, TheTimeLimitBoundsEachWaitNotTheTransfer) {
  // A body that stops: the read fails after about the limit.
  {
    test::LoopbackPeer stall([](platform::TcpStream& s) {
      read_request(s);
      send_text(s, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc");
      // Sleeping keeps the connection open, so the client meets silence and not a close, which
      // would raise a different error.
      std::this_thread::sleep_for(milliseconds(1500));
    });
    auto r = open_plain_http(url(stall), 0.3);
    auto t0 = Clock::now();
    try {
      read_body(*r);
      ADD_FAILURE() << "a stalled body must fail";
    } catch (const UnigoError& e) {
      EXPECT_STREQ(e.what(), "timed out");
    }
    auto took = Clock::now() - t0;
    EXPECT_GE(took, milliseconds(250));
    // 1400 ms is less than the peer's 1500 ms sleep, so the client's own limit must have ended the
    // read.
    EXPECT_LT(took, milliseconds(1400));
  }
  // A body that keeps coming, slower than the limit overall: never cut off.
  test::LoopbackPeer trickle([](platform::TcpStream& s) {
    read_request(s);
    send_text(s, "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\n");
    // Six bytes 100 ms apart take about 0.6 s, twice the 0.3 s limit, yet each single wait is only
    // a third of it.
    for (char c : std::string("abcdef")) {
      std::this_thread::sleep_for(milliseconds(100));
      send_text(s, std::string(1, c));
    }
  });
  auto r = open_plain_http(url(trickle), 0.3);
  EXPECT_EQ(body_of(*r), "abcdef");
}

TEST(PlainHttp, RefusedAndUnsupportedUrlsRaise) {
  std::uint16_t closed_port;
  {
    // Listening on port 0 gets a free port from the system. The listener closes at the end of the
    // scope, which leaves a port number on which nothing should be listening.
    auto l = platform::TcpListener::listen("127.0.0.1", 0);
    ASSERT_TRUE(l);
    closed_port = l->port();
  }
  try {
    open_plain_http("http://127.0.0.1:" + std::to_string(closed_port) + "/", 2.0);
    ADD_FAILURE() << "nothing listens there";
  } catch (const UnigoError& e) {
    EXPECT_NE(std::string(e.what()).find("refused"), std::string::npos) << e.what();
  }
  // Covers other schemes, a host name in place of a numeric address, port 0, a port above 65535
  // and an address without a scheme. Each must raise the same error type as a network failure, so
  // callers need one catch.
  for (const char* bad : {"https://127.0.0.1/", "ftp://127.0.0.1/", "http://unit.local/",
                          "http://127.0.0.1:0/", "http://127.0.0.1:99999/", "127.0.0.1/info"})
    EXPECT_THROW(open_plain_http(bad, 0.5), UnigoError) << bad;
}

// Hostile peers against both openers of this build (libcurl's and the plain client on POSIX,
// the plain client twice on Windows).
struct Opener {
  // Also serves as the test name, so it keeps to letters.
  const char* label;
  std::unique_ptr<HttpResponse> (*open)(const std::string&, double);
};
// gtest finds this by its name and signature and prints the label for a failing case instead of
// the struct's raw bytes.
void PrintTo(const Opener& o, std::ostream* os) { *os << o.label; }

class HostilePeer : public ::testing::TestWithParam<Opener> {};

// Sends `text` a byte at a time, `gap` apart, until it is sent or the client has gone.
void trickle(platform::TcpStream& s, const std::string& text, milliseconds gap) {
  for (char c : text) {
    std::this_thread::sleep_for(gap);
    // Stops at the first failed send; otherwise the peer would sleep through the rest of the text
    // after the client had gone.
    if (!s.send_all(ByteView(reinterpret_cast<const std::uint8_t*>(&c), 1)).ok()) return;
  }
}

TEST_P(HostilePeer, ATricklingHeadIsCutByTheTimeLimit) {
  test::LoopbackPeer peer([](platform::TcpStream& s) {
    read_request(s);
    // About 70 bytes at 40 ms each take close to 2.8 s, against a limit of 0.4 s. No single gap
    // comes near the limit, so the head must be timed as a whole.
    trickle(s, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}",
            milliseconds(40));
  });
  try {
    GetParam().open(url(peer), 0.4);
    ADD_FAILURE() << "a head trickling past the time limit must fail";
  } catch (const UnigoError& e) {
    EXPECT_STREQ(e.what(), "timed out");
  }
}

TEST_P(HostilePeer, ATricklingListIsCutByItsTimeLimit) {
  test::LoopbackPeer peer([](platform::TcpStream& s) {
    read_request(s);
    // The head arrives at once, so it is the body that runs over: 60 bytes at 40 ms take 2.4 s.
    // Unlike a download, a file list is limited in total time.
    send_text(s, "HTTP/1.1 200 OK\r\nContent-Length: 60\r\n\r\n");
    trickle(s, R"({"files": [{"name": "240215_1030_North Loop_Ann.uni", "size": 1}]})", milliseconds(40));
  });
  // Wraps the opener under test so that `opener_with_port` can send the list request to the peer's
  // port through it.
  const UrlOpener open = [&](const std::string& u, double t) { return GetParam().open(u, t); };
  try {
    unigo_filelist(peer.ip(), 0.4, opener_with_port(peer.port(), open));
    ADD_FAILURE() << "a list trickling past its time limit must fail";
  } catch (const UnigoError& e) {
    EXPECT_STREQ(e.what(), "timed out");
  }
}

TEST_P(HostilePeer, AHeadWithoutEndIsRefused) {
  test::LoopbackPeer peer([](platform::TcpStream& s) {
    read_request(s);
    send_text(s, "HTTP/1.1 200 OK\r\n");
    // One block is 1000 lines of 38 bytes, or 38000 bytes, and the blank line that would end the
    // head never comes. The data flows without a pause, so a time limit on silence would not stop
    // it; a size limit has to.
    const std::string lines = [] {
      std::string l;
      for (int i = 0; i < 1000; ++i) l += "X-Filler: abcdefghijklmnopqrstuvwxyz\r\n";
      return l;
    }();
    for (int i = 0; i < 100; ++i)  // ~3.8 MB of header lines
      if (!s.send_all(ByteView(reinterpret_cast<const std::uint8_t*>(lines.data()), lines.size())).ok())
        return;
  });
  try {
    GetParam().open(url(peer), 2.0);
    ADD_FAILURE() << "a head without end must be refused";
  } catch (const UnigoError& e) {
    // Both openers must report the same text, so callers see no difference between them.
    EXPECT_STREQ(e.what(), "response head too large");
  }
}

INSTANTIATE_TEST_SUITE_P(Openers, HostilePeer,
                         ::testing::Values(Opener{"plain", &open_plain_http},
                                           Opener{"default", &default_opener}),
                         [](const auto& p) { return std::string(p.param.label); });

}  // namespace
}  // namespace zek::unigo
