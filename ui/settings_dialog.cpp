/*
 * Shows the program's settings as a dialog of five tabs and writes them back when Save is pressed.
 * Values travel in a SettingsForm: the constructor makes one from the configuration, fill_fields
 * puts it into the widgets, form() reads the widgets back, and on_save hands the result to the
 * engine. The custom folder levels are the exception, kept in levels_ and edited by rows that are
 * rebuilt after each move. Edits to the folders, the layout or the levels end in refresh_preview,
 * which redraws the sample folder tree. The tabs and the glow timer must exist before fill_fields
 * runs, because filling the fields fires their change signals.
 */
#include "ui/settings_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFileDialog>
#include <QTextCharFormat>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "engine/store/names.h"
#include "engine/support/text.h"
#include "platform/atomic_file.h"
#include "ui/dialog_kit.h"
#include "ui/log_capture.h"
#include "ui/mychron_gui.h"
#include "ui/qt_text.h"
#include "ui/theme.h"

namespace zek {

namespace {

// toStdString gives UTF-8, the encoding that path_from_utf8 takes when field texts become paths
// below.
std::string s(const QString& q) { return q.toStdString(); }

// Wrapping matters here: the pages have no sideways scroll bar, so a long one-line note would run
// out of view.
QLabel* note(QWidget* parent, const QString& text, double size) {
  auto* label = make_label(parent, text, F("Segoe UI", size), "text_muted");
  label->setWordWrap(true);
  return label;
}

// "Dark" / "Light", "Small" / "Medium" / "Large" from the stored words and back.
QString title_case(const std::string& word) {
  // "dark" becomes "Dark", which is how the choices of the Appearance tab are spelled; form()
  // lowers the letters again. An empty word stays empty, since it has no first letter to touch.
  QString t = q(word);
  if (!t.isEmpty()) t[0] = t[0].toUpper();
  return t;
}

}  // namespace

// Builds all widgets first and fills them last. config_ is taken once, when the dialog is made,
// and the preview uses it beside the live fields.
SettingsDialog::SettingsDialog(MychronGUI& gui)
    : QDialog(gui.root()), gui_(gui), config_(gui.engine().config_snapshot()) {
  setObjectName("settings_dialog");
  setWindowTitle("Settings");
  setSizeGripEnabled(true);
  paint_background(this, "bg_secondary");
  const SettingsForm start = settings_form_from(config_);
  // The ticks and order of the custom levels live here rather than in a widget. They must be set
  // before on_mode_change at the end, which builds the level rows from them, and form() copies
  // them out again.
  levels_ = start.levels;

  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  auto* heading = make_label(this, "\u2699  Settings", F("Segoe UI Black", 18), "accent");
  heading->setContentsMargins(20, 18, 20, 10);
  col->addWidget(heading);

  tabs_ = new QTabWidget(this);
  tabs_->setObjectName("settings_tabs");
  tabs_->setAccessibleName("Settings pages");
  tabs_->setFont(F("Segoe UI", 12));
  // The colours are filled in one pass by a single arg() call, so %5 can serve twice: as the text
  // colour of the selected tab and of a hovered one.
  tabs_->setStyleSheet(
      QString("QTabWidget::pane { background-color: %1; border: none; border-radius: 6px; }"
              "QTabBar::tab { background-color: %2; color: %3; padding: 6px 14px; margin: 0 2px;"
              " border-radius: 6px; }"
              "QTabBar::tab:selected { background-color: %4; color: %5; }"
              "QTabBar::tab:hover:!selected { background-color: %6; color: %5; }")
          .arg(css_color("bg_primary"), css_color("bg_tertiary"), css_color("text_primary"),
               css_color("accent"), css_color("btn_text"), css_color("accent_dim")));
  tabs_->tabBar()->setAccessibleName("Settings pages");
  // Each builder creates the member widgets of its page, and fill_fields and form() use them
  // without checking for null, so every tab has to be built before either is called.
  tabs_->addTab(build_download_tab(), "Download");
  tabs_->addTab(build_directory_tab(), "Directory");
  tabs_->addTab(build_appearance_tab(), "Appearance");
  tabs_->addTab(build_network_tab(), "Network");
  tabs_->addTab(build_logs_tab(), "Logs");
  auto* tabs_box = new QHBoxLayout();
  tabs_box->setContentsMargins(20, 0, 20, 0);
  tabs_box->addWidget(tabs_);
  col->addLayout(tabs_box, 1);

  auto* buttons = new QHBoxLayout();
  buttons->setContentsMargins(25, 10, 25, 20);
  buttons->setSpacing(10);
  auto* restore = kit_button(this, "Restore Defaults", 130, "btn_secondary", "text_primary",
                             "btn_sec_hover");
  restore->setObjectName("restore_btn");
  connect(restore, &QPushButton::clicked, this, [this] { restore_defaults(); });
  auto* clean = kit_button(this, "\U0001F5D1  Clean Cache", 130, "btn_secondary",
                           "text_primary", "btn_danger");
  clean->setObjectName("clean_cache_btn");
  clean->setAccessibleName("Clean Cache");
  connect(clean, &QPushButton::clicked, this, [this] { clean_cache(); });
  auto* cancel = kit_button(this, "Cancel", 100, "btn_secondary", "text_primary",
                            "btn_sec_hover");
  cancel->setObjectName("cancel_btn");
  // Cancel stores nothing from the fields. What other buttons have already done, such as clearing
  // the log, stays done.
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* save = kit_button(this, "Save", 100, "btn_primary", "btn_text", "btn_hover");
  save->setObjectName("save_btn");
  connect(save, &QPushButton::clicked, this, [this] { on_save(); });
  buttons->addWidget(restore);
  buttons->addWidget(clean);
  // The stretch keeps Restore Defaults and Clean Cache at the left edge and pushes Cancel and Save
  // to the right.
  buttons->addStretch(1);
  buttons->addWidget(cancel);
  buttons->addWidget(save);
  col->addLayout(buttons);

  glow_ = new QTimer(this);
  // One shot per refresh: refresh_preview paints the tree in "accent" and starts the timer, which
  // paints it back to "accent_glow". With edits at 0 and 200 ms the wait starts over, so the
  // colour settles at 550 ms, not at 350.
  glow_->setSingleShot(true);
  glow_->setInterval(350);
  connect(glow_, &QTimer::timeout, this, [this] {
    if (preview_) paint_text(preview_, "accent_glow");
  });
  // setText in here already calls refresh_preview, which starts glow_, so the timer above has to
  // exist by now.
  fill_fields(start);
  // Called outright because the radio buttons signal only a change of state; this makes the level
  // rows, their visibility and the preview agree with the fields whatever signals fired.
  on_mode_change();
}

SettingsDialog::~SettingsDialog() = default;

// Returns at once, since show() does not wait as exec() would. The dialog deletes itself when it
// closes, so it must be created with new, and the caller must not use its pointer after that.
void SettingsDialog::open_modal() {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowModality(Qt::ApplicationModal);
  place_dialog(this, gui_.root(), 720, 760, 560, 480);
  show();
  tabs_->setFocus();
}

// Makes a page that scrolls up and down and hands its layout back through `column`. The return
// value is the outer scroll area, to be added as the tab; controls belong to the inner page, which
// callers get from column->parentWidget().
QWidget* SettingsDialog::scrolling_page(QVBoxLayout*& column) {
  auto* scroll = new QScrollArea(tabs_);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // With no sideways scrolling, whatever is wider than the page would be cut off. That is why
  // notes wrap and the preview tree has a scroll area of its own.
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Tab moves between the fields, and the page scrolls to the one that has the focus.
  scroll->setFocusPolicy(Qt::NoFocus);
  auto* page = new QWidget(scroll);
  paint_background(page, "bg_primary");
  column = new QVBoxLayout(page);
  column->setContentsMargins(16, 6, 16, 16);
  column->setSpacing(0);
  // The scroll area takes ownership of the page, so deleting the tab deletes its controls too.
  scroll->setWidget(page);
  paint_background(scroll->viewport(), "bg_primary");
  return scroll;
}

namespace {

// A caption 10 pixels below the previous field, 3 above its own control.
void add_caption(QVBoxLayout* col, QWidget* parent, const QString& text, int above = 10) {
  col->addSpacing(above);
  col->addWidget(caption(parent, text));
  col->addSpacing(3);
}

}  // namespace

QWidget* SettingsDialog::build_download_tab() {
  QVBoxLayout* col = nullptr;
  QWidget* page = scrolling_page(col);
  // The inner page, not the scroll area in `page`, is the parent for the controls; the other
  // scrolling tabs do the same.
  QWidget* p = col->parentWidget();
  add_caption(col, p, "Auto-scan interval (minutes)");
  interval_ = entry(p, "", "Auto-scan interval (minutes)");
  interval_->setObjectName("interval_entry");
  col->addWidget(interval_);
  col->addSpacing(14);
  // The tick given here is only a starting state; fill_fields replaces it with the stored value
  // before the dialog is shown.
  skip_downloaded_ = check_box(p, "Skip already downloaded files", true);
  skip_downloaded_->setObjectName("skip_downloaded_box");
  col->addWidget(skip_downloaded_);
  col->addSpacing(8);
  // The recording check is under maintenance: shown, never ticked, never stored.
  auto* recording = check_box(p, "Skip dashes that are actively recording (auto-mode)", false);
  // Kept in a local variable rather than a member, so neither fill_fields nor form() can reach it.
  recording->setObjectName("skip_recording_box");
  recording->setEnabled(false);
  col->addWidget(recording);
  col->addWidget(note(p, "Temporarily unavailable \u2014 under maintenance.", 10));
  col->addSpacing(8);
  hide_empty_ = check_box(p, "Hide sessions with no valid lap time (outlaps / aborted)", true);
  hide_empty_->setObjectName("hide_empty_box");
  col->addWidget(hide_empty_);
  col->addStretch(1);
  return page;
}

// The preview is added last although the rows above it already signal refresh_preview; that method
// returns early until preview_ exists.
QWidget* SettingsDialog::build_directory_tab() {
  QVBoxLayout* col = nullptr;
  QWidget* page = scrolling_page(col);
  QWidget* p = col->parentWidget();
  add_output_row(col, p);
  add_team_row(col, p);
  add_layout_choice(col, p);
  add_preview_box(col, p);
  col->addStretch(1);
  return page;
}

// An entry for a folder and its Browse button (the program's folder chooser, or the
// system's), in one row.
QLineEdit* SettingsDialog::add_folder_row(QVBoxLayout* col, QWidget* p, const QString& title,
                                          const QString& accessible, const char* entry_name,
                                          const char* browse_name, const QString& browse_text) {
  auto* row = new QHBoxLayout();
  row->setSpacing(8);
  QLineEdit* field = entry(p, "", accessible);
  field->setObjectName(entry_name);
  // textChanged also fires for setText, so typing, the Browse button and fill_fields all refresh
  // the preview by this one connection.
  connect(field, &QLineEdit::textChanged, this, [this] { refresh_preview(); });
  row->addWidget(field, 1);
  auto* browse = kit_button(p, "Browse", 80, "btn_secondary", "text_primary", "btn_sec_hover");
  browse->setObjectName(browse_name);
  browse->setAccessibleName(browse_text);
  // The field pointer is captured by value because the local variable is gone when the click
  // comes; the entry itself lives as long as the page.
  connect(browse, &QPushButton::clicked, this, [this, field, title] {
    const std::filesystem::path start = path_from_utf8(s(field->text()));
    std::optional<std::filesystem::path> chosen;
    // When the program supplies its own chooser it is used alone, and the system's dialog is not
    // opened. Either way, `chosen` stays absent if no folder was picked.
    if (const auto& hook = gui_.gui_options().choose_folder) {
      chosen = hook(s(title), start);
    } else {
      QString dir = QFileDialog::getExistingDirectory(this, title, field->text());
      // Qt returns an empty string when the chooser is cancelled; the field then keeps its text.
      if (!dir.isEmpty()) chosen = path_from_utf8(s(dir));
    }
    if (chosen) field->setText(q(path_to_utf8(*chosen)));
  });
  row->addWidget(browse);
  col->addLayout(row);
  return field;
}

void SettingsDialog::add_output_row(QVBoxLayout* col, QWidget* p) {
  add_caption(col, p, "Output Directory");
  output_ = add_folder_row(col, p, "Output Directory", "Output Directory", "output_entry",
                           "browse_btn", "Browse for the output folder");
}

// Beside the output folder: the folder Syncthing shares with the team's laptops. When set,
// sessions are filed there instead, and every laptop sees what the others filed.
void SettingsDialog::add_team_row(QVBoxLayout* col, QWidget* p) {
  add_caption(col, p, "Team Folder", 14);
  team_folder_ = add_folder_row(col, p, "Team Folder", "Team folder", "team_folder_entry",
                                "team_browse_btn", "Browse for the team folder");
  team_folder_->setPlaceholderText("None \u2014 a folder Syncthing shares with the team");
  col->addWidget(note(p, "When set, sessions are filed here in place of the output folder, and a "
                         "session any laptop of the team filed is not downloaded again.", 10));
}

// The three layouts, and the custom levels the third one reveals.
void SettingsDialog::add_layout_choice(QVBoxLayout* col, QWidget* p) {
  add_caption(col, p, "Save Layout", 14);
  standard_ = radio_button(p, "Standard  (championship / round / track / session)");
  standard_->setObjectName("layout_standard");
  flat_ = radio_button(p, "Flat  (everything in one folder)");
  flat_->setObjectName("layout_flat");
  custom_ = radio_button(p, "Custom  (pick levels and order below)");
  custom_->setObjectName("layout_custom");
  // Adding the buttons to the same layout gives them the same parent, and that is what makes Qt
  // keep just one of them checked. A change signals twice, once for the button going off and once
  // for the one coming on; the test on `on` lets on_mode_change run once.
  for (auto* r : {standard_, flat_, custom_}) {
    col->addWidget(r);
    col->addSpacing(4);
    connect(r, &QRadioButton::toggled, this, [this](bool on) {
      if (on) on_mode_change();
    });
  }

  // An empty holder for now: rebuild_level_rows fills it, and on_mode_change shows it for the
  // custom layout only. The left margin of 24 sets the rows in under their radio button.
  levels_box_ = new QWidget(p);
  levels_box_->setObjectName("custom_levels");
  levels_rows_ = new QVBoxLayout(levels_box_);
  levels_rows_->setContentsMargins(24, 4, 0, 4);
  levels_rows_->setSpacing(2);
  col->addWidget(levels_box_);
}

// The folder tree a session would be saved under with the fields as they stand.
void SettingsDialog::add_preview_box(QVBoxLayout* col, QWidget* p) {
  col->addSpacing(12);
  auto* box = new QFrame(p);
  box->setObjectName("preview_box");
  // The rule names the box by its object name, because a label is a QFrame too and a plain QFrame
  // rule would draw the border around the texts inside as well.
  box->setStyleSheet(QString("QFrame#preview_box { background-color: %1; border: 1px solid %2;"
                             " border-radius: 8px; }")
                         .arg(css_color("bg_primary"), css_color("border")));
  auto* inner = new QVBoxLayout(box);
  inner->setContentsMargins(12, 8, 12, 10);
  inner->setSpacing(4);
  inner->addWidget(make_label(box, "PREVIEW", F("Segoe UI Semibold", 10), "text_muted"));
  // The sample file name is long: the tree scrolls sideways in its box rather than widening
  // the page past the dialog.
  preview_scroll_ = new QScrollArea(box);
  preview_scroll_->setFrameShape(QFrame::NoFrame);
  preview_scroll_->setWidgetResizable(true);
  // No vertical bar is needed, since refresh_preview sets the height of this area to fit the whole
  // tree.
  preview_scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  preview_scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  preview_scroll_->setFocusPolicy(Qt::NoFocus);
  preview_scroll_->setStyleSheet(
      QString("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"
              "QScrollBar:horizontal { background: transparent; height: 8px; border: none; }"
              "QScrollBar::handle:horizontal { background: %1; border-radius: 4px;"
              " min-width: 24px; }"
              "QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0px; }"
              "QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal {"
              " background: transparent; }")
          .arg(css_color("bg_tertiary")));
  preview_ = make_label(preview_scroll_, "", F("Consolas", 11), "accent_glow");
  preview_->setObjectName("preview_tree");
  preview_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  preview_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // A wrapped line would break the drawing of the tree, where each folder has one line; long lines
  // scroll sideways instead.
  preview_->setWordWrap(false);
  preview_scroll_->setWidget(preview_);
  inner->addWidget(preview_scroll_);
  col->addWidget(box);
}

QWidget* SettingsDialog::build_appearance_tab() {
  QVBoxLayout* col = nullptr;
  QWidget* page = scrolling_page(col);
  QWidget* p = col->parentWidget();
  add_caption(col, p, "Theme");
  // The choices must be the stored words with a capital first letter. fill_fields looks up
  // title_case("light") as "Light", and form() stores the chosen text in lower case, so a choice
  // spelled otherwise would not survive the round trip.
  theme_ = std::make_unique<Segmented>(p, std::vector<QString>{"Dark", "Light"}, "Dark", "Theme");
  theme_->widget()->setObjectName("theme_switch");
  col->addWidget(theme_->widget());
  add_caption(col, p, "Font Size", 18);
  font_size_ = std::make_unique<Segmented>(p, std::vector<QString>{"Small", "Medium", "Large"},
                                           "Medium", "Font Size");
  font_size_->widget()->setObjectName("font_switch");
  col->addWidget(font_size_->widget());
  add_caption(col, p, "Notifications", 18);
  notifications_ = check_box(p, "Desktop notification when Auto Mode files sessions or a dash "
                                "fails or needs a restart", true);
  notifications_->setObjectName("notifications_box");
  col->addWidget(notifications_);
  col->addSpacing(18);
  col->addWidget(note(p, "Theme and font-size changes take effect when you click Save.", 10));
  col->addStretch(1);
  return page;
}

QWidget* SettingsDialog::build_network_tab() {
  QVBoxLayout* col = nullptr;
  QWidget* page = scrolling_page(col);
  QWidget* p = col->parentWidget();
  col->addSpacing(10);
  auto* setup = new QPushButton("\U0001F4E1  Router recognition setup", p);
  setup->setObjectName("router_setup_btn");
  setup->setAccessibleName("Router recognition setup");
  setup->setFont(CF("Segoe UI Semibold", 13));
  setup->setFixedHeight(38);
  setup->setCursor(Qt::PointingHandCursor);
  setup->setStyleSheet(rounded_button_css("accent", "btn_text", "btn_hover", 6));
  keyboard_button(setup);
  // In a dialog, a push button otherwise becomes a candidate for the Enter key, and Enter in one
  // of the fields could start the setup.
  setup->setAutoDefault(false);
  connect(setup, &QPushButton::clicked, this, [this] {
    // Leaves without saving; the setup fills in the fields below itself.
    reject();
    // gui_ can still be read after reject(): Qt puts off the deletion of a dialog that deletes
    // itself on close until control is back in the event loop.
    gui_.on_run_setup();
  });
  col->addWidget(setup);
  col->addSpacing(6);
  auto* hint = note(p,
                    "Finds your router and dashes automatically and fills in the settings "
                    "below. Run it at every new track.",
                    11);
  hint->setMaximumWidth(520);
  col->addWidget(hint);

  add_caption(col, p, "Preferred Interface", 14);
  interface_ = drop_down(p, "Preferred Interface");
  interface_->setObjectName("interface_combo");
  // The label is what the user sees and the key travels as item data. fill_fields finds the entry
  // by key and form() reads the key back, so labels can be reworded without touching stored
  // settings.
  for (const auto& [key, label] : INTERFACE_CHOICES) interface_->addItem(q(label), q(key));
  col->addWidget(interface_);

  add_caption(col, p, "Network Subnet");
  subnet_ = entry(p, "", "Network Subnet");
  subnet_->setObjectName("subnet_entry");
  col->addWidget(subnet_);
  add_caption(col, p, "Probes in Flight");
  threads_ = entry(p, "", "Probes in Flight");
  threads_->setObjectName("probes_entry");
  col->addWidget(threads_);
  add_caption(col, p, "Known IPs  (comma-separated)");
  known_ = entry(p, "", "Known IPs");
  known_->setObjectName("known_entry");
  col->addWidget(known_);
  add_caption(col, p, "Advanced \u2014 restrict this laptop to these dash IPs only:");
  owned_ = entry(p, "", "Restrict to these dash IPs", "Consolas", 11);
  owned_->setObjectName("owned_entry");
  owned_->setPlaceholderText(
      "Leave blank (recommended). Filling this stops ZEK scanning anything else.");
  col->addWidget(owned_);
  col->addStretch(1);
  return page;
}

// A plain widget instead of scrolling_page, because the log view scrolls by itself and should take
// all the height that the tab has.
QWidget* SettingsDialog::build_logs_tab() {
  auto* page = new QWidget(tabs_);
  paint_background(page, "bg_primary");
  auto* col = new QVBoxLayout(page);
  col->setContentsMargins(12, 10, 12, 10);
  col->setSpacing(8);
  log_view_ = new QPlainTextEdit(page);
  log_view_->setObjectName("log_view");
  log_view_->setAccessibleName("Log");
  log_view_->setReadOnly(true);
  log_view_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  log_view_->setFont(F("Consolas", 10));
  log_view_->setStyleSheet(QString("QPlainTextEdit { background-color: %1; color: %2;"
                                   " border: 1px solid %3; }")
                               .arg(css_color("bg_primary"), css_color("text_secondary"),
                                    css_color("border")));
  // A snapshot: background work keeps logging, the tab does not follow. Each line in the
  // colour of its tone, as the console shows it.
  const auto entries = gui_.log_entries() ? gui_.log_entries()->toned_snapshot()
                                        : std::vector<LogBuffer::Toned>{};
  if (entries.empty()) {
    log_view_->setPlainText("(no log entries yet)");
  } else {
    // The text goes in through a cursor on the document, since each line needs its own colour;
    // read-only mode blocks the user's typing, not edits made through the document.
    QTextCursor cursor(log_view_->document());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      QTextCharFormat look;
      look.setForeground(qcolor(log_tone_color(entries[i].tone)));
      // A header line is set in bold besides its colour; `look` is made anew for each entry, so
      // the weight does not carry over to the next one.
      if (static_cast<Tone>(entries[i].tone) == Tone::header) look.setFontWeight(QFont::Bold);
      cursor.insertText(q(entries[i].text), look);
      // Ends the line with plain formats, so the new block does not inherit the colour just used.
      cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
    }
  }
  log_view_->verticalScrollBar()->setValue(log_view_->verticalScrollBar()->maximum());
  col->addWidget(log_view_, 1);

