// The devices sidebar: toggle strip, drag handle, header with the count, and one row per dash.

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ui/mychron_gui.h"
#include "ui/rules/frame_rules.h"
#include "ui/theme.h"
#include "ui/widgets/eliding_label.h"
#include "ui/widgets/row_list.h"

namespace zek {

namespace {

// The 5-pixel strip at the sidebar's left edge; dragging it resizes the panel.
class DragHandle : public QWidget {
 public:
  DragHandle(QWidget* parent, MychronGUI* gui) : QWidget(parent), gui_(gui) {
    setFixedWidth(SIDEBAR_DRAG_HANDLE_WIDTH);
    setCursor(Qt::SizeHorCursor);
    paint_background(this, "border");
  }

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton)
      gui_->_sidebar_drag_start(static_cast<int>(e->globalPosition().x()));
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    if (e->buttons() & Qt::LeftButton)
      gui_->_sidebar_drag_motion(static_cast<int>(e->globalPosition().x()));
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton) gui_->_sidebar_drag_end();
  }

 private:
  MychronGUI* gui_;
};

QString row_css(bool hovered, bool selected) {
  std::string_view bg = hovered ? "bg_hover" : selected ? "bg_tertiary" : "bg_secondary";
  return QString("QFrame#sidebar_row { background-color: %1; border: 1px solid %2; }")
      .arg(css_color(bg), css_color(selected ? "accent" : "border"));
}

// Clicks anywhere on a row and hover over it (the badge keeps its own colours).
class RowEvents : public QObject {
 public:
  RowEvents(QFrame* row, MychronGUI* gui, std::string ip, bool selected)
      : QObject(row), row_(row), gui_(gui), ip_(std::move(ip)), selected_(selected) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress: {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() == Qt::RightButton) {
          gui_->_popup_device_menu(me->globalPosition().toPoint(), ip_, gui_->friendly(ip_),
                                   gui_->shown_sessions_of(ip_));
          return true;
        }
        if (me->button() == Qt::LeftButton) {
          gui_->_on_device_row_clicked(ip_);
          return true;
        }
        break;
      }
      case QEvent::KeyPress: {
        // The row is a control too: Enter or Space focuses the table on it, the menu key
        // or Shift+F10 opens its device menu.
        if (watched != row_) break;
        auto* ke = static_cast<QKeyEvent*>(event);
        if (ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter ||
            ke->key() == Qt::Key_Space) {
          gui_->_on_device_row_clicked(ip_);
          return true;
        }
        if (ke->key() == Qt::Key_Menu ||
            (ke->key() == Qt::Key_F10 && (ke->modifiers() & Qt::ShiftModifier))) {
          gui_->_popup_device_menu(row_->mapToGlobal(row_->rect().center()), ip_,
                                   gui_->friendly(ip_), gui_->shown_sessions_of(ip_));
          return true;
        }
        break;
      }
      case QEvent::Enter:
        if (watched == row_) row_->setStyleSheet(row_css(true, selected_));
        break;
      case QEvent::Leave:
        if (watched == row_) row_->setStyleSheet(row_css(false, selected_));
        break;
      default:
        break;
    }
    return false;
  }

 private:
  QFrame* row_;
  MychronGUI* gui_;
  std::string ip_;
  bool selected_;
};

const Metadata* pending_fields(const nlohmann::ordered_json& pending, const std::string& ip,
                               Metadata& storage) {
  if (!pending.is_object()) return nullptr;
  auto it = pending.find(ip);
  if (it == pending.end() || !it->is_object()) return nullptr;
  auto fields = it->find("fields");
  if (fields == it->end() || !fields->is_object()) return nullptr;
  for (const auto& [k, v] : fields->items())
    if (v.is_string()) storage[k] = v.get<std::string>();
  return &storage;
}

}  // namespace

std::vector<DeviceRecord> MychronGUI::_sidebar_entries() const {
  return zek::_sidebar_entries(config_value("setup_devices"), config_value("discovered_devices"),
                               stack_->collector.inventory().discovered_devices());
}

