#include "tests/ui/window/shots_common.h"

#include <chrono>
#include <cstdio>

#include <QPixmap>
#include <QString>
#include <QWidget>

#include "tests/ui/window/qt_env.h"

namespace zek {

bool save_shot(QWidget* w, const std::filesystem::path& path) {
  if (!w) {
    std::fprintf(stderr, "nothing to shoot for %s\n", path.string().c_str());
    return false;
  }
  QPixmap shot = w->grab();
  if (!shot.save(QString::fromStdString(path.string()), "PNG")) {
    std::fprintf(stderr, "cannot write %s\n", path.string().c_str());
    return false;
  }
  std::printf("wrote %s (%dx%d)\n", path.string().c_str(), shot.width(), shot.height());
  return true;
}

void settle_for(int ms) { test::wait_until([] { return false; }, std::chrono::milliseconds(ms)); }

}  // namespace zek
