/*
 * Builds the two rows of the bar and turns each edit or click into calls on the hooks. A first-row
 * change is stored, saved, read back through the configuration hook for the folder preview, and
 * then logged. The constructor builds the first row, the preview line and the second row before it
 * applies the highlight and the preview, because those steps work on widgets that must exist by
 * then. The setters called later restyle the buttons in place. The configuration hook is called
 * without a check, so it must be set; the other hooks are tested before use and may be empty.
 */
#include "ui/session_bar.h"

#include <algorithm>
#include <system_error>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QAbstractItemView>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include "collect/session_bar_rules.h"
#include "engine/store/settings.h"
#include "engine/support/text.h"
#include "ui/presets_dialog.h"
#include "ui/rules/frame_rules.h"
#include "ui/theme.h"
#include "ui/widgets/eliding_label.h"
#include "ui/widgets/flow_layout.h"

namespace zek {

namespace {

using Json = nlohmann::ordered_json;

// Shared by the buttons, the fields and the selector, so that the controls in a row line up.
constexpr int ROW_HEIGHT = 28;

// One text field of the first row. The key is at once the configuration key, the key in fields_
// and the stem of the object name: "round" gives "round_field".
struct PathField {
  std::string_view key;
  const char* caption;
  int width;
  const char* hint;
};
// The array order is the order in which build_first_row adds the fields to the row.
constexpr PathField FIELDS[] = {{"championship", "CHAMPIONSHIP", 140, "e.g. Pro Tour 2026"},
                                {"round", "ROUND", 50, "e.g. 3"},
                                {"track", "TRACK", 110, "from dash"}};

QString button_css(std::string_view fill, std::string_view text, std::string_view hover,
                   std::string_view border = {}) {
  // The outline is put in by text: each "border: none;" in the sheet is swapped for a 1-pixel
  // border. The wording must match exactly, since a sheet without that text comes back unchanged
  // and without an outline.
  QString css = rounded_button_css(fill, text, hover, 6);
  if (!border.empty())
    css.replace("border: none;", QString("border: 1px solid %1;").arg(css_color(border)));
  return css;
}

QString field_css() {
  // The six colours are filled in by one arg() call, so %4 can serve both the focus border and the
  // hovered arrow button. Colours are fixed into the text here, so a change of palette needs the
  // sheet to be built again.
  return QString("QLineEdit, QComboBox { background-color: %1; color: %2; border: 1px solid %3;"
                 " padding: 0px 6px; }"
                 "QLineEdit:focus, QComboBox:focus { border: 1px solid %4; }"
                 "QComboBox::drop-down { background-color: %5; border: none; width: 18px; }"
                 "QComboBox::drop-down:hover { background-color: %4; }"
                 "QComboBox QAbstractItemView { background-color: %1; color: %2;"
                 " selection-background-color: %6; selection-color: %2; }")
      .arg(css_color("bg_secondary"), css_color("text_primary"), css_color("border"),
           css_color("accent"), css_color("accent_dim"), css_color("bg_tertiary"));
}

void grey_hint(QWidget* w) {
  // field_css names no placeholder colour, so the hint gets its grey from the widget's palette.
  // SessionCombo::paintEvent reads the same entry when it shows a name that is no longer a preset.
  QPalette p = w->palette();
  p.setColor(QPalette::PlaceholderText, qcolor("text_muted"));
  w->setPalette(p);
}

// The selector with its arrow drawn on the themed arrow button (a styled drop-down loses the
// style's own arrow). A preset longer than the box ends in "…" with the whole name as the
// tooltip, in the box and in its list, and the list is never wider than the window.
class SessionCombo : public QComboBox {
 public:
  explicit SessionCombo(QWidget* parent) : QComboBox(parent) {
    // Long names in the open list are cut at their end, as paintEvent does for the closed box.
    view()->setTextElideMode(Qt::ElideRight);
  }

