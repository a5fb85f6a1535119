/*
 * Tries the desktop's notification service first and falls back to the tray icon's message, so one
 * call shows at most one of the two. The way taken is returned and also kept in last_ for later
 * queries.
 */
#include "ui/notifier.h"

#include <QSystemTrayIcon>
#include <QVariantMap>

#ifdef ZEK_HAS_QTDBUS
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#endif

namespace zek {

namespace {

#ifdef ZEK_HAS_QTDBUS
// Notify(app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout), sent
// without waiting: a service that hangs never holds up the window.
bool notify_service(const QString& title, const QString& body) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.interface()) return false;
  if (!bus.interface()->isServiceRegistered(Notifier::SERVICE).value()) return false;
  QDBusMessage call = QDBusMessage::createMethodCall(Notifier::SERVICE, Notifier::PATH,
                                                     Notifier::SERVICE, "Notify");
  // The argument types form the D-Bus signature: 0u goes out unsigned and replaces no earlier
  // notification, and -1 leaves the expiry to the service.
  call << QString("ZEK") << 0u << QString("zek") << title << body << QStringList()
       << QVariantMap() << -1;
  // True means the message was queued, not that it was shown.
  return bus.send(call);
}
#endif

}  // namespace

Notifier::Way Notifier::notify(const QString& title, const QString& body) {
#ifdef ZEK_HAS_QTDBUS
  if (notify_service(title, body)) return last_ = Way::service;
#endif
  if (tray_ && tray_->isVisible() && QSystemTrayIcon::supportsMessages()) {
    tray_->showMessage(title, body, QSystemTrayIcon::Information);
    return last_ = Way::tray;
  }
  return last_ = Way::none;
}

}  // namespace zek
