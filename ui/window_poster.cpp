#include "ui/window_poster.h"

#include <exception>
#include <iostream>

#include <QMetaObject>

namespace zek {

WindowPoster::WindowPoster(QObject* parent) : QObject(parent) {
  timer_.setSingleShot(true);
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, &WindowPoster::wake);
}

WindowPoster::~WindowPoster() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  queue_.clear();
  keys_.clear();
}

WindowPoster::TimerId WindowPoster::post(int delay_ms, Action action) {
  auto due = Clock::now() + std::chrono::milliseconds(delay_ms > 0 ? delay_ms : 0);
  std::lock_guard lock(mutex_);
  if (closed_) return 0;
  TimerId id = ++next_id_;
  Key key{due, id};
  queue_.emplace(key, std::move(action));
  keys_.emplace(id, key);
  // A queued call is the only thread-safe way to reach the window thread; one is enough
  // while it is in flight. Any new action asks for one, not only a new earliest: the action
  // running now may wait in an event loop of its own (a dialog's exec()), and the wake that
  // ran it re-arms the timer only once it returns, so without a fresh wake nothing queued
  // behind it, nor posted meanwhile, would run until the dialog closed.
  if (!wake_posted_) {
    wake_posted_ = true;
    QMetaObject::invokeMethod(this, &WindowPoster::wake, Qt::QueuedConnection);
  }
  return id;
}

bool WindowPoster::cancel(TimerId id) {
  std::lock_guard lock(mutex_);
  auto it = keys_.find(id);
  if (it == keys_.end()) return false;
  queue_.erase(it->second);
  keys_.erase(it);
  return true;
}

std::size_t WindowPoster::pending() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

void WindowPoster::wake() {
  {
    std::lock_guard lock(mutex_);
    wake_posted_ = false;
  }
  // Run what is due now, one at a time, so an action may post or cancel freely.
  const auto now = Clock::now();
  for (;;) {
    Action action;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty() || queue_.begin()->first.first > now) break;
      auto it = queue_.begin();
      action = std::move(it->second);
      keys_.erase(it->first.second);
      queue_.erase(it);
    }
    // An action that throws is reported and the window carries on, like any other
    // callback of the event loop.
    try {
      if (action) action();
    } catch (const std::exception& e) {
      std::cerr << "Exception in window action: " << e.what() << std::endl;
    } catch (...) {
      std::cerr << "Exception in window action" << std::endl;
    }
  }
  std::lock_guard lock(mutex_);
  arm_locked();
}

void WindowPoster::arm_locked() {
  if (queue_.empty()) {
    timer_.stop();
    return;
  }
  auto wait = std::chrono::ceil<std::chrono::milliseconds>(queue_.begin()->first.first -
                                                           Clock::now());
  timer_.start(static_cast<int>(std::max<std::int64_t>(0, wait.count())));
}

}  // namespace zek
