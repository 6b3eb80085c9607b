/*
 * Fetches files by URL, stores each body on disk and reports the outcome through one signal. A
 * download starts as a reply of the shared network manager that carries its own save path; the
 * manager's finished signal, common to its requests, later brings that reply back here.
 */
#include "module/network/file_downloader.h"

#include <QDataStream>
#include <QFile>
#include <QNetworkRequest>

#include "llog.h"
#include "module/network/network_manager.h"
#include "util/qstring_stream.h"

namespace repair {

namespace {
const char kSavePathProperty[] = "translation_save_path";
}

FileDownloader::FileDownloader(QObject* parent) : QObject(parent) {
  connect(NetworkManager::Get(), &NetworkManager::requestFinished, this, &FileDownloader::onRequestFinished);
}

void FileDownloader::DownloadTranslationFile(const QString& url, const QString& save_path) {
  QNetworkReply* reply = NetworkManager::Get()->GetOnlineTranslationFile(url, this);
  reply->setProperty(kSavePathProperty, save_path);
}

// Replies to other requesters arrive here too and are left untouched. deleteLater frees ours only
// once control is back in the event loop, so the reads below still work.
void FileDownloader::onRequestFinished(QNetworkReply* reply) {
  if (reply == nullptr || reply->request().originatingObject() != this) return;
  reply->deleteLater();
  if (reply->error() != QNetworkReply::NoError) {
    emit downloadFinished(false, QString(), reply->error(), NetworkManager::FailureText(reply));
    return;
  }
  const QByteArray body = reply->readAll();
  if (body.isEmpty()) {
    emit downloadFinished(false, QString(), QNetworkReply::UnknownContentError, "reply data is empty");
    return;
  }
  const QString path = reply->property(kSavePathProperty).toString();
  QFile file(path);
  if (file.exists()) file.remove();
  if (!file.open(QIODevice::ReadWrite)) {
    LOG(3) << "failed to open " << path << ": " << file.errorString();
    emit downloadFinished(false, path, file.error(), file.errorString());
    return;
  }
  // writeBytes puts a big-endian 32-bit length before the data: a 300-byte body is stored as 00 00
  // 01 2C and then the body, 304 bytes in all.
  QDataStream stream(&file);
  stream.writeBytes(body.constData(), static_cast<uint>(body.size()));
  // Closing flushes buffered bytes, so a write error that shows only then is still caught by the
  // check below.
  file.close();
  if (stream.status() != QDataStream::Ok || file.error() != QFileDevice::NoError) {
    // A short write (disk full) would leave a package that looks whole up to its cut.
    LOG(3) << "failed to write " << path << ": " << file.errorString();
    const int code = file.error();
    const QString text = file.errorString();
    QFile::remove(path);
    emit downloadFinished(false, path, code, text);
    return;
  }
  emit downloadFinished(true, path, 0, QString());
}

}  // namespace repair
