// The user-interface root and resource URLs: "qrc:/", or in hot-reload mode
// the source tree's res folder as a file:// URL.
#pragma once

#include <QString>

namespace repair {

extern QString kQRes;          // always ends with "/"
extern const QString kRestart;  // the restart argument

// kQRes followed directly by the path.
QString QRes(const QString& path);

}  // namespace repair
