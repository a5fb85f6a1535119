#pragma once

// Pieces the settings and feedback dialogs share: their size and place over the main window,
// captions, entries, check boxes, radio buttons, kit buttons and segmented switches, all in
// the live palette.

#include <string>
#include <string_view>
#include <vector>

#include <QString>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QWidget;

namespace zek {

// Sizes the dialog to min(max_w, screen width - 40) by min(max_h, screen height - 80) with a
// minimum of min(min_w, width) by min(min_h, height), centres it on `over` and keeps it on
// the screen.
void place_dialog(QDialog* dialog, QWidget* over, int max_w, int max_h, int min_w, int min_h);

// A field caption ("Segoe UI Semibold" 12, text_secondary).
QLabel* caption(QWidget* parent, const QString& text);
// A full-width entry ("Segoe UI" 13) holding `text`, named for screen readers.
QLineEdit* entry(QWidget* parent, const QString& text, const QString& accessible_name,
                 std::string_view family = "Segoe UI", double size = 13);
QCheckBox* check_box(QWidget* parent, const QString& text, bool checked);
QRadioButton* radio_button(QWidget* parent, const QString& text);
// A drop-down in the entries' colours, its arrow drawn in the text colour.
QComboBox* drop_down(QWidget* parent, const QString& accessible_name);
// A rounded button with the kit's colours and a fixed width.
QPushButton* kit_button(QWidget* parent, const QString& text, int width, std::string_view fill,
                        std::string_view fg, std::string_view hover, double font_size = 12);

// A segmented switch: one checkable button per choice, exactly one chosen.
class Segmented {
 public:
  Segmented(QWidget* parent, const std::vector<QString>& choices, const QString& chosen,
            const QString& accessible_name);
  QWidget* widget() const { return row_; }
  QString chosen() const;
  void choose(const QString& choice);
  QAbstractButton* button(const QString& choice) const;

 private:
  QWidget* row_;
  QButtonGroup* group_;
};

}  // namespace zek
