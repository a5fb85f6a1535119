#pragma once

// A map with its own mutex, for the engine's per-address state that many threads read and
// write (detected protocol, UDP identity, protocol generation, last failure kind).

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace zek {

template <class K, class V>
class GuardedMap {
 public:
  std::optional<V> get(const K& key) const {
    std::lock_guard lock(mutex_);
    auto it = map_.find(key);
    if (it == map_.end()) return std::nullopt;
    return it->second;
  }
  void set(const K& key, V value) {
    std::lock_guard lock(mutex_);
    map_[key] = std::move(value);
  }
  bool contains(const K& key) const {
    std::lock_guard lock(mutex_);
    return map_.count(key) != 0;
  }
  bool erase(const K& key) {
    std::lock_guard lock(mutex_);
    return map_.erase(key) != 0;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    map_.clear();
  }
  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return map_.size();
  }
  std::map<K, V> snapshot() const {
    std::lock_guard lock(mutex_);
    return map_;
  }
  // Runs f(map) under the lock, for read-modify-write steps. f must not call back into
  // this map.
  template <class F>
  decltype(auto) with(F&& f) {
    std::lock_guard lock(mutex_);
    return std::forward<F>(f)(map_);
  }

 private:
  mutable std::mutex mutex_;
  std::map<K, V> map_;
};

}  // namespace zek
