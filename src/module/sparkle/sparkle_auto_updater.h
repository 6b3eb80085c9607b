// The updater: fetches the feed over verified HTTPS with the language header,
// compares the newest item's version with the running one and tells the
// user through the presenter its owner sets (the main window's notice). It
// only tells: nothing is downloaded or run, and only https links are offered.
// A background check speaks only of a newer version; a check the user asked
// for also of being up to date or of the failure.
#pragma once

#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>

class QNetworkReply;

namespace repair {

struct UpdateCheckResult {
  enum class Kind { Newer, UpToDate, Failed, NotConfigured };
  Kind kind = Kind::Failed;
  QString version;  // the newer version's display text
  QString link;     // its page, https only (else empty)
  QString error;
};

// What the user is shown: string keys, the value of the text's "%1" and the
// page to offer (https, or empty for none).
struct UpdateNotice {
  QString title;
  QString text;
  QString value;
  QString link;
};

class SparkleAutoUpdater : public QObject {
  Q_OBJECT

 public:
  static constexpr qint64 kMaxFeedBytes = 1 << 20;
  static constexpr int kFeedTimeoutMs = 30000;

  using Presenter = std::function<void(const UpdateNotice&)>;

  // An empty feed address makes every check "not configured" without a request.
  SparkleAutoUpdater(const QString& feedUrl, const char* language, const QString& version);
  ~SparkleAutoUpdater() override;

  void CheckUpdate(bool background);
  QString FeedUrl() const { return feed_.toString(QUrl::FullyEncoded); }
  QString Language() const { return language_; }

  // Who shows the notices (none: they are only logged), and the reply time limit.
  void SetPresenter(Presenter presenter) { presenter_ = std::move(presenter); }
  void SetFeedTimeout(int ms) { timeout_ms_ = ms; }
  // What a finished check tells; nothing for a background check that found no newer version.
  static bool NoticeFor(const UpdateCheckResult& result, bool background, UpdateNotice* notice);

 signals:
  void checkFinished(const repair::UpdateCheckResult& result, bool background);

 private:
  void OnFinished();
  void Finish(const UpdateCheckResult& result);

  QUrl feed_;
  QString language_;
  QString version_;
  QNetworkAccessManager manager_;
  QPointer<QNetworkReply> reply_;
  QByteArray body_;
  bool oversize_ = false;
  bool background_ = true;
  int timeout_ms_ = kFeedTimeoutMs;
  Presenter presenter_;
};

}  // namespace repair