  auto* row = new QHBoxLayout();
  row->setSpacing(8);
  auto* exp = kit_button(page, "Export to File", 120, "accent_dim", "btn_text", "accent", 11);
  exp->setObjectName("export_btn");
  connect(exp, &QPushButton::clicked, this, [this] { export_logs(); });
  auto* clear = kit_button(page, "Clear Logs", 100, "bg_tertiary", "text_primary", "btn_danger", 11);
  clear->setObjectName("clear_logs_btn");
  connect(clear, &QPushButton::clicked, this, [this] { clear_logs(); });
  auto* conn = kit_button(page, "Open Connection Logs", 170, "bg_tertiary", "text_primary",
                          "accent", 11);
  conn->setObjectName("conn_logs_btn");
  connect(conn, &QPushButton::clicked, this, [this] { open_connection_logs(); });
  row->addWidget(exp);
  row->addWidget(clear);
  row->addWidget(conn);
  row->addStretch(1);
  auto* count = make_label(page, QString("%1 entries").arg(entries.size()), F("Segoe UI", 10),
                           "text_muted");
  count->setObjectName("log_count");
  row->addWidget(count);
  col->addLayout(row);
  return page;
}

// Puts a form into the widgets. The signals fired on the way may refresh the preview while only
// some fields are new, so both callers follow with on_mode_change to bring it up to date.
void SettingsDialog::fill_fields(const SettingsForm& f) {
  interval_->setText(q(f.auto_interval));
  skip_downloaded_->setChecked(f.skip_downloaded);
  hide_empty_->setChecked(f.hide_empty_sessions);
  output_->setText(q(f.output_dir));
  team_folder_->setText(q(f.team_folder));
  (f.save_mode == SaveMode::flat ? flat_ : f.save_mode == SaveMode::custom ? custom_ : standard_)
      ->setChecked(true);
  theme_->choose(title_case(f.theme));
  font_size_->choose(title_case(f.font_size));
  notifications_->setChecked(f.notifications);
  // findData returns -1 for a key that is not in the list, and max turns that into 0, so an
  // unknown stored interface shows as the first choice instead of a blank box.
  interface_->setCurrentIndex(std::max(0, interface_->findData(q(f.preferred_interface))));
  subnet_->setText(q(f.subnet));
  threads_->setText(q(f.probes_in_flight));
  known_->setText(q(f.known_ips));
  owned_->setText(q(f.owned_ips));
}

