/*
 * Makes the styled widgets that dialogs are assembled from, and sets a dialog's size and place on
 * the screen. Each maker returns a widget that belongs to the parent it is given, with its font
 * and colours taken from the theme when it is built. Segmented is a handle and no widget itself:
 * it builds a row of checkable buttons under the parent, and an exclusive button group holds which
 * one is chosen.
 */
#include "ui/dialog_kit.h"

#include <algorithm>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QPainter>
#include <QStyleOptionComboBox>
#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>

#include "ui/theme.h"

namespace zek {

// On an 800 by 600 screen, a request for at most 520 by 580 gives a width of 520 and a height of
// min(580, 600 - 80) = 520. The minimum size is capped by that result, so it cannot exceed the
// size set. Without a screen from the window the primary one is used, and without that a nominal
// 1280 by 900.
void place_dialog(QDialog* dialog, QWidget* over, int max_w, int max_h, int min_w, int min_h) {
  QScreen* screen = over ? over->screen() : QGuiApplication::primaryScreen();
  if (!screen) screen = QGuiApplication::primaryScreen();
  const QRect area = screen ? screen->geometry() : QRect(0, 0, 1280, 900);
  // Qt's geometry is already in logical units: the scaling factor is applied for us.
  const int w = std::max(1, std::min(max_w, area.width() - 40));
  const int h = std::max(1, std::min(max_h, area.height() - 80));
  dialog->setMinimumSize(std::min(min_w, w), std::min(min_h, h));
  dialog->resize(w, h);
  QPoint centre = over ? over->window()->frameGeometry().center() : area.center();
  int x = centre.x() - w / 2;
  int y = centre.y() - h / 2;
  // QRect's right() is left + width - 1, hence the + 1: on a screen 1920 wide starting at 0, a
  // dialog 520 wide gets an x of at most 1400. The inner max keeps the upper bound from falling
  // below the lower, which std::clamp does not allow.
  x = std::clamp(x, area.left(), std::max(area.left(), area.right() + 1 - w));
  y = std::clamp(y, area.top(), std::max(area.top(), area.bottom() + 1 - h));
  dialog->move(x, y);
}

QLabel* caption(QWidget* parent, const QString& text) {
  auto* label = make_label(parent, text, F("Segoe UI Semibold", 12), "text_secondary");
  label->setWordWrap(true);
  return label;
}

QLineEdit* entry(QWidget* parent, const QString& text, const QString& accessible_name,
                 std::string_view family, double size) {
  auto* e = new QLineEdit(text, parent);
  e->setFont(F(family, size));
  e->setAccessibleName(accessible_name);
  e->setMinimumHeight(30);
  e->setStyleSheet(QString("QLineEdit { background-color: %1; color: %2; border: 1px solid %3;"
                           " border-radius: 4px; padding: 0px 6px; }"
                           "QLineEdit:focus { border: 1px solid %4; }")
                       .arg(css_color("bg_secondary"), css_color("text_primary"),
                            css_color("border"), css_color("accent")));
  // The placeholder gets its colour through the palette, since the style sheet above sets only the
  // text colour.
  QPalette p = e->palette();
  p.setColor(QPalette::PlaceholderText, qcolor("text_muted"));
  e->setPalette(p);
  return e;
}

namespace {

// kind is both the selector and the choice of shape. The indicator is 15px plus a 1px border on
// each side, 17px in all, so a radius of 8px makes the radio mark look round while 3px only
// softens the check box's corners.
QString mark_css(const char* kind) {
  return QString("%1 { color: %2; spacing: 8px; }"
                 "%1::indicator { width: 15px; height: 15px; border: 1px solid %3;"
                 " border-radius: %6; background-color: %4; }"
                 "%1::indicator:hover { border: 1px solid %5; }"
                 "%1::indicator:checked { background-color: %5; border: 1px solid %5; }"
                 "%1::indicator:disabled { border: 1px solid %7; background-color: %4; }"
                 "%1:disabled { color: %7; }"
                 "%1:focus { outline: none; }")
      .arg(kind, css_color("text_primary"), css_color("border"), css_color("bg_primary"),
           css_color("accent"), QString(kind) == "QRadioButton" ? "8px" : "3px",
           css_color("text_muted"));
}

}  // namespace

QCheckBox* check_box(QWidget* parent, const QString& text, bool checked) {
  auto* box = new QCheckBox(text, parent);
  box->setFont(F("Segoe UI", 12));
  box->setChecked(checked);
  box->setStyleSheet(mark_css("QCheckBox"));
  box->setFocusPolicy(Qt::StrongFocus);
  return box;
}

QRadioButton* radio_button(QWidget* parent, const QString& text) {
  auto* r = new QRadioButton(text, parent);
  r->setFont(F("Segoe UI", 12));
  r->setStyleSheet(mark_css("QRadioButton"));
  r->setFocusPolicy(Qt::StrongFocus);
  return r;
}

namespace {

// A styled drop-down loses the style's own arrow; this one draws it.
class DropDown : public QComboBox {
 public:
  using QComboBox::QComboBox;

