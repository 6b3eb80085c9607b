#include "module/data_report/event_sender.h"

#include <QMetaObject>
#include <QThread>
#include <QUrl>
#include <atomic>

#include "llog.h"
#include "model/global_settings.h"
#include "module/network/network_manager.h"
#include "util/qstring_stream.h"

namespace repair {

namespace {

constexpr int kFirstInterval = 2000;
constexpr int kSlowInterval = 30000;
constexpr int kBatch = 20;
constexpr int kFailuresBeforeSlow = 10;
// How long a stop waits for the answers of posts on their way.
constexpr int kStopWaitMs = 2000;
// The server's answer to a post is a short acknowledgement; a longer one is cut off as a failed post.
constexpr qint64 kMaxAnswerBytes = 64 << 10;

bool g_interval_switched = false;  // once per process, on the sender thread
std::atomic<int> g_transfer_timeout{30000};

}  // namespace

EventSender::EventSender(const QString& db_path)
    : storage_(std::make_shared<EventStorage>(db_path)) {
  manager_ = new QNetworkAccessManager(this);
  loop_ = new QEventLoop(this);
  timer_ = new QTimer(this);
  timer_->setInterval(kFirstInterval);
  timer_->setSingleShot(false);
  connect(manager_, &QNetworkAccessManager::finished, this, &EventSender::onRequestFinished);
  connect(timer_, &QTimer::timeout, this, &EventSender::onTimeout);
}

EventSender::~EventSender() = default;

bool EventSender::Enabled() {
  GlobalSettings* settings = GlobalSettings::Singleton();
  return settings->EnableCollectUserData() && !settings->AnalyticsHost().isEmpty();
}

void EventSender::SetTransferTimeout(int ms) { g_transfer_timeout = ms; }

void EventSender::run() const {
  timer_->start();
  loop_->exec();
  timer_->stop();
  // The thread ends with the loop, once the answers of the last posts are in.
  thread()->quit();
}

void EventSender::stop() {
  QMetaObject::invokeMethod(
      this,
      [this] {
        timer_->stop();
        stopping_ = true;
        if (ids_.isEmpty()) {
          loop_->quit();
          return;
        }
        // A delivered row whose answer is dropped here would be posted again by the next run.
        QTimer::singleShot(kStopWaitMs, loop_, &QEventLoop::quit);
      },
      Qt::QueuedConnection);
}

void EventSender::send(const std::shared_ptr<AbstractEvent>& event) const {
  if (!event || !Enabled()) return;
  auto payload = std::make_shared<EventPayload>();
  payload->data = event->serializeToJson();
  if (storage_) storage_->insertRecord(payload);
}

std::vector<EventRow> EventSender::filterRows(std::vector<EventRow>* rows) const {
  std::vector<EventRow> kept;
  if (rows == nullptr) return kept;
  for (EventRow& row : *rows) {
    if (row.data.empty()) {
      storage_->deleteRecordWithId(row.id);
      continue;
    }
    if (ids_.contains(row.id) || delivered_.contains(row.id)) continue;
    kept.push_back(std::move(row));
  }
  return kept;
}

std::unique_ptr<QNetworkRequest> EventSender::InitRequest() {
  const QString host = GlobalSettings::Singleton()->AnalyticsHost();
  if (host.isEmpty()) return nullptr;
  auto request = std::make_unique<QNetworkRequest>(QUrl("https://" + host + "/sync_json"));
  request->setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
  request->setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  // A silent peer ends as a failed post instead of holding every later batch.
  request->setTransferTimeout(g_transfer_timeout);
  NetworkManager::iniNetworkRequest(*request);
  return request;
}

void EventSender::onTimeout() {
  if (stopping_ || !Enabled() || !ids_.isEmpty()) return;
  if (!g_interval_switched && failures_ > kFailuresBeforeSlow) {
    g_interval_switched = true;
    LOG(3) << "set events sender interval as 30 seconds";
    if (timer_->isActive()) timer_->setInterval(kSlowInterval);
  }
  if (!delivered_.isEmpty() &&
      storage_->deleteRecordsWithIds(std::vector<uint64_t>(delivered_.begin(), delivered_.end())))
    delivered_.clear();
  std::vector<EventRow> read;
  storage_->selectRecordsWithLimit(&read, kBatch);
  for (const EventRow& row : filterRows(&read)) {
    std::unique_ptr<QNetworkRequest> request = InitRequest();
    if (!request) return;
    const QByteArray body = QByteArray::fromStdString(row.data);
    request->setHeader(QNetworkRequest::ContentLengthHeader, body.size());
    request->setRawHeader("client", "1");
    QNetworkReply* reply = NetworkManager::Bounded(manager_->post(*request, body), kMaxAnswerBytes);
    reply->setProperty("id", QVariant::fromValue<qulonglong>(row.id));
    ids_.insert(row.id);
  }
}

void EventSender::onRequestFinished(QNetworkReply* reply) {
  const uint64_t id = reply->property("id").toULongLong();
  // Redirects are not followed: a 3xx answer did not take the event.
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  QString failure;
  if (reply->error() != QNetworkReply::NoError) {
    // The error text names the address: without the host's password.
    failure = QString::number(static_cast<int>(reply->error())) + ", desc: " + NetworkManager::FailureText(reply);
  } else if (status >= 300 && status < 400) {
    failure = "HTTP " + QString::number(status);
  }
  if (!failure.isEmpty()) {
    // An outage fails every queued row at every tick: a failure is logged where it starts or changes.
    if (failure != lastFailure_) LOG(3) << "send event(id=" << id << ") failed: " << failure;
    lastFailure_ = failure;
    ++failures_;
  } else {
    lastFailure_.clear();
    // A row that stays is never posted again by this process.
    if (!storage_->deleteRecordWithId(id)) delivered_.insert(id);
    LOG(1) << "peer side replied id: " << id << ", response: " << QString::fromUtf8(reply->readAll());
  }
  ids_.remove(id);
  reply->deleteLater();
  if (stopping_ && ids_.isEmpty()) loop_->quit();
}

}  // namespace repair
