// Linked into a copy of the window program (its own main and start-up steps, unchanged) for the
// end-to-end check of `--demo` on a real platform: once the main window is up and the demo's
// devices are listed, it presses Download All as a user would, waits until every session of
// the simulated paddock is filed under ./demo-downloads, writes a picture of the window to
// $ZEK_DRIVE_SHOT and closes the window. Its progress goes to standard output as "drive: ..."
// lines; a run that does not get there within $ZEK_DRIVE_LIMIT_S seconds (default 180) ends
// with exit code 3.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>

namespace fs = std::filesystem;

namespace {

// Three dashes of four sessions and the lap timer's one (sim/demo_paddock, app/main.cpp).
constexpr int kDemoSessions = 13;

void say(const std::string& line) {
  std::printf("drive: %s\n", line.c_str());
  std::fflush(stdout);
}

int filed_sessions(const fs::path& dir) {
  std::error_code ec;
  int n = 0;
  if (!fs::is_directory(dir, ec)) return 0;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    const auto ext = it->path().extension();
    if (it->is_regular_file(ec) && (ext == ".xrk" || ext == ".uni")) ++n;
  }
  return n;
}

QWidget* main_window() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->inherits("zek::MainWindow")) return w;
  return nullptr;
}

void start_driving() {
  const auto started = std::chrono::steady_clock::now();
  const char* limit_text = std::getenv("ZEK_DRIVE_LIMIT_S");
  const auto limit = std::chrono::seconds(limit_text ? std::atoi(limit_text) : 180);
  const fs::path downloads = fs::absolute("demo-downloads");
  auto* timer = new QTimer(QCoreApplication::instance());
  auto pressed = std::make_shared<bool>(false);
  auto settled_rounds = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, [=] {
    if (std::chrono::steady_clock::now() - started > limit) {
      say("gave up after " + std::to_string(limit.count()) + " s with " +
          std::to_string(filed_sessions(downloads)) + " session(s) filed");
      std::fflush(stdout);
      std::_Exit(3);
    }
    // A first start greets the user with a dialog over the window; they close it first.
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
      say("closing the dialog \"" + dialog->windowTitle().toStdString() + "\"");
      dialog->reject();
      return;
    }
    QWidget* root = main_window();
    if (!root) return;
    auto* download = root->findChild<QPushButton*>("download_btn");
    if (!*pressed) {
      if (!download || !download->isEnabled() || !download->isVisible()) return;
      say("pressing Download All");
      QTest::mouseClick(download, Qt::LeftButton);
      *pressed = true;
      return;
    }
    const int filed = filed_sessions(downloads);
    if (filed < kDemoSessions) return;
    // The table shows the last rows' state a moment after their files land.
    if (++*settled_rounds < 10) return;
    say("filed " + std::to_string(filed) + " session(s) under " + downloads.string());
    if (const char* shot = std::getenv("ZEK_DRIVE_SHOT"); shot && *shot) {
      if (root->grab().save(QString::fromLocal8Bit(shot), "PNG"))
        say(std::string("wrote ") + shot);
      else
        say(std::string("could not write ") + shot);
    }
    timer->stop();
    root->close();
  });
  timer->start(200);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(start_driving)
