#pragma once

// The window for router recognition setup tests: a temporary home with a chosen
// configuration, confirmations answered by the test, and helpers to find the wizard's and
// the editor's controls and read the log.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include "tests/support/temp_home.h"
#include "tests/ui/window/qt_env.h"
#include "ui/mychron_gui.h"
#include "ui/quick_device_editor.h"
#include "ui/setup_wizard.h"

namespace zek::test {

class SetupWindow : public ::testing::Test {
 protected:
  using Json = nlohmann::ordered_json;

  // The window over this configuration (laid over quiet defaults: no UDP heartbeat, no mDNS).
  void open(Json config, GuiOptions options = quiet_window()) {
    Json base = {{"enable_mdns_discovery", false}, {"enable_presence_heartbeat", false}};
    for (auto& [k, v] : config.items()) base[k] = v;
    std::filesystem::create_directories(home.state_dir());
    std::ofstream(home.state_dir() / "config.json") << base.dump(2);
    options.confirm = [this](const std::string& title, const std::string& question) {
      asked.push_back(title + ": " + question);
      return answer;
    };
    MychronDownloaderOptions engine;
    engine.output_dir = home.path() / "sessions";
    gui = std::make_unique<MychronGUI>(engine, std::move(options));
    gui->root()->show();
    settle();
  }

  // A visible control by object name (deleted and hidden ones left out).
  template <class W = QPushButton>
  W* find(const char* name) const {
    settle();
    for (auto* w : gui->root()->findChildren<W*>(name))
      if (w->isVisible()) return w;
    for (auto* top : QApplication::topLevelWidgets())
      if (top != gui->root() && top->isVisible())
        for (auto* w : top->findChildren<W*>(name))
          if (w->isVisible()) return w;
    return nullptr;
  }
  void click(const char* name) {
    auto* b = find(name);
    ASSERT_NE(b, nullptr) << name;
    b->click();
    settle();
  }
  QStringList texts(const char* name) const {
    QStringList out;
    settle();
    for (auto* l : gui->root()->findChildren<QLabel*>(name))
      if (l->isVisible()) out << l->text();
    return out;
  }
  bool log_has(const std::string& text) const {
    for (const auto& line : gui->log_entries()->snapshot())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
  Json config(const char* key) const { return gui->config_value(key); }
  SetupWizard* wizard() const { return gui->setup_wizard(); }
  QuickDeviceEditor* editor() const {
    for (auto* top : QApplication::topLevelWidgets())
      if (auto* e = qobject_cast<QuickDeviceEditor*>(top); e && e->isVisible()) return e;
    return nullptr;
  }
  // Waits until the wizard and the editor have no work left off the window thread.
  void wait_workers() {
    ASSERT_TRUE(wait_until([&] { return gui->setup_threads().running() == 0; },
                           std::chrono::seconds(30)));
    settle();
  }

  TempHome home;
  std::unique_ptr<MychronGUI> gui;
  std::vector<std::string> asked;
  bool answer = true;
};

}  // namespace zek::test
