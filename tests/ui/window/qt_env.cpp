#include "tests/ui/window/qt_env.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "engine/discovery/interfaces.h"
#include "engine/mychron_downloader.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QEvent>
#include <QTest>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <csignal>
#endif

namespace zek::test {
namespace {

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QString screen_file;
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen") screen_file = use_desk_sized_screen();
    static int argc = 1;
    static char name[] = "zek_ui_tests";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
    // The platform has read it.
    if (!screen_file.isEmpty()) QFile::remove(screen_file);
  }
  void TearDown() override {
    delete app_;
    app_ = nullptr;
  }

 private:
  // The offscreen platform's screen is 800 x 600 unless told otherwise, and the window fits
  // itself to its screen: the tests see a desk screen of 1600 x 1000 (where the window opens
  // at its designed 1000 x 800). Tests of small screens size the window themselves.
  // Returns the file written, or nothing.
  static QString use_desk_sized_screen() {
    const QString file_name =
        QString("zek-offscreen-%1.json").arg(QCoreApplication::applicationPid());
    QString path = QDir::tempPath() + "/" + file_name;
    QString option = path;
#ifdef _WIN32
    // A ':' would end the option, so it names the file without a drive, which is read from the
    // current drive: under Wine that is Z: (the Unix root) while the temporary folder is on C:,
    // and then the file goes in the current folder instead.
    if (path.size() > 1 && path[1] == ':') {
      const QString here = QDir::currentPath();
      if (here.left(2).compare(path.left(2), Qt::CaseInsensitive) != 0)
        path = here + "/" + file_name;
      option = path.mid(2);
    }
#endif
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return {};
    file.write(R"({"screens": [{"name": "desk", "x": 0, "y": 0, "width": 1600,
                   "height": 1000, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    file.close();
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + option).toUtf8());
    return path;
  }

  QApplication* app_ = nullptr;
};

// Registered during static initialisation; googletest owns and deletes the object.
[[maybe_unused]] auto* const registered =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  return QTest::qWaitFor(done, static_cast<int>(timeout.count()));
}

void send_session_end(QWidget* window) {
#ifdef _WIN32
  // The offscreen platform has no native windows to send them to: the messages go through the
  // event dispatcher's native filters, where the windows platform hands every message first.
  MSG msg{};
  msg.hwnd = reinterpret_cast<HWND>(window->winId());
  msg.lParam = ENDSESSION_LOGOFF;
  auto* dispatcher = QAbstractEventDispatcher::instance();
  qintptr result = 0;
  msg.message = WM_QUERYENDSESSION;
  dispatcher->filterNativeEvent("windows_generic_MSG", &msg, &result);
  msg.message = WM_ENDSESSION;
  msg.wParam = TRUE;
  dispatcher->filterNativeEvent("windows_generic_MSG", &msg, &result);
#else
  (void)window;
  std::raise(SIGTERM);
#endif
}

void settle() {
  // processEvents alone may leave deferred deletes pending; the second pass catches those
  // requested by the events in between.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace zek::test

namespace zek::test {

GuiOptions without_network(GuiOptions options) {
  options.engine_setup = [](MychronDownloader& engine) {
    auto q = std::make_shared<NetworkQueries>();
    q->ipv4_interfaces = [] { return std::vector<RawInterface>{}; };
    q->default_gateways = [] { return std::map<std::string, std::string>{}; };
    q->host_addresses = [] { return std::vector<std::string>{}; };
    q->route_source = [](const std::string&) { return std::optional<std::string>(); };
    engine.set_network_queries(q);
  };
  return options;
}

}  // namespace zek::test
