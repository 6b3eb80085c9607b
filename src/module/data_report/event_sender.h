// Posts queued usage events, one HTTPS request each, from a thread of its
// own; a row leaves the queue only when its post succeeded.
#pragma once

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <vector>

#include "module/data_report/event.h"
#include "module/data_report/event_storage.h"

namespace repair {

class EventSender : public QObject {
  Q_OBJECT

 public:
  explicit EventSender(const QString& db_path);
  ~EventSender() override;

  // On the sender thread: ticks until stop(), then ends the thread.
  void run() const;
  // From any thread: no more ticks; run() ends once the posts on their way are answered (or after 2 s).
  void stop();
  // On the reporting thread: queues the event (usage data on, host set).
  void send(const std::shared_ptr<AbstractEvent>& event) const;
  std::vector<EventRow> filterRows(std::vector<EventRow>* rows) const;

  // Null when no analytics host is set.
  static std::unique_ptr<QNetworkRequest> InitRequest();
  // Longest silence of a post before it is given up (milliseconds).
  static void SetTransferTimeout(int ms);
  static bool Enabled();
  int interval() const { return timer_->interval(); }

 private slots:
  void onRequestFinished(QNetworkReply* reply);
  void onTimeout();

 private:
  QEventLoop* loop_;
  QNetworkAccessManager* manager_;
  QSet<uint64_t> ids_;
  // Posted successfully, but their rows could not be deleted yet (queue locked or full).
  QSet<uint64_t> delivered_;
  std::shared_ptr<EventStorage> storage_;
  QTimer* timer_;
  int failures_ = 0;
  bool stopping_ = false;
  QString lastFailure_;  // the text of the last failed post, empty after one that got through
};

}  // namespace repair