  void showPopup() override {
    // The limit is set before the base class opens the list, so it holds from the first showing.
    // It is half the window but at least the box: a 140-pixel box in a 1000-pixel window allows
    // 500, and in a 240-pixel window the 140 wins over 120.
    if (QWidget* popup = view()->window(); popup && window())
      popup->setMaximumWidth(std::max(width(), window()->width() / 2));
    QComboBox::showPopup();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    // Works on a style option that is changed step by step: first the text to show, then its cut
    // to the free width, then the drawing. The combo's own items and index stay untouched.
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    // A stored name that is no longer a preset shows as the placeholder, as the box does.
    if (currentIndex() < 0 && !placeholderText().isEmpty()) {
      // The label is drawn in the ButtonText colour, so the placeholder's colour is put there for
      // this one paint.
      opt.palette.setBrush(QPalette::ButtonText, opt.palette.placeholderText());
      opt.currentText = placeholderText();
    }
    // The style is asked for the room, since the width of the arrow button comes from the style
    // sheet.
    const QRect text_room =
        style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this);
    const QString whole = opt.currentText;
    // Four pixels of the room are kept back, so a name is cut slightly before it would fill the
    // field. Both the label and the tooltip test below depend on this result.
    opt.currentText = fontMetrics().elidedText(whole, Qt::ElideRight, text_room.width() - 4);
    // Equal texts mean nothing was cut and no tooltip is needed. Converting from plain text
    // escapes markup, so a preset called "<b>A" reads as typed instead of being taken for rich
    // text.
    const QString tip = opt.currentText == whole ? QString() : Qt::convertFromPlainText(whole);
    // This runs inside a paint, and each setToolTip sends the widget a change event, so it is
    // called only when the tip differs.
    if (toolTip() != tip) setToolTip(tip);
    {
      // The inner block ends this painter before the next one starts, because a widget can have
      // only one active painter at a time.
      QStylePainter painter(this);
      painter.drawComplexControl(QStyle::CC_ComboBox, opt);
      painter.drawControl(QStyle::CE_ComboBoxLabel, opt);
    }
    const QRect button = style()->subControlRect(QStyle::CC_ComboBox, &opt,
                                                 QStyle::SC_ComboBoxArrow, this);
    // The arrow is a triangle 8 wide and 5 high around the button's centre. For a centre of (131,
    // 14) its corners are (127, 12), (135, 12) and (131, 17).
    const QPointF c = QRectF(button).center();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(qcolor("text_primary"));
    p.drawPolygon(QPolygonF({QPointF(c.x() - 4, c.y() - 2), QPointF(c.x() + 4, c.y() - 2),
                             QPointF(c.x(), c.y() + 3)}));
  }
};

// A caption and its control side by side, so the row never wraps between them.
QWidget* captioned(QWidget* parent, const char* caption, QWidget* control, int gap) {
  // The group is one item to the flow layout, which can therefore move it to the next line only as
  // a whole. It is a child of the row, so the row's style sheet still reaches the control inside.
  auto* group = new QWidget(parent);
  auto* row = new QHBoxLayout(group);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(gap);
  auto* label = make_label(group, caption, F("Segoe UI Semibold", 9), "text_muted");
  // The buddy link also tells assistive tools which control the caption belongs to.
  label->setBuddy(control);
  row->addWidget(label);
  // The control was made as a child of the row; from here it belongs to the group and is destroyed
  // with it.
  control->setParent(group);
  row->addWidget(control);
  return group;
}

// Restyles a button and keeps it at its given width unless the label then needs more: a
// label is never cut.
void restyle(QPushButton* b, const QString& css) {
  // The sheet goes first because its padding and borders count in the size hint. With a given
  // width of 110, a hint of 96 keeps 110 and a hint of 130 widens the button to 130. A button
  // without the "given_width" property counts as 0 and takes its hint.
  b->setStyleSheet(css);
  b->setFixedWidth(std::max(b->property("given_width").toInt(), b->sizeHint().width()));
}

}  // namespace

SessionBar::SessionBar(QWidget* parent, SessionBarHooks hooks, ViewMode view_mode)
    : QWidget(parent), hooks_(std::move(hooks)) {
  setObjectName("session_bar_widget");
  paint_background(this, "bg_primary");
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  col->addWidget(build_first_row());

  // The line has a wrapper of its own so that refresh_session_label can hide the 4-pixel top
  // margin together with the text.
  preview_row_ = new QWidget(this);
  auto* preview_col = new QVBoxLayout(preview_row_);
  preview_col->setContentsMargins(0, 4, 0, 0);
  // The folders may be long: the line ends in "…" and its tooltip has the whole path.
  preview_ = new ElidingLabel("", preview_row_);
  preview_->setFont(F("Segoe UI", 10));
  paint_text(preview_, "accent");
  // With the Ignored policy the label's width hint does not count, so a long path cannot force the
  // window wider; the label takes what is there and cuts the text.
  preview_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  preview_->setObjectName("session_preview");
  preview_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  preview_col->addWidget(preview_);
  col->addWidget(preview_row_);

  col->addSpacing(6);
  col->addWidget(build_second_row());
  // Both calls come last: the first needs the buttons of the second row, the second the preview
  // line. Each skips a widget that is still null, so calling them earlier would leave the bar
  // unstyled or without its preview.
  restyle_view_mode_buttons(view_mode);
  refresh_session_label();
}

