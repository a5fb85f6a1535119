/*
 * Serves a simulated lap timer over HTTP and bends its answers to the configured faults. Each
 * request is logged and takes a snapshot of the faults and files under mu, then is routed to a
 * JSON reply or a file body. Slow, stalled and file bodies are written by callbacks that the
 * library runs after the handler has returned; they wait on cv, so a fault change or a stop must
 * notify it. Where both locks are needed control_mu is taken first and mu inside it, and
 * control_mu stays held while the server closes, so code on the serving threads may take only mu.
 */
#include "sim/laptimer.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "platform/socket_options.h"
#include "platform/tcp_socket.h"

namespace zek::sim {
namespace {

constexpr std::size_t kBodyPiece = 16384;
constexpr auto kTricklePeriod = std::chrono::milliseconds(50);

const char* const kNotJsonPage =
    "<!DOCTYPE html><html><head><title>UNIGO</title></head><body>Busy</body></html>";

// Headers the HTTP library adds to a request for its own bookkeeping; the log shows only
// what the client sent.
bool is_library_header(const std::string& name) {
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
         name == "LOCAL_PORT";
}

}  // namespace

// Handlers and body callbacks keep a raw pointer to this object, so the serving thread must be
// gone before it is destroyed; the destructor of SimLapTimer sees to that by calling stop().
struct SimLapTimer::Impl {
  // port reads cfg, not the moved-from c, which relies on cfg being declared before port.
  explicit Impl(SimLapTimerConfig c) : cfg(std::move(c)), port(cfg.http_port) {}

  // Guards cfg, log and stopping; bodies wait on cv for a fault change or a stop.
  mutable std::mutex mu;
  std::condition_variable cv;
  SimLapTimerConfig cfg;
  std::vector<SimHttpRequest> log;
  bool stopping = false;

  // Serialises start/stop/fault switches that open or close the server.
  std::mutex control_mu;
  // Also true for a started unit with the unreachable fault, when server is null.
  bool started = false;
  std::uint16_t port = 0;
  std::unique_ptr<httplib::Server> server;
  std::thread server_thread;
  // Lets close_server() poll for the end of the serving thread with a timeout, which std::thread
  // cannot do.
  std::future<void> server_done;

  bool open_server();
  void close_server();
  void handle(const httplib::Request& req, httplib::Response& res);
  void serve_file(const SimLapTimerFile& file, const SimLapTimerFaults& faults,
                  httplib::Response& res);
  void serve_stalled(Bytes body, httplib::Response& res);
  void serve_json(const std::string& text, int byte_interval_ms, httplib::Response& res);
  bool provide(const std::shared_ptr<const Bytes>& body, std::size_t offset, std::size_t length,
               httplib::DataSink& sink);
};

// Binds on the caller's thread, so a taken address is reported as false before a thread exists.
// server is set only on success, so after a failure close_server() has nothing to undo.
bool SimLapTimer::Impl::open_server() {
  auto s = std::make_unique<httplib::Server>();
  s->set_socket_options(
      [](socket_t sock) { platform::set_exclusive_listen_reuse(static_cast<std::intptr_t>(sock)); });
  s->set_keep_alive_max_count(1);  // the unit closes after every answer
  // A stalled or trickling body occupies its worker until it ends, so 16 is also the number of
  // such bodies that can be open before further connections wait. The library owns and deletes the
  // pool.
  s->new_task_queue = [] { return new httplib::ThreadPool(16); };
  s->Get(".*", [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); });

  std::string ip;
  {
    std::lock_guard lock(mu);
    ip = cfg.ip;
    // An earlier close_server() leaves this true, which would end every waiting body of the
    // reopened server at once.
    stopping = false;
  }
  // A free port is picked once and then kept, so a later stop and start, or an unreachable switch,
  // comes back on the same number.
  if (port == 0) {
    int p = s->bind_to_any_port(ip);
    if (p <= 0) return false;
    port = static_cast<std::uint16_t>(p);
  } else if (!s->bind_to_port(ip, port)) {
    return false;
  }
  // The raw pointer stays valid: moving the unique_ptr below does not move the server, and
  // close_server() joins the thread before resetting it.
  std::packaged_task<void()> task([srv = s.get()] { srv->listen_after_bind(); });
  server_done = task.get_future();
  server_thread = std::thread(std::move(task));
  server = std::move(s);
  return true;
}

