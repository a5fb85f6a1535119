/*
 * Runs a caller's function over a fresh engine while this process holds the instance lock.
 */
#include "collect/engine_session.h"

#include "engine/mychron_downloader.h"
#include "engine/support/instance_lock.h"

namespace zek {

int run_with_locked_engine(
    const std::function<int(MychronDownloader&)>& body,
    const std::function<int(const std::filesystem::path& lock_file)>& on_locked) {
  InstanceLock lock(MychronDownloader::zek_appdata_dir());
  if (!lock.acquire()) return on_locked(lock.path);
  // Declared after the lock, so it is destroyed first, while the lock is still held.
  MychronDownloader engine;
  return body(engine);
}

}  // namespace zek
