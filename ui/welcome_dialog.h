#pragma once

// "Welcome to ZEK": what the program does, the three steps to the first download and the
// tip about the other programs that talk to the dashes. Shown on the first start of each new
// version, and from the header's Tutorial button.

#include <filesystem>
#include <functional>

#include <QDialog>

class QVBoxLayout;

namespace zek {

class WelcomeDialog : public QDialog {
  Q_OBJECT

 public:
  // `open_tutorial` opens the full tutorial; `on_close` runs once when the dialog closes by
  // any way (the caller stores the seen version there when it marks).
  WelcomeDialog(QWidget* parent, const std::filesystem::path& icon,
                std::function<void()> open_tutorial, std::function<void()> on_close);

  void open_modal();

 protected:
  void done(int result) override;

 private:
  // The sections, top to bottom.
  void add_logo(QVBoxLayout* col, const std::filesystem::path& icon);
  void add_intro(QVBoxLayout* col);
  void add_steps(QVBoxLayout* col);
  void add_tip(QVBoxLayout* col);
  void add_buttons(QVBoxLayout* col, std::function<void()> open_tutorial);

  std::function<void()> on_close_;
  bool closed_ = false;
};

}  // namespace zek
