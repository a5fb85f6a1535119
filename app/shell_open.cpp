#include "app/shell_open.h"

#include <QDir>
#include <QProcess>
#include <QStringList>

#ifdef _WIN32
#include "platform/shell_win32.h"
#endif

namespace fs = std::filesystem;

namespace zek {
#ifndef _WIN32
namespace {

// Paths come from session and folder names that a dash chose. Handing the helper an absolute
// path means a name such as "-R" or "--help" can never be read as one of its options; the
// helpers are started directly, never through a shell.
QString absolute_native(const fs::path& path) {
  std::error_code ec;
  fs::path abs = fs::absolute(path, ec);
  if (ec) abs = path;
  return QDir::toNativeSeparators(QString::fromStdString(abs.lexically_normal().string()));
}

bool start(const QString& program, const QStringList& args, std::string* error) {
  if (QProcess::startDetached(program, args)) return true;
  if (error) *error = "could not start " + program.toStdString();
  return false;
}

}  // namespace
#endif

std::string file_manager_name() {
#ifdef __APPLE__
  return "Finder";
#else
  return "Explorer";
#endif
}

bool open_path(const fs::path& path, std::string* error) {
#if defined(_WIN32)
  return platform::shell_open(path, error);
#elif defined(__APPLE__)
  return start("open", {absolute_native(path)}, error);
#else
  return start("xdg-open", {absolute_native(path)}, error);
#endif
}

bool reveal_path(const fs::path& path, std::string* error) {
#if defined(_WIN32)
  return platform::shell_reveal(path, error);
#elif defined(__APPLE__)
  return start("open", {"-R", absolute_native(path)}, error);
#else
  std::error_code ec;
  fs::path parent = fs::absolute(path, ec).parent_path();
  return start("xdg-open", {QString::fromStdString(parent.string())}, error);
#endif
}

}  // namespace zek
