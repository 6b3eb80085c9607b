// The crash-report database: a folder with pending reports (written by a
// crashing process), completed reports with their annotations, and the
// uploads switch.
//   <folder>/settings.ini                  uploads switch
//   <folder>/pending/<id>.report           as the crashing process wrote it
//   <folder>/completed/<id>.report         the same, once annotated
//   <folder>/completed/<id>.json           id, creation time, uploaded, annotations
#pragma once

#include <QMap>
#include <QString>
#include <QUuid>
#include <memory>
#include <vector>

namespace crashreport {

struct Report {
  QUuid id;
  qint64 creation_time = 0;  // seconds since the epoch
  bool uploaded = false;
  QString file_path;
  QMap<QString, QString> annotations;
};

class CrashReportDatabase {
 public:
  // Null when the folder cannot be made or written.
  static std::unique_ptr<CrashReportDatabase> Open(const QString& folder);

  bool ListCompleted(std::vector<Report>* reports) const;
  bool DeleteReport(const QUuid& id);
  bool SetUploadsEnabled(bool enabled);
  bool UploadsEnabled() const;

  QString PendingPath(const QUuid& id) const;
  std::vector<QUuid> PendingIds() const;
  // Moves a pending report to the completed ones with the annotations.
  bool CompletePending(const QUuid& id, const QMap<QString, QString>& annotations);
  bool MarkUploaded(const QUuid& id);

  const QString& folder() const { return folder_; }

 private:
  explicit CrashReportDatabase(const QString& folder) : folder_(folder) {}
  bool ReadMeta(const QString& path, Report* report) const;
  bool WriteMeta(const Report& report) const;
  QString folder_;
};

// Lower-case hexadecimal in groups of 8, 4, 4, 4 and 12, without braces.
QString IdText(const QUuid& id);

}  // namespace crashreport