QFrame* MychronGUI::_build_devices_sidebar(QWidget* parent) {
  devices_sidebar = new QFrame(parent);
  devices_sidebar->setObjectName("devices_sidebar");
  devices_sidebar->setStyleSheet(
      QString("QFrame#devices_sidebar { background-color: %1; border: 1px solid %2; }")
          .arg(css_color("bg_primary"), css_color("border")));
  auto* row = new QHBoxLayout(devices_sidebar);
  row->setContentsMargins(1, 1, 1, 1);
  row->setSpacing(0);

  sidebar_handle_ = new DragHandle(devices_sidebar, this);
  sidebar_handle_->setObjectName("sidebar_handle");
  row->addWidget(sidebar_handle_);
  row->addWidget(build_sidebar_toggle_strip());

  sidebar_content_ = new QWidget(devices_sidebar);
  sidebar_content_->setObjectName("sidebar_content");
  auto* col = new QVBoxLayout(sidebar_content_);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  row->addWidget(sidebar_content_, 1);

  col->addLayout(build_sidebar_header());
  auto* line_row = new QHBoxLayout();
  line_row->setContentsMargins(8, 0, 8, 0);
  auto* line = new QFrame(sidebar_content_);
  line->setFixedHeight(1);
  paint_background(line, "border");
  line_row->addWidget(line);
  col->addLayout(line_row);
  col->addWidget(build_sidebar_rows_area(), 1);

  _sidebar_footer = new QWidget(sidebar_content_);
  _sidebar_footer->setObjectName("sidebar_footer");
  auto* footer = new QVBoxLayout(_sidebar_footer);
  footer->setContentsMargins(10, 0, 10, 10);
  col->addWidget(_sidebar_footer);

  apply_sidebar_geometry();
  _render_devices_sidebar();
  return devices_sidebar;
}

QWidget* MychronGUI::build_sidebar_toggle_strip() {
  auto* strip = new QWidget(devices_sidebar);
  strip->setObjectName("sidebar_toggle");
  strip->setFixedWidth(SIDEBAR_COLLAPSED_WIDTH);
  paint_background(strip, "bg_tertiary");
  auto* strip_col = new QVBoxLayout(strip);
  strip_col->setContentsMargins(0, 0, 0, 0);
  // A real button: the panel can be folded away from the keyboard too.
  sidebar_arrow_ = new QPushButton(strip);
  sidebar_arrow_->setObjectName("sidebar_arrow");
  sidebar_arrow_->setFont(F("Segoe UI", 14, "bold"));
  sidebar_arrow_->setCursor(Qt::PointingHandCursor);
  sidebar_arrow_->setFlat(true);
  sidebar_arrow_->setStyleSheet(link_button_css("text_secondary")
                                    .replace("text-align: left;", "text-align: center;"));
  sidebar_arrow_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  keyboard_button(sidebar_arrow_);
  QObject::connect(sidebar_arrow_, &QPushButton::clicked, [this] { _toggle_devices_sidebar(); });
  strip_col->addWidget(sidebar_arrow_);
  return strip;
}

// "DEVICES", the count, and the Setup now and Clear buttons.
QHBoxLayout* MychronGUI::build_sidebar_header() {
  auto* head = new QHBoxLayout();
  head->setContentsMargins(10, 10, 10, 6);
  head->setSpacing(0);
  auto* title = make_label(sidebar_content_, "DEVICES", F("Segoe UI Semibold", 9), "text_muted");
  head->addWidget(title);
  head->addSpacing(5);
  // The count gives way (ending in "…") when the header is too narrow for it and both buttons.
  device_count_label =
      new ElidingLabel(QString::fromStdString(_device_count_text(0, 0)), sidebar_content_);
  device_count_label->setFont(F("Segoe UI", 10));
  paint_text(device_count_label, "text_secondary");
  device_count_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  device_count_label->setObjectName("device_count_label");
  head->addWidget(device_count_label, 1);
  setup_now_btn_ = new QPushButton("Setup now", sidebar_content_);
  setup_now_btn_->setObjectName("setup_now_btn");
  setup_now_btn_->setFixedSize(78, 24);
  setup_now_btn_->setFont(CF("Segoe UI Semibold", 10));
  setup_now_btn_->setCursor(Qt::PointingHandCursor);
  setup_now_btn_->setStyleSheet(rounded_button_css("accent", "btn_text", "btn_hover", 5)
                                    .replace("padding: 0px 12px;", "padding: 0px;"));
  keyboard_button(setup_now_btn_);
  QObject::connect(setup_now_btn_, &QPushButton::clicked,
                   [this] { _on_run_setup(); });
  head->addWidget(setup_now_btn_);
  head->addSpacing(4);
  clear_btn_ = new QPushButton("Clear", sidebar_content_);
  clear_btn_->setObjectName("clear_btn");
  clear_btn_->setFixedSize(50, 24);
  clear_btn_->setFont(CF("Segoe UI", 10));
  clear_btn_->setCursor(Qt::PointingHandCursor);
  clear_btn_->setStyleSheet(rounded_button_css("bg_tertiary", "text_secondary", "btn_danger", 5)
                                .replace("padding: 0px 12px;", "padding: 0px;"));
  keyboard_button(clear_btn_, "Clear discovered devices");
  QObject::connect(clear_btn_, &QPushButton::clicked,
                   [this] { _on_clear_discovered_clicked(); });
  head->addWidget(clear_btn_);
  return head;
}

