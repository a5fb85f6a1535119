// The program's HTTP client against a loopback server: its time limit, its reply size cap,
// the schemes it refuses, a POST's body and content type as the server sees them, and closing.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <httplib.h>

#include "app/http_client.h"

namespace zek {
namespace {

using namespace std::chrono_literals;

class HttpClient : public ::testing::Test {
 protected:
  void SetUp() override {
    server.Get("/small", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("0123456789", "text/plain");
    });
    server.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
      std::this_thread::sleep_for(1200ms);
      res.set_content("late", "text/plain");
    });
    server.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
    });
    server.Post("/slow_echo", [](const httplib::Request& req, httplib::Response& res) {
      std::this_thread::sleep_for(600ms);
      res.set_content(req.body, "text/plain");
    });
    server.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.get_header_value("Content-Type") + "|" + req.body, "text/plain");
    });
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
    // stop() is a no-op until the loop runs: wait for it, so a test can stop the server.
    while (!server.is_running()) std::this_thread::sleep_for(1ms);
  }
  void TearDown() override {
    server.stop();
    thread.join();
  }
  std::string url(const char* path) const {
    return "http://127.0.0.1:" + std::to_string(port) + path;
  }

  httplib::Server server;
  std::thread thread;
  int port = 0;
};

TEST_F(HttpClient, AnswersWithStatusAndBody) {
  auto ok = http_get(url("/small"), 5, 1024);
  EXPECT_TRUE(ok.answered);
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, "0123456789");
  // An error status is still an answer: the caller decides what it means.
  auto missing = http_get(url("/missing"), 5, 1024);
  EXPECT_TRUE(missing.answered);
  EXPECT_EQ(missing.status, 404);

  auto echo = http_post_json(url("/echo"), R"({"a":1})", 5, 1024);
  EXPECT_EQ(echo.body, R"(application/json|{"a":1})");
}

TEST_F(HttpClient, ReplyOverItsCapIsNoAnswer) {
  EXPECT_TRUE(http_get(url("/small"), 5, 10).answered);
  auto over = http_get(url("/small"), 5, 9);
  EXPECT_FALSE(over.answered);
  EXPECT_TRUE(over.body.empty());
}

TEST_F(HttpClient, TimeLimitEndsAStalledRequest) {
  const auto start = std::chrono::steady_clock::now();
  auto r = http_get(url("/slow"), 0.3, 1024);
  EXPECT_FALSE(r.answered);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1000ms);
}

// Closing the window must not wait out an update check on a slow or absent network, but a
// report the user asked to send is let finish.
TEST_F(HttpClient, ClosingEndsAnUpdateCheckButLetsAReportFinish) {
  HttpReply check, report;
  auto start = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration check_took{};
  std::thread checking([&] {
    check = http_get(url("/slow"), 10, 1024);
    check_took = std::chrono::steady_clock::now() - start;
  });
  std::this_thread::sleep_for(100ms);
  http_abandon_checks();
  std::thread reporting([&] { report = http_post_json(url("/slow_echo"), "{}", 10, 1024); });
  checking.join();
  reporting.join();
  EXPECT_FALSE(http_get(url("/small"), 5, 1024).answered) << "no new check once closing";
  http_abandon_checks(false);

  EXPECT_FALSE(check.answered);
  EXPECT_EQ(check.error, "the program is closing");
  EXPECT_LT(check_took, 1200ms) << "ended before the server's reply, not by it";
  EXPECT_TRUE(report.answered);
  EXPECT_EQ(report.body, "{}");
}

TEST_F(HttpClient, OnlyHttpAndHttpsAreSpoken) {
  for (const char* other : {"file:///etc/hostname", "ftp://127.0.0.1/x", "gopher://127.0.0.1/"}) {
    auto r = http_get(other, 1, 1024);
    EXPECT_FALSE(r.answered) << other;
    EXPECT_FALSE(r.error.empty()) << other;
  }
  // Nothing listens there: refused, quickly, as no answer.
  server.stop();
  EXPECT_FALSE(http_get(url("/small"), 2, 1024).answered);
}

}  // namespace
}  // namespace zek