QPushButton* SessionBar::make_button(QWidget* parent, const QString& text, int width,
                                     std::function<void()> action) {
  // Makes a button in the secondary look; callers that want another one call restyle again
  // afterwards.
  auto* b = new QPushButton(text, parent);
  b->setFont(CF("Segoe UI", 11));
  b->setCursor(Qt::PointingHandCursor);
  b->setFixedHeight(ROW_HEIGHT);
  // Must be set before the first restyle, which reads it. Keeping it on the button lets later
  // restyles return to this width after a longer label.
  b->setProperty("given_width", width);
  keyboard_button(b);
  restyle(b, button_css("btn_secondary", "text_primary", "btn_sec_hover"));
  // The action is moved into the connection, which keeps it alive as long as the button. An empty
  // action makes the click do nothing.
  connect(b, &QPushButton::clicked, this, [action = std::move(action)] {
    if (action) action();
  });
  return b;
}

QWidget* SessionBar::build_first_row() {
  auto* row = new QWidget(this);
  row->setObjectName("session_bar_first_row");
  // Set on the row, the sheet reaches the selector and the path fields at any depth, including
  // inside their caption groups.
  row->setStyleSheet(field_css());
  auto* flow = new FlowLayout(row, 12, 6);

  session_combo_ = new SessionCombo(row);
  session_combo_->setObjectName("session_combo");
  session_combo_->setAccessibleName("Session");
  session_combo_->setFont(F("Segoe UI", 12));
  session_combo_->setFixedSize(140, ROW_HEIGHT);
  grey_hint(session_combo_);
  // Fills the list and selects the stored name. The activated signal below is sent for the user's
  // choices alone, so selecting in code, here or in a later refill, does not store anything.
  set_presets(session_presets(hooks_.config()));
  // Only a choice from the list commits (the selector takes no typed text).
  connect(session_combo_, &QComboBox::activated, this,
          [this](int index) { on_session_change(index); });
  auto* session_group = captioned(row, "SESSION", session_combo_, 10);
  flow->addWidget(session_group);

  auto* edit = make_button(row, "\u270f  Edit List", 90, [this] { on_manage_sessions(); });
  edit->setObjectName("edit_presets_btn");
  restyle(edit, button_css("bg_tertiary", "text_primary", "btn_sec_hover"));
  flow->addWidget(edit);
  flow->set_gap_before(edit, 8);

  // One copy serves the three fields, so they show the same state of the configuration.
  const Json config = hooks_.config();
  for (const auto& field_def : FIELDS) {
    auto* field = new QLineEdit(row);
    std::string key(field_def.key);
    field->setObjectName(QString::fromStdString(key + "_field"));
    field->setAccessibleName(QString::fromStdString(path_field_label(key)));
    field->setFont(F("Segoe UI", 12));
    field->setFixedSize(field_def.width, ROW_HEIGHT);
    field->setPlaceholderText(field_def.hint);
    grey_hint(field);
    // A missing key or a value that is not text leaves the field empty with its hint showing: a
    // stored number 3 for the round is not turned into "3".
    auto it = config.find(key);
    if (it != config.end() && it->is_string())
      field->setText(QString::fromStdString(trim(it->get<std::string>())));
    // Return, or leaving the field, commits it.
    connect(field, &QLineEdit::editingFinished, this, [this, key] { on_path_field_commit(key); });
    // on_path_field_commit finds the field again through this map. The connection above has its
    // own copy of the key, since it outlives the loop.
    fields_[key] = field;
    flow->addWidget(captioned(row, field_def.caption, field, 8));
  }
  return row;
}

