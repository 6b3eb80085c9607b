// Update checks against a local HTTPS server whose certificate the process
// trusts: the request's address and header, the answers the feed can give,
// and what the user is told.
#include <QSettings>
#include <QtTest/QTest>
#include <gtest/gtest.h>
#include <optional>

#include "https_server.h"
#include "model/global_settings.h"
#include "module/sparkle/appcast.h"
#include "module/sparkle/sparkle_helper.h"
#include "test_home.h"

namespace repair {
namespace {

using test::HttpAnswer;
using test::HttpsServer;
using Kind = UpdateCheckResult::Kind;

// Setting joins this to the host, and the request checks compare it with the path the server
// received.
const char kPath[] = "/app/v1/corvel/upgrade/mudrel_mac";

// The root element declares the sparkle prefix that Item uses on its version attribute.
QByteArray Feed(const QByteArray& items) {
  return "<?xml version=\"1.0\"?><rss version=\"2.0\" xmlns:sparkle=\"urn:feed\"><channel><title>t</title>" + items +
         "</channel></rss>";
}
// The arguments go into the XML unescaped, so callers must pass text without markup characters.
QByteArray Item(const QByteArray& version, const QByteArray& link = "https://example.test/notes") {
  return "<item><title>v</title><link>" + link + "</link><enclosure url=\"https://example.test/x.dmg\" sparkle:version=\"" +
         version + "\" length=\"1\"/></item>";
}

std::unique_ptr<GlobalSettings> Settings(const QMap<QString, QVariant>& values) {
  const QString folder = test::NewFolder("settings");
  {
    // The inner scope matters: QSettings writes pending values when it is destroyed, so the file
    // is complete before GlobalSettings is created on the folder. A new folder per call keeps the
    // tests' settings apart.
    QSettings ini(folder + "/startup.ini", QSettings::IniFormat);
    for (auto it = values.begin(); it != values.end(); ++it) ini.setValue(it.key(), it.value());
  }
  return std::make_unique<GlobalSettings>(folder);
}

// An empty host leaves both addresses empty, which is how a test sets up an app without a feed.
// The two addresses differ by the "/test" before the path.
SparkleHelper::Setting Setting(const QString& host) {
  SparkleHelper::Setting setting;
  setting.url = host.isEmpty() ? QString() : "https://" + host + kPath;
  setting.test_url = host.isEmpty() ? QString() : "https://" + host + "/test" + kPath;
  // The space, ampersand and equals sign are there to show whether the id is encoded: it must
  // arrive as user%207%26x%3Dy.
  setting.user_id = "user 7&x=y";
  setting.version = "1.0.0";
  return setting;
}

struct Outcome {
  // Stays empty if no check finished within the wait, so tests assert it before reading the value.
  std::optional<UpdateCheckResult> result;
  std::vector<UpdateNotice> notices;
};

// Runs one check to its end and collects what it reported. InitSparkle must have been called
// first, because Updater() is null until then.
Outcome Check(SparkleHelper& helper, bool background) {
  Outcome outcome;
  SparkleAutoUpdater* updater = helper.Updater();
  updater->SetPresenter([&](const UpdateNotice& notice) { outcome.notices.push_back(notice); });
  // Connected before the check starts, so that a result delivered during CheckUpdate itself is not
  // missed.
  QObject::connect(updater, &SparkleAutoUpdater::checkFinished, updater,
                   [&](const UpdateCheckResult& result, bool) { outcome.result = result; });
  helper.CheckUpdate(background);
  // The callers check for the result.
  static_cast<void>(QTest::qWaitFor([&] { return outcome.result.has_value(); }, 20000));
  // The lambda refers to the local outcome, so the connection must end before this function
  // returns. The null receiver drops every connection to this signal, including any a test made
  // itself.
  QObject::disconnect(updater, &SparkleAutoUpdater::checkFinished, nullptr, nullptr);
  return outcome;
}

// Languages outside the table, such as "tr", and the empty setting fall back to en_US. The "EN"
// row gives the same answer whether case is ignored or the fallback applies.
TEST(UpdateFeed, LanguageHeaderTable) {
  const std::pair<const char*, const char*> table[] = {
      {"zh_CN", "zh_CN"}, {"zh_TW", "zh_TW"}, {"en", "en_US"}, {"ja", "ja_JP"}, {"de", "de_DE"}, {"ko", "ko_KR"},
      {"ru", "ru_RU"},    {"fr", "fr_FR"},    {"es", "es_ES"}, {"pt", "pt_PT"}, {"it", "it_IT"}, {"tr", "en_US"},
      {"EN", "en_US"},    {"", "en_US"},
  };
  for (const auto& [setting, code] : table) EXPECT_EQ(SparkleHelper::LanguageCode(setting), code) << setting;
}

// Left unencoded, the id's "&x=y" would read as a further query parameter.
TEST(UpdateFeed, AddressCarriesIdThenVersionEncoded) {
  EXPECT_EQ(SparkleHelper::FeedAddress("https://h/p", "u 7&x=y", "1.0.0"),
            "https://h/p?deviceId=u%207%26x%3Dy&version=1.0.0");
  // An empty address stays empty and gains no query, so it can still be recognised as not
  // configured.
  EXPECT_EQ(SparkleHelper::FeedAddress("", "u", "1.0.0"), "");
}

TEST(UpdateFeed, TestFeedOnlyInDebugMode) {
  struct Case {
    bool debug, test;
    bool uses_test;
  } cases[] = {{false, false, false}, {false, true, false}, {true, false, false}, {true, true, true}};
  for (const Case& c : cases) {
    // The test address needs both flags; use_test_url without debug mode keeps the normal feed.
    auto settings = Settings({{"ui/debug", c.debug}, {"debug/use_test_url", c.test}, {"preference/lang", "de"}});
    // The helper receives a raw pointer to the settings, which are declared first so that they are
    // destroyed after it.
    SparkleHelper helper(Setting("127.0.0.1:9"), settings.get());
    helper.InitSparkle();
    EXPECT_EQ(helper.Updater()->FeedUrl().startsWith("https://127.0.0.1:9/test/"), c.uses_test) << c.debug << c.test;
    EXPECT_EQ(helper.Updater()->Language(), "de_DE");
  }
}

TEST(UpdateFeed, AppcastReading) {
  // The version may be an attribute of the enclosure or an element of its own. Five items go in
  // and four come out, and 1.3 wins over 1.2.9 although it is neither first nor last.
  const Appcast mixed = ParseAppcast(Feed(
      Item("1.1.0") + Item("1.3") + Item("0.5") +
      "<item><title>e</title><sparkle:version>1.2.9</sparkle:version></item><item><title>none</title></item>"));
  ASSERT_TRUE(mixed.ok);
  EXPECT_EQ(mixed.items.size(), 4u);  // the item without a version is left out
  ASSERT_NE(NewestItem(mixed), nullptr);
  EXPECT_EQ(NewestItem(mixed)->version, "1.3");
  // Three ways to fail: text that is not XML, XML that breaks off, and complete XML without a
  // channel.
  EXPECT_FALSE(ParseAppcast("{\"version\": \"9\"}").ok);
  EXPECT_FALSE(ParseAppcast("<rss><channel><item>").ok);
  EXPECT_FALSE(ParseAppcast("<rss/>").ok);
  // Missing parts count as zero, and parts compare as numbers: 10 is above 9, although as text
  // "1.10.0" sorts before "1.9.9".
  EXPECT_EQ(CompareVersions("1.0", "1.0.0"), 0);
  EXPECT_LT(CompareVersions("1.0.0", "1.0.1"), 0);
  EXPECT_GT(CompareVersions("1.10.0", "1.9.9"), 0);
}

// One server and one helper serve all rows, so each check, failed ones included, must leave the
// updater ready for the next.
TEST(UpdateCheck, FeedAnswersTable) {
  HttpsServer server;
  auto settings = Settings({{"preference/lang", "ja"}});
  SparkleHelper helper(Setting(server.host()), settings.get());
  helper.InitSparkle();
  struct Case {
    const char* name;
    HttpAnswer answer;
    bool background;
    Kind kind;
    // Whether the user gets a notice. A newer version is announced even in the background; being
    // up to date or failing is told only when the user asked.
    bool told;
    QString version;
    // The plain http link is expected back empty, while the update itself is still announced.
    QString link;
  } cases[] = {
      {"newer, background", {200, Feed(Item("1.2.0"))}, true, Kind::Newer, true, "1.2.0", "https://example.test/notes"},
      {"newer, plain link", {200, Feed(Item("2.0", "http://example.test/n"))}, true, Kind::Newer, true, "2.0", ""},
      {"newest of several", {200, Feed(Item("1.1") + Item("1.4.2") + Item("0.1"))}, false, Kind::Newer, true,
       "1.4.2", "https://example.test/notes"},
      {"equal, background", {200, Feed(Item("1.0.0"))}, true, Kind::UpToDate, false, "", ""},
      {"equal, on demand", {200, Feed(Item("1.0"))}, false, Kind::UpToDate, true, "", ""},
      {"older", {200, Feed(Item("0.9.9"))}, false, Kind::UpToDate, true, "", ""},
      {"not found, background", {404, "no"}, true, Kind::Failed, false, "", ""},
      {"not found, on demand", {404, "no"}, false, Kind::Failed, true, "", ""},
      {"bad XML", {200, "<rss><channel><item"}, false, Kind::Failed, true, "", ""},
      {"not a feed", {200, "{}"}, true, Kind::Failed, false, "", ""},
      {"oversize", {200, QByteArray(SparkleAutoUpdater::kMaxFeedBytes + 1, ' ')}, false, Kind::Failed, true, "", ""},
      {"cut short", {200, Feed(Item("1.2.0")), 0, false, false, false, true}, false, Kind::Failed, true, "", ""},
  };
  size_t requests = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.setHandler([&](const test::HttpRequest&) { return c.answer; });
    const Outcome outcome = Check(helper, c.background);
    ASSERT_TRUE(outcome.result.has_value());
    EXPECT_EQ(outcome.result->kind, c.kind) << outcome.result->error.toStdString();
    EXPECT_EQ(outcome.result->version, c.version);
    EXPECT_EQ(outcome.result->link, c.link);
    ASSERT_EQ(outcome.notices.size(), c.told ? 1u : 0u);
    if (c.told) EXPECT_EQ(outcome.notices[0].link, c.link);
    ++requests;
    // Exactly one request per check: a retry after a failure would break this count.
    ASSERT_EQ(server.requests().size(), requests);
    const test::HttpRequest request = server.requests().back();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, QByteArray(kPath) + "?deviceId=user%207%26x%3Dy&version=1.0.0");
    EXPECT_EQ(request.headers.value("x-language"), "ja_JP");
  }
}

