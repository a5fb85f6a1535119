#include "ui/theme.h"

#include <cctype>

#include <QApplication>
#include <QFocusEvent>
#include <QPointer>
#include <QPushButton>
#include <QLabel>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

namespace zek {

namespace {

// The kit's built-in blue accent, used where a widget has no colours of its own.
constexpr const char* KIT_BLUE = "#1f6aa5";

QPalette appearance_palette() {
  QPalette p;
  p.setColor(QPalette::Window, qcolor("bg_primary"));
  p.setColor(QPalette::WindowText, qcolor("text_primary"));
  p.setColor(QPalette::Base, qcolor("bg_secondary"));
  p.setColor(QPalette::AlternateBase, qcolor("bg_row_alt"));
  p.setColor(QPalette::Text, qcolor("text_primary"));
  p.setColor(QPalette::PlaceholderText, qcolor("text_muted"));
  p.setColor(QPalette::Button, qcolor("btn_secondary"));
  p.setColor(QPalette::ButtonText, qcolor("text_primary"));
  p.setColor(QPalette::ToolTipBase, qcolor("bg_tertiary"));
  p.setColor(QPalette::ToolTipText, qcolor("text_primary"));
  p.setColor(QPalette::Highlight, QColor(KIT_BLUE));
  p.setColor(QPalette::HighlightedText, QColor("#ffffff"));
  p.setColor(QPalette::Link, qcolor("accent"));
  p.setColor(QPalette::Mid, qcolor("border"));
  p.setColor(QPalette::Disabled, QPalette::WindowText, qcolor("text_muted"));
  p.setColor(QPalette::Disabled, QPalette::Text, qcolor("text_muted"));
  p.setColor(QPalette::Disabled, QPalette::ButtonText, qcolor("text_muted"));
  return p;
}

// Weight a family name implies, so a system without the named face still shows the
// intended weight through its fallback face.
QFont::Weight weight_of_family(std::string_view family) {
  std::string lower(family);
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower.find("black") != std::string::npos) return QFont::Black;
  if (lower.find("semibold") != std::string::npos) return QFont::DemiBold;
  if (lower.find("bold") != std::string::npos) return QFont::Bold;
  return QFont::Normal;
}

// Where the design's faces are missing (Linux), metric-similar faces keep the widths the
// layout was made for; the named face always comes first.
QStringList with_fallbacks(std::string_view family, const QString& mapped) {
  std::string lower(family);
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  QStringList families{mapped};
  if (lower.rfind("consolas", 0) == 0) {
    families << "Liberation Mono" << "Menlo" << "DejaVu Sans Mono";
  } else {
    if (lower.rfind("segoe ui", 0) == 0 && mapped != "Segoe UI") families << "Segoe UI";
    families << "Liberation Sans" << "Arial" << "Helvetica Neue";
  }
  return families;
}

QFont base_font(std::string_view family, double size) {
  const QString mapped = QString::fromStdString(map_font_family(family));
  QFont f(mapped);
  f.setFamilies(with_fallbacks(family, mapped));
  f.setPointSize(scaled_size(size));
  f.setWeight(weight_of_family(family));
  return f;
}

}  // namespace

void apply_theme(Theme theme) {
  refill_colors(theme_word(theme));
  try {
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
      if (!app->style() || app->style()->name().compare("fusion", Qt::CaseInsensitive) != 0) {
        if (auto* fusion = QStyleFactory::create("Fusion")) QApplication::setStyle(fusion);
      }
      QApplication::setPalette(appearance_palette());
    }
  } catch (...) {
    // The palette is switched already; the base look is cosmetic.
  }
}

QFont F(std::string_view family, double size, std::string_view style) {
  QFont f = base_font(family, size);
  if (style == "bold") f.setBold(true);
  if (style == "underline") f.setUnderline(true);
  return f;
}

QFont CF(std::string_view family, double size, std::string_view weight) {
  QFont f = base_font(family, size);
  if (weight == "bold") f.setBold(true);
  return f;
}