QWidget* SessionBar::build_second_row() {
  auto* row = new QWidget(this);
  row->setObjectName("session_bar_second_row");
  auto* flow = new FlowLayout(row, 6, 6);
  // Copies the handler while the row is being built, so replacing it in hooks_ later would not
  // reach these buttons. The view lambda below reads hooks_ at the moment of the click instead.
  auto call = [](const std::function<void()>& f) {
    return [f] {
      if (f) f();
    };
  };
  auto view = [this](ViewMode mode) {
    return [this, mode] {
      if (hooks_.view_mode_toggle) hooks_.view_mode_toggle(mode);
    };
  };
  by_driver_btn_ = make_button(row, "\U0001F4CB  By driver", 110, view(ViewMode::by_driver));
  by_driver_btn_->setObjectName("by_driver_btn");
  by_time_btn_ = make_button(row, "\U0001F552  By time", 110, view(ViewMode::by_time));
  by_time_btn_->setObjectName("by_time_btn");
  day_sheet_btn_ = make_button(row, "\U0001F4CA  Day sheet", 120, call(hooks_.day_sheet_toggle));
  day_sheet_btn_->setObjectName("day_sheet_btn");
  day_sheet_btn_->setToolTip("Every driver's best laps of the day, and their progress");
  restyle(day_sheet_btn_, button_css("btn_secondary", "text_primary", "btn_sec_hover"));
  sort_btn_ = make_button(row, "\u2195  Latest", 120, call(hooks_.sort_toggle));
  sort_btn_->setObjectName("sort_btn");
  restyle(sort_btn_, button_css("btn_secondary", "text_primary", "btn_sec_hover"));
  hide_btn_ = make_button(row, "\U0001F441  Hide Downloaded", 160,
                          call(hooks_.hide_downloaded_toggle));
  hide_btn_->setObjectName("hide_downloaded_btn");
  auto* clear = make_button(row, "\u2715  Clear", 80, call(hooks_.clear_screen));
  clear->setObjectName("clear_screen_btn");
  restyle(clear, button_css("bg_tertiary", "accent", "accent_dim", "accent_dim"));
  auto* folder = make_button(row, "\U0001F4C1  Folder", 100, [this] { on_open_folder(); });
  folder->setObjectName("folder_btn");
  restyle(folder, button_css("bg_tertiary", "text_primary", "btn_sec_hover"));
  auto* format = make_button(row, "Format All", 100, call(hooks_.format_all));
  format->setObjectName("format_all_btn");
  // Kept in a member because set_format_all_state changes the button later; the clear and folder
  // buttons need no such pointer.
  format_all_btn_ = format;
  restyle(format, button_css("bg_tertiary", "accent", "accent_dim", "accent_dim"));
  // The filter narrows the rows to a driver, a track or a file name as it is typed; Ctrl+F
  // reaches it from anywhere in the window.
  filter_ = new QLineEdit(row);
  filter_->setObjectName("filter_field");
  filter_->setAccessibleName("Filter sessions");
  filter_->setAccessibleDescription("Shows only the sessions whose driver, track or file name "
                                    "holds the text");
  filter_->setPlaceholderText("🔎  Filter: driver, track, file");
  filter_->setToolTip("Filter sessions by driver, track or file name (Ctrl+F)");
  filter_->setFont(F("Segoe UI", 11));
  filter_->setFixedSize(200, ROW_HEIGHT);
  // The second row has no sheet of its own, unlike the first, so the filter carries the field
  // style itself.
  filter_->setStyleSheet(field_css());
  grey_hint(filter_);
  // Set before textChanged is connected, so restoring the text after a rebuild is not reported as
  // a new filter.
  if (hooks_.filter_text) filter_->setText(QString::fromStdString(hooks_.filter_text()));
  // Spaces at the ends are dropped, so " spa " is reported as "spa". The signal covers each change
  // of the text, whether typed or set in code.
  connect(filter_, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (hooks_.filter_changed) hooks_.filter_changed(text.trimmed().toStdString());
  });
  auto* find = new QShortcut(QKeySequence::Find, this);
  find->setContext(Qt::WindowShortcut);
  connect(find, &QShortcut::activated, this, [this] {
    if (!filter_) return;
    // Selecting the whole text lets the next keystroke replace the old filter.
    filter_->setFocus(Qt::ShortcutFocusReason);
    filter_->selectAll();
  });
  // The widgets join the flow in the order of this list. The casts give the list a single element
  // type, which guarded pointers, plain buttons and a line edit do not share.
  for (QWidget* w : {static_cast<QWidget*>(by_driver_btn_), static_cast<QWidget*>(by_time_btn_),
                     static_cast<QWidget*>(day_sheet_btn_), static_cast<QWidget*>(sort_btn_),
                     static_cast<QWidget*>(hide_btn_),
                     static_cast<QWidget*>(clear), static_cast<QWidget*>(folder),
                     static_cast<QWidget*>(format), static_cast<QWidget*>(filter_)})
    flow->addWidget(w);
  flow->set_gap_before(filter_, 8);
  flow->set_gap_before(sort_btn_, 8);

  const Json config = hooks_.config();
  // Read as the table reads it (a stored 1 hides rows), so the label never contradicts it.
  auto hide = config.find(std::string(Settings::hide_downloaded.key));
  set_hide_downloaded(hide != config.end() ? truth_value(*hide, Settings::hide_downloaded.fallback)
                                           : Settings::hide_downloaded.fallback);
  return row;
}

