// Looks up the current translation package online and, when its version is
// new, downloads it, unpacks it and installs its string files for the next start.
#pragma once

#include <QNetworkReply>
#include <QObject>
#include <QString>

namespace repair {

class FileDownloader;

class TranslationFileDownloader : public QObject {
  Q_OBJECT

 public:
  TranslationFileDownloader() = default;
  void DownloadFile();

  // The package's file name from its URL; empty when the URL names none that is usable.
  static QString PackageFileName(const QString& url);
  // Where packages are downloaded and unpacked, inside the application data folder.
  static QString StagingFolder();

 signals:
  void downloadFinished();

 public slots:
  void onDownloadFinished(bool succeed, const QString& save_path, int error_code, const QString& error_desc);
  void onRequestFinished(QNetworkReply* reply);

 private:
  // False when the package is refused; the unpacking then ends.
  bool Unpack(const QString& package, const QString& folder_name, const QString& into);
  // Moves the unpacked string files over the installed ones.
  bool Install(const QString& unpacked);

  FileDownloader* downloader_ = nullptr;
  QString version_;
};

}  // namespace repair
