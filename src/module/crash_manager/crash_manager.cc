/*
 * Gathers what a crash report needs and starts the handler that deals with crashes.
 * InstallCrashManager logs the system's language and country and passes on to
 * InstallCrashpadHandler, which builds paths, address and annotations, tidies the report database,
 * sets its upload switch and only then starts the handler. The CA file path and the crash host are
 * read during that call, so both have to be set before it. Afterwards the usage-data setting is
 * still followed, through a signal connection.
 */
#include "module/crash_manager/crash_manager.h"

#include <QCoreApplication>
#include <QLocale>
#include <QStandardPaths>
#include <memory>
#include <vector>

#include "crash_client.h"
#include "crash_report_database.h"
#include "llog.h"
#include "model/global_settings.h"
#include "util/system_tool.h"

namespace repair {

namespace {

// Function-local static: built on first use, so it does not depend on the initialisation order of
// other globals. The reference lets the setter write the same string that the getter reads.
QString& CaFile() {
  static QString path;
  return path;
}

}  // namespace

void CrashManager::SetUploadCaFile(const QString& path) { CaFile() = path; }
QString CrashManager::UploadCaFile() { return CaFile(); }

QString CrashManager::UploadAddress() {
  const QString host = GlobalSettings::Singleton()->CrashHost();
  if (host.isEmpty()) return QString();
  return "https://" + host + "/crash/corvel/report";
}

std::map<std::string, std::string> CrashManager::Annotations(const std::string& app_version,
                                                             const std::string& build_number,
                                                             const std::string& user_id,
                                                             const std::string& app_locale) {
  SystemTool system;
  std::string gpu;
  // Each name is followed by the separator, the last one too: cards A and B give "A, B, ", and no
  // card gives an empty text.
  for (const auto& card : system.getGraphicsCards()) gpu += card.second + ", ";
  return {
      {"app_locale", app_locale},
      {"app_version", app_version},
      {"build_number", build_number},
      {"cpu", system.getCPUModel()},
      {"gpu", gpu},
      {"os", system.getOSName()},
      {"os_version", system.getOSVersion()},
      {"production", app_version},
      {"sys_locale", QLocale::languageToString(QLocale::system().language()).toStdString()},
      {"uuid", user_id},
  };
}

void CrashManager::InstallCrashManager(const std::string& app_version, const std::string& build_number,
                                       const std::string& user_id, const std::string& app_locale,
                                       bool keep_uploaded) {
  const QLocale system = QLocale::system();
  LOG(1) << "system language: " << QLocale::languageToString(system.language()).toStdString()
         << ", country: " << QLocale::countryToString(system.country()).toStdString();
  InstallCrashpadHandler(app_version, build_number, user_id, app_locale, keep_uploaded);
}

void InstallCrashpadHandler(const std::string& app_version, const std::string& build_number,
                            const std::string& user_id, const std::string& app_locale, bool keep_uploaded) {
  LOG(1) << "install crash handler..";
  const QStringList locations = QStandardPaths::standardLocations(QStandardPaths::AppLocalDataLocation);
  const std::string database = (locations.value(0) + "/crashes").toStdString();
  const std::string metrics = database;
  // Relative to the executable's folder: for /app/bin the handler is looked up as
  // /app/bin/../Resources/crash_handler.
  const std::string handler =
      (QCoreApplication::applicationDirPath() + "/../Resources/crash_handler").toLocal8Bit().toStdString();
  // An empty address does not stop the set-up: the handler is still started with it.
  const QString url = CrashManager::UploadAddress();
  if (url.isEmpty()) LOG(2) << "no crash upload host set, reports stay on this machine";
  const auto annotations = CrashManager::Annotations(app_version, build_number, user_id, app_locale);
  std::vector<std::string> arguments = {"--no-rate-limit"};
  if (!CrashManager::UploadCaFile().isEmpty()) {
    arguments.push_back("--ca-bundle=" + CrashManager::UploadCaFile().toLocal8Bit().toStdString());
  }

  static crashreport::CrashClient* client = new crashreport::CrashClient;  // lives until the process ends
  std::unique_ptr<crashreport::CrashReportDatabase> db =
      crashreport::CrashReportDatabase::Open(QString::fromStdString(database));
  // Without the database nothing further is set up: neither the settings connection nor the
  // handler.
  if (!db) {
    LOG(3) << "Failed to initialize crash report database.";
    return;
  }
  std::vector<crashreport::Report> reports;
  if (db->ListCompleted(&reports)) {
    for (const crashreport::Report& report : reports) {
      const std::string id = crashreport::IdText(report.id).toStdString();
      LOG(1) << "crash report.creation_time :" << report.creation_time;
      LOG(1) << "crash report.uuid" << id;
      LOG(1) << "crash report.uploaded :" << (report.uploaded ? 1 : 0);
      // A report is deleted only if it is marked uploaded and keep_uploaded is false; a completed
      // one that was not uploaded stays.
      if (!keep_uploaded && report.uploaded) {
        LOG(1) << "crash report.uuid delete " << id;
        db->DeleteReport(report.id);
      }
    }
  }
  // The handler reads the switch before each upload: usage data switched off, now or in an earlier run, holds
  // the reports back.
  db->SetUploadsEnabled(GlobalSettings::Singleton()->EnableCollectUserData());
  // Captures the path, not db, which is destroyed when this function returns; each change opens
  // the database again. With no receiver object given, the connection lasts as long as the
  // settings object.
  QObject::connect(GlobalSettings::Singleton(), &GlobalSettings::enableCollectUserDataChanged, [database](bool on) {
    if (auto reports = crashreport::CrashReportDatabase::Open(QString::fromStdString(database)))
      reports->SetUploadsEnabled(on);
  });
  const bool started = client->StartHandler(handler, database, metrics, url.toStdString(), annotations, arguments,
                                            true, true, {});
  LOG(1) << "Wait for crash handler start: " << (started ? 1 : 0);
}

}  // namespace repair