// The feed address carries the install id: a failure's text, logged and shown, carries neither it nor the query.
TEST(UpdateCheck, FailureTextsLeaveTheInstallIdOut) {
  HttpsServer server;
  auto settings = Settings({});
  SparkleHelper helper(Setting(server.host()), settings.get());
  helper.InitSparkle();
  for (const int status : {404, 403, 500, 503}) {
    SCOPED_TRACE(status);
    server.setHandler([status](const test::HttpRequest&) { return HttpAnswer{status, "no"}; });
    // Started before the check, so that messages logged while it runs are searched too.
    test::LogCapture log;
    const Outcome outcome = Check(helper, false);
    ASSERT_TRUE(outcome.result.has_value());
    EXPECT_EQ(outcome.result->kind, Kind::Failed);
    ASSERT_EQ(outcome.notices.size(), 1u);
    // An empty text would pass the searches below without proving anything.
    EXPECT_FALSE(outcome.notices[0].value.isEmpty());
    for (const QString& text : {outcome.result->error, outcome.notices[0].value, QString::fromStdString(log.text())}) {
      EXPECT_FALSE(text.contains("deviceId")) << text.toStdString();
      EXPECT_FALSE(text.contains("user%207")) << text.toStdString();
    }
  }
}

TEST(UpdateCheck, SilentFeedTimesOut) {
  HttpsServer server;
  server.setHandler([](const test::HttpRequest&) { return HttpAnswer{200, "", 0, true}; });
  auto settings = Settings({});
  SparkleHelper helper(Setting(server.host()), settings.get());
  helper.InitSparkle();
  // This limit must run out before the 20-second wait in Check does, or the result would stay
  // empty. It is set after InitSparkle because there is no updater earlier.
  helper.Updater()->SetFeedTimeout(500);
  const Outcome outcome = Check(helper, false);
  ASSERT_TRUE(outcome.result.has_value());
  EXPECT_EQ(outcome.result->kind, Kind::Failed);
  EXPECT_EQ(outcome.notices.size(), 1u);
}