// Standard is the fallback, so it is also the answer while no button is checked.
SaveMode SettingsDialog::chosen_mode() const {
  if (flat_->isChecked()) return SaveMode::flat;
  if (custom_->isChecked()) return SaveMode::custom;
  return SaveMode::standard;
}

// The reverse of fill_fields. The folders are trimmed, so a field holding only spaces counts as
// empty; the interval, subnet, probes and address texts are passed on exactly as typed.
SettingsForm SettingsDialog::form() const {
  SettingsForm f;
  f.output_dir = trim(s(output_->text()));
  f.team_folder = trim(s(team_folder_->text()));
  f.auto_interval = s(interval_->text());
  f.skip_downloaded = skip_downloaded_->isChecked();
  f.hide_empty_sessions = hide_empty_->isChecked();
  f.save_mode = chosen_mode();
  f.levels = levels_;
  f.theme = s(theme_->chosen().toLower());
  f.font_size = s(font_size_->chosen().toLower());
  f.notifications = notifications_->isChecked();
  f.preferred_interface = s(interface_->currentData().toString());
  f.subnet = s(subnet_->text());
  f.probes_in_flight = s(threads_->text());
  f.known_ips = s(known_->text());
  f.owned_ips = s(owned_->text());
  return f;
}

// Brings the Directory tab in line with the chosen layout. The level rows are rebuilt only for the
// custom one; under the others they are just hidden, and levels_ keeps its ticks and order for a
// switch back.
void SettingsDialog::on_mode_change() {
  const bool custom = chosen_mode() == SaveMode::custom;
  if (custom) rebuild_level_rows();
  levels_box_->setVisible(custom);
  refresh_preview();
}

