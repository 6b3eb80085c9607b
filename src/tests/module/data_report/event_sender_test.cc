/*
 * Runs the event sender against a local HTTPS server and follows rows from the SQLite queue into a
 * POST and out of the queue again. Rows enter through Queue() or send(), a timer on the sender's
 * thread posts them in batches, and a row leaves once its delivery is answered; after a failure it
 * stays and is posted again. The tests watch this from three sides: the requests the server
 * received, the rows read over a separate storage object, and the captured log. Server handlers
 * and log capture are set up before the sender starts, so its first tick already meets them.
 */
#include <QThread>
#include <mutex>
#include <set>
#include <QtTest/QTest>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "https_server.h"
#include "model/global_settings.h"
#include "module/data_report/event_sender.h"
#include "module/data_report/event_tracker.h"
#include "test_home.h"

namespace repair {
namespace {

using test::HttpAnswer;
using test::HttpRequest;
using test::HttpsServer;

// A sender on a thread of its own, as the tracker runs it.
class RunningSender {
 public:
  // The sender is built without a parent, since Qt does not move an object that has one to another
  // thread. Naming it as the context object makes run() execute on its own thread once that has
  // started.
  explicit RunningSender(const QString& path) : sender_(new EventSender(path)) {
    sender_->moveToThread(&thread_);
    EventSender* sender = sender_;
    QObject::connect(&thread_, &QThread::started, sender, [sender] { sender->run(); });
    // The sender is deleted as its thread finishes, so sender_ must not be used after the
    // destructor's wait.
    QObject::connect(&thread_, &QThread::finished, sender, &QObject::deleteLater);
    thread_.start();
  }
  ~RunningSender() {
    // Nothing else here quits the thread: stop() has to end it, or the wait runs out after 10 s
    // and the test fails.
    sender_->stop();
    EXPECT_TRUE(thread_.wait(10000));
  }
  EventSender* operator->() { return sender_; }
  int interval() {
    int value = 0;
    // The value is read on the sender's own thread while the caller blocks, which also keeps the
    // captured local alive. Called from the sender's thread itself, this would deadlock.
    QMetaObject::invokeMethod(sender_, [&] { value = sender_->interval(); }, Qt::BlockingQueuedConnection);
    return value;
  }

 private:
  QThread thread_;
  EventSender* sender_;
};

class EventSenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A new database for each test makes row ids start at 1, which the expected log lines rely on.
    path_ = test::NewFolder("event") + "/cache.db";
    // The settings object is shared by the whole process, so consent and host are set again here,
    // whatever the previous test left in them.
    GlobalSettings::Singleton()->SetEnableCollectUserData(true);
    GlobalSettings::Singleton()->SetAnalyticsHost(server_.host());
  }
  // Writes straight to the database, past the sender's consent check and event format, so the
  // posted body is exactly this text.
  void Queue(const std::string& text) {
    auto payload = std::make_shared<EventPayload>();
    payload->data = text;
    EventStorage(path_).insertRecord(payload);
  }
  std::vector<EventRow> Rows() {
    std::vector<EventRow> rows;
    EventStorage(path_).selectRecordsWithLimit(&rows, 1000);
    return rows;
  }
  // qWaitFor keeps processing this thread's events between polls, which a plain sleep would not.
  bool WaitForEmptyQueue(int ms) {
    return QTest::qWaitFor([&] { return Rows().empty(); }, ms);
  }

  HttpsServer server_;
  QString path_;
};