void SessionBar::restyle_view_mode_buttons(ViewMode view) {
  // Exactly one of the two is highlighted: a mode other than by_time lights the driver button.
  const bool by_time = view == ViewMode::by_time;
  auto style = [](QPushButton* b, bool active) {
    if (!b) return;
    restyle(b, active ? button_css("accent", "btn_text", "btn_hover")
                      : button_css("btn_secondary", "text_primary", "btn_sec_hover"));
  };
  style(by_driver_btn_, !by_time);
  style(by_time_btn_, by_time);
}

void SessionBar::set_day_sheet_active(bool active, ViewMode view) {
  // The two view buttons and the day sheet button act as one group with a single highlight.
  // Leaving the day sheet gives it back to the button of the table's view; while the day sheet
  // shows, the view passed in is not used.
  if (!active) {
    restyle_view_mode_buttons(view);
  } else {
    for (QPushButton* b : {by_driver_btn_.data(), by_time_btn_.data()})
      if (b) restyle(b, button_css("btn_secondary", "text_primary", "btn_sec_hover"));
  }
  if (day_sheet_btn_)
    restyle(day_sheet_btn_, active ? button_css("accent", "btn_text", "btn_hover")
                                   : button_css("btn_secondary", "text_primary", "btn_sec_hover"));
}

void SessionBar::set_sort_text(const QString& text) {
  if (!sort_btn_) return;
  sort_btn_->setText(text);
  // The sheet is the same as before; the call is made for the width, which must be measured again
  // for the new text. The colours that set_sort_enabled chose are kept.
  restyle(sort_btn_, sort_btn_->styleSheet());
}

