#pragma once

// The live palette and the font helpers as the widgets use them. Every colour a widget shows
// comes from COLORS (or a fixed "#rrggbb" the design gives) and every font through F or CF.

#include <string>
#include <string_view>

#include <QColor>
#include <QFont>
#include <QString>

#include "ui/rules/fonts.h"
#include "ui/rules/palette.h"

class QWidget;
class QLabel;
class QPushButton;

#include "collect/window_modes.h"

namespace zek {

// Refills COLORS from the palette of `theme` and sets the application's appearance (the Fusion
// look and its palette, with the blue highlight as the base for widgets that get no explicit
// colours) to match. The appearance step never fails the switch.
void apply_theme(Theme theme);

// Font for plain widgets: the mapped family, the scaled size and an optional style word
// ("bold" or "underline").
QFont F(std::string_view family, double size, std::string_view style = {});
// Font for the rounded kit widgets (buttons): the same family and size with a weight word
// ("normal" or "bold").
QFont CF(std::string_view family, double size, std::string_view weight = "normal");

// A live palette colour, or a literal "#rrggbb".
QColor qcolor(std::string_view key_or_hex);
// The same as text for style sheets.
QString css_color(std::string_view key_or_hex);

// Fills the widget's background with a colour (its children stay transparent).
void paint_background(QWidget* widget, std::string_view key_or_hex);
// Sets a label's text colour.
void paint_text(QLabel* label, std::string_view key_or_hex);

// A label with a font and a text colour.
QLabel* make_label(QWidget* parent, const QString& text, const QFont& font,
                   std::string_view fg_key);

// Style sheet of a rounded, flat button: fill, text, hover fill and corner radius.
QString rounded_button_css(std::string_view fill, std::string_view text, std::string_view hover,
                           int radius);
// Style sheet of a flat button that looks like a link (no fill, text colour only).
QString link_button_css(std::string_view text);

// Makes a push button usable from the keyboard: Tab reaches it, Enter presses it as Space
// does, and a symbol-only label gets a name screen readers can say.
void keyboard_button(QPushButton* button, const QString& accessible_name = {});
// True for the focus changes the keyboard makes (Tab, Shift+Tab, a shortcut).
bool came_from_keyboard(Qt::FocusReason reason);

}  // namespace zek
