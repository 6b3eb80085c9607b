#include "view_model/qml_resource.h"

namespace repair {

QString kQRes = "qrc:/";
const QString kRestart = "Restart";

QString QRes(const QString& path) { return kQRes + path; }

}  // namespace repair
