// Crash reporting set-up: the report database in "/crashes" of the local
// data folder, the annotations of every report, the clean-up of uploaded
// reports and the start of the handler from the Resources folder.
#pragma once

#include <QString>
#include <map>
#include <string>

namespace repair {

class CrashManager {
 public:
  static void InstallCrashManager(const std::string& app_version, const std::string& build_number,
                                  const std::string& user_id, const std::string& app_locale, bool keep_uploaded);

  // Extra trusted certificates (PEM) for the upload; empty: the system's store.
  static void SetUploadCaFile(const QString& path);
  static QString UploadCaFile();

  static std::map<std::string, std::string> Annotations(const std::string& app_version,
                                                        const std::string& build_number,
                                                        const std::string& user_id, const std::string& app_locale);
  // "https://" + the crash host + "/crash/corvel/report"; empty without a host.
  static QString UploadAddress();
};

void InstallCrashpadHandler(const std::string& app_version, const std::string& build_number,
                            const std::string& user_id, const std::string& app_locale, bool keep_uploaded);

}  // namespace repair