QColor qcolor(std::string_view key_or_hex) {
  if (!key_or_hex.empty() && key_or_hex.front() == '#')
    return QColor(QString::fromUtf8(key_or_hex.data(), static_cast<int>(key_or_hex.size())));
  return QColor(QString::fromStdString(color(key_or_hex)));
}

QString css_color(std::string_view key_or_hex) { return qcolor(key_or_hex).name(); }

void paint_background(QWidget* widget, std::string_view key_or_hex) {
  if (!widget) return;
  QPalette p = widget->palette();
  p.setColor(QPalette::Window, qcolor(key_or_hex));
  widget->setPalette(p);
  widget->setAutoFillBackground(true);
}

void paint_text(QLabel* label, std::string_view key_or_hex) {
  if (!label) return;
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, qcolor(key_or_hex));
  label->setPalette(p);
}

QLabel* make_label(QWidget* parent, const QString& text, const QFont& font,
                   std::string_view fg_key) {
  auto* label = new QLabel(text, parent);
  // Labels show device, driver and file names a dash chose: plain text, never markup.
  label->setTextFormat(Qt::PlainText);
  label->setFont(font);
  paint_text(label, fg_key);
  return label;
}

namespace {

// The accent fills are only readable under btn_text: the palettes pair them for contrast.
bool accent_fill(std::string_view key) {
  return key == "accent" || key == "accent_dim" || key == "btn_primary" || key == "btn_hover";
}

}  // namespace

QString rounded_button_css(std::string_view fill, std::string_view text, std::string_view hover,
                           int radius) {
  auto fill_css = fill == "transparent" ? QString("transparent") : css_color(fill);
  // A button that lights up in an accent colour under the pointer changes its text with it;
  // its own text colour would vanish into the accent (cyan on cyan).
  const std::string_view hover_text = accent_fill(hover) && !accent_fill(fill) ? "btn_text" : text;
  return QString(
             "QPushButton { background-color: %1; color: %2; border: none; border-radius: %4px;"
             " padding: 0px 12px; }"
             "QPushButton:hover { background-color: %3; color: %6; }"
             "QPushButton:pressed { background-color: %3; color: %6; }"
             // Keyboard users must see which button Enter or Space will press (a mouse click
             // gives no ring: see keyboard_button).
             "QPushButton[keyboard_focus=\"true\"] { border: 1px solid %5; }")
      .arg(fill_css, css_color(text), css_color(hover))
      .arg(radius)
      .arg(css_color("text_primary"), css_color(hover_text));
}

QString link_button_css(std::string_view text) {
  return QString("QPushButton { background: transparent; color: %1; border: 1px solid transparent;"
                 " padding: 0px 1px; text-align: left; }"
                 "QPushButton[keyboard_focus=\"true\"] { border: 1px dotted %1; }")
      .arg(css_color(text));
}

namespace {

// Marks a widget while it holds a focus that came from the keyboard, so style sheets can ring
// it then and only then: a ring after every mouse click (or on the first button when the
// window opens) would only be noise.
class KeyboardFocusMarker : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::FocusIn && event->type() != QEvent::FocusOut) return false;
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w) return false;
    const bool keyboard = event->type() == QEvent::FocusIn &&
                          came_from_keyboard(static_cast<QFocusEvent*>(event)->reason());
    if (w->property("keyboard_focus").toBool() != keyboard) {
      w->setProperty("keyboard_focus", keyboard);
      w->style()->unpolish(w);
      w->style()->polish(w);
      w->update();
    }
    return false;
  }
};

}  // namespace

bool came_from_keyboard(Qt::FocusReason reason) {
  return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
         reason == Qt::ShortcutFocusReason;
}

void keyboard_button(QPushButton* button, const QString& accessible_name) {
  if (!button) return;
  static QPointer<KeyboardFocusMarker> marker;
  if (!marker) marker = new KeyboardFocusMarker(QCoreApplication::instance());
  button->installEventFilter(marker);
  button->setFocusPolicy(Qt::StrongFocus);
  // Outside dialogs a push button ignores Enter unless it is an auto-default one.
  button->setAutoDefault(true);
  if (!accessible_name.isEmpty()) button->setAccessibleName(accessible_name);
}

}  // namespace zek
