#pragma once

// The small notice for a dash found outside the Setup list: its name and address, "+ Add" to
// take it into the list, and "✕". The window stacks live notices in its top-right corner and
// closes each after a while.

#include <functional>
#include <string>

#include <QFrame>

class QPushButton;

namespace zek {

class DeviceNotice : public QFrame {
 public:
  // `text` is the notice's line; `name` is what the buttons' spoken names call the dash.
  DeviceNotice(QWidget* parent, const std::string& text, const std::string& name,
               const std::string& ip);

  std::function<void()> on_add;
  std::function<void()> on_dismiss;

  const std::string& ip() const { return ip_; }
  QPushButton* add_button() const { return add_; }
  QPushButton* close_button() const { return close_; }

 private:
  std::string ip_;
  QPushButton* add_ = nullptr;
  QPushButton* close_ = nullptr;
};

}  // namespace zek
