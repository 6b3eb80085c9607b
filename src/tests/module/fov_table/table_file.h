// Table files written by the tests.
#pragma once

#include <QFile>
#include <QString>
#include <ostream>

#include "test_home.h"

namespace repair::test {

inline QString WriteTable(const QByteArray& text) {
  static int counter = 0;
  const QString path = NewFolder("table") + QString("/t%1.json").arg(++counter);
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) return QString();
  return path;
}

}  // namespace repair::test

// Readable test failures.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
