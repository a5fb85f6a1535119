#pragma once

// The engine a front end opens for one run of zek-cli: over the per-user state folder, and
// only while this process holds the single-instance lock (two copies on one state folder
// would each write back the configuration they loaded, the last writer winning).

#include <filesystem>
#include <functional>

namespace zek {

class MychronDownloader;

// Takes the single-instance lock, opens the engine and runs body over it; the lock is held
// until body has returned, and body's result is returned. When another running copy holds
// the lock, nothing is opened and on_locked gets the lock file's path.
int run_with_locked_engine(
    const std::function<int(MychronDownloader&)>& body,
    const std::function<int(const std::filesystem::path& lock_file)>& on_locked);

}  // namespace zek
