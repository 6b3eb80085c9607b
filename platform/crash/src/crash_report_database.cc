/*
 * Keeps crash reports as files and takes each from pending to completed. CompletePending moves the
 * report across and writes a JSON record beside it; ListCompleted and MarkUploaded work from that
 * record. An object holds only the folder path, and each call reads the disk again, so it sees
 * what another process wrote there.
 */
#include "crash_report_database.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSettings>
#include <algorithm>

namespace crashreport {

QString IdText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toLower(); }

std::unique_ptr<CrashReportDatabase> CrashReportDatabase::Open(const QString& folder) {
  QDir dir;
  // mkpath also succeeds for a folder that exists, so a database can be opened again.
  for (const char* sub : {"", "/pending", "/completed"}) {
    const QString path = folder + sub;
    if (!dir.mkpath(path) || !QFileInfo(path).isDir() || !QFileInfo(path).isWritable()) return nullptr;
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  return std::unique_ptr<CrashReportDatabase>(new CrashReportDatabase(folder));
}

bool CrashReportDatabase::ReadMeta(const QString& path, Report* report) const {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  // Malformed or cut-off JSON gives an empty object, which has no id and so fails the check below.
  const QJsonObject meta = QJsonDocument::fromJson(file.read(1 << 20)).object();
  report->id = QUuid::fromString(meta.value("id").toString());
  if (report->id.isNull()) return false;
  report->creation_time = static_cast<qint64>(meta.value("creation_time").toDouble());
  report->uploaded = meta.value("uploaded").toBool();
  // The path is rebuilt from the id rather than stored, so records still hold after the database
  // folder is moved.
  report->file_path = folder_ + "/completed/" + IdText(report->id) + ".report";
  const QJsonObject annotations = meta.value("annotations").toObject();
  for (auto it = annotations.begin(); it != annotations.end(); ++it) report->annotations[it.key()] = it.value().toString();
  return true;
}

bool CrashReportDatabase::WriteMeta(const Report& report) const {
  QJsonObject annotations;
  for (auto it = report.annotations.begin(); it != report.annotations.end(); ++it) annotations[it.key()] = it.value();
  // JSON numbers are doubles here, which hold whole seconds exactly up to 2^53.
  QJsonObject meta{{"id", IdText(report.id)},
                   {"creation_time", static_cast<double>(report.creation_time)},
                   {"uploaded", report.uploaded},
                   {"annotations", annotations}};
  // QSaveFile writes a temporary file and puts it in place on commit, so a reader finds the old
  // record or the new one, not half of one.
  QSaveFile file(folder_ + "/completed/" + IdText(report.id) + ".json");
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(QJsonDocument(meta).toJson());
  return file.commit();
}

bool CrashReportDatabase::ListCompleted(std::vector<Report>* reports) const {
  reports->clear();
  QDir dir(folder_ + "/completed");
  if (!dir.exists()) return false;
  for (const QString& name : dir.entryList({"*.json"}, QDir::Files, QDir::Name)) {
    Report report;
    // An unreadable record is skipped and does not fail the listing.
    if (ReadMeta(dir.filePath(name), &report)) reports->push_back(report);
  }
  // The names arrive sorted, and the stable sort keeps that order among reports of the same
  // second.
  std::stable_sort(reports->begin(), reports->end(),
                   [](const Report& a, const Report& b) { return a.creation_time < b.creation_time; });
  return true;
}

// The result follows the record alone, as that is what gets a report listed. It goes first, so an
// interruption between the two steps leaves an unlisted file rather than an entry without one.
bool CrashReportDatabase::DeleteReport(const QUuid& id) {
  const QString base = folder_ + "/completed/" + IdText(id);
  const bool meta = QFile::remove(base + ".json");
  QFile::remove(base + ".report");
  return meta;
}

bool CrashReportDatabase::SetUploadsEnabled(bool enabled) {
  QSettings settings(folder_ + "/settings.ini", QSettings::IniFormat);
  settings.setValue("uploads/enabled", enabled);
  // Writes the value out now, so that the status below covers the write.
  settings.sync();
  return settings.status() == QSettings::NoError;
}

bool CrashReportDatabase::UploadsEnabled() const {
  QSettings settings(folder_ + "/settings.ini", QSettings::IniFormat);
  // Without a stored value uploads count as off.
  return settings.value("uploads/enabled", false).toBool();
}

QString CrashReportDatabase::PendingPath(const QUuid& id) const {
  return folder_ + "/pending/" + IdText(id) + ".report";
}

std::vector<QUuid> CrashReportDatabase::PendingIds() const {
  std::vector<QUuid> ids;
  for (const QString& name : QDir(folder_ + "/pending").entryList({"*.report"}, QDir::Files, QDir::Name)) {
    // A file whose base name is not a UUID gives a null id and is passed over.
    const QUuid id = QUuid::fromString(QFileInfo(name).completeBaseName());
    if (!id.isNull()) ids.push_back(id);
  }
  return ids;
}

bool CrashReportDatabase::CompletePending(const QUuid& id, const QMap<QString, QString>& annotations) {
  const QString from = PendingPath(id);
  const QString to = folder_ + "/completed/" + IdText(id) + ".report";
  QFileInfo info(from);
  if (!info.exists()) return false;
  Report report;
  report.id = id;
  // Taken while the file is still at its pending path; its last change stands for the time of the
  // crash.
  report.creation_time = info.lastModified().toSecsSinceEpoch();
  report.annotations = annotations;
  // QFile::rename does not overwrite, so a file already at the target would make the move fail.
  QFile::remove(to);
  if (!QFile::rename(from, to)) return false;
  // The record comes last, so a report is listed only once its file is in place.
  return WriteMeta(report);
}

bool CrashReportDatabase::MarkUploaded(const QUuid& id) {
  Report report;
  // Reads the whole record first, because WriteMeta replaces all of it and the annotations must
  // carry over.
  if (!ReadMeta(folder_ + "/completed/" + IdText(id) + ".json", &report)) return false;
  report.uploaded = true;
  return WriteMeta(report);
}

}  // namespace crashreport