TEST_F(EventSenderTest, PostsEachStoredEventAsItsOwnRequest) {
  RunningSender sender(path_);
  auto bag = std::make_shared<EventProperties>();
  // A letter of two UTF-8 bytes and a pair of quotes: a length counted in characters or a missing
  // escape would show up below.
  bag->addProperty("button_name", std::string("r\xc3\xa9pair \"x\""));
  auto event = EventFactory::createTrackEvent(TrackEventName::tool_button_click);
  event->setEventProperties(bag);
  sender->send(event);
  // send() has stored the row by the time it returns. The copy is kept to compare with the body,
  // since delivery deletes the row.
  const auto stored = Rows();
  ASSERT_EQ(stored.size(), 1u);
  ASSERT_TRUE(server_.waitForRequests(1, 10000));
  const HttpRequest request = server_.requests()[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, "/sync_json");
  EXPECT_EQ(request.headers.value("content-type"), "application/json");
  EXPECT_EQ(request.headers.value("content-length"), QByteArray::number(request.body.size()));
  EXPECT_EQ(request.headers.value("client"), "1");
  EXPECT_EQ(request.body.toStdString(), stored[0].data);
  EXPECT_EQ(nlohmann::json::parse(stored[0].data)["data"]["properties"]["button_name"], "r\xc3\xa9pair \"x\"");
  EXPECT_TRUE(WaitForEmptyQueue(5000));
}

TEST_F(EventSenderTest, SendsBatchesOfTwentyEachAfterTheLastIsAnswered) {
  for (int i = 1; i <= 45; ++i) Queue("e" + std::to_string(i));
  // The last answer of each batch comes after the next tick, which must wait for it.
  server_.setHandler([](const HttpRequest& request) {
    // 2600 ms outlasts the 2000 ms timer, so a tick falls about 600 ms before the batch's last
    // answer.
    const bool last = request.body == "e20" || request.body == "e40";
    return HttpAnswer{200, "{}", last ? 2600 : 0};
  });
  RunningSender sender(path_);
  ASSERT_TRUE(server_.waitForRequests(45, 30000));
  EXPECT_TRUE(WaitForEmptyQueue(10000));
  const auto requests = server_.requests();
  const auto answers = server_.answerTimes();
  ASSERT_EQ(requests.size(), 45u);
  const std::pair<int, int> batches[] = {{0, 20}, {20, 40}, {40, 45}};
  for (const auto& [from, to] : batches) {
    // Compared as sets, because the requests of one batch may arrive in any order.
    std::set<std::string> bodies, expected;
    for (int i = from; i < to; ++i) {
      bodies.insert(requests[i].body.toStdString());
      expected.insert("e" + std::to_string(i + 1));
    }
    EXPECT_EQ(bodies, expected) << "batch from " << from;
    if (from > 0) {
      ASSERT_GE(answers.size(), static_cast<size_t>(from));
      // The latest answer among all earlier requests: the first 20 for the second batch, the first
      // 40 for the third.
      const qint64 last_answer = *std::max_element(answers.begin(), answers.begin() + from);
      EXPECT_GE(requests[from].receivedMs, last_answer) << "batch from " << from << " started early";
    }
  }
}

TEST_F(EventSenderTest, ServerErrorKeepsTheRowAndPostsItAgainUnchanged) {
  std::atomic<int> calls{0};
  server_.setHandler([&](const HttpRequest&) { return HttpAnswer{++calls == 1 ? 500 : 200}; });
  test::LogCapture log;
  RunningSender sender(path_);
  sender->send(EventFactory::createTrackEvent(TrackEventName::tool_open));
  ASSERT_TRUE(server_.waitForRequests(1, 10000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return log.count("send event(id=1) failed: ") == 1; }, 5000));
  // Read after the failure was logged, so this shows the row surviving the failure and not merely
  // a request still open.
  ASSERT_EQ(Rows().size(), 1u);
  ASSERT_TRUE(server_.waitForRequests(2, 10000));
  const auto requests = server_.requests();
  EXPECT_EQ(requests[1].body, requests[0].body);
  EXPECT_EQ(nlohmann::json::parse(requests[0].body.toStdString())["data"]["properties"], nullptr);
  EXPECT_TRUE(WaitForEmptyQueue(5000));
  // Logged right after the row is deleted.
  EXPECT_TRUE(QTest::qWaitFor([&] { return log.count("peer side replied id: 1, response: {}") == 1; }, 5000));
}

