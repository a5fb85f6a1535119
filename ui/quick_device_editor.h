#pragma once

// "Edit Setup Devices": the small editor the setup chip opens. It edits a working copy of the
// setup list (remove a dash, add dashes a scan finds or a typed address, clear the list, or go
// back to the full wizard); only Save writes the list back, and Cancel or closing the window
// drops every change. It never writes anything to a dash.
//
// Threads: only Add Device's scan runs off the window thread (in the window's setup threads);
// its result comes back to the window thread and is dropped when the editor has closed.

#include <map>
#include <set>
#include <string>
#include <vector>

#include <QDialog>
#include <QPointer>

#include <nlohmann/json.hpp>

#include "collect/setup_flow.h"
#include "engine/store/setup_device.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace zek {

class MychronGUI;

class QuickDeviceEditor : public QDialog {
  Q_OBJECT

 public:
  explicit QuickDeviceEditor(MychronGUI& gui);

  // Shows it modal over the main window, centred on it, and deletes it once closed.
  void open_centered();
  // The list as the editor holds it now, as Save would store it.
  nlohmann::ordered_json working() const;

  void refresh_list();
  // "✕": drops the first record with this address (not the row's position: rows removed one
  // after the other always remove the right records).
  void remove_device(const std::string& ip);
  void add_device();
  // Adds the address typed in the field (a dash no scan reaches: another subnet, a quiet
  // one); refused in the dialog when it is no address or already listed.
  void add_typed_address();
  void save_list();
  void clear_setup();
  void rerun_full_setup();

 private:
  // Back on the window thread after Add Device's scan; `listed` are the addresses the list
  // held when the scan began.
  void add_finished(const std::set<std::string>& listed, const std::vector<MychronDevice>& found,
                    const std::map<std::string, DiscoveryRecord>& udp);

  MychronGUI& gui_;
  // The Setup records being edited: the stored ones keep their stored form, so Save writes
  // back every key this version does not know.
  std::vector<SetupDevice> working_;
  QPointer<QWidget> rows_;
  QPointer<QPushButton> add_btn_;
  QPointer<QLineEdit> address_;
  // What the last Add did when it added nothing, said here rather than only in the log
  // behind the dialog.
  QPointer<QLabel> status_;
};

}  // namespace zek
