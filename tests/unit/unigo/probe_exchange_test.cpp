// The identity probe driven from outside: the request it sends, when a reply is complete, its
// verdict and its limits, whether the reply arrives at once or a byte at a time; and which
// openers a caller may bypass to drive the connection itself.
#include <gtest/gtest.h>

#include <string>

#include "unigo/http_opener.h"
#include "unigo/unigo_http.h"

namespace zek::unigo {
namespace {

const std::string kIdentity = R"({"model_name":"UNIGO-ONE","serial":"0001"})";

std::string with_length(const std::string& body, const std::string& head = "HTTP/1.1 200 OK") {
  return head + "\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

struct ReplyCase {
  const char* what;
  std::string reply;
  bool complete;  // the exchange needs nothing more before the peer closes
  bool unigo;     // the verdict once the peer has closed
};

class ProbeReplies : public ::testing::TestWithParam<ReplyCase> {};

// Feeds the reply whole and then a byte at a time: the same outcome either way.
TEST_P(ProbeReplies, CompleteAndVerdictDoNotDependOnHowTheBytesArrive) {
  const ReplyCase& c = GetParam();
  for (const bool bytewise : {false, true}) {
    SCOPED_TRACE(bytewise ? "a byte at a time" : "at once");
    UnigoProbeExchange exchange("10.0.0.5");
    bool wants_more = true;
    if (bytewise) {
      for (std::size_t i = 0; i < c.reply.size() && wants_more; ++i)
        wants_more = exchange.take(ByteView(reinterpret_cast<const std::uint8_t*>(&c.reply[i]), 1));
    } else {
      wants_more = exchange.take(
          ByteView(reinterpret_cast<const std::uint8_t*>(c.reply.data()), c.reply.size()));
    }
    EXPECT_EQ(!wants_more, c.complete);
    if (c.complete) {
      EXPECT_EQ(exchange.is_unigo(false), c.unigo);
    }
    EXPECT_EQ(exchange.is_unigo(true), c.unigo);
  }
}

std::string chunked(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + [&] {
    std::string out;
    for (std::size_t at = 0; at < body.size(); at += 7) {
      const std::string piece = body.substr(at, 7);
      char size[16];
      std::snprintf(size, sizeof size, "%zx", piece.size());
      out += std::string(size) + "\r\n" + piece + "\r\n";
    }
    return out + "0\r\n\r\n";
  }();
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProbeReplies,
    ::testing::Values(
        ReplyCase{"length", with_length(kIdentity), true, true},
        ReplyCase{"chunked", chunked(kIdentity), true, true},
        ReplyCase{"until close", "HTTP/1.0 200 OK\r\n\r\n" + kIdentity, false, true},
        ReplyCase{"interim answer first", "HTTP/1.1 100 Continue\r\n\r\n" + with_length(kIdentity),
                  true, true},
        ReplyCase{"another model", with_length(R"({"model_name":"unigo-two"})"), true, false},
        ReplyCase{"not found", with_length(kIdentity, "HTTP/1.1 404 Not Found"), true, false},
        ReplyCase{"not JSON", with_length("<html>router</html>"), true, false},
        ReplyCase{"not HTTP", "SSH-2.0-OpenSSH\r\n\r\n", true, false},
        ReplyCase{"body cut short", with_length(kIdentity).substr(0, 60), false, false},
        ReplyCase{"announces more than a megabyte",
                  "HTTP/1.1 200 OK\r\nContent-Length: 1048577\r\n\r\n{", true, false},
        ReplyCase{"head without end", "HTTP/1.1 200 OK\r\nX: " + std::string(70000, 'a'), true,
                  false},
        ReplyCase{"chunked past a megabyte",
                  "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n100001\r\n", true,
                  false}),
    [](const auto& row) {
      std::string name = row.param.what;
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

TEST(ProbeExchange, AsksForTheIdentityOnTheUnitsPort) {
  EXPECT_EQ(UnigoProbeExchange("10.0.0.5").request(),
            "GET /info?laptimer HTTP/1.1\r\nHost: 10.0.0.5\r\nUser-Agent: Mozilla/5.0\r\n"
            "Connection: close\r\n\r\n");
  EXPECT_NE(UnigoProbeExchange("10.0.0.5", 8080).request().find("Host: 10.0.0.5:8080\r\n"),
            std::string::npos);
  EXPECT_THROW(UnigoProbeExchange("example.com"), UnigoError);
}

TEST(ProbeExchange, OnlyNetworkOpenersCanBeBypassed) {
  const UrlOpener fake = [](const std::string&, double) -> std::unique_ptr<HttpResponse> {
    throw UnigoError("no network here");
  };
  EXPECT_EQ(network_port({}), std::optional<std::uint16_t>(80));
  EXPECT_EQ(network_port(opener_or_default({})), std::optional<std::uint16_t>(80));
  EXPECT_EQ(network_port(opener_with_port(8080)), std::optional<std::uint16_t>(8080));
  // The inner redirect has the last word on the port.
  EXPECT_EQ(network_port(opener_with_port(8080, opener_with_port(9090))),
            std::optional<std::uint16_t>(9090));
  EXPECT_FALSE(network_port(fake).has_value());
  EXPECT_FALSE(network_port(opener_with_port(8080, fake)).has_value());
}

}  // namespace
}  // namespace zek::unigo
