#include "engine/support/instance_lock.h"

#include <fstream>
#include <sstream>
#include <string>

#include "engine/protocol/records.h"
#include "platform/atomic_file.h"
#include "platform/pid.h"
#include "platform/state_dirs.h"

namespace zek {
namespace {

std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return {};
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

InstanceLock::InstanceLock(std::filesystem::path state_dir)
    : path(state_dir / "zek.lock"), state_dir_(std::move(state_dir)) {}

InstanceLock::~InstanceLock() { release(); }

bool InstanceLock::is_live_pid(std::int64_t pid) { return platform::pid_alive(pid); }

std::int64_t InstanceLock::recorded_pid() const {
  // Empty, unreadable or not a number all count as 0 (no owner).
  auto value = parse_whole_number(trim(read_text(path)));
  return value.value_or(0);
}

bool InstanceLock::acquire() noexcept {
  try {
    const std::int64_t me = platform::current_pid();
    platform::make_private_dir(state_dir_);
    switch (os_lock_.try_lock(path)) {
      case platform::FileLock::Outcome::locked:
        // Whatever id the file holds belongs to a process that no longer holds the lock.
        held_ = os_lock_.write_content(std::to_string(me));
        return true;
      case platform::FileLock::Outcome::busy:
        // Held by a live process; only this process's own id (another lock object in the
        // same process) lets it through.
        return recorded_pid() == me;
      case platform::FileLock::Outcome::unavailable:
        break;
    }
    // No OS locks here (some network file systems): fall back to the recorded id alone.
    return acquire_by_pid_only();
  } catch (...) {
    return true;
  }
}

bool InstanceLock::acquire_by_pid_only() {
  const std::int64_t me = platform::current_pid();
  std::int64_t owner = recorded_pid();
  if (owner != 0 && owner != me && is_live_pid(owner)) return false;
  held_ = static_cast<bool>(platform::atomic_write_file(path, std::to_string(me)));
  return true;
}

void InstanceLock::release() noexcept {
  try {
    if (!held_) {
      os_lock_.unlock();
      return;
    }
    held_ = false;
    auto owner = parse_whole_number(trim(read_text(path)));
    if (owner && *owner == platform::current_pid()) {
      if (os_lock_.held()) {
        os_lock_.remove_and_unlock(path);
      } else {
        std::error_code ec;
        std::filesystem::remove(path, ec);
      }
    } else {
      os_lock_.unlock();
    }
  } catch (...) {
  }
}

}  // namespace zek