// Answers that are no delivery: each row stays and is posted again, unchanged, once the server takes it.
TEST_F(EventSenderTest, RedirectOrEndlessAnswerKeepsTheRow) {
  // The ids in the expected lines follow the order of this table, as the rows are queued in that
  // order into an empty database. A case added in the middle renumbers those after it.
  const struct {
    const char* row;
    HttpAnswer answer;
    const char* line;
  } cases[] = {
      {"r301", {301, "{}"}, "send event(id=1) failed: HTTP 301"},
      {"r302", {302, "{}"}, "send event(id=2) failed: HTTP 302"},
      {"r307", {307, ""}, "send event(id=3) failed: HTTP 307"},
      {"endless body", {200, "{", 0, false, false, true}, "send event(id=4) failed: 5, desc: answer larger than"},
  };
  std::mutex mutex;
  std::set<QByteArray> answered;
  server_.setHandler([&](const HttpRequest& request) {
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& c : cases) {
      // insert() reports true just the first time a body is seen, so each case gets its odd answer
      // once and the default answer on the retry.
      if (request.body == c.row && answered.insert(request.body).second) return c.answer;
    }
    return HttpAnswer{};
  });
  for (const auto& c : cases) Queue(c.row);
  test::LogCapture log;
  RunningSender sender(path_);
  ASSERT_TRUE(server_.waitForRequests(4, 10000));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    EXPECT_TRUE(QTest::qWaitFor([&] { return log.count(c.line) == 1; }, 10000)) << log.text();
  }
  EXPECT_EQ(Rows().size(), 4u);
  ASSERT_TRUE(server_.waitForRequests(8, 10000));
  std::multiset<QByteArray> bodies;
  for (const HttpRequest& request : server_.requests()) bodies.insert(request.body);
  for (const auto& c : cases) EXPECT_EQ(bodies.count(c.row), 2u) << c.row;
  EXPECT_TRUE(WaitForEmptyQueue(5000));
}

TEST_F(EventSenderTest, EmptyRowIsDeletedUnsent) {
  Queue("");
  Queue("x");
  RunningSender sender(path_);
  ASSERT_TRUE(server_.waitForRequests(1, 10000));
  EXPECT_TRUE(WaitForEmptyQueue(5000));
  // Longer than one 2000 ms tick, so a late post of the empty row or a second post of "x" would be
  // counted.
  QTest::qWait(2500);
  ASSERT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(server_.requests()[0].body, "x");
}

TEST_F(EventSenderTest, NothingQueuedOrPostedWithoutConsentOrHost) {
  const std::pair<const char*, std::function<void(bool)>> switches[] = {
      {"usage data", [](bool on) { GlobalSettings::Singleton()->SetEnableCollectUserData(on); }},
      {"host", [this](bool on) { GlobalSettings::Singleton()->SetAnalyticsHost(on ? server_.host() : QString()); }},
  };
  for (const auto& [what, turn] : switches) {
    SCOPED_TRACE(what);
    path_ = test::NewFolder("event") + "/cache.db";
    // The server keeps its requests from one row of the table to the next, so counts are taken
    // relative to this.
    const size_t before = server_.requests().size();
    Queue("queued earlier");
    // Switched off before the sender starts, so no tick sees the old setting.
    turn(false);
    RunningSender sender(path_);
    sender->send(EventFactory::createTrackEvent(TrackEventName::tool_close));
    QTest::qWait(2600);
    EXPECT_EQ(server_.requests().size(), before);
    ASSERT_EQ(Rows().size(), 1u);
    // The event sent while switched off was dropped, not stored for later. The older row is held
    // back and goes out once the switch is on again, without a new sender.
    EXPECT_EQ(Rows()[0].data, "queued earlier");
    turn(true);
    EXPECT_TRUE(server_.waitForRequests(before + 1, 10000));
    EXPECT_TRUE(WaitForEmptyQueue(5000));
  }
}

