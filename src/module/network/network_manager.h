// The process-wide network access of the GUI thread: the translation
// service's requests and the TLS set-up every request of the application uses.
#pragma once

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QString>
#include <QUrl>

namespace repair {

class NetworkManager : public QObject {
  Q_OBJECT

 public:
  static QObject* getInstance();
  static NetworkManager* Get() { return static_cast<NetworkManager*>(getInstance()); }

  // Any protocol version the TLS library supports; the peer is always verified.
  static void iniNetworkRequest(QNetworkRequest& request);
  // The version query's URL by the setting ui/debug; empty when no host is set.
  static QUrl TranslationQueryUrl();

  // False (and no request) when the translation service is not configured.
  bool GetOnlineTranslationInfo(QObject* requester);
  QNetworkReply* GetOnlineTranslationFile(const QString& url, QObject* requester);

 signals:
  void requestFinished(QNetworkReply* reply);

 private:
  NetworkManager();
  QNetworkAccessManager* manager_;
};

}  // namespace repair
