#pragma once

// "Manage Session Presets": edits the list of session names the session bar offers. Items
// are reordered by dragging or from the keyboard (Alt+Up / Alt+Down, or the two arrow
// buttons beside the list). Nothing is stored until Save; Cancel or closing drops every
// change.

#include <string>
#include <vector>

#include <QDialog>

class QLineEdit;
class QListWidget;
class QVBoxLayout;

namespace zek {

class PresetsDialog : public QDialog {
  Q_OBJECT

 public:
  PresetsDialog(QWidget* parent, const std::vector<std::string>& presets);

  // Shows it modal over its parent, centred on it, and deletes it once closed.
  void open_centered();
  // The list as shown, in order.
  std::vector<std::string> presets() const;

  void add_from_entry();
  void remove_selected();
  // Moves the selected item one place up (-1) or down (+1), keeping it selected.
  void move_selected(int step);

 signals:
  void saved(const std::vector<std::string>& presets);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The rows under the heading, top to bottom.
  void add_list_row(QVBoxLayout* col, const std::vector<std::string>& presets);
  void add_entry_row(QVBoxLayout* col);
  void add_action_row(QVBoxLayout* col);

  QListWidget* list_;
  QLineEdit* entry_;
};

}  // namespace zek
