// The devices sidebar: toggle strip, drag handle, header with the count, and one row per dash.

#include "ui/sidebar_pane.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "collect/states.h"
#include "collect/window_sidebar.h"
#include "ui/rules/frame_rules.h"
#include "ui/theme.h"
#include "ui/widgets/eliding_label.h"
#include "ui/widgets/row_list.h"

namespace zek {

namespace {

// The 5-pixel strip at the sidebar's left edge; dragging it resizes the panel.
class DragHandle : public QWidget {
 public:
  DragHandle(QWidget* parent, SidebarPane* pane) : QWidget(parent), pane_(pane) {
    setFixedWidth(SIDEBAR_DRAG_HANDLE_WIDTH);
    setCursor(Qt::SizeHorCursor);
    paint_background(this, "border");
  }

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton)
      pane_->drag_start(static_cast<int>(e->globalPosition().x()));
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    if (e->buttons() & Qt::LeftButton)
      pane_->drag_motion(static_cast<int>(e->globalPosition().x()));
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton) pane_->drag_end();
  }

 private:
  SidebarPane* pane_;
};

QString row_css(bool hovered, bool selected) {
  std::string_view bg = hovered ? "bg_hover" : selected ? "bg_tertiary" : "bg_secondary";
  return QString("QFrame#sidebar_row { background-color: %1; border: 1px solid %2; }")
      .arg(css_color(bg), css_color(selected ? "accent" : "border"));
}