 protected:
  // The base class paints first, so the triangle lands on top. It is centred on the style's arrow
  // area, 8 wide and 5 high, with its point down.
  void paintEvent(QPaintEvent* event) override {
    QComboBox::paintEvent(event);
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    const QRect button =
        style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxArrow, this);
    const QPointF c = QRectF(button).center();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(qcolor("text_primary"));
    p.drawPolygon(QPolygonF({QPointF(c.x() - 4, c.y() - 2), QPointF(c.x() + 4, c.y() - 2),
                             QPointF(c.x(), c.y() + 3)}));
  }
};

}  // namespace

QComboBox* drop_down(QWidget* parent, const QString& accessible_name) {
  auto* combo = new DropDown(parent);
  combo->setAccessibleName(accessible_name);
  combo->setFont(F("Segoe UI", 13));
  combo->setMinimumHeight(30);
  combo->setStyleSheet(
      QString("QComboBox { background-color: %1; color: %2; border: 1px solid %3;"
              " border-radius: 4px; padding: 0px 6px; }"
              "QComboBox:focus { border: 1px solid %4; }"
              "QComboBox::drop-down { background-color: %5; border: none; width: 22px; }"
              "QComboBox QAbstractItemView { background-color: %1; color: %2;"
              " selection-background-color: %4; selection-color: %6; }")
          .arg(css_color("bg_secondary"), css_color("text_primary"), css_color("border"),
               css_color("accent"), css_color("bg_tertiary"), css_color("btn_text")));
  return combo;
}

QPushButton* kit_button(QWidget* parent, const QString& text, int width, std::string_view fill,
                        std::string_view fg, std::string_view hover, double font_size) {
  auto* b = new QPushButton(text, parent);
  b->setFont(CF("Segoe UI", font_size));
  b->setCursor(Qt::PointingHandCursor);
  b->setFixedHeight(32);
  // The replace looks for the exact padding text in the shared sheet; if that wording changes,
  // nothing is replaced and the sheet's own padding stays. Font and sheet come before the width
  // below because sizeHint() depends on both.
  b->setStyleSheet(rounded_button_css(fill, fg, hover, 6).replace("padding: 0px 12px;",
                                                                 "padding: 0px 6px;"));
  // Never narrower than the text at a large font size.
  b->setFixedWidth(std::max(width, b->sizeHint().width()));
  keyboard_button(b);
  b->setAutoDefault(false);
  return b;
}

// row_ belongs to the parent and group_ to row_, so this object owns neither and must not be used
// once the parent is destroyed. row_ must stay declared before group_, whose initializer needs it.
Segmented::Segmented(QWidget* parent, const std::vector<QString>& choices,
                     const QString& chosen, const QString& accessible_name)
    : row_(new QWidget(parent)), group_(new QButtonGroup(row_)) {
  row_->setAccessibleName(accessible_name);
  auto* row = new QHBoxLayout(row_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(2);
  const QString css =
      QString("QPushButton { background-color: %1; color: %2; border: none; border-radius: 6px;"
              " padding: 0px 14px; }"
              "QPushButton:checked { background-color: %3; color: %4; }"
              "QPushButton:checked:hover { background-color: %5; }"
              "QPushButton:hover { background-color: %6; }"
              "QPushButton[keyboard_focus=\"true\"] { border: 1px solid %2; }")
          .arg(css_color("bg_tertiary"), css_color("text_primary"), css_color("accent"),
               css_color("btn_text"), css_color("accent_dim"), css_color("bg_hover"));
  group_->setExclusive(true);
  for (const auto& choice : choices) {
    auto* b = new QPushButton(choice, row_);
    b->setCheckable(true);
    b->setFont(CF("Segoe UI", 12));
    b->setFixedHeight(30);
    b->setMinimumWidth(b->sizeHint().width() + 12);
    b->setStyleSheet(css);
    b->setAccessibleName(accessible_name + ": " + choice);
    keyboard_button(b);
    b->setAutoDefault(false);
    group_->addButton(b);
    row->addWidget(b);
    // If no choice equals chosen, no button is checked and chosen() returns an empty string until
    // one is picked.
    if (choice == chosen) b->setChecked(true);
  }
  row->addStretch(1);
}

QString Segmented::chosen() const {
  auto* b = group_->checkedButton();
  return b ? b->text() : QString();
}

// An unknown choice is ignored. Checking a button makes the exclusive group release the previous
// one.
void Segmented::choose(const QString& choice) {
  if (auto* b = button(choice)) b->setChecked(true);
}

// Buttons are told apart by their text alone, so choices must differ; of two equal ones only the
// first is found.
QAbstractButton* Segmented::button(const QString& choice) const {
  for (auto* b : group_->buttons())
    if (b->text() == choice) return b;
  return nullptr;
}

}  // namespace zek
