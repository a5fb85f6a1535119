/*
 * Shows a small frameless window and animates it with timers: one slides the bar, one cycles the
 * dots after the status text, and a single shot ends the stay-on-top phase. The timers fire only
 * while events are processed, so the caller has to pump the splash or run another event loop for
 * anything to move. Destroying it stops the timers and deletes the window with its child widgets;
 * the guarded pointers then read null, and later calls to change or pump the splash return at
 * once.
 */
#include "app/splash_screen.h"

#include <filesystem>

#include <QApplication>
#include <QEventLoop>
#include <QFrame>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QVBoxLayout>

#include "app/resources.h"
#include "collect/console_text.h"

namespace zek {

// The 320 x 4 track with its sliding 80-pixel segment.
class SplashBar : public QWidget {
 public:
  static constexpr int TRACK = 320;
  static constexpr int SEGMENT = 80;
  static constexpr int STEP = 6;

  explicit SplashBar(QWidget* parent) : QWidget(parent) { setFixedSize(TRACK, 4); }

  // The right end is 320 - 80 = 240, reached after 40 steps of 6, or about 0.8 s at one step per
  // 20 ms. Clamping at both ends keeps the segment inside the track even if the constants no
  // longer divide evenly.
  void step() {
    x_ += STEP * direction_;
    if (x_ >= TRACK - SEGMENT) {
      x_ = TRACK - SEGMENT;
      direction_ = -1;
    } else if (x_ <= 0) {
      x_ = 0;
      direction_ = 1;
    }
    update();
  }
  int position() const { return x_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), QColor("#161b22"));
    p.fillRect(QRect(x_, 0, SEGMENT, height()), QColor("#58a6ff"));
  }

 private:
  int x_ = 0;
  int direction_ = 1;
};

namespace {

QFont splash_font(const char* family, int points, QFont::Weight weight = QFont::Normal) {
  QFont f{QString(family)};
  f.setPointSize(points);
  f.setWeight(weight);
  return f;
}

QLabel* text_label(QWidget* parent, const QString& text, const QFont& font, const char* fg) {
  auto* l = new QLabel(text, parent);
  l->setFont(font);
  l->setStyleSheet(QString("color: %1; background: transparent;").arg(fg));
  l->setAlignment(Qt::AlignHCenter);
  return l;
}

// The white logo at 120 pixels high with its aspect kept; null when there is none.
QPixmap load_logo(const std::filesystem::path& path) {
  // With an error code, a path that cannot be examined counts as missing instead of throwing.
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return {};
  QImageReader reader(QString::fromStdString(path.string()));
  QImage image = reader.read();
  if (image.isNull() || image.height() <= 0) {
    console::print("splash: logo load failed: " + reader.errorString().toStdString());
    return {};
  }
  // Multiplying before dividing keeps the ratio in whole numbers: a 400 x 200 image becomes 400 *
  // 120 / 200 = 240 wide.
  int width = image.width() * SplashScreen::LOGO_HEIGHT / image.height();
  return QPixmap::fromImage(image.scaled(width, SplashScreen::LOGO_HEIGHT, Qt::IgnoreAspectRatio,
                                         Qt::SmoothTransformation));
}

}  // namespace

