// Renders SVG pictures to PNG files at a scale (2 by default):
//   svg_to_png [--scale N] in.svg out.png [in.svg out.png ...]
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  QStringList args = app.arguments().mid(1);
  double scale = 2.0;
  // `--scale` is recognised only as the first argument; its two entries are then cut off, leaving
  // just file pairs.
  if (args.size() >= 2 && args[0] == "--scale") {
    bool ok = false;
    scale = args[1].toDouble(&ok);
    if (!ok || scale <= 0) {
      std::fprintf(stderr, "bad scale: %s\n", qPrintable(args[1]));
      return 2;
    }
    args = args.mid(2);
  }
  if (args.isEmpty() || args.size() % 2 != 0) {
    std::fprintf(stderr, "usage: svg_to_png [--scale N] in.svg out.png [in.svg out.png ...]\n");
    return 2;
  }
  // Pairs are handled in order, and the first failure ends the run with status 1; pictures written
  // before it stay.
  for (int i = 0; i < args.size(); i += 2) {
    QSvgRenderer renderer(args[i]);
    if (!renderer.isValid()) {
      std::fprintf(stderr, "cannot read %s\n", qPrintable(args[i]));
      return 1;
    }
    // QSize rounds each side to whole pixels: 25x13 at scale 1.5 becomes 38x20.
    const QSize size = renderer.defaultSize() * scale;
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so areas the picture leaves undrawn need this fill.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    // Painting has to end before the image is saved.
    painter.end();
    image.setDevicePixelRatio(1.0);
    if (!image.save(args[i + 1], "PNG")) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(args[i + 1]));
      return 1;
    }
  }
  return 0;
}