TEST_F(EventSenderTest, UntrustedCertificateFailsThePost) {
  HttpsServer untrusted(test::UntrustedCertificate());
  GlobalSettings::Singleton()->SetAnalyticsHost(untrusted.host());
  Queue("x");
  test::LogCapture log;
  RunningSender sender(path_);
  ASSERT_TRUE(QTest::qWaitFor([&] { return log.count("send event(id=1) failed: 6,") >= 1; }, 10000)) << log.text();
  // The connection fails before a request is sent, so the server has none to record.
  EXPECT_TRUE(untrusted.requests().empty());
  EXPECT_EQ(Rows().size(), 1u);
}

TEST_F(EventSenderTest, ElevenFailuresSlowTheTimerOnce) {
  server_.setHandler([](const HttpRequest&) { return HttpAnswer{500}; });
  // Eleven rows fit into one batch of twenty, so a single tick brings all eleven failures.
  for (int i = 0; i < 11; ++i) Queue("f" + std::to_string(i));
  test::LogCapture log;
  RunningSender sender(path_);
  EXPECT_EQ(sender.interval(), 2000);
  ASSERT_TRUE(server_.waitForRequests(11, 10000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return log.count("set events sender interval as 30 seconds") == 1; }, 10000));
  EXPECT_EQ(sender.interval(), 30000);
  // The tick that switched posted the rows once more; then nothing for 30 s.
  ASSERT_TRUE(server_.waitForRequests(22, 5000));
  // At the old interval another tick would fall within this wait and raise the count above 22.
  QTest::qWait(2500);
  EXPECT_EQ(server_.requests().size(), 22u);
  EXPECT_EQ(log.count("set events sender interval as 30 seconds"), 1u);
  EXPECT_EQ(Rows().size(), 11u);
}

// An outage fails every queued row at every tick: it is logged once, and again only after a post got through.
TEST_F(EventSenderTest, ALastingOutageIsLoggedOnceNotOnceARowATick) {
  std::atomic<bool> up{false};
  server_.setHandler([&](const HttpRequest&) { return HttpAnswer{up ? 200 : 500, "{}"}; });
  for (int i = 0; i < 5; ++i) Queue("o" + std::to_string(i));
  test::LogCapture log;
  RunningSender sender(path_);
  // Five rows posted at each of two ticks.
  ASSERT_TRUE(server_.waitForRequests(10, 10000));  // two ticks
  ASSERT_TRUE(QTest::qWaitFor([&] { return Rows().size() == 5u && log.count("send event(id=") >= 1; }, 5000));
  up = true;
  EXPECT_TRUE(WaitForEmptyQueue(10000));
  up = false;
  Queue("after");
  // The id is 6 because ids go on counting after the first five rows are deleted.
  ASSERT_TRUE(QTest::qWaitFor([&] { return log.count("send event(id=6) failed: ") == 1; }, 10000)) << log.text();
  // One line for each outage, although at least eleven posts failed.
  EXPECT_EQ(log.count(") failed: 401, desc: "), 2u) << log.text();
  EXPECT_EQ(log.count("send event(id="), 2u) << log.text();
}

// An analytics host given with a user and password: a failed post is logged with the address, not the password.
TEST_F(EventSenderTest, FailedPostIsLoggedWithoutTheHostsPassword) {
  GlobalSettings::Singleton()->SetAnalyticsHost("collector:s3cret@" + server_.host());
  server_.setHandler([&](const HttpRequest&) { return HttpAnswer{500, "{}"}; });
  Queue("x");
  test::LogCapture log;
  RunningSender sender(path_);
  ASSERT_TRUE(QTest::qWaitFor([&] { return log.count("send event(id=1) failed: ") == 1; }, 10000)) << log.text();
  // Shows that the address is in the line at all; otherwise a log without one would pass the next
  // check.
  EXPECT_EQ(log.count("/sync_json"), 1u) << log.text();
  EXPECT_EQ(log.count("s3cret"), 0u) << log.text();
}