// Clicks anywhere on a row and hover over it (the badge keeps its own colours).
class RowEvents : public QObject {
 public:
  RowEvents(QFrame* row, SidebarPane* pane, std::string ip, bool selected)
      : QObject(row), row_(row), pane_(pane), ip_(std::move(ip)), selected_(selected) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress: {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() == Qt::RightButton) {
          pane_->row_menu(me->globalPosition().toPoint(), ip_);
          return true;
        }
        if (me->button() == Qt::LeftButton) {
          pane_->row_clicked(ip_);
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
          pane_->row_clicked(ip_);
          return true;
        }
        if (ke->key() == Qt::Key_Menu ||
            (ke->key() == Qt::Key_F10 && (ke->modifiers() & Qt::ShiftModifier))) {
          pane_->row_menu(row_->mapToGlobal(row_->rect().center()), ip_);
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
  SidebarPane* pane_;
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

QFrame* SidebarPane::build(QWidget* parent) {
  sidebar_ = new QFrame(parent);
  sidebar_->setObjectName("devices_sidebar");
  sidebar_->setStyleSheet(
      QString("QFrame#devices_sidebar { background-color: %1; border: 1px solid %2; }")
          .arg(css_color("bg_primary"), css_color("border")));
  auto* row = new QHBoxLayout(sidebar_);
  row->setContentsMargins(1, 1, 1, 1);
  row->setSpacing(0);

  handle_ = new DragHandle(sidebar_, this);
  handle_->setObjectName("sidebar_handle");
  row->addWidget(handle_);
  row->addWidget(build_toggle_strip());

  content_ = new QWidget(sidebar_);
  content_->setObjectName("sidebar_content");
  auto* col = new QVBoxLayout(content_);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  row->addWidget(content_, 1);

  col->addLayout(build_header());
  auto* line_row = new QHBoxLayout();
  line_row->setContentsMargins(8, 0, 8, 0);
  auto* line = new QFrame(content_);
  line->setFixedHeight(1);
  paint_background(line, "border");
  line_row->addWidget(line);
  col->addLayout(line_row);
  col->addWidget(build_rows_area(), 1);

  footer_ = new QWidget(content_);
  footer_->setObjectName("sidebar_footer");
  auto* footer = new QVBoxLayout(footer_);
  footer->setContentsMargins(10, 0, 10, 10);
  col->addWidget(footer_);

  apply_geometry();
  render();
  return sidebar_;
}

QWidget* SidebarPane::build_toggle_strip() {
  auto* strip = new QWidget(sidebar_);
  strip->setObjectName("sidebar_toggle");
  strip->setFixedWidth(SIDEBAR_COLLAPSED_WIDTH);
  paint_background(strip, "bg_tertiary");
  auto* strip_col = new QVBoxLayout(strip);
  strip_col->setContentsMargins(0, 0, 0, 0);
  // A real button: the panel can be folded away from the keyboard too.
  arrow_ = new QPushButton(strip);
  arrow_->setObjectName("sidebar_arrow");
  arrow_->setFont(F("Segoe UI", 14, "bold"));
  arrow_->setCursor(Qt::PointingHandCursor);
  arrow_->setFlat(true);
  arrow_->setStyleSheet(link_button_css("text_secondary")
                            .replace("text-align: left;", "text-align: center;"));
  arrow_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  keyboard_button(arrow_);
  QObject::connect(arrow_, &QPushButton::clicked, [this] { toggle(); });
  strip_col->addWidget(arrow_);
  return strip;
}

// "DEVICES", the count, and the Setup now and Clear buttons.
QHBoxLayout* SidebarPane::build_header() {
  auto* head = new QHBoxLayout();
  head->setContentsMargins(10, 10, 10, 6);
  head->setSpacing(0);
  auto* title = make_label(content_, "DEVICES", F("Segoe UI Semibold", 9), "text_muted");
  head->addWidget(title);
  head->addSpacing(5);
  // The count gives way (ending in "…") when the header is too narrow for it and both buttons.
  count_ = new ElidingLabel(QString::fromStdString(device_count_text(0, 0)), content_);
  count_->setFont(F("Segoe UI", 10));
  paint_text(count_, "text_secondary");
  count_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  count_->setObjectName("device_count_label");
  head->addWidget(count_, 1);
  setup_now_ = new QPushButton("Setup now", content_);
  setup_now_->setObjectName("setup_now_btn");
  setup_now_->setFixedSize(78, 24);
  setup_now_->setFont(CF("Segoe UI Semibold", 10));
  setup_now_->setCursor(Qt::PointingHandCursor);
  setup_now_->setStyleSheet(rounded_button_css("accent", "btn_text", "btn_hover", 5)
                                .replace("padding: 0px 12px;", "padding: 0px;"));
  keyboard_button(setup_now_);
  QObject::connect(setup_now_, &QPushButton::clicked, [this] {
    if (hooks_.run_setup) hooks_.run_setup();
  });
  head->addWidget(setup_now_);
  head->addSpacing(4);
  clear_ = new QPushButton("Clear", content_);
  clear_->setObjectName("clear_btn");
  clear_->setFixedSize(50, 24);
  clear_->setFont(CF("Segoe UI", 10));
  clear_->setCursor(Qt::PointingHandCursor);
  clear_->setStyleSheet(rounded_button_css("bg_tertiary", "text_secondary", "btn_danger", 5)
                            .replace("padding: 0px 12px;", "padding: 0px;"));
  keyboard_button(clear_, "Clear discovered devices");
  QObject::connect(clear_, &QPushButton::clicked, [this] {
    if (hooks_.clear_discovered) hooks_.clear_discovered();
  });
  head->addWidget(clear_);
  return head;
}

// The scrolling list the rows are drawn into (the stretch keeps them at the top).
QScrollArea* SidebarPane::build_rows_area() {
  auto* scroll = new QScrollArea(content_);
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
  rows_frame_ = new QWidget();
  rows_frame_->setObjectName("sidebar_rows");
  paint_background(rows_frame_, "bg_primary");
  auto* rows = new QVBoxLayout(rows_frame_);
  rows->setContentsMargins(6, 6, 6, 6);
  rows->setSpacing(3);
  rows->addStretch(1);
  scroll->setWidget(rows_frame_);
  return scroll;
}

void SidebarPane::apply_geometry() {
  if (!sidebar_) return;
  if (open_) {
    sidebar_->setFixedWidth(width_);
    if (handle_) handle_->show();
    if (content_) content_->show();
    if (arrow_) {
      arrow_->setText("\u203a");
      arrow_->setAccessibleName("Hide the devices panel");
    }
  } else {
    if (content_) content_->hide();
    if (handle_) handle_->hide();
    sidebar_->setFixedWidth(SIDEBAR_COLLAPSED_WIDTH);
    if (arrow_) {
      arrow_->setText("\u2039");
      arrow_->setAccessibleName("Show the devices panel");
    }
  }
}

void SidebarPane::render() {
  if (!rows_frame_) return;
  auto* rows = qobject_cast<QVBoxLayout*>(rows_frame_->layout());
  if (!rows) return;
  remove_rows_later(rows);

  auto entries = hooks_.entries ? hooks_.entries() : std::vector<DeviceRecord>{};
  if (focused_) {
    bool listed = false;
    for (const auto& e : entries) listed = listed || setup_entry_address(e) == *focused_;
    if (!listed) focused_.reset();
  }

  const auto badges = hooks_.badges ? hooks_.badges() : std::map<std::string, Badge>{};
  auto badge_of = [&badges](const std::string& ip) {
    auto it = badges.find(ip);
    return it == badges.end() ? Badge::offline : it->second;
  };
  int responding = 0;
  for (const auto& e : entries) {
    const Badge b = badge_of(setup_entry_address(e));
    if (b == Badge::online || b == Badge::ongoing) ++responding;
  }
  refresh_header(responding, static_cast<int>(entries.size()));

  const auto pending = hooks_.pending_metadata ? hooks_.pending_metadata() : nlohmann::ordered_json{};
  int index = 0;
  for (const auto& entry : entries) {
    const std::string ip = setup_entry_address(entry);
    rows->insertWidget(index++, build_row(entry, badge_of(ip), pending));
  }
}

void SidebarPane::refresh_header(int responding, int listed) {
  const bool has_setup = hooks_.has_setup_list && hooks_.has_setup_list();
  if (setup_now_) setup_now_->setVisible(!(hooks_.setup_complete && hooks_.setup_complete()));
  if (clear_) clear_->setVisible(!has_setup && listed > 0);
  if (count_) {
    count_->setText(QString::fromStdString(device_count_text(responding, listed)));
    paint_text(count_, responding > 0 ? "success" : "text_secondary");
  }
}

// One dash: its title, subtitle, address and kind on the left, its badge on the right. The
// whole row takes clicks, keys and hover.
QFrame* SidebarPane::build_row(const DeviceRecord& entry, Badge badge_state,
                               const nlohmann::ordered_json& pending) {
  std::string ip = setup_entry_address(entry);
  const std::string state(badge_word(badge_state));
  bool selected = focused_ && *focused_ == ip;

  auto* row = new QFrame(rows_frame_);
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
    // A dash's or a user's names may be long: the line ends in "…" with the whole text as
    // its tooltip, and the badge keeps its place.
    auto* l = new ElidingLabel(QString::fromStdString(s), text);
    l->setFont(font);
    paint_text(l, fg);
    l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    l->setObjectName(name);
    l->installEventFilter(events);
    lines->addWidget(l);
  };

  const DeviceRecord typed = with_family_type(entry);
  std::string title = setup_entry_title(typed);
  row->setAccessibleName(
      QString::fromStdString(title + ", " + ip + ", " + std::string(badge_label(badge_state))));
  add_line(title, F("Segoe UI Semibold", 10), state == "offline" ? "text_muted" : "text_primary",
           "row_title");
  Metadata storage;
  std::string subtitle = setup_entry_subtitle(entry, pending_fields(pending, ip, storage));
  if (!subtitle.empty()) add_line(subtitle, F("Segoe UI", 9), "text_secondary", "row_subtitle");
  add_line(ip, F("Segoe UI", 9), "text_muted", "row_address");
  const std::string type_line = family_label_of(entry);
  if (type_line != title) add_line(type_line, F("Segoe UI", 8), "text_secondary", "row_type");
  line->addWidget(text, 1);

  const BadgeStyle& badge_style = badge_style_of(state);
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

void SidebarPane::toggle() {
  open_ = !open_;
  if (hooks_.store_open) hooks_.store_open(open_);
  apply_geometry();
}

void SidebarPane::drag_start(int global_x) {
  dragging_ = true;
  drag_start_x_ = global_x;
  drag_start_width_ = width_;
}

void SidebarPane::drag_motion(int global_x) {
  if (!open_ || !dragging_) return;
  // The panel sits at the right edge: moving left widens it.
  width_ = clamp_sidebar_width(static_cast<long long>(drag_start_width_) +
                                (drag_start_x_ - global_x));
  if (sidebar_) sidebar_->setFixedWidth(width_);
}

void SidebarPane::drag_end() {
  if (!dragging_) return;
  dragging_ = false;
  if (hooks_.store_width) hooks_.store_width(width_);
}

void SidebarPane::row_clicked(const std::string& ip) {
  focused_ = toggle_device_selection(focused_, ip);
  render();
  if (hooks_.focus_changed) hooks_.focus_changed(focused_);
}

void SidebarPane::row_menu(const QPoint& global_pos, const std::string& ip) {
  if (hooks_.device_menu) hooks_.device_menu(global_pos, ip);
}

}  // namespace zek
