#include "module/network/network_manager.h"

#include <QCoreApplication>
#include <QSslConfiguration>
#include <unistd.h>

#include "llog.h"
#include "model/global_settings.h"
#include "util/qstring_stream.h"

namespace repair {

namespace {
const char kMaxBytesProperty[] = "max_bytes";
const char kTooLargeProperty[] = "too_large";
}  // namespace

// Made on first use and deleted first thing as the application object goes, before Qt's own
// network clean-up there. The access manager's thread runs Qt code that reads the application
// object (socket error texts go through tr()), so it ends while that object is whole, never in
// the middle of its destruction or among the exit handlers after it. GUI thread only.
QObject* NetworkManager::getInstance() {
  static NetworkManager* instance = nullptr;
  if (instance == nullptr) {
    instance = new NetworkManager;
    qAddPostRoutine([] {
      delete instance;
      instance = nullptr;
    });
  }
  return instance;
}

NetworkManager::NetworkManager() : manager_(new QNetworkAccessManager(this)) {
  LOG(1) << "network manager created thread: " << gettid();
  connect(manager_, &QNetworkAccessManager::finished, this, &NetworkManager::requestFinished);
}

void NetworkManager::iniNetworkRequest(QNetworkRequest& request) {
  QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
  ssl.setProtocol(QSsl::AnyProtocol);
  ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
  request.setSslConfiguration(ssl);
}

QUrl NetworkManager::TranslationQueryUrl() {
  GlobalSettings* settings = GlobalSettings::Singleton();
  const bool debug = settings->DebugMode();
  const QString host = debug ? settings->TranslationTestHost() : settings->TranslationHost();
  if (host.isEmpty()) return QUrl();
  return QUrl("https://" + host +
              (debug ? "/app/v1/common/translation/repairtool_test" : "/app/v1/common/translation/repairtool"));
}

bool NetworkManager::GetOnlineTranslationInfo(QObject* requester) {
  const QUrl url = TranslationQueryUrl();
  if (url.isEmpty()) {
    LOG(1) << "translation service not configured";
    return false;
  }
  QNetworkRequest request(url);
  request.setOriginatingObject(requester);
  request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
  iniNetworkRequest(request);
  if (GlobalSettings::Singleton()->DebugMode()) LOG(1) << "debug mode, request url: " << url.toString();
  Bounded(manager_->get(request), kMaxTranslationInfoBytes);
  return true;
}

QNetworkReply* NetworkManager::GetOnlineTranslationFile(const QString& url, QObject* requester) {
  QNetworkRequest request{QUrl(url)};
  request.setOriginatingObject(requester);
  iniNetworkRequest(request);
  return Bounded(manager_->get(request), kMaxTranslationFileBytes);
}

QNetworkReply* NetworkManager::Bounded(QNetworkReply* reply, qint64 max_bytes) {
  reply->setProperty(kMaxBytesProperty, max_bytes);
  const auto cut = [reply] {
    reply->setProperty(kTooLargeProperty, true);
    reply->abort();
  };
  // The announced length, then the bytes held so far (nothing is read before the end).
  connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, max_bytes, cut] {
    bool known = false;
    const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
    if (known && length > max_bytes) cut();
  });
  connect(reply, &QNetworkReply::readyRead, reply, [reply, max_bytes, cut] {
    if (reply->bytesAvailable() > max_bytes) cut();
  });
  return reply;
}

bool NetworkManager::TooLarge(const QNetworkReply* reply) { return reply->property(kTooLargeProperty).toBool(); }

QString NetworkManager::TooLargeText(const QNetworkReply* reply) {
  return "answer larger than " + QString::number(reply->property(kMaxBytesProperty).toLongLong()) + " bytes";
}

QString NetworkManager::FailureText(const QNetworkReply* reply) {
  if (TooLarge(reply)) return TooLargeText(reply);
  QString text = reply->errorString();
  const QUrl url = reply->url();
  const QString plain = url.toString(QUrl::RemoveQuery | QUrl::RemovePassword);
  for (const QString& address : {url.toString(), url.toString(QUrl::FullyEncoded)}) text.replace(address, plain);
  return text;
}

}  // namespace repair
