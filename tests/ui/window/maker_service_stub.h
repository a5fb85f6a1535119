#pragma once

// A stand-in for the maker's service on loopback: GET /version answers what the test sets,
// POST /feedback records each body and answers the status the test sets. Port 0, so tests
// run side by side.

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

namespace zek::test {

class MakerServiceStub {
 public:
  MakerServiceStub() {
    server_.Get("/version", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      ++version_requests_;
      res.status = version_status_;
      res.set_content(version_body_, "application/json");
    });
    server_.Post("/feedback", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      posts_.push_back(req.body);
      content_types_.push_back(req.get_header_value("Content-Type"));
      res.status = feedback_status_;
      res.set_content("{}", "application/json");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() does nothing until the loop runs: wait for it, so a test can stop the service.
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~MakerServiceStub() { stop(); }
  MakerServiceStub(const MakerServiceStub&) = delete;
  MakerServiceStub& operator=(const MakerServiceStub&) = delete;

  // Nothing listens any more: the next request is refused.
  void stop() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  void answer_version(int status, std::string body) {
    std::lock_guard lock(mutex_);
    version_status_ = status;
    version_body_ = std::move(body);
  }
  void answer_feedback(int status) {
    std::lock_guard lock(mutex_);
    feedback_status_ = status;
  }
  std::vector<std::string> posts() const {
    std::lock_guard lock(mutex_);
    return posts_;
  }
  std::vector<std::string> content_types() const {
    std::lock_guard lock(mutex_);
    return content_types_;
  }
  int version_requests() const {
    std::lock_guard lock(mutex_);
    return version_requests_;
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  int version_status_ = 200;
  std::string version_body_ = "{}";
  int feedback_status_ = 200;
  int version_requests_ = 0;
  std::vector<std::string> posts_;
  std::vector<std::string> content_types_;
};

}  // namespace zek::test