// The scrolling list the rows are drawn into (the stretch keeps them at the top).
QScrollArea* MychronGUI::build_sidebar_rows_area() {
  auto* scroll = new QScrollArea(sidebar_content_);
  scroll->setObjectName("sidebar_scroll");
  scroll->setAccessibleName("Devices");
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setStyleSheet(
      QString("QScrollArea { background: transparent; border: none; }"
              "QScrollBar:vertical { background: %1; width: 8px; border: none; }"
              "QScrollBar::handle:vertical { background: %2; border-radius: 4px; }"
              "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }")
          .arg(css_color("bg_primary"), css_color("bg_tertiary")));
  _sidebar_rows_frame = new QWidget();
  _sidebar_rows_frame->setObjectName("sidebar_rows");
  paint_background(_sidebar_rows_frame, "bg_primary");
  auto* rows = new QVBoxLayout(_sidebar_rows_frame);
  rows->setContentsMargins(6, 6, 6, 6);
  rows->setSpacing(3);
  rows->addStretch(1);
  scroll->setWidget(_sidebar_rows_frame);
  return scroll;
}

void MychronGUI::apply_sidebar_geometry() {
  if (!devices_sidebar) return;
  if (_sidebar_open) {
    devices_sidebar->setFixedWidth(_sidebar_width);
    if (sidebar_handle_) sidebar_handle_->show();
    if (sidebar_content_) sidebar_content_->show();
    if (sidebar_arrow_) {
      sidebar_arrow_->setText("\u203a");
      sidebar_arrow_->setAccessibleName("Hide the devices panel");
    }
  } else {
    if (sidebar_content_) sidebar_content_->hide();
    if (sidebar_handle_) sidebar_handle_->hide();
    devices_sidebar->setFixedWidth(SIDEBAR_COLLAPSED_WIDTH);
    if (sidebar_arrow_) {
      sidebar_arrow_->setText("\u2039");
      sidebar_arrow_->setAccessibleName("Show the devices panel");
    }
  }
}

void MychronGUI::_render_devices_sidebar() {
  if (!_sidebar_rows_frame) return;
  auto* rows = qobject_cast<QVBoxLayout*>(_sidebar_rows_frame->layout());
  if (!rows) return;
  remove_rows_later(rows);

  auto entries = _sidebar_entries();
  if (_selected_device_ip) {
    bool listed = false;
    for (const auto& e : entries) listed = listed || _setup_entry_address(e) == *_selected_device_ip;
    if (!listed) _selected_device_ip.reset();
  }

  const auto badges = stack_->presence.badges();
  auto badge_of = [&badges](const std::string& ip) {
    auto it = badges.find(ip);
    return it == badges.end() ? Badge::offline : it->second;
  };
  int responding = 0;
  for (const auto& e : entries) {
    const Badge b = badge_of(_setup_entry_address(e));
    if (b == Badge::online || b == Badge::ongoing) ++responding;
  }
  refresh_sidebar_header(responding, static_cast<int>(entries.size()));

  auto pending = config_value("pending_metadata");
  int index = 0;
  for (const auto& entry : entries) {
    const std::string ip = _setup_entry_address(entry);
    rows->insertWidget(index++, build_sidebar_row(entry, badge_of(ip), pending));
  }
}

void MychronGUI::refresh_sidebar_header(int responding, int listed) {
  auto setup = config_value("setup_devices");
  bool has_setup = setup.is_array() && !setup.empty();
  if (setup_now_btn_) setup_now_btn_->setVisible(!_setup_complete);
  if (clear_btn_) clear_btn_->setVisible(!has_setup && listed > 0);
  if (device_count_label) {
    device_count_label->setText(QString::fromStdString(_device_count_text(responding, listed)));
    paint_text(device_count_label, responding > 0 ? "success" : "text_secondary");
  }
}

