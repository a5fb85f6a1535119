#pragma once

// The window's tray icon and its menu: Show, Auto Mode on/off, Quit. The menu exists on every
// desktop (tests drive it); the icon only where the desktop has a tray.

#include <functional>

#include <QObject>
#include <QPointer>
#include <QString>

class QAction;
class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace zek {

class WindowTray : public QObject {
  Q_OBJECT

 public:
  struct Hooks {
    std::function<void()> show_window;
    std::function<void()> toggle_auto;
    std::function<void()> quit;
    std::function<bool()> auto_on;
  };

  WindowTray(QWidget* window, Hooks hooks);
  ~WindowTray() override;

  QMenu* menu() const { return menu_; }
  // Null where the desktop has no tray.
  QSystemTrayIcon* icon() const { return icon_; }
  // The menu's Auto Mode entry and the icon's tooltip follow auto mode; `state` is a short
  // line of what happened last ("3 sessions filed at 14:02").
  void refresh(const QString& state = {});

 private:
  Hooks hooks_;
  QMenu* menu_ = nullptr;
  QAction* auto_ = nullptr;
  QSystemTrayIcon* icon_ = nullptr;
  QString state_;
};

}  // namespace zek