void SimLapTimer::Impl::close_server() {
  if (!server) return;
  {
    std::lock_guard lock(mu);
    stopping = true;
  }
  // Without this wake-up a stalled body would hold its worker for good and the loop below would
  // not finish.
  cv.notify_all();
  // stop() is a no-op until the serving thread has entered its accept loop, so repeat it
  // until that thread has returned (it joins its workers before returning).
  do {
    server->stop();
  } while (server_done.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready);
  server_thread.join();
  server.reset();
}

void SimLapTimer::Impl::handle(const httplib::Request& req, httplib::Response& res) {
  SimHttpRequest entry;
  entry.method = req.method;
  entry.target = req.target;
  entry.path = req.path;
  entry.params.insert(req.params.begin(), req.params.end());
  for (const auto& [k, v] : req.headers)
    if (!is_library_header(k)) entry.headers.emplace(k, v);
  entry.peer_ip = req.remote_addr;

  SimLapTimerFaults faults;
  std::string model;
  std::optional<SimLapTimerFile> file;
  nlohmann::ordered_json listing = {{"files", nlohmann::ordered_json::array()}};
  {
    // One lock covers the log entry and the snapshot, so the routing below works from a single
    // consistent state. The request is logged even when it ends in an error status or a 404.
    std::lock_guard lock(mu);
    log.push_back(entry);
    faults = cfg.faults;
    model = cfg.model_name;
    if (req.has_param("filename")) {
      auto wanted = req.get_param_value("filename");
      // There is no break, so of several files with the same name the last one is served, though
      // the list shows them all.
      for (const auto& f : cfg.files)
        if (f.name == wanted) file = f;
    }
    for (const auto& f : cfg.files) {
      auto size = f.listed_size.value_or(static_cast<std::int64_t>(f.content.size()));
      listing["files"].push_back({{"name", f.name}, {"size", size}});
    }
  }

  // Tested before the routing, so it overrides the other reply faults and covers unknown paths
  // too.
  if (faults.status_code != 200) {
    res.status = faults.status_code;
    res.set_content("<html><body>error</body></html>", "text/html");
    return;
  }
  if (req.path == "/info" && req.has_param("laptimer")) {
    if (faults.non_json_info) {
      res.set_content(kNotJsonPage, "text/html");
      return;
    }
    nlohmann::ordered_json info = {
        {"model_name", model}, {"fw_version", "1.8.2"}, {"serial", "UG1-000123"}};
    serve_json(faults.info_reply.empty() ? info.dump() : faults.info_reply,
               faults.info_byte_interval_ms, res);
    return;
  }
  if (req.path == "/file" && req.has_param("filelist")) {
    if (faults.non_json_filelist) {
      res.set_content(kNotJsonPage, "text/html");
      return;
    }
    // A file name that is not valid UTF-8 gets replacement characters; the default error handler
    // would throw instead.
    auto text = listing.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (!faults.filelist_reply.empty()) text = faults.filelist_reply;
    if (faults.stall_filelist) {
      serve_stalled(Bytes(text.begin(), text.end()), res);
      return;
    }
    serve_json(text, faults.filelist_byte_interval_ms, res);
    return;
  }
  // An unknown file name leaves file empty and falls through to the 404.
  if (req.path == "/file" && req.has_param("filename") && file) {
    serve_file(*file, faults, res);
    return;
  }
  res.status = 404;
  res.set_content("<html><body>Not found</body></html>", "text/html");
}

