/*
 * Runs one update check as a chain of signals: DownloadFile sends the lookup, onRequestFinished
 * reads the answer and starts the download, and onDownloadFinished unpacks, checks and installs
 * the package. version_ carries the announced version from the second step to the third and
 * reaches the settings only after a complete install. Every way the check ends emits
 * downloadFinished, on which the owner deletes the object, so a new early return has to emit it
 * too.
 */
#include "module/translation/translation_file_downloader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUrl>
#include <cstdio>
#include <fstream>

#include "llog.h"
#include "model/global_settings.h"
#include "module/network/file_downloader.h"
#include "module/network/network_manager.h"
#include "module/translation/translation_package.h"
#include "util/path_util.h"
#include "util/qstring_stream.h"

namespace repair {

namespace {

// Accepts a name only if it stays one entry inside its folder. A NUL is refused because C file
// functions would cut the name there.
bool PlainName(const QString& name) {
  return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') && !name.contains('\\') &&
         !name.contains(QChar(0));
}

// The package's own folder: the file name up to its last ".".
QString FolderName(const QString& file_name) { return file_name.left(file_name.lastIndexOf('.')); }

}  // namespace

QString TranslationFileDownloader::StagingFolder() { return PathUtil::appDataLocation() + "/translation_download"; }

QString TranslationFileDownloader::PackageFileName(const QString& url) {
  // The path is split while still encoded and decoded afterwards: "/a/pkg-12.zip" gives
  // "pkg-12.zip", while "/a%2Fb.zip" becomes "a/b.zip" and is refused.
  const QString path = QUrl(url).path(QUrl::FullyEncoded);
  const QString name = QUrl::fromPercentEncoding(path.mid(path.lastIndexOf('/') + 1).toUtf8());
  // The folder name is tested as well, since "...zip" is a plain name whose folder would be "..".
  // A name without a dot, or with only a leading one, is refused.
  if (!PlainName(name) || name.lastIndexOf('.') <= 0 || !PlainName(FolderName(name))) return QString();
  return name;
}

void TranslationFileDownloader::DownloadFile() {
  downloader_ = new FileDownloader(this);
  connect(downloader_, &FileDownloader::downloadFinished, this, &TranslationFileDownloader::onDownloadFinished);
  connect(NetworkManager::Get(), &NetworkManager::requestFinished, this, &TranslationFileDownloader::onRequestFinished);
  // This emits before DownloadFile returns, so listeners must be connected before the call.
  if (!NetworkManager::Get()->GetOnlineTranslationInfo(this)) emit downloadFinished();
}

void TranslationFileDownloader::onRequestFinished(QNetworkReply* reply) {
  // NetworkManager's signal also reports other objects' requests; those replies are left alone and
  // do not end this check.
  if (reply == nullptr || reply->request().originatingObject() != this) return;
  if (reply->error() != QNetworkReply::NoError) {
    LOG(1) << "request error : "
           << (NetworkManager::TooLarge(reply) ? NetworkManager::TooLargeText(reply) : reply->errorString());
    reply->deleteLater();
    emit downloadFinished();
    return;
  }
  const QByteArray body = reply->readAll();
  reply->deleteLater();
  const QJsonDocument document = QJsonDocument::fromJson(body);
  if (document.isNull() || document.isEmpty()) {
    LOG(1) << "failed to parse json data";
    emit downloadFinished();
    return;
  }
  const QJsonObject root = document.object();
  if (root.isEmpty()) {
    emit downloadFinished();
    return;
  }
  // A missing or non-numeric code counts as 0, which is success.
  const int code = root.value("code").toInt(0);
  if (code != 0) {
    LOG(1) << "error code:" << code;
    emit downloadFinished();
    return;
  }
  // A missing level yields an empty object, so one test at the end covers the whole chain.
  const QJsonObject translation = root.value("data").toObject().value("translation").toObject();
  if (translation.isEmpty()) {
    emit downloadFinished();
    return;
  }
  version_ = translation.value("version").toString();
  // Only equality is tested, so an older announced version is fetched too. Clearing the stored
  // version forces a new download.
  if (version_ == GlobalSettings::Singleton()->OnlineTranslationVersion()) {
    LOG(1) << "same version";
    emit downloadFinished();
    return;
  }
  const QString url = translation.value("url").toString();
  if (url.isEmpty()) {
    LOG(1) << "download url is empty";
    emit downloadFinished();
    return;
  }
  // Only https: the answer must not make the client read local or built-in files.
  if (QUrl(url).scheme() != "https" || QUrl(url).host().isEmpty()) {
    LOG(1) << "download url is not https";
    emit downloadFinished();
    return;
  }
  const QString name = PackageFileName(url);
  if (name.isEmpty()) {
    LOG(1) << "can not find file name from download url";
    emit downloadFinished();
    return;
  }
  QDir().mkpath(StagingFolder());
  downloader_->DownloadTranslationFile(url, StagingFolder() + "/" + name);
}

bool TranslationFileDownloader::Unpack(const QString& package, const QString& folder_name, const QString& into) {
  std::ifstream input(PathUtil::ToStdString(package), std::ios::in | std::ios::binary);
  if (!input.is_open()) {
    LOG(3) << "failed to open file : " << package;
    return false;
  }
  return UnpackTranslationPackage(input, folder_name, into);
}

bool TranslationFileDownloader::Install(const QString& unpacked) {
  const QString installed = PathUtil::appDataLocation() + "/translations";
  if (!QDir().mkpath(installed) || !QFileInfo(installed).isDir()) return false;
  for (const QFileInfo& file : QDir(unpacked).entryInfoList(QDir::Files | QDir::Hidden)) {
    const QByteArray to = QFile::encodeName(installed + "/" + file.fileName());
    // rename works only within one file system; the staging and target folders both lie under the
    // application data folder. Files moved before a failure stay moved, but the version is not
    // stored.
    if (::rename(QFile::encodeName(file.absoluteFilePath()).constData(), to.constData()) != 0) return false;
  }
  return true;
}

void TranslationFileDownloader::onDownloadFinished(bool succeed, const QString& save_path, int error_code,
                                                   const QString& error_desc) {
  LOG(1) << "fetch translation finished: " << (succeed ? 1 : 0) << ", error code: " << error_code
         << ", desc: " << error_desc;
  if (!succeed) {
    // rmdir removes only an empty folder, so anything else still in staging survives.
    QDir().rmdir(StagingFolder());
    emit downloadFinished();
    return;
  }
  const QString name = QFileInfo(save_path).fileName();
  {
    // A fresh folder for this package only: nothing of an earlier, failed
    // package is installed with it, and all of it goes when it fails.
    QTemporaryDir unpacked(StagingFolder() + "/" + FolderName(name) + "-XXXXXX");
    // The tests run in this order and stop at the first failure, so the installed files are
    // touched only by a package that passed all of them.
    if (!unpacked.isValid() || !Unpack(save_path, FolderName(name), unpacked.path()) ||
        !HoldsStringTables(unpacked.path())) {
      // Nothing of a refused package stays.
    } else if (Install(unpacked.path())) {
      GlobalSettings::Singleton()->SetOnlineTranslationVersion(version_);
    } else {
      LOG(1) << "failed to copy file";
    }
  }
  // The temporary folder is already gone, since its scope has closed. With the package removed
  // too, the staging folder can be empty for rmdir.
  if (!QFile::remove(save_path)) LOG(2) << "failed to remove " << save_path;
  QDir().rmdir(StagingFolder());
  emit downloadFinished();
}

}  // namespace repair
