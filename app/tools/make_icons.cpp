// Draws the product's logo and icons into resources/Images:
//   Icon/zek_logo_white.png  the mark in white, for dark backgrounds
//   Icon/zek_logo_black.png  the mark in near-black, for light backgrounds
//   app_icon.png / app_icon.ico  the mark on a rounded cyan tile
// Usage: zek-make-icons <resources/Images folder>

#include <cmath>
#include <cstdio>
#include <numbers>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

// The mark: a stopwatch ring with its crown, and a bold "Z" cut by a speed stripe.
void draw_mark(QPainter& p, const QRectF& box, const QColor& ink, const QColor& cut) {
  const double s = box.width();
  const QPointF c = box.center() + QPointF(0, s * 0.04);
  const double r = s * 0.40;
  p.setRenderHint(QPainter::Antialiasing, true);

  // Ring with a gap at the top for the crown.
  QPen ring(ink, s * 0.075, Qt::SolidLine, Qt::FlatCap);
  p.setPen(ring);
  p.setBrush(Qt::NoBrush);
  QRectF arc(c.x() - r, c.y() - r, 2 * r, 2 * r);
  p.drawArc(arc, (90 + 14) * 16, (360 - 28) * 16);

  // Crown and its stem.
  p.setPen(Qt::NoPen);
  p.setBrush(ink);
  p.drawRoundedRect(QRectF(c.x() - s * 0.09, box.top() + s * 0.02, s * 0.18, s * 0.07), s * 0.02,
                    s * 0.02);
  p.drawRect(QRectF(c.x() - s * 0.03, box.top() + s * 0.08, s * 0.06, c.y() - r - box.top()));

  // A small tick on the right, like a lap button.
  p.save();
  p.translate(c);
  p.rotate(45);
  p.drawRoundedRect(QRectF(-s * 0.035, -r - s * 0.13, s * 0.07, s * 0.08), s * 0.015, s * 0.015);
  p.restore();

  // The Z.
  const double z = r * 1.05;
  QPainterPath path;
  const double t = z * 0.26;  // stroke thickness
  path.moveTo(c.x() - z * 0.55, c.y() - z * 0.55);
  path.lineTo(c.x() + z * 0.55, c.y() - z * 0.55);
  path.lineTo(c.x() + z * 0.55, c.y() - z * 0.55 + t);
  path.lineTo(c.x() - z * 0.55 + t * 1.35, c.y() + z * 0.55 - t);
  path.lineTo(c.x() + z * 0.55, c.y() + z * 0.55 - t);
  path.lineTo(c.x() + z * 0.55, c.y() + z * 0.55);
  path.lineTo(c.x() - z * 0.55, c.y() + z * 0.55);
  path.lineTo(c.x() - z * 0.55, c.y() + z * 0.55 - t);
  path.lineTo(c.x() + z * 0.55 - t * 1.35, c.y() - z * 0.55 + t);
  path.lineTo(c.x() - z * 0.55, c.y() - z * 0.55 + t);
  path.closeSubpath();
  p.drawPath(path);

  // Speed stripe through the middle, in the background colour.
  p.setBrush(cut);
  p.drawRect(QRectF(c.x() - z * 0.75, c.y() - t * 0.12, z * 0.62, t * 0.24));
}

bool save(const QImage& img, const QString& path, const char* format) {
  QImageWriter w(path, format);
  if (!w.write(img)) {
    std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(path), qPrintable(w.errorString()));
    return false;
  }
  std::printf("wrote %s\n", qPrintable(path));
  return true;
}

QImage mark(int size, const QColor& ink) {
  QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  draw_mark(p, QRectF(0, 0, size, size), ink, Qt::transparent);
  p.end();
  // The stripe is a cut-out: clear it properly.
  QPainter q(&img);
  q.setCompositionMode(QPainter::CompositionMode_Clear);
  const double s = size, r = s * 0.40, z = r * 1.05, t = z * 0.26;
  const QPointF c(s / 2, s / 2 + s * 0.04);
  q.fillRect(QRectF(c.x() - z * 0.75, c.y() - t * 0.12, z * 0.62, t * 0.24), Qt::black);
  q.end();
  return img;
}

QImage tile(int size) {
  QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, true);
  QLinearGradient g(0, 0, size, size);
  g.setColorAt(0, QColor("#00bcd4"));
  g.setColorAt(1, QColor("#00838f"));
  p.setPen(Qt::NoPen);
  p.setBrush(g);
  p.drawRoundedRect(QRectF(0, 0, size, size), size * 0.2, size * 0.2);
  const double inset = size * 0.14;
  draw_mark(p, QRectF(inset, inset, size - 2 * inset, size - 2 * inset), QColor("#ffffff"),
            QColor("#00a5ba"));
  p.end();
  return img;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <resources/Images folder>\n", argv[0]);
    return 2;
  }
  QDir out(QString::fromLocal8Bit(argv[1]));
  out.mkpath("Icon");
  bool ok = save(mark(512, QColor("#ffffff")), out.filePath("Icon/zek_logo_white.png"), "png");
  ok &= save(mark(512, QColor("#111111")), out.filePath("Icon/zek_logo_black.png"), "png");
  ok &= save(tile(256), out.filePath("app_icon.png"), "png");
  ok &= save(tile(128), out.filePath("app_icon.ico"), "ico");
  return ok ? 0 : 1;
}
