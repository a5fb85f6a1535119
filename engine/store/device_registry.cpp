/*
 * Answers from memory what is known about an address, with each kind of fact in its own map.
 * Getters hand back copies and setters overwrite, each under the one mutex, so a caller's value
 * stays valid but may be out of date when it is used. A missing entry comes back as an empty
 * optional.
 */
#include "engine/store/device_registry.h"

#include "engine/protocol/device_family.h"

namespace zek {
namespace {

// Expects the caller to hold mutex_. The value is copied before the lock is released, so no
// reference into the map gets out.
template <class K, class V>
std::optional<V> find_in(const std::map<K, V>& map, const K& key) {
  auto it = map.find(key);
  if (it == map.end()) return std::nullopt;
  return it->second;
}

// Replaces the value of a known key; adds a new key only while the map has room.
template <class V>
void put_bounded(std::map<std::string, V>& map, const std::string& key, V value) {
  // Looking the key up before checking the size keeps a full map current: at 4096 entries a known
  // address still gets its new value, while a new one is dropped and the caller isn't told.
  auto it = map.find(key);
  if (it != map.end()) {
    it->second = std::move(value);
  } else if (map.size() < DeviceRegistry::MAX_ADDRESSES) {
    map.emplace(key, std::move(value));
  }
}

}  // namespace

std::optional<DeviceKind> DeviceRegistry::kind(const std::string& ip) const {
  std::lock_guard lock(mutex_);
  return find_in(kinds_, ip);
}

DeviceKind DeviceRegistry::kind_or_mychron(const std::string& ip) const {
  // Takes no lock here because kind() does, and a std::mutex can't be locked twice by one thread.
  return kind(ip).value_or(DEFAULT_DEVICE_KIND);
}

void DeviceRegistry::set_kind(const std::string& ip, DeviceKind kind) {
  std::lock_guard lock(mutex_);
  put_bounded(kinds_, ip, kind);
}

std::map<std::string, DeviceKind> DeviceRegistry::kinds() const {
  std::lock_guard lock(mutex_);
  return kinds_;
}

std::optional<DiscoveryRecord> DeviceRegistry::udp_identity(const std::string& ip) const {
  std::lock_guard lock(mutex_);
  return find_in(udp_identities_, ip);
}

void DeviceRegistry::set_udp_identity(const std::string& ip, DiscoveryRecord record) {
  std::lock_guard lock(mutex_);
  put_bounded(udp_identities_, ip, std::move(record));
}

std::map<std::string, DiscoveryRecord> DeviceRegistry::udp_identities() const {
  std::lock_guard lock(mutex_);
  return udp_identities_;
}

std::optional<int> DeviceRegistry::stcp_version(const std::string& ip) const {
  std::lock_guard lock(mutex_);
  return find_in(stcp_versions_, ip);
}

void DeviceRegistry::set_stcp_version(const std::string& ip, int generation) {
  std::lock_guard lock(mutex_);
  stcp_versions_[ip] = generation;
}

std::optional<DownloadFailure> DeviceRegistry::last_failure(const std::string& ip) const {
  std::lock_guard lock(mutex_);
  return find_in(last_failures_, ip);
}

void DeviceRegistry::set_last_failure(const std::string& ip, DownloadFailure failure) {
  std::lock_guard lock(mutex_);
  last_failures_[ip] = failure;
}

// An empty result means nothing is recorded for the key; a result whose first half is empty means
// the session is recorded without a best lap.
std::optional<DeviceRegistry::LapSummary> DeviceRegistry::best_lap(const LapKey& key) const {
  std::lock_guard lock(mutex_);
  return find_in(best_laps_, key);
}

void DeviceRegistry::set_best_lap(const LapKey& key, LapSummary lap) {
  std::lock_guard lock(mutex_);
  best_laps_[key] = std::move(lap);
}

}  // namespace zek
