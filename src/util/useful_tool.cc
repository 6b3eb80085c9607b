/*
 * Stateless helpers over Qt; the disk dump writes its lines to the log and returns nothing.
 */
#include "util/useful_tool.h"

#include <QDateTime>
#include <QLocale>
#include <QStorageInfo>
#include <QUuid>
#include <cmath>

#include "llog.h"
#include "util/qstring_stream.h"

namespace repair {

QString UsefulTool::NewUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// A tolerance of zero is never met, even by equal values, and a NaN is near nothing.
bool UsefulTool::DoubleNear(double a, double b, double tolerance) { return std::fabs(a - b) < tolerance; }

QString UsefulTool::GetCurrentDateTime() {
  // The fixed English locale keeps the digits the same whatever the system language.
  return QLocale(QLocale::English).toString(QDateTime::currentDateTime(), "yyyy-MM-dd HH:mm:ss");
}

void UsefulTool::DumpDiskInfo() {
  const QList<QStorageInfo> volumes = QStorageInfo::mountedVolumes();
  const char* separator = "------------------------";
  if (!volumes.isEmpty()) LOG(1) << separator;
  for (const QStorageInfo& volume : volumes) {
    if (!volume.isValid() || !volume.isReady()) continue;
    LOG(1) << "Device:" << volume.rootPath();
    LOG(1) << "File system type:" << QString::fromUtf8(volume.fileSystemType());
    // Integer division rounds down: 1572864 bytes print as 1MB.
    LOG(1) << "Total size:" << volume.bytesTotal() / 1048576 << "MB";
    LOG(1) << "Available size:" << volume.bytesAvailable() / 1048576 << "MB";
    LOG(1) << separator;
  }
}

}  // namespace repair
