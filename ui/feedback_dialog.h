#pragma once

// "Report a bug / suggestion": the user's message, the window's console log and the latest
// diagnostic files, sent to the maker's feedback service. Every attachment is listed with
// its own tick box before anything is sent.

#include <filesystem>
#include <optional>
#include <vector>

#include <QDialog>
#include <QPointer>

#include "collect/feedback.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QVBoxLayout;
class QWidget;

namespace zek {

class MychronGUI;

class FeedbackDialog : public QDialog {
  Q_OBJECT

 public:
  FeedbackDialog(MychronGUI& gui, std::vector<CandidateLog> candidates,
                 nlohmann::ordered_json diagnostics);

  void open_modal();

  void on_browse();
  void on_send();
  // The sending thread's answer, on the window thread.
  void on_sent(bool ok, const std::string& message);

 private:
  // The sections of the scrolling body, top to bottom.
  void add_kind_choice(QVBoxLayout* b, QWidget* body);
  void add_message_field(QVBoxLayout* b, QWidget* body);
  void add_attachments(QVBoxLayout* b, QWidget* body);
  void add_email_field(QVBoxLayout* b, QWidget* body);

  MychronGUI& gui_;
  std::vector<CandidateLog> candidates_;
  nlohmann::ordered_json diagnostics_;
  std::optional<std::filesystem::path> added_;
  QRadioButton *bug_ = nullptr, *suggestion_ = nullptr;
  QPlainTextEdit* message_ = nullptr;
  QCheckBox* console_box_ = nullptr;
  std::vector<QCheckBox*> candidate_boxes_;
  QLabel* added_label_ = nullptr;
  QLineEdit* email_ = nullptr;
  QLabel* error_ = nullptr;
  QPushButton* send_ = nullptr;
};

}  // namespace zek