void SimLapTimer::Impl::serve_file(const SimLapTimerFile& file, const SimLapTimerFaults& faults,
                                   httplib::Response& res) {
  // Shared because the callbacks run after this function, and the caller's file, are gone.
  auto body = std::make_shared<const Bytes>(file.content);
  const char* type = "application/octet-stream";
  // With 1000 bytes of content and an overrun of 24, the total is 1024: provide() sends the
  // content first, then 24 filler bytes from offset 1000 on.
  const std::size_t total = body->size() + static_cast<std::size_t>(faults.body_overrun_bytes);
  if (faults.no_content_length) {
    res.set_chunked_content_provider(type, [this, body, total](std::size_t offset,
                                                               httplib::DataSink& sink) {
      // A chunked body has no announced length, so only done() tells the library that it is
      // complete.
      if (offset >= total) {
        sink.done();
        return true;
      }
      return provide(body, offset, total - offset, sink);
    });
    return;
  }
  res.set_content_provider(total, type,
                           [this, body](std::size_t offset, std::size_t length,
                                        httplib::DataSink& sink) {
                             return provide(body, offset, length, sink);
                           });
}

// A JSON reply, at once or (the slow-peer fault) one byte at a time.
void SimLapTimer::Impl::serve_json(const std::string& text, int byte_interval_ms,
                                   httplib::Response& res) {
  if (byte_interval_ms <= 0) {
    res.set_content(text, "application/json");
    return;
  }
  auto shared = std::make_shared<const std::string>(text);
  const auto pause = std::chrono::milliseconds(byte_interval_ms);
  // The library calls again with the offset moved on by what was written, so one byte per call is
  // enough. A 40-byte reply at 50 ms takes about two seconds.
  res.set_content_provider(
      shared->size(), "application/json",
      [this, shared, pause](std::size_t offset, std::size_t, httplib::DataSink& sink) {
        {
          std::unique_lock lock(mu);
          // A timeout is the normal way on; true means the unit is stopping, and returning false
          // aborts the reply. The predicate keeps a fault change from cutting the pause short.
          if (cv.wait_for(lock, pause, [&] { return stopping; })) return false;
        }
        return sink.write(shared->data() + offset, 1);
      });
}

// Sends the first few bytes of the body, then holds the connection until the fault is
// cleared (the rest follows) or the unit stops.
void SimLapTimer::Impl::serve_stalled(Bytes body, httplib::Response& res) {
  auto shared = std::make_shared<const Bytes>(std::move(body));
  res.set_content_provider(
      shared->size(), "application/json",
      [this, shared](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        constexpr std::size_t kFirst = 4;
        if (offset >= kFirst) {
          std::unique_lock lock(mu);
          // Reads the live fault, not the snapshot from handle(). For a 40-byte list, the first
          // call sends 4 bytes, the second waits here and then sends the other 36.
          cv.wait(lock, [&] { return stopping || !cfg.faults.stall_filelist; });
          if (stopping) return false;
        }
        std::size_t piece = offset < kFirst ? std::min(length, kFirst - offset) : length;
        return sink.write(reinterpret_cast<const char*>(shared->data() + offset), piece);
      });
}

// Writes the next piece of a body, honouring the stall and trickle faults as they stand now,
// so a test can release a stalled body by clearing the fault.
bool SimLapTimer::Impl::provide(const std::shared_ptr<const Bytes>& body, std::size_t offset,
                                std::size_t length, httplib::DataSink& sink) {
  // The cap brings the fault checks round again at least every 16384 bytes, so a fault set in the
  // middle of a large body still takes hold.
  std::size_t piece = std::min(length, kBodyPiece);
  {
    std::unique_lock lock(mu);
    for (;;) {
      if (stopping) return false;
      auto stall = cfg.faults.stall_after_bytes;
      if (!stall || offset < *stall) {
        // Stops exactly at the limit: with a stall after 20000 bytes the pieces are 16384 and
        // 3616, and the next call waits.
        if (stall) piece = std::min(piece, *stall - offset);
        break;
      }
      // Any notification repeats the whole check, so raising the limit releases the body just as
      // clearing it does.
      cv.wait(lock);
    }
    if (cfg.faults.body_byte_interval_ms > 0) {
      piece = 1;
      const auto pause = std::chrono::milliseconds(cfg.faults.body_byte_interval_ms);
      if (cv.wait_for(lock, pause, [&] { return stopping; })) return false;
    }
    std::size_t rate = cfg.faults.body_bytes_per_second;
    if (rate > 0) {
      // At 1000 bytes per second this gives 50 bytes and a 50 ms pause. At 10 the division yields
      // 0, so the minimum of one byte applies and the pause becomes 100 ms.
      std::size_t per_period = std::max<std::size_t>(1, rate * kTricklePeriod.count() / 1000);
      piece = std::min(piece, per_period);
      auto pause = std::chrono::microseconds(piece * 1000000 / rate);
      if (cv.wait_for(lock, pause, [&] { return stopping; })) return false;
    }
  }
  // mu is released by now, so a client that reads slowly blocks only its own worker and not the
  // whole unit.
  if (offset >= body->size()) {  // the overrun fault: filler past the file's content
    static const std::vector<char> filler(kBodyPiece, 'x');
    return sink.write(filler.data(), piece);
  }
  piece = std::min(piece, body->size() - offset);
  return sink.write(reinterpret_cast<const char*>(body->data() + offset), piece);
}