TEST_F(EventSenderTest, SilentPeerEndsAsAFailedPost) {
  // A static setting, not bound to one sender, so it is made before the sender is built. 700 ms
  // lets the silence end as a failure well within the 10 s wait.
  EventSender::SetTransferTimeout(700);
  std::atomic<int> calls{0};
  server_.setHandler([&](const HttpRequest&) {
    HttpAnswer answer;
    // The comparison is evaluated first: silent is true for the first request and false from the
    // second on.
    answer.silent = ++calls == 1;
    return answer;
  });
  Queue("x");
  test::LogCapture log;
  RunningSender sender(path_);
  ASSERT_TRUE(QTest::qWaitFor([&] { return log.count("send event(id=1) failed: 5,") == 1; }, 10000)) << log.text();
  ASSERT_TRUE(server_.waitForRequests(2, 10000));
  EXPECT_TRUE(WaitForEmptyQueue(5000));
}

// Another writer holds the queue past the wait for it, so a delivered row cannot be deleted:
// the row is posted once, and leaves the queue once the writer is done.
TEST_F(EventSenderTest, DeliveredRowThatCannotBeDeletedIsNotPostedAgain) {
  Queue("x");
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path_.toUtf8().constData(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  // Takes the write lock at once while reads go on, so the sender can still read and post the row
  // but not delete it. The row has to be queued before this.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), SQLITE_OK);
  test::LogCapture log;
  RunningSender sender(path_);
  ASSERT_TRUE(server_.waitForRequests(1, 10000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return log.count("failed to execute delete_query") >= 1; }, 10000)) << log.text();
  QTest::qWait(2500);  // a tick or more
  EXPECT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(sqlite3_exec(other, "COMMIT;", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
  // With the lock released the outstanding delete succeeds, and the request count below shows that
  // no second post was needed for it.
  EXPECT_TRUE(WaitForEmptyQueue(10000));
  EXPECT_EQ(server_.requests().size(), 1u);
}

// Leaving while posts are on their way: their answers are still taken, so the next run does not post
// the delivered rows again. An answer that never comes holds the stop only for a short while.
TEST_F(EventSenderTest, StopTakesTheAnswersOfPostsOnTheirWay) {
  std::atomic<bool> silent{false};
  server_.setHandler([&](const HttpRequest&) {
    HttpAnswer answer;
    // Long enough that the sender is stopped at the end of the block while both answers are still
    // due.
    answer.delayMs = 300;
    answer.silent = silent;
    return answer;
  });
  Queue("a");
  Queue("b");
  {
    RunningSender sender(path_);
    ASSERT_TRUE(server_.waitForRequests(2, 10000));
  }
  // Empty only if the stop waited for both answers and deleted their rows.
  EXPECT_TRUE(Rows().empty());
  silent = true;
  Queue("c");
  {
    RunningSender sender(path_);
    // Counts from the start of the test: two requests of the first run and one of this.
    ASSERT_TRUE(server_.waitForRequests(3, 10000));
  }
  // Without an answer the delivery is not confirmed, so the row has to stay for the next run.
  ASSERT_EQ(Rows().size(), 1u);
  EXPECT_EQ(Rows()[0].data, "c");
}

TEST_F(EventSenderTest, TrackerQueuesOnTheCallersThreadAndStopsCleanly) {
  // Given before the instance is first asked for, so that the tracker starts on this test's queue.
  EventTracker::SetDbPath(path_);
  EventTracker& tracker = EventTracker::getInstance();
  EXPECT_EQ(&tracker, &EventTracker::getInstance());
  auto bag = std::make_shared<EventProperties>();
  bag->addProperty("button_name", std::string("add"));
  tracker.reportEvent(bag, TrackEventName::tool_button_click);
  ASSERT_EQ(Rows().size(), 1u);  // stored at once, before any tick
  ASSERT_TRUE(server_.waitForRequests(1, 10000));
  EXPECT_EQ(nlohmann::json::parse(server_.requests()[0].body.toStdString())["data"]["#event_name"],
            "tool_button_click");
  EXPECT_TRUE(WaitForEmptyQueue(5000));
  // After this a reported event is neither stored nor posted. The instance is the same for the
  // whole process, so the shutdown comes last.
  tracker.Shutdown();
  tracker.reportEvent(bag, TrackEventName::tool_button_click);
  EXPECT_TRUE(Rows().empty());
}

}  // namespace
}  // namespace repair
