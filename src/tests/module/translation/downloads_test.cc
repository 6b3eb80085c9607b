/*
 * Exercises FileDownloader and the shared NetworkManager against a local HTTPS server whose
 * handler picks its answer by request path. A download test attaches a QSignalSpy, starts the
 * download, and lets Wait turn the recorded signal into a Finished value; files are then read back
 * from disk. The setting-driven version query is tested through the manager's own signal instead,
 * together with the server's request list. The last test destroys the application object, so it
 * runs in a child process.
 */
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest/QTest>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "https_server.h"
#include "model/global_settings.h"
#include "module/network/file_downloader.h"
#include "module/network/network_manager.h"
#include "test_home.h"
#include "util/path_util.h"

namespace repair {
namespace {

using test::HttpAnswer;
using test::HttpRequest;

// An unopenable file reads as a marker text, so a failed comparison tells a missing file from an
// empty one.
QByteArray ReadFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Holds the arguments of downloadFinished in signal order. Wait fills it by position, so
// reordering the fields would mix up the values.
struct Finished {
  bool succeed;
  QString path;
  int code;
  QString desc;
};

Finished Wait(QSignalSpy& spy) {
  // QSignalSpy::wait only notices signals that arrive after it is called, so one already recorded
  // is looked for first; otherwise the call would sit out its ten seconds. The timeout result
  // carries code -1, which no test here expects.
  if (spy.isEmpty() && !spy.wait(10000)) return {false, "<timeout>", -1, ""};
  // Taking the record out of the spy means a further Wait on it would report the next signal, not
  // this one again.
  const QList<QVariant> args = spy.takeFirst();
  return {args[0].toBool(), args[1].toString(), args[2].toInt(), args[3].toString()};
}

class DownloadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Paths without a rule of their own are echoed in the body, so a test can tell which request
    // filled which file. The "/signed" rule is a prefix match because the test asks for a longer
    // path below it.
    server_.setHandler([](const HttpRequest& request) {
      if (request.path == "/empty") return HttpAnswer{200, ""};
      if (request.path == "/missing") return HttpAnswer{404, "no"};
      if (request.path.startsWith("/signed")) return HttpAnswer{403, "no"};
      if (request.path == "/cut") return HttpAnswer{200, "half of a package", 0, false, false, false, true};
      return HttpAnswer{200, "body of " + request.path};
    });
  }
  QString Url(const QString& path) const { return "https://" + server_.host() + path; }

  test::HttpsServer server_;
};

TEST_F(DownloadsTest, SavesTheBodyLengthPrefixedAndReplacesAnOldFile) {
  QObject owner;
  auto* downloader = new FileDownloader(&owner);
  QSignalSpy spy(downloader, &FileDownloader::downloadFinished);
  const QString path = test::NewFolder("dl") + "/pkg.zip";
  // The old file is far longer than the new content (5000 bytes against 26), so a tail left by
  // writing over it without truncation would show in the comparison below.
  ASSERT_TRUE(test::WriteBytes(path, 5000));
  downloader->DownloadTranslationFile(Url("/files/pkg.zip"), path);
  const Finished done = Wait(spy);
  EXPECT_TRUE(done.succeed);
  EXPECT_EQ(done.path, path);
  EXPECT_EQ(done.code, 0);
  EXPECT_TRUE(done.desc.isEmpty());
  const QByteArray body = "body of /files/pkg.zip";
  // The body has 22 bytes, 0x16, stored ahead of it as four bytes with the highest first. The
  // explicit length 4 is needed because the literal begins with zero bytes and would otherwise be
  // read as empty.
  EXPECT_EQ(ReadFile(path), QByteArray("\x00\x00\x00\x16", 4) + body);
}