// A check still waiting as the updater goes ends without a word: no notice, no result.
TEST(UpdateCheck, CheckCutShortByTheUpdatersEndTellsNothing) {
  HttpsServer server;
  server.setHandler([](const test::HttpRequest&) { return HttpAnswer{200, "", 0, true}; });
  auto settings = Settings({});
  // Declared outside the inner scope so that they outlive the updater, and a callback fired during
  // its destruction would still be counted.
  int notices = 0, results = 0;
  {
    SparkleHelper helper(Setting(server.host()), settings.get());
    helper.InitSparkle();
    helper.Updater()->SetPresenter([&](const UpdateNotice&) { ++notices; });
    QObject::connect(helper.Updater(), &SparkleAutoUpdater::checkFinished, [&] { ++results; });
    helper.CheckUpdate(false);
    // Waits until the request has reached the server, so the helper is destroyed while the check
    // is really under way.
    ASSERT_TRUE(server.waitForRequests(1, 10000));
  }
  // Runs the event loop for a moment so that a late notice or result would show up in the
  // counters.
  QTest::qWait(100);
  EXPECT_EQ(notices, 0);
  EXPECT_EQ(results, 0);
}

TEST(UpdateCheck, UntrustedPeerFails) {
  HttpsServer server(test::UntrustedCertificate());
  // The feed offers a much newer version, so accepting the connection would give Newer and a
  // notice instead of a silent failure.
  server.setHandler([](const test::HttpRequest&) { return HttpAnswer{200, Feed(Item("9.0"))}; });
  auto settings = Settings({});
  SparkleHelper helper(Setting(server.host()), settings.get());
  helper.InitSparkle();
  const Outcome outcome = Check(helper, true);
  ASSERT_TRUE(outcome.result.has_value());
  EXPECT_EQ(outcome.result->kind, Kind::Failed);
  EXPECT_TRUE(outcome.notices.empty());
  // The connection must be refused before anything is sent, since the request address carries the
  // install id.
  EXPECT_TRUE(server.requests().empty()) << "a request went over an unverified connection";
}

TEST(UpdateCheck, NoHostNoRequest) {
  auto settings = Settings({});
  SparkleHelper helper(Setting(""), settings.get());
  helper.InitSparkle();
  EXPECT_EQ(helper.Updater()->FeedUrl(), "");
  // Even without a feed the check finishes with a result, NotConfigured, so callers waiting for
  // checkFinished are not left hanging. The user is told only when asking.
  const Outcome background = Check(helper, true);
  ASSERT_TRUE(background.result.has_value());
  EXPECT_EQ(background.result->kind, Kind::NotConfigured);
  EXPECT_TRUE(background.notices.empty());
  const Outcome asked = Check(helper, false);
  ASSERT_EQ(asked.notices.size(), 1u);
  EXPECT_TRUE(asked.notices[0].text.contains("configured"));
}

TEST(UpdateCheck, NothingBeforeInit) {
  auto settings = Settings({});
  SparkleHelper helper(Setting("127.0.0.1:9"), settings.get());
  // InitSparkle creates the updater. Check cannot be used here because it dereferences that
  // pointer.
  EXPECT_EQ(helper.Updater(), nullptr);
  helper.CheckUpdate(true);  // no updater: nothing happens
}

}  // namespace
}  // namespace repair
