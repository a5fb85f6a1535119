#pragma once

// The one way background work reaches the window: actions queued from any thread (also from
// threads that run no event loop) and run on the window thread once their delay has passed.
// Actions are ordered by due time and then by posting order, so equal delays run in the
// order they were posted.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

#include <QObject>
#include <QTimer>

namespace zek {

class WindowPoster : public QObject {
  Q_OBJECT

 public:
  using Action = std::function<void()>;
  using TimerId = std::uint64_t;

  // Lives on (and runs actions on) the thread that creates it: the window thread.
  explicit WindowPoster(QObject* parent = nullptr);
  ~WindowPoster() override;

  // Queues `action` to run after `delay_ms` (0: at the next turn of the event loop).
  // Safe from any thread. Returns an id for cancel().
  TimerId post(int delay_ms, Action action);
  // Drops a queued action; false when it already ran or never existed. Any thread.
  bool cancel(TimerId id);
  // Actions waiting to run.
  std::size_t pending() const;

 private:
  using Clock = std::chrono::steady_clock;
  using Key = std::pair<Clock::time_point, TimerId>;

  void wake();
  void arm_locked();

  mutable std::mutex mutex_;
  std::map<Key, Action> queue_;
  std::map<TimerId, Key> keys_;
  TimerId next_id_ = 0;
  bool wake_posted_ = false;
  bool closed_ = false;
  QTimer timer_;
};

}  // namespace zek
