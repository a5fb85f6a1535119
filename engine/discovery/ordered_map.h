#pragma once

// A small map that remembers insertion order and has its own mutex: the scan's record of
// addresses that accepted port 2000 without speaking STCP is shown in the order found.

#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace zek {

template <class K, class V>
class GuardedOrderedMap {
 public:
  // Replaces the value of a known key in place; a new key goes to the end.
  void set(const K& key, V value) {
    std::lock_guard lock(mutex_);
    for (auto& entry : entries_)
      if (entry.first == key) {
        entry.second = std::move(value);
        return;
      }
    entries_.emplace_back(key, std::move(value));
  }
  std::optional<V> get(const K& key) const {
    std::lock_guard lock(mutex_);
    for (const auto& entry : entries_)
      if (entry.first == key) return entry.second;
    return std::nullopt;
  }
  bool contains(const K& key) const { return get(key).has_value(); }
  void clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
  }
  std::vector<std::pair<K, V>> snapshot() const {
    std::lock_guard lock(mutex_);
    return entries_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<K, V>> entries_;
};

}  // namespace zek
