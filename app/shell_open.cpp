#include "app/shell_open.h"

#include <QDesktopServices>
#include <QDir>
#include <QProcess>
#include <QStringList>
#include <QUrl>

namespace fs = std::filesystem;

namespace zek {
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

std::string file_manager_name() {
#ifdef __APPLE__
  return "Finder";
#else
  return "Explorer";
#endif
}

bool open_path(const fs::path& path, std::string* error) {
  QString target = absolute_native(path);
#if defined(__APPLE__)
  return start("open", {target}, error);
#elif defined(_WIN32)
  // The shell's default "open" action.
  if (QDesktopServices::openUrl(QUrl::fromLocalFile(target))) return true;
  if (error) *error = "no program is registered to open " + target.toStdString();
  return false;
#else
  return start("xdg-open", {target}, error);
#endif
}

bool reveal_path(const fs::path& path, std::string* error) {
  QString target = absolute_native(path);
#if defined(__APPLE__)
  return start("open", {"-R", target}, error);
#elif defined(_WIN32)
  return start("explorer", {"/select,", target}, error);
#else
  std::error_code ec;
  fs::path parent = fs::absolute(path, ec).parent_path();
  return start("xdg-open", {QString::fromStdString(parent.string())}, error);
#endif
}

}  // namespace zek
