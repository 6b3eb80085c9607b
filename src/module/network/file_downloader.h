// Downloads files through the shared network manager and saves each body,
// length-prefixed, under the path given with its request.
#pragma once

#include <QNetworkReply>
#include <QObject>
#include <QString>

namespace repair {

class FileDownloader : public QObject {
  Q_OBJECT

 public:
  explicit FileDownloader(QObject* parent);
  void DownloadTranslationFile(const QString& url, const QString& save_path);

 signals:
  void downloadFinished(bool succeed, const QString& save_path, int error_code, const QString& error_desc);

 private slots:
  void onRequestFinished(QNetworkReply* reply);
};

}  // namespace repair
