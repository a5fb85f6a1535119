#pragma once

// Desktop notifications: through the freedesktop notification service on the session bus
// where there is one (Linux desktops, with or without a tray), else as the tray icon's
// message (Windows toasts, a tray without the service). The Windows build of Qt has no D-Bus.

#include <string>

#include <QString>

class QSystemTrayIcon;

namespace zek {

class Notifier {
 public:
  enum class Way { none, service, tray };

  // `tray` may be null (no tray on this desktop); it is not owned.
  explicit Notifier(QSystemTrayIcon* tray = nullptr) : tray_(tray) {}
  void set_tray(QSystemTrayIcon* tray) { tray_ = tray; }

  // Sends one notification without waiting for the service's answer; says which way it went.
  Way notify(const QString& title, const QString& body);
  Way last_way() const { return last_; }

  static constexpr const char* SERVICE = "org.freedesktop.Notifications";
  static constexpr const char* PATH = "/org/freedesktop/Notifications";

 private:
  QSystemTrayIcon* tray_ = nullptr;
  Way last_ = Way::none;
};

}  // namespace zek
