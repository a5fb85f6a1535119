/*
 * Keeps the newest entries up to a fixed capacity. Each access to the entries takes the mutex, and
 * readers get copies, so they can work through a snapshot while other threads go on appending.
 */
#include "ui/rules/log_buffer.h"

namespace zek {

std::string LogBuffer::format_entry(std::string_view hms, std::string_view text) {
  std::string out;
  out.reserve(hms.size() + text.size() + 4);
  out.append("[").append(hms).append("]  ").append(text);
  return out;
}

void LogBuffer::append(std::string entry, int tone) {
  std::lock_guard lock(mutex_);
  // Must come before the loop: with a capacity of 0 its condition always holds, and it would pop
  // from an empty deque.
  if (capacity_ == 0) return;
  while (entries_.size() >= capacity_) entries_.pop_front();
  entries_.push_back({std::move(entry), tone});
}

std::vector<std::string> LogBuffer::snapshot() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  out.reserve(entries_.size());
  for (const auto& e : entries_) out.push_back(e.text);
  return out;
}

std::vector<LogBuffer::Toned> LogBuffer::toned_snapshot() const {
  std::lock_guard lock(mutex_);
  return {entries_.begin(), entries_.end()};
}

void LogBuffer::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

std::size_t LogBuffer::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace zek
