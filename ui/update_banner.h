#pragma once

// The update notice: a strip under the header that stays while a newer version exists, and
// the dialog offered once per launch. Neither updates anything; both only open the
// download page. Their colours are fixed, the same in both themes.

#include <functional>
#include <optional>
#include <string>

#include <QDialog>
#include <QWidget>

#include "collect/update_rules.h"

class QLabel;
class QPushButton;

namespace zek {

class UpdateBanner : public QWidget {
  Q_OBJECT

 public:
  // `open_link` opens the address of the "Download update" button.
  UpdateBanner(QWidget* parent, std::function<void(const std::string&)> open_link);

  // Shows the strip with this information (32 pixels high).
  void show_update(const UpdateInfo& info);
  // Forgets it and takes the strip out of the layout (0 pixels high).
  void hide_update();
  const std::optional<UpdateInfo>& info() const { return info_; }

 private:
  std::function<void(const std::string&)> open_link_;
  std::optional<UpdateInfo> info_;
  QLabel* label_;
  QPushButton* button_;
};

// The modal offer to download; `open_link` opens the download address. Built at the parent's
// top third; any failure while building it is swallowed (the banner still offers the link).
QDialog* show_update_dialog(QWidget* parent, const std::optional<UpdateInfo>& info,
                            const std::string& current_version,
                            const std::function<void(const std::string&)>& open_link);

}  // namespace zek
