/*
 * Puts a window's actions in a menu and, where the desktop offers a tray, hangs that menu on an
 * icon. Clicks go out through the hooks, and the auto mode state is asked back through auto_on, so
 * no copy of it is kept here. The refresh method turns that answer and the last status line into
 * the entry's text, tick and tooltips. It runs at the end of construction, after a toggle and just
 * before the menu opens.
 */
#include "ui/tray.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QWidget>

#include "ui/theme.h"

namespace zek {

namespace {

// The window's own icon, or a drawn mark when the program has none (tests, a missing file).
QIcon tray_icon_for(QWidget* window) {
  if (window && !window->windowIcon().isNull()) return window->windowIcon();
  QPixmap mark(32, 32);
  mark.fill(Qt::transparent);
  QPainter p(&mark);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setBrush(QColor("#00bcd4"));
  p.setPen(Qt::NoPen);
  p.drawEllipse(1, 1, 30, 30);
  p.setPen(QColor("#0a0a0a"));
  QFont f = p.font();
  f.setBold(true);
  f.setPixelSize(20);
  p.setFont(f);
  p.drawText(QRect(0, 0, 32, 32), Qt::AlignCenter, "Z");
  return QIcon(mark);
}

}  // namespace

WindowTray::WindowTray(QWidget* window, Hooks hooks) : QObject(window), hooks_(std::move(hooks)) {
  menu_ = new QMenu(window);
  menu_->setObjectName("tray_menu");
  menu_->setAccessibleName("ZEK tray menu");
  QAction* show = menu_->addAction("Show");
  show->setObjectName("tray_show");
  connect(show, &QAction::triggered, this, [this] {
    if (hooks_.show_window) hooks_.show_window();
  });
  auto_ = menu_->addAction("Auto Mode on");
  auto_->setObjectName("tray_auto");
  auto_->setCheckable(true);
  connect(auto_, &QAction::triggered, this, [this] {
    if (hooks_.toggle_auto) hooks_.toggle_auto();
    // A checkable action flips its own tick on a click, so this brings the tick back in line with
    // what auto_on now reports, even if the toggle changed nothing.
    refresh();
  });
  menu_->addSeparator();
  QAction* quit = menu_->addAction("Quit");
  quit->setObjectName("tray_quit");
  connect(quit, &QAction::triggered, this, [this] {
    if (hooks_.quit) hooks_.quit();
  });
  connect(menu_, &QMenu::aboutToShow, this, [this] { refresh(); });

  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    icon_ = new QSystemTrayIcon(tray_icon_for(window), this);
    icon_->setContextMenu(menu_);
    connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
      if (r == QSystemTrayIcon::Trigger && hooks_.show_window) hooks_.show_window();
    });
    icon_->show();
  }
  refresh();
}

WindowTray::~WindowTray() {
  if (icon_) icon_->hide();
}

void WindowTray::refresh(const QString& state) {
  // An empty argument keeps the earlier line, so the refreshes made by the menu don't wipe it from
  // the tooltip.
  if (!state.isEmpty()) state_ = state;
  const bool on = hooks_.auto_on && hooks_.auto_on();
  // The entry says what a click does, and its tick shows what runs now.
  auto_->setText(on ? "Auto Mode off" : "Auto Mode on");
  auto_->setChecked(on);
  QString tip = on ? "ZEK \u2014 Auto Mode on" : "ZEK \u2014 Auto Mode off";
  if (!state_.isEmpty()) tip += "\n" + state_;
  if (icon_) icon_->setToolTip(tip);
  menu_->setToolTip(tip);
}

}  // namespace zek
