// Uploads one completed report: a multipart POST over verified HTTPS with
// the annotations as fields and the report as the file part "report".
#pragma once

#include <QString>

#include "crash_report_database.h"

namespace crashreport {

// ca_file: extra trusted certificates (PEM); empty: the system's trust store.
// False, and nothing sent, for a URL that is not https.
bool UploadReport(const QString& url, const Report& report, const QString& ca_file, QString* error);

}  // namespace crashreport
