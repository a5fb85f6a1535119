/*
 * Edits the preset names directly in the list widget, which is the dialog's only working state.
 * The constructor fills it, the add, remove and move methods change its rows, and presets() reads
 * them back from top to bottom. Buttons, Return in the entry field and the Alt+arrow keys caught
 * by the event filter all lead to those same methods. The result leaves through the saved signal,
 * which Save emits before it accepts; Cancel closes without emitting.
 */
#include "ui/presets_dialog.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "collect/session_bar_rules.h"
#include "ui/theme.h"

namespace zek {

namespace {

// The given width is a minimum: a label that needs more room at a larger font gets its size hint
// instead. The hint is read after the font and style sheet are set, because both change it.
QPushButton* dialog_button(QWidget* parent, const QString& text, int width,
                           std::string_view fill, std::string_view fg, std::string_view hover) {
  auto* b = new QPushButton(text, parent);
  b->setFont(CF("Segoe UI", 11));
  b->setCursor(Qt::PointingHandCursor);
  b->setFixedHeight(28);
  // This is a plain text match on the css, so it narrows the padding only while rounded_button_css
  // writes exactly these words; otherwise the button keeps the wider padding.
  b->setStyleSheet(rounded_button_css(fill, fg, hover, 6).replace("padding: 0px 12px;",
                                                                  "padding: 0px 6px;"));
  b->setFixedWidth(std::max(width, b->sizeHint().width()));
  // Push buttons in a QDialog are auto-default, so Return in the entry field would also click one
  // of them. With this off, Return only adds the name.
  b->setAutoDefault(false);
  return b;
}

}  // namespace

PresetsDialog::PresetsDialog(QWidget* parent, const std::vector<std::string>& presets)
    : QDialog(parent) {
  setObjectName("presets_dialog");
  setWindowTitle("Manage Session Presets");
  setFixedSize(340, 400);
  paint_background(this, "bg_secondary");
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(16, 14, 16, 14);
  col->setSpacing(8);

  col->addWidget(make_label(this, "\u270f  Session Presets", F("Segoe UI Black", 16), "accent"));
  auto* hint = make_label(this,
                          "Drag items to reorder  \u2022  available in the main screen dropdown.",
                          F("Segoe UI", 11), "text_muted");
  hint->setWordWrap(true);  // wider than the dialog at larger font sizes
  col->addWidget(hint);

  // The call order sets the order on screen and, since Qt tabs through widgets as they were
  // created, the keyboard order too. The list row has stretch 1 and takes the spare height.
  add_list_row(col, presets);
  add_entry_row(col);
  add_action_row(col);
}

void PresetsDialog::add_list_row(QVBoxLayout* col, const std::vector<std::string>& presets) {
  auto* list_row = new QHBoxLayout();
  list_row->setSpacing(6);
  list_ = new QListWidget(this);
  list_->setObjectName("presets_list");
  list_->setAccessibleName("Session presets");
  list_->setFont(F("Segoe UI", 12));
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setDragDropMode(QAbstractItemView::InternalMove);
  list_->setDefaultDropAction(Qt::MoveAction);
  list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  list_->setStyleSheet(
      QString("QListWidget { background-color: %1; color: %2; border: 1px solid %3; }"
              "QListWidget::item:selected { background-color: %4; color: %2; }")
          .arg(css_color("bg_primary"), css_color("text_primary"), css_color("border"),
               css_color("accent_dim")));
  for (const auto& p : presets) list_->addItem(QString::fromStdString(p));
  // The filter sees a key before the list does; otherwise the list's own arrow-key handling would
  // come first.
  list_->installEventFilter(this);
  list_row->addWidget(list_, 1);

  // Reordering without a mouse: the same moves as dragging, one place at a time.
  auto* moves = new QVBoxLayout();
  moves->setSpacing(4);
  auto* up = dialog_button(this, "\u25b2", 28, "bg_tertiary", "text_primary", "btn_sec_hover");
  up->setObjectName("move_up_btn");
  up->setAccessibleName("Move up");
  up->setToolTip("Move up (Alt+Up)");
  auto* down = dialog_button(this, "\u25bc", 28, "bg_tertiary", "text_primary", "btn_sec_hover");
  down->setObjectName("move_down_btn");
  down->setAccessibleName("Move down");
  down->setToolTip("Move down (Alt+Down)");
  connect(up, &QPushButton::clicked, this, [this] { move_selected(-1); });
  connect(down, &QPushButton::clicked, this, [this] { move_selected(+1); });
  moves->addWidget(up);
  moves->addWidget(down);
  moves->addStretch(1);
  list_row->addLayout(moves);
  col->addLayout(list_row, 1);
}

void PresetsDialog::add_entry_row(QVBoxLayout* col) {
  auto* add_row = new QHBoxLayout();
  add_row->setSpacing(6);
  entry_ = new QLineEdit(this);
  entry_->setObjectName("preset_entry");
  entry_->setAccessibleName("New session name");
  entry_->setPlaceholderText("New session name\u2026");
  entry_->setFont(F("Segoe UI", 12));
  entry_->setFixedHeight(28);
  entry_->setStyleSheet(QString("QLineEdit { background-color: %1; color: %2; border: 1px solid %3;"
                                " padding: 0px 6px; }")
                            .arg(css_color("bg_primary"), css_color("text_primary"),
                                 css_color("border")));
  // The style sheet gives no placeholder colour, so it goes through the palette. Starting from the
  // current palette keeps the other roles.
  QPalette hint_palette = entry_->palette();
  hint_palette.setColor(QPalette::PlaceholderText, qcolor("text_muted"));
  entry_->setPalette(hint_palette);
  connect(entry_, &QLineEdit::returnPressed, this, &PresetsDialog::add_from_entry);
  add_row->addWidget(entry_, 1);
  auto* add = dialog_button(this, "Add", 60, "accent_dim", "text_primary", "accent");
  add->setObjectName("add_btn");
  connect(add, &QPushButton::clicked, this, &PresetsDialog::add_from_entry);
  add_row->addWidget(add);
  col->addLayout(add_row);
}

void PresetsDialog::add_action_row(QVBoxLayout* col) {
  auto* actions = new QHBoxLayout();
  actions->setSpacing(6);
  auto* remove = dialog_button(this, "Remove Selected", 140, "bg_tertiary", "text_primary",
                               "btn_danger");
  remove->setObjectName("remove_btn");
  connect(remove, &QPushButton::clicked, this, &PresetsDialog::remove_selected);
  actions->addWidget(remove);
  actions->addStretch(1);
  auto* cancel = dialog_button(this, "Cancel", 80, "btn_secondary", "text_primary",
                               "btn_sec_hover");
  cancel->setObjectName("cancel_btn");
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  actions->addWidget(cancel);
  auto* save = dialog_button(this, "Save", 80, "btn_primary", "btn_text", "btn_hover");
  save->setObjectName("save_btn");
  // The list is read and emitted first, so directly connected receivers have finished with it
  // before the dialog closes.
  connect(save, &QPushButton::clicked, this, [this] {
    emit saved(this->presets());
    accept();
  });
  actions->addWidget(save);
  col->addLayout(actions);
}

// Returns at once, since show() does not wait; the caller learns the result from saved. Deletion
// on close means the dialog must be created with new. Centring works on the parent's top-level
// window: a 1000 x 800 frame at (100, 100) has its centre at (599, 499), the 340 x 400 dialog has
// its own at (169, 199), so it moves to (430, 300).
void PresetsDialog::open_centered() {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowModality(Qt::ApplicationModal);
  if (QWidget* owner = parentWidget()) {
    const QRect area = owner->window()->frameGeometry();
    move(area.center() - rect().center());
  }
  show();
  entry_->setFocus();
}

std::vector<std::string> PresetsDialog::presets() const {
  std::vector<std::string> out;
  for (int i = 0; i < list_->count(); ++i) out.push_back(list_->item(i)->text().toStdString());
  return out;
}

// preset_to_add decides from the current rows and the typed text. The name it returns is added,
// not the raw text; without one the list stays as it is. The field is emptied either way.
void PresetsDialog::add_from_entry() {
  if (auto name = preset_to_add(presets(), entry_->text().toStdString()))
    list_->addItem(QString::fromStdString(*name));
  entry_->clear();
}

void PresetsDialog::remove_selected() {
  // selectedItems() returns its own list of pointers, so rows can go during the loop. takeItem()
  // hands ownership to the caller, hence the delete. With nothing selected, nothing happens.
  for (QListWidgetItem* item : list_->selectedItems()) delete list_->takeItem(list_->row(item));
}

void PresetsDialog::move_selected(int step) {
  QListWidgetItem* item = list_->currentItem();
  // The current row can be unselected, and then it must not move.
  if (!item || !item->isSelected()) return;
  const int from = list_->row(item);
  const int to = from + step;
  if (to < 0 || to >= list_->count()) return;
  // takeItem() detaches the item without deleting it, and the target index holds for the shortened
  // list: moving A down in A, B, C leaves B, C, and inserting at 1 gives B, A, C. Taking the item
  // drops its selection, so it is set again, which lets repeated presses carry the same item on.
  list_->takeItem(from);
  list_->insertItem(to, item);
  list_->setCurrentItem(item);
  item->setSelected(true);
}

bool PresetsDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == list_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Alt must be the only modifier; other combinations go on to the list. A match is consumed
    // even at either end, where move_selected does nothing, so the list never handles it as plain
    // navigation.
    if (key->modifiers() == Qt::AltModifier &&
        (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down)) {
      move_selected(key->key() == Qt::Key_Up ? -1 : +1);
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace zek
