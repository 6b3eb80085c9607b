/*
 * Fetches the update feed over HTTPS, compares its highest version with the running one and
 * reports the result. CheckUpdate starts a request, the reply's signals collect a bounded body,
 * OnFinished turns it into a result, and Finish logs it, offers a notice to the presenter and then
 * emits the signal. The pending reply doubles as the busy mark, so at most one check runs at a
 * time.
 */
#include "module/sparkle/sparkle_auto_updater.h"

#include <QNetworkReply>
#include <QNetworkRequest>

#include "llog.h"
#include "module/network/network_manager.h"
#include "module/sparkle/appcast.h"

namespace repair {

// StrictMode makes a malformed address an invalid URL, which CheckUpdate then reports as not
// configured.
SparkleAutoUpdater::SparkleAutoUpdater(const QString& feedUrl, const char* language, const QString& version)
    : feed_(QUrl(feedUrl, QUrl::StrictMode)), language_(QString::fromUtf8(language)), version_(version) {}

SparkleAutoUpdater::~SparkleAutoUpdater() {
  if (!reply_) return;
  // A check cut off by the updater's end is no failure to tell: its reply is dropped unheard.
  reply_->disconnect(this);
  // abort emits finished; had the disconnect not come first, OnFinished would run, and call the
  // presenter, during destruction.
  reply_->abort();
}

void SparkleAutoUpdater::CheckUpdate(bool background) {
  if (reply_) {
    // One check at a time; a check the user asked for is answered fully.
    background_ = background_ && background;
    return;
  }
  background_ = background;
  if (feed_.isEmpty() || !feed_.isValid() || feed_.scheme() != "https") {
    LOG(2) << "update feed not configured, no check made";
    // This result is delivered before CheckUpdate returns, so listeners must be connected
    // beforehand.
    Finish(UpdateCheckResult{UpdateCheckResult::Kind::NotConfigured, {}, {}, "no update host is set"});
    return;
  }
  QNetworkRequest request(feed_);
  NetworkManager::iniNetworkRequest(request);
  request.setRawHeader("X-Language", language_.toUtf8());
  request.setTransferTimeout(timeout_ms_);
  // Redirects are not followed: a 302 reaches OnFinished as an ordinary answer and fails there as
  // a status other than 200.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  LOG(1) << "update check, " << (background ? "background" : "on demand") << ": "
         << feed_.toString(QUrl::RemoveQuery).toStdString();
  body_.clear();
  oversize_ = false;
  reply_ = manager_.get(request);
  connect(reply_, &QNetworkReply::metaDataChanged, this, [this] {
    bool known = false;
    const qint64 length = reply_->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
    if (known && length > kMaxFeedBytes) {
      // The flag must be set before abort, whose finished signal leads to the handler that reads
      // it.
      oversize_ = true;
      reply_->abort();
    }
  });
  connect(reply_, &QNetworkReply::readyRead, this, [this] {
    // Reads at most one byte past the limit, enough to detect an excess without holding more. With
    // a limit of 100 and 90 bytes held, it asks for 11.
    body_ += reply_->read(kMaxFeedBytes + 1 - body_.size());
    if (body_.size() > kMaxFeedBytes) {
      oversize_ = true;
      reply_->abort();
    }
  });
  connect(reply_, &QNetworkReply::finished, this, &SparkleAutoUpdater::OnFinished);
}

void SparkleAutoUpdater::OnFinished() {
  QNetworkReply* reply = reply_;
  // Cleared before any result goes out, so that a presenter or listener can start the next check
  // from its callback.
  reply_ = nullptr;
  reply->deleteLater();
  UpdateCheckResult result;
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  // Tested first, because the abort also leaves a network error that would hide the real cause.
  if (oversize_) {
    result.error = "update feed larger than " + QString::number(kMaxFeedBytes) + " bytes";
  } else if (reply->error() != QNetworkReply::NoError && status < 400) {
    // The feed's query carries the install id: the text is logged and shown without it.
    result.error = reply->errorString();
    const QString plain = feed_.toString(QUrl::RemoveQuery);
    for (const QString& address : {feed_.toString(), feed_.toString(QUrl::FullyEncoded)})
      result.error.replace(address, plain);
  } else if (status != 200) {
    result.error = "update feed answered HTTP " + QString::number(status);
  } else {
    // Takes what arrived after the last readyRead, so the limit is checked once more.
    body_ += reply->readAll();
    if (body_.size() > kMaxFeedBytes) {
      result.error = "update feed larger than " + QString::number(kMaxFeedBytes) + " bytes";
    } else {
      const Appcast appcast = ParseAppcast(body_);
      const AppcastItem* newest = appcast.ok ? NewestItem(appcast) : nullptr;
      if (!appcast.ok) {
        result.error = appcast.error;
      } else if (newest && CompareVersions(newest->version, version_) > 0) {
        result.kind = UpdateCheckResult::Kind::Newer;
        result.version = newest->shortVersion;
        const QUrl link(newest->link);
        // With any other scheme the update is still announced, but without a link.
        if (link.scheme() == "https") result.link = link.toString();
      } else {
        result.kind = UpdateCheckResult::Kind::UpToDate;
      }
    }
  }
  body_.clear();
  Finish(result);
}

void SparkleAutoUpdater::Finish(const UpdateCheckResult& result) {
  switch (result.kind) {
    case UpdateCheckResult::Kind::Newer:
      LOG(1) << "update available: " << result.version.toStdString();
      break;
    case UpdateCheckResult::Kind::UpToDate:
      LOG(1) << "no newer version than " << version_.toStdString();
      break;
    case UpdateCheckResult::Kind::Failed:
      LOG(2) << "update check failed: " << result.error.toStdString();
      break;
    case UpdateCheckResult::Kind::NotConfigured:
      break;
  }
  // Copied because the presenter may start a new check, which would overwrite the member before
  // the signal is emitted.
  const bool background = background_;
  UpdateNotice notice;
  if (NoticeFor(result, background, &notice) && presenter_) presenter_(notice);
  emit checkFinished(result, background);
}

// A newer version is told in either mode, the other outcomes only when the user asked. The notice
// is filled even when the answer is false.
bool SparkleAutoUpdater::NoticeFor(const UpdateCheckResult& result, bool background, UpdateNotice* notice) {
  switch (result.kind) {
    case UpdateCheckResult::Kind::Newer:
      *notice = {"update.title.available", "update.info.%1available", result.version, result.link};
      return true;
    case UpdateCheckResult::Kind::UpToDate:
      *notice = {"update.title.newest", "update.info.newest", {}, {}};
      return !background;
    case UpdateCheckResult::Kind::Failed:
      *notice = {"update.title.failed", "update.info.%1failed", result.error, {}};
      return !background;
    case UpdateCheckResult::Kind::NotConfigured:
      *notice = {"update.title.check", "update.info.not_configured", {}, {}};
      return !background;
  }
  return false;
}

}  // namespace repair
