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

  // The most a version answer and a translation package may hold; a larger
  // answer is cut off and fails (TooLarge) before it fills the memory.
  static constexpr qint64 kMaxTranslationInfoBytes = 1 << 20;
  static constexpr qint64 kMaxTranslationFileBytes = 16 << 20;

  // Any protocol version the TLS library supports; the peer is always verified.
  static void iniNetworkRequest(QNetworkRequest& request);
  // The version query's URL by the setting ui/debug; empty when no host is set.
  static QUrl TranslationQueryUrl();

  // False (and no request) when the translation service is not configured.
  bool GetOnlineTranslationInfo(QObject* requester);
  QNetworkReply* GetOnlineTranslationFile(const QString& url, QObject* requester);
  // Aborts the reply once its answer announces or holds more than max_bytes; any thread's reply.
  static QNetworkReply* Bounded(QNetworkReply* reply, qint64 max_bytes);
  // True for a reply cut off for passing its bound; TooLargeText says so.
  static bool TooLarge(const QNetworkReply* reply);
  static QString TooLargeText(const QNetworkReply* reply);
  // The reply's failure text as it may be logged and shown: its address without the query (a signed link's
  // token) and the password.
  static QString FailureText(const QNetworkReply* reply);

 signals:
  void requestFinished(QNetworkReply* reply);

 private:
  NetworkManager();
  QNetworkAccessManager* manager_;
};

}  // namespace repair