TEST_F(DownloadsTest, FailuresAreReportedAndWriteNothing) {
  const QString folder = test::NewFolder("dl");
  // An empty desc means that the text is not compared for that row, only the code. The empty body
  // is a failure although its HTTP status is 200.
  const struct {
    const char* what;
    QString url;
    int code;
    QString desc;
  } cases[] = {
      {"empty body", Url("/empty"), 299, "reply data is empty"},
      {"HTTP 404", Url("/missing"), QNetworkReply::ContentNotFoundError, ""},
      {"cut short", Url("/cut"), QNetworkReply::RemoteHostClosedError, ""},
      {"nobody listening", "https://127.0.0.1:1/x", QNetworkReply::ConnectionRefusedError, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QObject owner;
    auto* downloader = new FileDownloader(&owner);
    QSignalSpy spy(downloader, &FileDownloader::downloadFinished);
    downloader->DownloadTranslationFile(c.url, folder + "/out.zip");
    const Finished done = Wait(spy);
    EXPECT_FALSE(done.succeed);
    EXPECT_TRUE(done.path.isEmpty());
    EXPECT_EQ(done.code, c.code);
    if (!c.desc.isEmpty()) EXPECT_EQ(done.desc, c.desc);
    // All rows share this target path, so a file written by one failure would also fail the rows
    // after it.
    EXPECT_FALSE(QFile::exists(folder + "/out.zip"));
  }
}

// A package address the server hands out may be signed in its query: the failure's text, which is logged, keeps
// the address without it.
TEST_F(DownloadsTest, AFailureTextLeavesTheAddressQueryOut) {
  QObject owner;
  auto* downloader = new FileDownloader(&owner);
  QSignalSpy spy(downloader, &FileDownloader::downloadFinished);
  // The query has two parameters, and the checks below look for a value and for a parameter name
  // separately, while the address up to the query must still be there.
  downloader->DownloadTranslationFile(Url("/signed/de.zip?expires=9&signature=s3cr3t%2Bsig"),
                                      test::NewFolder("dl") + "/out.zip");
  const Finished done = Wait(spy);
  EXPECT_FALSE(done.succeed);
  EXPECT_EQ(done.code, QNetworkReply::ContentAccessDenied);
  EXPECT_TRUE(done.desc.contains(Url("/signed/de.zip"))) << done.desc.toStdString();
  // The searched piece ends before the escaped plus sign, so it would be found whether the text
  // shows the query encoded or decoded.
  EXPECT_FALSE(done.desc.contains("s3cr3t")) << done.desc.toStdString();
  EXPECT_FALSE(done.desc.contains("signature")) << done.desc.toStdString();
}

TEST_F(DownloadsTest, EachDownloaderHearsOnlyItsOwnReplies) {
  QObject owner;
  auto* first = new FileDownloader(&owner);
  auto* second = new FileDownloader(&owner);
  QSignalSpy first_spy(first, &FileDownloader::downloadFinished);
  QSignalSpy second_spy(second, &FileDownloader::downloadFinished);
  const QString folder = test::NewFolder("dl");
  first->DownloadTranslationFile(Url("/a"), folder + "/a");
  first->DownloadTranslationFile(Url("/b"), folder + "/b");
  // Both downloads are started without waiting in between and may finish in either order, so only
  // the number of signals is awaited; the contents are then matched by file.
  ASSERT_TRUE(QTest::qWaitFor([&] { return first_spy.size() == 2; }, 10000));
  // A signal that must not come cannot be awaited. The extra 200 ms of event loop give a stray one
  // time to reach the second spy.
  QTest::qWait(200);
  EXPECT_EQ(second_spy.size(), 0);
  // Skips the four-byte length prefix.
  EXPECT_EQ(ReadFile(folder + "/a").mid(4), "body of /a");
  EXPECT_EQ(ReadFile(folder + "/b").mid(4), "body of /b");
}

TEST_F(DownloadsTest, TranslationQueryFollowsTheDebugSettingAndNeedsAHost) {
  GlobalSettings* settings = GlobalSettings::Singleton();
  QObject requester;
  QSignalSpy spy(NetworkManager::Get(), &NetworkManager::requestFinished);
  // The debug flag chooses both the host and the path. The last two rows set only the host of the
  // other mode, which must not be used as a fallback.
  const struct {
    bool debug;
    QString host, test_host;
    bool sent;
    QByteArray path;
  } cases[] = {
      {false, server_.host(), "", true, "/app/v1/common/translation/repairtool"},
      {true, "", server_.host(), true, "/app/v1/common/translation/repairtool_test"},
      {false, "", server_.host(), false, ""},
      {true, server_.host(), "", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.toStdString() + (c.debug ? " debug" : ""));
    settings->SetTranslationHost(c.host);
    settings->SetTranslationTestHost(c.test_host);
    // The temporary QSettings is destroyed at the end of this statement and writes its change out
    // then, so the flag is stored before the query is made.
    QSettings(PathUtil::appDataLocation() + "/startup.ini", QSettings::IniFormat).setValue("ui/debug", c.debug);
    // The server's list grows over all rows, so each row compares against the count at its own
    // start.
    const size_t before = server_.requests().size();
    test::LogCapture log;
    EXPECT_EQ(NetworkManager::Get()->GetOnlineTranslationInfo(&requester), c.sent);
    if (!c.sent) {
      EXPECT_EQ(log.count("translation service not configured"), 1u);
      // A false result must also mean that nothing was sent, so a late request gets 300 ms to show
      // up before the count is compared.
      QTest::qWait(300);
      EXPECT_EQ(server_.requests().size(), before);
      continue;
    }
    ASSERT_TRUE(spy.wait(10000));
    auto* reply = spy.takeFirst()[0].value<QNetworkReply*>();
    // The originating object is what lets a listener on the shared manager tell whose reply it has
    // received.
    EXPECT_EQ(reply->request().originatingObject(), &requester);
    reply->deleteLater();
    ASSERT_EQ(server_.requests().size(), before + 1);
    const HttpRequest request = server_.requests().back();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, c.path);
    EXPECT_EQ(request.headers.value("content-type"), "application/json");
    // The full address is logged in debug mode only; a normal run must not contain the line.
    EXPECT_EQ(log.count("debug mode, request url: https://" + server_.host().toStdString() + c.path.toStdString()),
              c.debug ? 1u : 0u);
  }
}

