// Identifiers, date texts, double comparison and the disk dump of the log.
#pragma once

#include <QString>

namespace repair {

class UsefulTool {
 public:
  static QString NewUuid();  // 36 characters, no braces
  static bool DoubleNear(double a, double b, double tolerance);  // strict
  static QString GetCurrentDateTime();  // "yyyy-MM-dd HH:mm:ss", local time
  static void DumpDiskInfo();
};

}  // namespace repair
