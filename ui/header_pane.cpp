/*
 * Builds the header row from left to right and keeps the values it shows apart from the widgets
 * that show them. The show_ methods store their values before they look for a widget, so build can
 * start a new header with the last status, dot and team text. Clicks reach the controller through
 * hooks_, read through the pane at click time, so the pane must outlive the headers it built. The
 * widget pointers are QPointers: once a header is deleted they turn null, and the show_ methods
 * then only store.
 */
#include "ui/header_pane.h"

#include <filesystem>
#include <string>

#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "collect/console_text.h"
#include "ui/theme.h"
#include "ui/window_keys.h"
#include "ui/widgets/eliding_label.h"
#include "ui/widgets/gear_icon.h"
#include "ui/widgets/pulsing_dot.h"
#include "zek_version.h"

namespace zek {

namespace {

// The header logo: the white one on the dark theme, the black one on the light theme.
QPixmap header_logo(Theme theme, const GuiOptions& options) {
  std::error_code ec;
  const auto& black = options.black_logo;
  const auto& white = options.white_logo;
  // No artwork configured at all is a normal case and stays silent; a half-present pair is
  // reported below.
  if (black.empty() && white.empty()) return {};
  bool has_black = !black.empty() && std::filesystem::exists(black, ec);
  bool has_white = !white.empty() && std::filesystem::exists(white, ec);
  // Both files must exist although only one is drawn, so a missing logo shows up at once and not
  // first after a theme switch.
  if (!has_black || !has_white) {
    console::print(std::string("App icon missing \u2014 black:") + (has_black ? "True" : "False") +
                   " white:" + (has_white ? "True" : "False"));
    return {};
  }
  QImageReader reader(QString::fromStdString((theme == Theme::light ? black : white).string()));
  QImage image = reader.read();
  if (image.isNull()) {
    console::print("Could not load app icon: " + reader.errorString().toStdString());
    return {};
  }
  // The aspect ratio is ignored, so the result is exactly 28 by 28, the fixed size of the label;
  // artwork that is not square gets squeezed.
  return QPixmap::fromImage(image.scaled(28, 28, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

QPushButton* header_button(QWidget* parent, const QString& text, const QFont& font, int width,
                           std::function<void()> action) {
  auto* b = new QPushButton(text, parent);
  b->setFont(font);
  b->setFixedSize(width, 34);
  b->setCursor(Qt::PointingHandCursor);
  // A 34 pixel button with 12 pixels of padding on each side would leave 10 for its glyph, so the
  // padding is taken out. The replacement matches the exact text from rounded_button_css; if that
  // wording changes, it silently does nothing.
  b->setStyleSheet(rounded_button_css("transparent", "text_secondary", "bg_hover", 8)
                       .replace("padding: 0px 12px;", "padding: 0px;"));
  keyboard_button(b);
  QObject::connect(b, &QPushButton::clicked, [action = std::move(action)] { action(); });
  return b;
}

// Other laptops' names are outside input: their tooltip is plain text, whatever it holds.
QString tooltip_of(const QString& details) {
  if (details.isEmpty()) return {};
  // The tag makes Qt read the tooltip as rich text, so the details are escaped first and a name
  // like "<b>" shows as typed. The pre style keeps the line breaks that put each laptop on its own
  // line.
  return "<p style='white-space:pre'>" + details.toHtmlEscaped() + "</p>";
}

// Calling an empty std::function throws, so a hook that was not set makes its button do nothing.
void run_header_hook(const std::function<void()>& hook) {
  if (hook) hook();
}

}  // namespace

// Each call replaces the stored widget pointers, so from then on the show_ methods reach the new
// header only. The caller places the returned widget and removes the old one.
QWidget* HeaderPane::build(QWidget* parent, Theme theme) {
  auto* header = new QWidget(parent);
  header->setObjectName("header");
  header->setFixedHeight(82);
  paint_background(header, "bg_secondary");
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(20, 14, 20, 14);
  row->setSpacing(0);

  QPixmap logo = header_logo(theme, options_);
  // Without a logo neither the label nor its gap is added, and the title moves to the left edge.
  if (!logo.isNull()) {
    auto* icon = new QLabel(header);
    icon->setObjectName("app_icon");
    icon->setPixmap(logo);
    icon->setFixedSize(28, 28);
    row->addWidget(icon);
    row->addSpacing(12);
  }
  auto* title = make_label(header, "ZEK - TRAKFETCH", F("Segoe UI Black", 16), "accent");
  title->setObjectName("title");
  row->addWidget(title);
  auto* version = make_label(header, QString("  v") + APP_VERSION, F("Segoe UI", 10), "text_muted");
  version->setObjectName("version");
  version->setContentsMargins(5, 5, 0, 0);
  row->addWidget(version);
  // The stretch takes the free width and pushes everything after it to the right edge.
  row->addStretch(1);

  dot_ = new PulsingDot(header, css_color(dot_color_), 10);
  dot_->setObjectName("status_dot");
  if (dot_pulse_) dot_->start_pulse();
  row->addWidget(dot_);
  row->addSpacing(8);
  // A long line (a refusal's whole instruction) ends in "…" with the rest on hover, rather
  // than widening the window.
  status_ = new ElidingLabel(status_text_, header);
  status_->setFont(F("Segoe UI", 11));
  paint_text(status_, status_color_);
  status_->setMinimumWidth(120);
  status_->setObjectName("status_label");
  // The team's line sits under the status line; without a team folder it is hidden and the
  // status line alone is centred as before.
  auto* status_col = new QVBoxLayout();
  status_col->setContentsMargins(0, 0, 0, 0);
  status_col->setSpacing(0);
  // This stretch and the equal one after the team line centre the lines vertically; a hidden team
  // line takes no room between them.
  status_col->addStretch(1);
  status_col->addWidget(status_);
  team_ = new ElidingLabel(team_text_, header);
  team_->setFont(F("Segoe UI", 9));
  paint_text(team_, "text_muted");
  team_->setMinimumWidth(120);
  team_->setObjectName("team_label");
  team_->setToolTip(tooltip_of(team_details_));
  team_->setVisible(!team_text_.isEmpty());
  status_col->addWidget(team_);
  status_col->addStretch(1);
  row->addLayout(status_col);
  row->addSpacing(15);
  // The glyph stands for the theme a click leads to: a sun on the dark theme, a moon on the light
  // one. It is never changed in place, since a switch builds a new header.
  theme_ = header_button(header, theme == Theme::dark ? "\u2600" : "\u263e", CF("Segoe UI", 16), 34,
                         [this] { run_header_hook(hooks_.theme_toggle); });
  theme_->setObjectName("theme_btn");
  theme_->setAccessibleName(theme == Theme::dark ? "Switch to the light theme"
                                            : "Switch to the dark theme");
  row->addWidget(theme_);
  row->addSpacing(6);
  tutorial_ = header_button(header, "Tutorial", CF("Segoe UI", 12), 70,
                            [this] { run_header_hook(hooks_.tutorial); });
  tutorial_->setObjectName("tutorial_btn");
  row->addWidget(tutorial_);
  row->addSpacing(4);
  help_ = header_button(header, "?", CF("Segoe UI Bold", 16), 34,
                        [this] { run_header_hook(hooks_.help); });
  help_->setObjectName("help_btn");
  help_->setAccessibleName("Help");
  help_->setToolTip(window_keys::tooltip("Help", window_keys::help()));
  row->addWidget(help_);
  row->addSpacing(10);
  settings_ = new GearIcon(
      header, [this] { run_header_hook(hooks_.settings); }, qcolor("text_secondary"),
      qcolor("bg_secondary"), qcolor("bg_hover"), 34);
  settings_->setObjectName("settings_btn");
  settings_->setToolTip(window_keys::tooltip("Settings", window_keys::settings()));
  row->addWidget(settings_);
  return header;
}

// An empty text hides the line; the details appear only as its tooltip.
void HeaderPane::show_team(const QString& text, const QString& details) {
  team_text_ = text;
  team_details_ = details;
  if (!team_) return;
  team_->setText(text);
  team_->setToolTip(tooltip_of(details));
  team_->setVisible(!text.isEmpty());
}

void HeaderPane::show_status(const QString& text, const std::string& color_key) {
  status_text_ = text;
  status_color_ = color_key;
  if (!status_) return;
  status_->setText(text);
  paint_text(status_, color_key);
}

// The colour is stored as a palette key and resolved at each use, so the next build picks it up
// from the theme in force then.
void HeaderPane::show_dot(const std::string& color_key, bool pulse) {
  dot_color_ = color_key;
  dot_pulse_ = pulse;
  if (!dot_) return;
  dot_->set_color(css_color(color_key));
  if (pulse)
    dot_->start_pulse();
  else
    dot_->stop_pulse();
}

}  // namespace zek