// One dash: its title, subtitle, address and kind on the left, its badge on the right. The
// whole row takes clicks, keys and hover.
QFrame* MychronGUI::build_sidebar_row(const DeviceRecord& entry, Badge badge_state,
                                      const nlohmann::ordered_json& pending) {
  std::string ip = _setup_entry_address(entry);
  const std::string state(badge_word(badge_state));
  bool selected = _selected_device_ip && *_selected_device_ip == ip;

  auto* row = new QFrame(_sidebar_rows_frame);
  row->setObjectName("sidebar_row");
  row->setProperty("ip", QString::fromStdString(ip));
  row->setStyleSheet(row_css(false, selected));
  row->setCursor(Qt::PointingHandCursor);
  row->setFocusPolicy(Qt::StrongFocus);
  auto* events = new RowEvents(row, this, ip, selected);
  row->installEventFilter(events);
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(8, 6, 8, 6);
  line->setSpacing(6);

  auto* text = new QWidget(row);
  text->setObjectName("sidebar_row_text");
  text->installEventFilter(events);
  auto* lines = new QVBoxLayout(text);
  lines->setContentsMargins(0, 0, 0, 0);
  lines->setSpacing(0);
  auto add_line = [&](const std::string& s, const QFont& font, std::string_view fg,
                      const char* name) {
    auto* l = make_label(text, QString::fromStdString(s), font, fg);
    l->setObjectName(name);
    l->installEventFilter(events);
    lines->addWidget(l);
  };

  DeviceRecord typed = entry;
  if (record_text(typed, "device_type").empty()) typed["device_type"] = "mychron";
  std::string title = _setup_entry_title(typed);
  row->setAccessibleName(
      QString::fromStdString(title + ", " + ip + ", " + std::string(badge_label(badge_state))));
  add_line(title, F("Segoe UI Semibold", 10), state == "offline" ? "text_muted" : "text_primary",
           "row_title");
  Metadata storage;
  std::string subtitle = _setup_entry_subtitle(entry, pending_fields(pending, ip, storage));
  if (!subtitle.empty()) add_line(subtitle, F("Segoe UI", 9), "text_secondary", "row_subtitle");
  add_line(ip, F("Segoe UI", 9), "text_muted", "row_address");
  std::string type_line(descriptor_for(device_kind_from(record_text(typed, "device_type"))).label);
  if (type_line != title) add_line(type_line, F("Segoe UI", 8), "text_secondary", "row_type");
  line->addWidget(text, 1);

  const BadgeStyle& badge_style = _badge_style(state);
  auto* badge = new QLabel(QString::fromStdString(" " + badge_style.label + " "), row);
  badge->setObjectName("row_badge");
  badge->setFont(F("Segoe UI Semibold", 8));
  badge->setStyleSheet(QString("QLabel { background-color: %1; color: %2; padding: 2px 6px; }")
                           .arg(QString::fromStdString(badge_style.background),
                                QString::fromStdString(badge_style.text)));
  badge->installEventFilter(events);
  line->addWidget(badge, 0, Qt::AlignVCenter);
  return row;
}

void MychronGUI::_toggle_devices_sidebar() {
  _sidebar_open = !_sidebar_open;
  set_config_value("devices_sidebar_open", _sidebar_open);
  save_config();
  apply_sidebar_geometry();
}

void MychronGUI::_sidebar_drag_start(int global_x) {
  dragging_ = true;
  drag_start_x_ = global_x;
  drag_start_width_ = _sidebar_width;
}

void MychronGUI::_sidebar_drag_motion(int global_x) {
  if (!_sidebar_open || !dragging_) return;
  // The panel sits at the right edge: moving left widens it.
  _sidebar_width = _clamp_sidebar_width(static_cast<long long>(drag_start_width_) +
                                        (drag_start_x_ - global_x));
  if (devices_sidebar) devices_sidebar->setFixedWidth(_sidebar_width);
}

void MychronGUI::_sidebar_drag_end() {
  if (!dragging_) return;
  dragging_ = false;
  set_config_value("devices_sidebar_width", _sidebar_width);
  save_config();
}

void MychronGUI::_on_device_row_clicked(const std::string& ip) {
  _selected_device_ip = toggle_device_selection(_selected_device_ip, ip);
  if (_selected_device_ip) {
    std::string friendly = friendly_name(config_value("setup_devices"), ip);
    _update_status("Showing only " + friendly + " \u2014 click the device again to show all",
                   "accent");
  } else {
    _update_status("Showing all devices", "text_secondary");
  }
  _render_devices_sidebar();
  _rebuild_tree();
}

void MychronGUI::_on_clear_discovered_clicked() {
  if (!confirm("Clear device list",
               "Forget all remembered devices?\n\nThe sidebar list will be emptied and devices "
               "will reappear as they are found on the network."))
    return;
  // Logs "Discovered-device list cleared." and redraws the sidebar through the stack.
  stack_->collector.inventory().clear_discovered();
}

}  // namespace zek
