// Auto mode's consumer: takes queued sessions and transfers them, several dashes at once
// and one session at a time per dash.

#include <deque>
#include <functional>
#include <map>

#include "collect/auto_mode.h"
#include "collect/auto_run.h"
#include "collect/collector.h"
#include "engine/mychron_downloader.h"
#include "engine/store/names.h"
#include "platform/thread_name.h"

namespace zek {

namespace {

// A fixed set of named worker threads taking jobs in order. Closing lets the running jobs
// end and drops nothing the workers already took.
class TransferPool {
 public:
  explicit TransferPool(int size) {
    for (int i = 0; i < size; ++i) {
      threads_.emplace_back([this, i] {
        platform::set_current_thread_name("AutoDL-" + std::to_string(i + 1));
        for (;;) {
          std::function<void()> job;
          {
            std::unique_lock lock(mutex_);
            cv_.wait(lock, [&] { return closing_ || !jobs_.empty(); });
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
          }
          job();
        }
      });
    }
  }
  ~TransferPool() { close(); }
  void submit(std::function<void()> job) {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    cv_.notify_one();
  }
  void close() {
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) {
      if (t.joinable()) t.join();
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  bool closing_ = false;
  std::vector<std::thread> threads_;
};

// One dash's running transfer job.
struct Job {
  std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::string> error = std::make_shared<std::string>();
};

// How far a failed transfer got, as the operator's verdict reads it: a held file and a dash
// that never answered the handshake are told apart; every other failure is one class.
DownloadFailure auto_failure_stage(const Failure& failure) {
  switch (failure.kind) {
    case FailureKind::permission: return DownloadFailure::filelock;
    case FailureKind::handshake: return DownloadFailure::handshake;
    default: return DownloadFailure::error;
  }
}

}  // namespace

void AutoMode::release_key(const std::string& key) {
  {
    std::lock_guard lock(queued_mutex_);
    queued_keys_.erase(key);
  }
  queued_cv_.notify_all();
}

void AutoMode::badge(const std::string& ip, Badge state) {
  events_->device_badge(ip, state);
  events_->sidebar_changed();
}

void AutoMode::_auto_downloader_loop(const std::shared_ptr<Run>& run_ptr) {
  Run& run = *run_ptr;
  std::map<std::string, Job> jobs;
  std::map<std::string, std::deque<AutoEntry>> waiting;
  TransferPool pool(AUTO_MAX_TRANSFERS);

  auto start_job = [&](AutoEntry entry) {
    Job job;
    const std::string ip = entry.device.ip;
    auto done = job.done;
    auto error = job.error;
    jobs[ip] = job;
    pool.submit([this, &run, entry = std::move(entry), done, error] {
      try {
        _download_one(run, entry);
      } catch (const std::exception& e) {
        *error = e.what();
        release_key(row_key(entry.device.ip, entry.session.filename));
      }
      done->store(true);
      run.queue.poke();  // the dash's next session need not wait for the poll
    });
  };
  // Collects finished jobs and starts each such dash's next waiting session.
  auto reap = [&] {
    for (auto it = jobs.begin(); it != jobs.end();) {
      if (!it->second.done->load()) {
        ++it;
        continue;
      }
      const std::string ip = it->first;
      if (!it->second.error->empty()) log("Auto DL error [" + ip + "]: " + *it->second.error);
      it = jobs.erase(it);
      auto w = waiting.find(ip);
      if (w != waiting.end() && !w->second.empty()) {
        AutoEntry next = std::move(w->second.front());
        w->second.pop_front();
        if (w->second.empty()) waiting.erase(w);
        start_job(std::move(next));
      }
    }
  };

  try {
    while (!run.stop.is_set()) {
      auto entry = run.queue.take(engine_.timings().auto_queue_poll_s);
      if (!entry) {
        reap();
        run.download_in_progress = !jobs.empty();
        continue;
      }
      if (entry->end) break;
      reap();
      const std::string ip = entry->device.ip;
      if (jobs.count(ip)) {
        waiting[ip].push_back(std::move(*entry));
      } else {
        run.download_in_progress = true;
        start_job(std::move(*entry));
      }
    }
  } catch (const std::exception& e) {
    log(std::string("Auto downloader error: ") + e.what());
    events_->status(std::string("Auto download error: ") + e.what(), palette::ERR);
  }
  // Waiting sessions are dropped; running ones end within a chunk, the stop event cancels
  // them, and closing the pool waits for them.
  waiting.clear();
  pool.close();
  run.download_in_progress = false;
  {
    std::lock_guard lock(downloading_mutex_);
    downloading_ips_.clear();
  }
}

void AutoMode::_download_one(Run& run, const AutoEntry& entry) {
  const std::string ip = entry.device.ip;
  const std::string name = entry.session.filename;
  const std::string key = row_key(ip, name);
  struct AtEnd {
    AutoMode& self;
    Run& run;
    const std::string& key;
    ~AtEnd() {
      self.release_key(key);
      self.collector_.refresh_progress();
      self.collector_.refresh_stats();
      self._auto_update_combined_status(run);
    }
  } at_end{*this, run, key};

  if (engine_.is_downloaded(ip, entry.session)) return;
  _begin_auto_job(ip);

  SessionInfo session = entry.session;
  AutoAttempts outcome;
  {
    auto lock = collector_.device_lock(ip);
    std::lock_guard hold(*lock);
    if (run.stop.is_set()) {
      // Nothing to do but the clean-up below.
    } else if (engine_.is_downloaded(ip, session)) {
      outcome.got_meanwhile = true;
    } else {
      outcome = _auto_transfer_with_retries(run, entry.device, session);
    }
  }
  {
    std::lock_guard lock(downloading_mutex_);
    downloading_ips_.erase(ip);
  }
  badge(ip, Badge::online);

  if (outcome.got_meanwhile) {
    collector_.update_row(RowUpdate{.ip = ip, .filename = name, .status = RowState::downloaded});
    return;
  }
  if (!outcome.tried) return;
  if (outcome.saved) {
    _auto_session_saved(entry.device, name, session, *outcome.saved);
    return;
  }
  if (run.stop.is_set()) return;  // a stop is not a failure
  _auto_session_failed(entry.device, name, outcome);
}

// The dash's badge says a job runs; a new job replaces its "RESTART DASH" badge.
void AutoMode::_begin_auto_job(const std::string& ip) {
  {
    std::lock_guard lock(downloading_mutex_);
    downloading_ips_.insert(ip);
  }
  {
    std::lock_guard lock(wedged_mutex_);
    wedged_.erase(ip);
  }
  badge(ip, Badge::ongoing);
}

// Runs with the dash's lock held (Collector::device_lock), so no other conversation with
// the dash comes between the attempts.
AutoMode::AutoAttempts AutoMode::_auto_transfer_with_retries(Run& run,
                                                             const MychronDevice& device,
                                                             SessionInfo& session) {
  const std::string ip = device.ip;
  const std::string name = session.filename;
  AutoAttempts out;
  out.tried = true;
  // Recording or not, the transfer goes ahead: the dash serves files while it records.
  auto dest = engine_.build_dest_path(device, session);
  collector_.update_row(RowUpdate{.ip = ip, .filename = name, .status = RowState::downloading});
  log("Auto: downloading " + name + " from " + ip + "\u2026");
  int k = 0;
  auto attempt = [&]() -> DownloadResult {
    ++k;
    if (k > 1) {
      log("Auto: retrying " + name + " from " + ip + " (attempt " + std::to_string(k) +
          "/3)\u2026");
    }
    auto r = net_.download_file_cancellable(
        device, session, dest,
        [&](std::int64_t received, std::int64_t total) {
          double percent = total > 0 ? static_cast<double>(received) / total * 100.0 : 0.0;
          collector_.update_row(RowUpdate{.ip = ip, .filename = name, .percent = percent});
        },
        [&] {
          collector_.update_row(
              RowUpdate{.ip = ip, .filename = name, .status = RowState::converting});
        },
        &run.stop);
    if (!r && !run.stop.is_set()) {
      log("Auto: " + name + " from " + ip + " failed (attempt " + std::to_string(k) + "/3)");
    }
    if (!r) {
      out.last_failure = r.failure();
      return std::nullopt;
    }
    out.last_failure.reset();
    return std::move(r).value();
  };
  auto pause = [&](double seconds) {
    return run.stop.wait_for(seconds / RETRY_BACKOFF_STEP_S *
                             engine_.timings().retry_backoff_step_s);
  };
  auto [saved, attempts] = attempt_download_with_retries(attempt, pause);
  out.saved = std::move(saved);
  out.attempts = attempts;
  return out;
}

void AutoMode::_auto_session_saved(const MychronDevice& device, const std::string& name,
                                   const SessionInfo& session,
                                   const std::filesystem::path& saved) {
  const std::string& ip = device.ip;
  collector_.apply_session_label(saved);
  collector_.count_downloaded(session.size);
  std::error_code ec;
  auto absolute = std::filesystem::absolute(saved, ec);
  collector_.update_row(RowUpdate{.ip = ip,
                                  .filename = name,
                                  .status = RowState::downloaded,
                                  .saved_to = path_to_utf8(ec ? saved : absolute),
                                  .laps = session.num_laps,
                                  .best = session.best_time_str()});
  collector_.record_download(device, session, saved);
}

// Every attempt failed: the operator's verdict, and the "RESTART DASH" badge for a dash that
// answers pings but not the handshake.
void AutoMode::_auto_session_failed(const MychronDevice& device, const std::string& name,
                                    const AutoAttempts& outcome) {
  const std::string& ip = device.ip;
  std::optional<std::vector<std::string>> ping;
  try {
    ping = net_.quick_ping({ip}, engine_.timings().auto_ping_timeout_s);
  } catch (const std::exception&) {
    ping.reset();
  }
  const DownloadFailure kind =
      outcome.last_failure ? auto_failure_stage(*outcome.last_failure) : DownloadFailure::none;
  const std::string reason = classify_download_failure(ip, ping, kind);
  const int attempts = outcome.attempts;
  log("Auto: " + name + " from " + ip + " FAILED after " + std::to_string(attempts) +
      " attempts \u2014 " + reason);
  collector_.update_row(
      RowUpdate{.ip = ip,
                .filename = name,
                .status = RowState::failed,
                .fail_reason = reason + " (" + std::to_string(attempts) + " attempts)"});
  const bool answered = ping && std::find(ping->begin(), ping->end(), ip) != ping->end();
  if (kind == DownloadFailure::handshake && answered) {
    log(wedged_line(device.driver_name, ip));
    {
      std::lock_guard lock(wedged_mutex_);
      wedged_.insert(ip);
    }
    badge(ip, Badge::wedged);
  }
}

}  // namespace zek
