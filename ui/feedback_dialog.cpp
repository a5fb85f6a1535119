/*
 * Collects a bug report or suggestion and hands it to the gui for sending. The constructor builds
 * the form, open_modal() shows it, and on_send() checks the texts, gathers the ticked files and
 * the console log, checks their total size and passes on the finished payload. The answer comes
 * back through on_sent(), which closes the dialog or readies it for another try. Sending can
 * outlast the dialog, so the callback reaches it only through a guarded pointer.
 */
#include "ui/feedback_dialog.h"

#include <fstream>
#include <iterator>

#include <QButtonGroup>
#include <QCheckBox>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "engine/store/names.h"
#include "ui/dialog_kit.h"
#include "ui/mychron_gui.h"
#include "ui/qt_text.h"
#include "ui/theme.h"

namespace zek {

namespace {

// No value means the file could not be opened or reading broke off; an empty file gives an empty
// string instead. on_send() attaches the latter and leaves the former out.
std::optional<std::string> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

// The console's text as UTF-8, anything that is not valid UTF-8 replaced.
std::string console_bytes(const std::vector<std::string>& entries) {
  // Each entry is decoded by itself, and a newline goes only between entries, so two entries give
  // one newline and none at the end. Without entries the result is empty.
  QString joined;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i) joined += '\n';
    joined += QString::fromUtf8(entries[i].data(), static_cast<int>(entries[i].size()));
  }
  return joined.toUtf8().toStdString();
}

}  // namespace

FeedbackDialog::FeedbackDialog(MychronGUI& gui, std::vector<CandidateLog> candidates,
                               nlohmann::ordered_json diagnostics)
    : QDialog(gui.root()),
      gui_(gui),
      candidates_(std::move(candidates)),
      diagnostics_(std::move(diagnostics)) {
  setObjectName("feedback_dialog");
  setWindowTitle("Report a bug / suggestion");
  setSizeGripEnabled(true);
  paint_background(this, "bg_secondary");
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(20, 16, 20, 16);
  col->setSpacing(8);
  col->addWidget(make_label(this, "\U0001F41E  Report a bug / suggestion", F("Segoe UI Black", 16),
                            "accent"));

  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setFocusPolicy(Qt::NoFocus);  // the fields take the focus; the body follows it
  auto* body = new QWidget(scroll);
  paint_background(body, "bg_secondary");
  paint_background(scroll->viewport(), "bg_secondary");
  auto* b = new QVBoxLayout(body);
  b->setContentsMargins(0, 0, 8, 0);
  b->setSpacing(6);
  add_kind_choice(b, body);
  add_message_field(b, body);
  add_attachments(b, body);
  add_email_field(b, body);
  b->addStretch(1);
  scroll->setWidget(body);
  col->addWidget(scroll, 1);

  // The error line and the buttons sit outside the scroll area, so a refusal stays in view
  // wherever the form is scrolled.
  error_ = make_label(this, "", F("Segoe UI", 10), "error");
  error_->setObjectName("feedback_error");
  error_->setWordWrap(true);
  col->addWidget(error_);
  send_ = kit_button(this, "Send", 100, "btn_primary", "btn_text", "btn_hover", 12);
  send_->setObjectName("feedback_send_btn");
  connect(send_, &QPushButton::clicked, this, [this] { on_send(); });
  // Cancel drops the report; one already on its way still ends and says how it went.
  auto* cancel = kit_button(this, "Cancel", 100, "btn_secondary", "text_primary",
                            "btn_sec_hover", 12);
  cancel->setObjectName("feedback_cancel_btn");
  connect(cancel, &QPushButton::clicked, this, [this] { close(); });
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  buttons->addWidget(cancel);
  buttons->addWidget(send_);
  buttons->addStretch(1);
  col->addLayout(buttons);
}

void FeedbackDialog::add_kind_choice(QVBoxLayout* b, QWidget* body) {
  auto* kinds = new QHBoxLayout();
  bug_ = radio_button(body, "Bug");
  bug_->setObjectName("kind_bug");
  bug_->setChecked(true);
  suggestion_ = radio_button(body, "Suggestion");
  suggestion_->setObjectName("kind_suggestion");
  auto* group = new QButtonGroup(this);
  group->addButton(bug_);
  group->addButton(suggestion_);
  kinds->addWidget(bug_);
  kinds->addSpacing(16);
  kinds->addWidget(suggestion_);
  kinds->addStretch(1);
  b->addLayout(kinds);
}

void FeedbackDialog::add_message_field(QVBoxLayout* b, QWidget* body) {
  b->addWidget(caption(body, "What happened / what would you like to see?"));
  message_ = new QPlainTextEdit(body);
  message_->setObjectName("feedback_message");
  message_->setAccessibleName("What happened / what would you like to see?");
  message_->setFixedHeight(110);
  // Tab moves on to the next field instead of being typed into the message.
  message_->setTabChangesFocus(true);
  message_->setFont(F("Segoe UI", 12));
  message_->setStyleSheet(QString("QPlainTextEdit { background-color: %1; color: %2;"
                                  " border: 1px solid %3; }")
                              .arg(css_color("bg_primary"), css_color("text_primary"),
                                   css_color("border")));
  b->addWidget(message_);
}