void SettingsDialog::rebuild_level_rows() {
  // takeAt hands over the layout item but not the widget it points to, so both are disposed of.
  // The widget must go by deleteLater: a click on an arrow leads here through move_level_at, and
  // deleting the row at once would destroy the button while its signal is still being delivered.
  while (QLayoutItem* item = levels_rows_->takeAt(0)) {
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
  for (std::size_t i = 0; i < levels_.size(); ++i) {
    const auto& [key, ticked] = levels_[i];
    auto* row = new QWidget(levels_box_);
    row->setObjectName(q("level_" + key));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(4);
    const QString label = q(level_label(key));
    auto* box = check_box(row, label, ticked);
    box->setObjectName(q("level_box_" + key));
    // Each handler remembers the row's position, not its key, so any change of order has to be
    // followed by a rebuild. The bounds test covers a position that no longer exists.
    connect(box, &QCheckBox::toggled, this, [this, i](bool on) {
      if (i < levels_.size()) levels_[i].second = on;
      refresh_preview();
    });
    line->addWidget(box, 1);
    auto* down = kit_button(row, "\u25bc", 30, "bg_tertiary", "text_primary", "btn_sec_hover", 10);
    down->setFixedSize(30, 24);
    down->setObjectName(q("level_down_" + key));
    // Spoken by screen readers, for which a bare arrow would not tell which level it moves.
    down->setAccessibleName("Move " + label + " down");
    auto* up = kit_button(row, "\u25b2", 30, "bg_tertiary", "text_primary", "btn_sec_hover", 10);
    up->setFixedSize(30, 24);
    up->setObjectName(q("level_up_" + key));
    up->setAccessibleName("Move " + label + " up");
    connect(down, &QPushButton::clicked, this, [this, i] { move_level_at(i, +1); });
    connect(up, &QPushButton::clicked, this, [this, i] { move_level_at(i, -1); });
    line->addWidget(down);
    line->addWidget(up);
    levels_rows_->addWidget(row);
  }
}

// The arrows of row 1 arrive as (1, +1) for down and (1, -1) for up. If move_level reports false
// the rows are left alone; otherwise they are rebuilt at once, because their handlers still hold
// the old positions.
void SettingsDialog::move_level_at(std::size_t index, int step) {
  if (!move_level(levels_, index, step)) return;
  rebuild_level_rows();
  refresh_preview();
}

void SettingsDialog::refresh_preview() {
  // The folder entries signal changes from the moment they are built, before the preview exists.
  if (!preview_ || !output_) return;
  // A team folder takes the place of the output folder. With output "races" and team "shared" the
  // tree starts from "shared"; with a team text of only spaces, trimming leaves it empty and
  // "races" is used.
  const std::string team = team_folder_ ? trim(s(team_folder_->text())) : std::string();
  const auto folders =
      preview_folders(team.empty() ? s(output_->text()) : team, chosen_mode(), levels_, config_);
  preview_->setText(q(preview_tree_text(folders)));
  // The height of the sideways bar is added to that of the text; otherwise the bar would cover the
  // last folder when it appears, and there is no vertical bar to reach it by.
  preview_scroll_->setFixedHeight(preview_->sizeHint().height() +
                                  preview_scroll_->horizontalScrollBar()->sizeHint().height());
  paint_text(preview_, "accent");
  glow_->start();  // a refresh within the wait restarts it
}

// Starts from the fields as they stand, so whatever restore_default_fields does not touch keeps
// what the user typed. Nothing is stored until Save.
void SettingsDialog::restore_defaults() {
  SettingsForm f = form();
  restore_default_fields(f);
  fill_fields(f);
  on_mode_change();
}

// Stores the form in a fixed order: the output folder, the other fields, one save to the
// configuration, and only then the messages and the redraw of the window.
void SettingsDialog::on_save() {
  const SettingsForm f = form();
  // 1. The output folder first: one that cannot be created stops Save before anything
  // changes, so the downloads keep a folder they can write to.
  const std::string folder_text = f.output_dir.empty() ? std::string("downloads") : f.output_dir;
  // A blank output field stands for the relative folder "downloads". On failure the method returns
  // without closing the dialog, so the user's edits stay in the fields and the folder can be
  // corrected.
  if (auto made = gui_.engine().set_output_dir(path_from_utf8(folder_text)); !made) {
    const std::string text = "Cannot create the output folder " + folder_text + " (" +
                             made.failure().message + "). Nothing was saved.";
    gui_.log_message(text);
    gui_.show_notice("Settings", text, true);
    return;
  }
  // 2-9. Every other field, under the configuration lock; then one save.
  const SettingsSaveNotes notes = store_settings_form(gui_.engine(), f);
  gui_.save_config();
  gui_.refresh_team_state();
  // A refused interval does not stop the save: the other fields are stored, and the message reads
  // the interval that is still in force back from the configuration.
  if (notes.interval_refusal) {
    gui_.log_message(*notes.interval_refusal + " Kept " +
                      number_text(gui_.config_value(Settings::auto_interval.key)) + " minutes.");
  }
  // 11. The appearance applies to the main window, rebuilt once the dialog is gone.
  MychronGUI& gui = gui_;
  // From here on the code goes through the local reference, as accept() sets the dialog up for
  // deletion. The posted calls run later, so they capture the window and not `this`.
  if (notes.appearance_changed) {
    gui.set_appearance(theme_from(f.theme), f.font_size);
    accept();
    gui.post_to_window(10, [&gui] { gui.apply_appearance_change(); });
  } else {
    // Filter changes show at once.
    if (!gui.stack().model().empty()) gui.post_to_window(0, [&gui] { gui.rebuild_tree(); });
    accept();
  }
  gui.log_message("Settings saved!");
}

// Acts at once, without waiting for Save: the cache is cleared and the configuration saved here.
// The closing reject() then drops any unsaved edits on the tabs, but not the clearing.
void SettingsDialog::clean_cache() {
  const bool had_restriction = clear_download_cache(gui_.engine());
  gui_.save_config();
  known_->clear();
  owned_->clear();
  // The rows already listed have to be drawn again to show their sessions as new.
  if (!gui_.stack().model().empty()) gui_.rebuild_tree();
  gui_.log_message(
      "Download cache cleared \u2014 all sessions marked as new and known devices forgotten.");
  // clear_download_cache reports whether a restriction was set, since after the call that can no
  // longer be read from the configuration.
  if (had_restriction) {
    gui_.log_message(
        "Owned-IP restriction cleared too \u2014 the next scan covers the whole network.");
  }
  reject();
}

void SettingsDialog::export_logs() {
  const QString proposed =
      "mychron_log_" + QDateTime::currentDateTime().toString("yyyyMMdd_HHmmss") + ".txt";
  std::optional<std::filesystem::path> target;
  if (const auto& hook = gui_.gui_options().choose_export_file) {
    target = hook("Export logs", path_from_utf8(s(proposed)));
  } else {
    QString file = QFileDialog::getSaveFileName(this, "Export logs", proposed,
                                                "Text files (*.txt);;All files (*.*)");
    if (!file.isEmpty()) {
      // A name typed without an ending gets one: "run1" becomes "run1.txt", while "run1.log" is
      // kept.
      if (QFileInfo(file).suffix().isEmpty()) file += ".txt";
      target = path_from_utf8(s(file));
    }
  }
  // Absent means the user cancelled, and nothing is written.
  if (!target) return;
  std::string text;
  // Taken afresh rather than from the log view, so the export also has lines logged since the
  // dialog was opened.
  const auto entries = gui_.log_entries() ? gui_.log_entries()->snapshot()
                                        : std::vector<std::string>{};
  // The line break goes before each entry but the first: "a" and "b" give two lines with no break
  // after "b", and an empty log gives an empty text.
  for (std::size_t i = 0; i < entries.size(); ++i) text += (i ? "\n" : "") + entries[i];
  // An unwritable file is not reported in the window.
  if (platform::atomic_write_file(*target, text))
    gui_.log_message("Logs exported to " + path_to_utf8(*target));
}

// Empties the window's own log buffer, not just this view, so a later Cancel does not bring the
// lines back.
void SettingsDialog::clear_logs() {
  if (gui_.log_entries()) gui_.log_entries()->clear();
  log_view_->setPlainText("(log cleared)");
}

void SettingsDialog::open_connection_logs() {
  const auto& dir = gui_.engine().conn_log()->dir();
  // The folder may be absent, and it must be tested before *dir is used below.
  if (!dir) {
    gui_.log_message("Connection log folder is unavailable.");
    return;
  }
  std::string error;
  // open_path reports failure by its result and puts the reason in `error`, which goes to the log
  // together with the folder.
  if (!gui_.open_path(*dir, &error))
    gui_.log_message("Could not open logs folder (" + path_to_utf8(*dir) + "): " + error);
}

}  // namespace zek
