// Qt strings straight into log lines and standard streams, as UTF-8.
#pragma once

#include <QString>
#include <ostream>

inline std::ostream& operator<<(std::ostream& os, const QString& text) {
  const QByteArray bytes = text.toUtf8();
  return os.write(bytes.constData(), bytes.size());
}