void SessionBar::set_sort_enabled(bool enabled) {
  if (!sort_btn_) return;
  restyle(sort_btn_, button_css("btn_secondary", enabled ? "text_primary" : "text_muted",
                                "btn_sec_hover"));
  // The widget itself stays enabled, so the pointer is changed by hand to go with the muted text.
  sort_btn_->setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void SessionBar::set_hide_downloaded(bool hiding) {
  if (!hide_btn_) return;
  // The label names what a click will do, while the accent fill tells that hiding is on, so hiding
  // shows "Show All" highlighted. The text is set before restyle, which measures it.
  hide_btn_->setText(hiding ? "\U0001F441  Show All" : "\U0001F441  Hide Downloaded");
  restyle(hide_btn_, hiding ? button_css("accent", "btn_text", "btn_hover")
                            : button_css("btn_secondary", "text_primary", "btn_sec_hover"));
}

void SessionBar::refresh_session_label() {
  if (!preview_ || !preview_row_) return;
  // Reads the configuration afresh, so callers must store a change before they call this. An empty
  // preview hides the whole line instead of leaving a gap.
  const std::string text = session_path_preview(hooks_.config());
  preview_->setText(QString::fromStdString(text));
  preview_row_->setVisible(!text.empty());
}

void SessionBar::set_format_all_state(const QString& text, bool enabled) {
  if (!format_all_btn_) return;
  format_all_btn_->setText(text);
  format_all_btn_->setEnabled(enabled);
}

void SessionBar::set_presets(const std::vector<std::string>& presets) {
  if (!session_combo_) return;
  session_combo_->clear();
  // This entry must stay at index 0, where show_session_name looks for it. The text is passed with
  // its length because a string view need not end in a null character.
  session_combo_->addItem(QString::fromUtf8(NO_SESSION_CHOICE.data(),
                                            static_cast<int>(NO_SESSION_CHOICE.size())));
  for (const auto& p : presets) {
    session_combo_->addItem(QString::fromStdString(p));
    session_combo_->setItemData(session_combo_->count() - 1, QString::fromStdString(p),
                                Qt::ToolTipRole);
  }
  // A missing name comes back as a null value and, like one that is not text, counts as no
  // session. The configuration must be a JSON object, as value() throws on other types.
  auto name = hooks_.config().value("session_name", Json());
  show_session_name(name.is_string() ? trim(name.get<std::string>()) : std::string());
}

void SessionBar::show_session_name(const std::string& name) {
  // Uses the selector without a check; set_presets has tested it before calling.
  if (name.empty()) {
    session_combo_->setCurrentIndex(0);
    return;
  }
  int index = session_combo_->findText(QString::fromStdString(name), Qt::MatchExactly);
  // A stored name that is no longer a preset is still the active one: it is shown without
  // becoming a choice.
  session_combo_->setPlaceholderText(QString::fromStdString(name));
  // The index is -1 when the name is not in the list. With presets "Practice" and "Race" and a
  // stored "Warmup" no entry is selected, and paintEvent draws "Warmup" from the placeholder.
  session_combo_->setCurrentIndex(index);
}

void SessionBar::on_path_field_commit(std::string_view key) {
  auto it = fields_.find(key);
  if (it == fields_.end() || !it->second) return;  // gone with a rebuild
  const std::string raw = it->second->text().toStdString();
  const std::string k(key);
  // The hook gets the text as typed and reports whether the stored value changed. Return followed
  // by leaving the field sends two commits, and the second, changing nothing, ends here without
  // another save or log line.
  bool changed = hooks_.commit_path_field && hooks_.commit_path_field(k, raw);
  if (!changed) return;
  if (hooks_.save_config) hooks_.save_config();
  // Comes after the commit, since the preview is built from the stored values and not from the
  // fields.
  refresh_session_label();
  if (hooks_.log) hooks_.log(path_field_log_line(key, trim(raw)));
}

void SessionBar::on_session_change(int index) {
  if (!session_combo_ || index < 0) return;
  // The entry's text is translated first, because the list also holds the choice for no session,
  // which is not a name to store as it stands.
  const std::string name = session_name_from_choice(session_combo_->itemText(index).toStdString());
  // Stored and saved even when the same name is chosen again.
  if (hooks_.store) hooks_.store("session_name", name);
  if (hooks_.save_config) hooks_.save_config();
  refresh_session_label();
  if (hooks_.log) hooks_.log(session_log_line(name));
}

PresetsDialog* SessionBar::on_manage_sessions() {
  // The dialog belongs to the window, not the bar. The connection has the bar as its context, so
  // it ends with the bar and a dialog still open after that cannot call into a destroyed one.
  auto* dialog = new PresetsDialog(window(), session_presets(hooks_.config()));
  connect(dialog, &PresetsDialog::saved, this,
          [this](const std::vector<std::string>& presets) { save_presets(presets); });
  dialog->open_centered();
  return dialog;
}

void SessionBar::save_presets(const std::vector<std::string>& presets) {
  if (hooks_.store) hooks_.store("session_presets", presets);
  if (hooks_.save_config) hooks_.save_config();
  // Refills the selector after the store. The session name is not touched: if its preset was just
  // removed, it stays active and shows as the placeholder.
  set_presets(presets);
  if (hooks_.log)
    hooks_.log("Session presets saved (" + std::to_string(presets.size()) + " items).");
}

void SessionBar::on_open_folder() {
  if (!hooks_.output_dir) return;
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::absolute(hooks_.output_dir(), ec);
  // When no absolute path can be formed, the folder is used as the hook gave it.
  if (ec) folder = hooks_.output_dir();
  // A folder that cannot be made shows up as the opener's failure below.
  std::filesystem::create_directories(folder, ec);
  // This text is logged when there is no opener at all; an opener that fails can replace it with
  // its own reason.
  std::string error = "no way to open folders";
  if (!hooks_.open_path || !hooks_.open_path(folder, &error)) {
    if (hooks_.log) hooks_.log("Could not open " + folder.string() + ": " + error);
  }
}

}  // namespace zek
