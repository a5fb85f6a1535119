// The simulated lap timer of the Windows build. Its HTTP server is cpp-httplib, which exists
// here only as a compiled Linux library, so on Windows the unit keeps its files and settings
// but nothing answers on its port: to the driver it looks like a unit that refuses
// connections (the unreachable fault). The simulated dashes are whole.

#include "sim/laptimer.h"

#include <mutex>

#include "platform/tcp_socket.h"

namespace zek::sim {

struct SimLapTimer::Impl {
  explicit Impl(SimLapTimerConfig c) : cfg(std::move(c)), port(cfg.http_port) {}
  mutable std::mutex mu;
  SimLapTimerConfig cfg;
  bool started = false;
  std::uint16_t port = 0;
};

SimLapTimer::SimLapTimer(SimLapTimerConfig config)
    : impl_(std::make_unique<Impl>(std::move(config))) {}

SimLapTimer::~SimLapTimer() { stop(); }

bool SimLapTimer::start() {
  std::lock_guard lock(impl_->mu);
  if (impl_->started) return true;
  // A port of its own all the same, so two units never claim the same one.
  if (impl_->port == 0) {
    auto probe = platform::TcpListener::listen(impl_->cfg.ip, 0);
    if (!probe) return false;
    impl_->port = probe->port();
  }
  impl_->started = true;
  return true;
}

void SimLapTimer::stop() {
  std::lock_guard lock(impl_->mu);
  impl_->started = false;
}

bool SimLapTimer::running() const {
  std::lock_guard lock(impl_->mu);
  return impl_->started;
}

const std::string& SimLapTimer::ip() const { return impl_->cfg.ip; }

std::uint16_t SimLapTimer::http_port() const {
  std::lock_guard lock(impl_->mu);
  return impl_->port;
}

std::string SimLapTimer::base_url() const {
  return "http://" + ip() + ":" + std::to_string(http_port());
}

void SimLapTimer::set_faults(const SimLapTimerFaults& faults) {
  std::lock_guard lock(impl_->mu);
  impl_->cfg.faults = faults;
}

SimLapTimerFaults SimLapTimer::faults() const {
  std::lock_guard lock(impl_->mu);
  return impl_->cfg.faults;
}

void SimLapTimer::set_files(std::vector<SimLapTimerFile> files) {
  std::lock_guard lock(impl_->mu);
  impl_->cfg.files = std::move(files);
}

void SimLapTimer::add_file(SimLapTimerFile file) {
  std::lock_guard lock(impl_->mu);
  impl_->cfg.files.push_back(std::move(file));
}

std::vector<SimLapTimerFile> SimLapTimer::files() const {
  std::lock_guard lock(impl_->mu);
  return impl_->cfg.files;
}

std::vector<SimHttpRequest> SimLapTimer::requests() const { return {}; }

void SimLapTimer::clear_requests() {}

}  // namespace zek::sim