// The console log, one tick box per candidate file, and a file of the user's choice.
void FeedbackDialog::add_attachments(QVBoxLayout* b, QWidget* body) {
  b->addWidget(caption(body, "Attachments"));
  console_box_ = check_box(body, "Console log (this session)", true);
  console_box_->setObjectName("attach_console");
  b->addWidget(console_box_);
  // candidate_boxes_ grows in step with candidates_, one box per entry at the same index.
  // on_send() relies on that pairing, so no candidate may be skipped here.
  for (std::size_t i = 0; i < candidates_.size(); ++i) {
    const auto& c = candidates_[i];
    auto* box = check_box(body, q(c.label + " \u2014 " + path_to_utf8(c.path.filename())),
                          c.checked);
    box->setObjectName(QString("attach_candidate_%1").arg(i));
    candidate_boxes_.push_back(box);
    b->addWidget(box);
  }
  auto* browse = kit_button(body, "Browse\u2026", 90, "btn_secondary", "text_primary",
                            "btn_sec_hover", 11);
  browse->setObjectName("attach_browse_btn");
  browse->setAccessibleName("Attach a file");
  connect(browse, &QPushButton::clicked, this, [this] { on_browse(); });
  b->addWidget(browse);
  added_label_ = make_label(body, "", F("Segoe UI", 10), "text_secondary");
  added_label_->setObjectName("attach_added");
  b->addWidget(added_label_);
}

void FeedbackDialog::add_email_field(QVBoxLayout* b, QWidget* body) {
  b->addWidget(caption(body, "Your email (for a reply)"));
  email_ = entry(body, "", "Your email (for a reply)", "Segoe UI", 12);
  email_->setObjectName("feedback_email");
  b->addWidget(email_);
  auto* privacy = make_label(body,
                             "The app version and your operating system are sent along with "
                             "your report, so we can reproduce it.",
                             F("Segoe UI", 10), "text_muted");
  privacy->setWordWrap(true);
  b->addWidget(privacy);
}

// Closing deletes the dialog, so it must be created with new. show() returns at once, unlike
// exec(): the modality blocks input to the other windows while the caller carries on, and the
// outcome arrives later through on_sent().
void FeedbackDialog::open_modal() {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowModality(Qt::ApplicationModal);
  place_dialog(this, gui_.root(), 520, 580, 420, 360);
  show();
  message_->setFocus();
}

void FeedbackDialog::on_browse() {
  std::optional<std::filesystem::path> chosen;
  // A hook set in the options replaces the file dialog. An empty name from the dialog means it was
  // cancelled, and chosen then stays without a value.
  if (const auto& hook = gui_.gui_options().choose_attachment) {
    chosen = hook("Attach a file", {});
  } else {
    QString file = QFileDialog::getOpenFileName(
        this, "Attach a file", QString(), "Logs & images (*.log *.txt *.zip *.png *.jpg *.jpeg)");
    if (!file.isEmpty()) chosen = path_from_utf8(file.toStdString());
  }
  if (!chosen) return;
  // The file dialog's name filter is only a view, past which another name can be typed, and it
  // does not cover the hook, so the type is checked here for both.
  if (!attachment_allowed(*chosen)) {
    gui_.show_notice("Not allowed",
                     "Only log, text, zip, or image files (.log .txt .zip .png .jpg .jpeg) can be "
                     "attached.",
                     true);
    return;
  }
  // There is one slot for a browsed file: a new choice replaces the earlier one, while a cancelled
  // or refused choice leaves it in place.
  added_ = *chosen;
  added_label_->setText(q(path_to_utf8(chosen->filename())));
}

void FeedbackDialog::on_send() {
  const std::string message = message_->toPlainText().toStdString();
  const std::string email = email_->text().toStdString();
  if (auto refusal = feedback_refusal(message, email)) {
    error_->setText(q(*refusal));
    return;
  }
  const bool with_console = console_box_->isChecked();
  // One snapshot serves both the size check and the attachment, so lines logged meanwhile cannot
  // make them differ. Its size counts only when the box is ticked; without a log the text is empty
  // and is not attached.
  const std::string console =
      console_bytes(gui_.log_entries() ? gui_.log_entries()->snapshot() : std::vector<std::string>{});
  std::vector<std::filesystem::path> files;
  for (std::size_t i = 0; i < candidates_.size(); ++i)
    if (candidate_boxes_[i]->isChecked()) files.push_back(candidates_[i].path);
  if (added_) files.push_back(*added_);
  // Sizes are checked before the files are read here, so an oversized selection is turned down
  // without loading their contents for the payload.
  if (total_attachment_size(files, with_console ? console.size() : 0) > MAX_TOTAL_BYTES) {
    error_->setText("Attachments exceed 5 MB \u2014 untick one and retry.");
    return;
  }
  std::vector<Attachment> attachments;
  if (with_console && !console.empty()) attachments.emplace_back("console.txt", console);
  for (const auto& f : files)
    if (auto bytes = read_bytes(f)) attachments.emplace_back(path_to_utf8(f.filename()), *bytes);
  const auto payload = build_payload(bug_->isChecked() ? "bug" : "suggestion", message, email,
                                     diagnostics_, attachments);
  // Disabled while the report is under way, so a second click cannot send it twice; on_sent()
  // enables it again after a failure.
  send_->setEnabled(false);
  send_->setText("Sending\u2026");
  error_->clear();
  // The answer can arrive after the dialog was closed and deleted. QPointer is null by then, and
  // the callback skips on_sent() instead of calling into a destroyed object.
  QPointer<FeedbackDialog> self(this);
  // The window says thanks on success even when this dialog was closed meanwhile.
  gui_.send_feedback(payload.dump(), [self](bool ok, const std::string& text) {
    if (self) self->on_sent(ok, text);
  });
}

// After a failure the message, the ticks and the chosen file are still in place, so pressing Send
// again is enough to retry. On success close() also deletes a dialog that was shown by
// open_modal(), so nothing may touch it after that call.
void FeedbackDialog::on_sent(bool ok, const std::string& message) {
  if (ok) {
    close();
    return;
  }
  send_->setEnabled(true);
  send_->setText("Send");
  error_->setText(q(message));
}

}  // namespace zek