SplashScreen::SplashScreen(const std::filesystem::path& logo_path) {
  // The window manager is bypassed, so the constructor centres the window itself further down.
  window_ = new QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                     Qt::BypassWindowManagerHint | Qt::Tool);
  window_->setObjectName("zek_splash");
  window_->setAttribute(Qt::WA_DeleteOnClose, false);
  window_->setFixedSize(WIDTH, HEIGHT);
  // Selecting by object name keeps the style on this widget; a bare QWidget rule would reach the
  // children too.
  window_->setStyleSheet("QWidget#zek_splash { background-color: #0e1116; }");

  auto* outer = new QVBoxLayout(window_);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* frame = new QFrame(window_);
  frame->setObjectName("zek_splash_frame");
  frame->setStyleSheet(
      "QFrame#zek_splash_frame { background-color: #0e1116; border: 1px solid #30363d; }");
  outer->addWidget(frame);

  auto* col = new QVBoxLayout(frame);
  // The one-pixel margins leave the frame's border uncovered.
  col->setContentsMargins(1, 0, 1, 1);
  col->setSpacing(0);
  col->addSpacing(60);
  QPixmap logo = load_logo(logo_path);
  if (!logo.isNull()) {
    auto* l = new QLabel(frame);
    l->setPixmap(logo);
    l->setAlignment(Qt::AlignHCenter);
    l->setStyleSheet("background: transparent;");
    col->addWidget(l, 0, Qt::AlignHCenter);
    has_logo_ = true;
  } else {
    col->addWidget(text_label(frame, "ZEK", splash_font("Segoe UI Black", 36, QFont::Black),
                              "#e6edf3"),
                   0, Qt::AlignHCenter);
  }
  col->addSpacing(18);
  col->addWidget(text_label(frame, "Trakfetch", splash_font("Segoe UI", 11), "#8b949e"), 0,
                 Qt::AlignHCenter);
  col->addSpacing(28);
  status_label_ = text_label(frame, status_, splash_font("Segoe UI", 10), "#8b949e");
  col->addWidget(status_label_, 0, Qt::AlignHCenter);
  col->addSpacing(8);
  col->addSpacing(4);
  bar_ = new SplashBar(frame);
  col->addWidget(bar_, 0, Qt::AlignHCenter);
  col->addStretch(1);

  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    // Adding the screen's own origin matters when the primary screen does not start at 0,0. On a
    // 1920 x 1080 screen at the origin the window lands at 700,370.
    QRect g = screen->geometry();
    window_->move(g.x() + (g.width() - WIDTH) / 2, g.y() + (g.height() - HEIGHT) / 2);
  }

  bar_timer_.setInterval(BAR_MS);
  // The timers are members, so these connections end with the object and the captured this stays
  // valid for them.
  QObject::connect(&bar_timer_, &QTimer::timeout, [this] { step_bar(); });
  dots_timer_.setInterval(DOTS_MS);
  QObject::connect(&dots_timer_, &QTimer::timeout, [this] { step_dots(); });
  on_top_timer_.setSingleShot(true);
  QObject::connect(&on_top_timer_, &QTimer::timeout, [this] {
    // Back to normal stacking once the first moments are over; changing the flags hides a
    // window, so it is shown again.
    if (destroyed_ || !window_) return;
    window_->setWindowFlag(Qt::WindowStaysOnTopHint, false);
    window_->show();
  });

  window_->show();
  // Both animations take their first step now: the first frame reads "Starting up.".
  step_bar();
  step_dots();
  bar_timer_.start();
  dots_timer_.start();
  on_top_timer_.start(ON_TOP_MS);
  // Gives the window a turn of events now, since the caller may go on to block.
  QCoreApplication::processEvents();
}

SplashScreen::~SplashScreen() { destroy(); }

void SplashScreen::step_bar() {
  if (destroyed_ || !bar_) return;
  bar_->step();
}

void SplashScreen::step_dots() {
  if (destroyed_) return;
  // Runs 0, 1, 2, 3 and back to 0 dots.
  dots_ = (dots_ + 1) % 4;
  render_status();
}

void SplashScreen::render_status() {
  if (status_label_) status_label_->setText(status_ + QString(dots_, '.'));
}

void SplashScreen::set_status(const QString& text) {
  if (destroyed_) return;
  status_ = text;
  // The new text starts without dots. The timer keeps its rhythm, so the first dot may come sooner
  // than 350 ms.
  dots_ = 0;
  render_status();
  QCoreApplication::processEvents();
}

void SplashScreen::pump(double seconds) {
  if (destroyed_ || seconds <= 0) return;
  // The event loop waits for the next event or the end of the time, instead of polling.
  QEventLoop loop;
  // Lets destroy, when called from an event handled inside this loop, end the wait early. The
  // object itself must outlive the loop, because a member is written after it.
  pump_loop_ = &loop;
  // The loop is the receiver, so a shot still pending when the loop ends early is dropped with it.
  QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
  loop.exec();
  pump_loop_ = nullptr;
}

void SplashScreen::destroy() {
  if (destroyed_) return;
  // Set before anything is stopped or deleted, so a call that comes back in meanwhile finds the
  // splash closed.
  destroyed_ = true;
  bar_timer_.stop();
  dots_timer_.stop();
  on_top_timer_.stop();
  if (pump_loop_) pump_loop_->quit();
  if (window_) {
    window_->hide();
    // The labels and the bar are children and go with the window. From here status_line gives an
    // empty string and bar_position gives -1.
    delete window_.data();
  }
}

QString SplashScreen::status_line() const {
  return status_label_ ? status_label_->text() : QString();
}

int SplashScreen::bar_position() const { return bar_ ? bar_->position() : -1; }

}  // namespace zek