// Whether a thread of this process has the name (as the system shortens it, 15 characters).
bool HasThread(const QByteArray& name) {
  // Linux lists each thread of the process as a folder here. The name file ends in a newline,
  // hence the trim, and "QNetworkAccessManager thread" is compared as "QNetworkAccessM". A thread
  // that ends between listing and opening is skipped.
  for (const QString& task : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile comm("/proc/self/task/" + task + "/comm");
    if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name.left(15)) return true;
  }
  return false;
}

// The shared manager's thread ends with the application object, before the rest of the
// process is torn down around it; the process then ends cleanly.
TEST(NetworkManagerLifetime, ItsThreadEndsWithTheApplication) {
  // This style starts the test program anew for the child instead of only forking it. A plain fork
  // keeps just the calling thread, which would leave Qt without the threads it had.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A refused connection is enough to bring the manager's thread up. The child exits with 0 only
  // if the reply came, the thread was seen running, and it was gone after the application's
  // deletion, polled for up to 200 times 10 ms, about two seconds.
  EXPECT_EXIT(
      {
        auto* downloader = new FileDownloader(nullptr);
        QSignalSpy spy(downloader, &FileDownloader::downloadFinished);
        downloader->DownloadTranslationFile("https://127.0.0.1:1/x", test::NewFolder("dl") + "/out.zip");
        const bool answered = spy.wait(10000);
        const bool running = HasThread("QNetworkAccessManager thread");
        delete downloader;
        delete QCoreApplication::instance();
        // Qt's wait for a thread returns a moment before the system thread is gone.
        bool left = true;
        for (int i = 0; i < 200 && (left = HasThread("QNetworkAccessManager thread")); ++i) usleep(10000);
        std::fprintf(stderr, "answered %d, thread before %d, after the application %d\n", answered, running, left);
        std::exit(answered && running && !left ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace repair