SimLapTimer::SimLapTimer(SimLapTimerConfig config)
    : impl_(std::make_unique<Impl>(std::move(config))) {}

SimLapTimer::~SimLapTimer() { stop(); }

bool SimLapTimer::start() {
  std::lock_guard control(impl_->control_mu);
  if (impl_->started) return true;
  bool unreachable;
  std::string ip;
  {
    std::lock_guard lock(impl_->mu);
    unreachable = impl_->cfg.faults.unreachable;
    ip = impl_->cfg.ip;
  }
  if (unreachable) {
    // Nothing listens, but the unit still owns a port that a later switch can open.
    if (impl_->port == 0) {
      // Port 0 lets the system choose; the number is kept so that open_server() later binds this
      // same port.
      auto probe = platform::TcpListener::listen(ip, 0);
      if (!probe) return false;
      impl_->port = probe->port();
    }
  } else if (!impl_->open_server()) {
    return false;
  }
  impl_->started = true;
  return true;
}

void SimLapTimer::stop() {
  std::lock_guard control(impl_->control_mu);
  // Does nothing for an unreachable unit, which has no server. The port is kept for the next
  // start.
  impl_->close_server();
  impl_->started = false;
}

bool SimLapTimer::running() const {
  std::lock_guard control(impl_->control_mu);
  return impl_->started;
}

// Needs no lock, since no method changes cfg.ip after construction.
const std::string& SimLapTimer::ip() const { return impl_->cfg.ip; }

std::uint16_t SimLapTimer::http_port() const {
  std::lock_guard control(impl_->control_mu);
  return impl_->port;
}

std::string SimLapTimer::base_url() const {
  return "http://" + ip() + ":" + std::to_string(http_port());
}

void SimLapTimer::set_faults(const SimLapTimerFaults& faults) {
  std::lock_guard control(impl_->control_mu);
  bool was_unreachable;
  {
    // mu must be free again before close_server() or open_server() below, because both lock it
    // themselves and it is not recursive.
    std::lock_guard lock(impl_->mu);
    was_unreachable = impl_->cfg.faults.unreachable;
    impl_->cfg.faults = faults;
  }
  impl_->cv.notify_all();
  // A stopped unit only stores the faults, and start() reads them later. While it runs, the server
  // is touched only when reachability really changes.
  if (!impl_->started || was_unreachable == faults.unreachable) return;
  if (faults.unreachable)
    impl_->close_server();
  else
    impl_->open_server();
}

SimLapTimerFaults SimLapTimer::faults() const {
  std::lock_guard lock(impl_->mu);
  return impl_->cfg.faults;
}

void SimLapTimer::set_files(std::vector<SimLapTimerFile> files) {
  std::lock_guard lock(impl_->mu);
  // Bodies already being sent are unaffected, as they hold their own copy of the content.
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

std::vector<SimHttpRequest> SimLapTimer::requests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->log;
}

void SimLapTimer::clear_requests() {
  std::lock_guard lock(impl_->mu);
  impl_->log.clear();
}

}  // namespace zek::sim
