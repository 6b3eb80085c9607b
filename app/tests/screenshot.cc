#include "screenshot.h"

#include <QDir>
#include <QImage>

namespace repair::test {

void SaveScreenshot(const QImage& image, const QString& name) {
  const QString folder = QDir::currentPath() + "/screenshots";
  QDir().mkpath(folder);
  // Quality 80 is zlib's fastest level: the default level spent a fifth of a window test's time.
  image.save(folder + "/" + name + ".png", "PNG", 80);
}

}  // namespace repair::test
