// Crash reports end to end: a program installs the reporting and crashes;
// its report is written, annotated by the handler and uploaded to a local
// HTTPS server; the next start deletes uploaded reports unless kept.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest/QTest>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "crash_report_database.h"
#include "https_server.h"
#include "test_home.h"
#include "zor_build_paths.h"

namespace crashreport {
namespace {

using repair::test::HttpsServer;

// The handler processes for which keep(pid, parent's pid) holds.
std::vector<pid_t> FindHandlers(const std::function<bool(pid_t, qint64)>& keep) {
  std::vector<pid_t> found;
  for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
    bool number = false;
    const pid_t pid = entry.toInt(&number);
    if (!number) continue;
    QFile stat("/proc/" + entry + "/stat");
    if (!stat.open(QIODevice::ReadOnly)) continue;
    const QByteArray text = stat.readAll();
    const int close = text.lastIndexOf(')');
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    if (text.contains("(crash_handler)") && keep(pid, fields.value(1).toLongLong())) found.push_back(pid);
  }
  return found;
}

// The handler processes whose parent is pid.
std::vector<pid_t> Handlers(qint64 parent) {
  return FindHandlers([parent](pid_t, qint64 of) { return of == parent; });
}

QByteArray CommandLine(pid_t pid) {
  QFile file("/proc/" + QString::number(pid) + "/cmdline");
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A home of its own for each run of the program.
struct Home {
  QString root = repair::test::NewFolder("crash-home");
  // A handler outlives its program for a moment and makes its database's folders as it starts:
  // the home waits for its handlers to end, so that none writes into it after the case.
  ~Home() {
    const QByteArray database = ("--database=" + crashes()).toUtf8();
    const bool ended = QTest::qWaitFor(
        [&] {
          return FindHandlers([&](pid_t pid, qint64) { return CommandLine(pid).contains(database); }).empty();
        },
        10000);
    if (!ended) ADD_FAILURE() << "a crash handler of " << database.constData() << " still runs 10 s after its case";
  }
  QString data() const { return root + "/data/ZorvaTest/repair_test"; }
  QString crashes() const { return data() + "/crashes"; }
  void SetCrashHost(const QString& host) const { SetValue("network/crash_host", host); }
  void SetValue(const QString& key, const QVariant& value) const {
    QDir().mkpath(data());
    QSettings ini(data() + "/startup.ini", QSettings::IniFormat);
    ini.setValue(key, value);
  }
};

struct Outcome {
  int status = -1;  // waitpid status
  QByteArray output;
};

QProcess* Start(const Home& home, const QStringList& args) {
  auto* process = new QProcess;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", home.root);
  env.insert("XDG_DATA_HOME", home.root + "/data");
  env.insert("XDG_CONFIG_HOME", home.root + "/config");
  env.insert("XDG_CACHE_HOME", home.root + "/cache");
  process->setProcessEnvironment(env);
  process->setProcessChannelMode(QProcess::MergedChannels);
  process->start(QString::fromUtf8(CRASH_TEST_PROGRAM), args);
  process->waitForStarted(10000);
  return process;
}

Outcome Finish(QProcess* process) {
  Outcome run;
  process->waitForFinished(60000);
  run.output = process->readAll();
  run.status = process->exitStatus() == QProcess::CrashExit ? process->exitCode() : 0x10000 | process->exitCode();
  delete process;
  return run;
}

Outcome RunProgram(const Home& home, const QStringList& args) { return Finish(Start(home, args)); }

std::vector<Report> Completed(const Home& home) {
  std::vector<Report> reports;
  if (auto db = CrashReportDatabase::Open(home.crashes())) db->ListCompleted(&reports);
  return reports;
}

bool WaitUploaded(const Home& home, size_t count) {
  return QTest::qWaitFor(
      [&] {
        const auto reports = Completed(home);
        return reports.size() == count && std::all_of(reports.begin(), reports.end(), [](const Report& r) {
                 return r.uploaded;
               });
      },
      30000);
}

QString Ca() { return repair::test::TrustedCertificate().cert; }

TEST(CrashReport, CrashLeavesAnnotatedUploadedReport) {
  struct Case {
    const char* mode;
    int signal;
    const char* name;
  } cases[] = {{"null", SIGSEGV, "SIGSEGV"}, {"abort", SIGABRT, "SIGABRT"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    HttpsServer server;
    Home home;
    home.SetCrashHost(server.host());
    const Outcome run = RunProgram(home, {c.mode, "0", Ca()});
    EXPECT_EQ(run.status, c.signal) << "the program did not die by its signal: " << run.output.toStdString();
    ASSERT_TRUE(server.waitForRequests(1, 30000)) << run.output.toStdString();
    const repair::test::HttpRequest upload = server.requests().front();
    EXPECT_EQ(upload.method, "POST");
    EXPECT_EQ(upload.path, "/crash/corvel/report");
    for (const char* part : {"signal: ", c.name, "registers:", "backtrace:", "memory map:", "name=\"production\"",
                             "Zorva Repair 1.0.0", "name=\"uuid\"", "user-1", "name=\"build_number\"",
                             "name=\"sys_locale\"", "name=\"guid\""}) {
      EXPECT_TRUE(upload.body.contains(part)) << part;
    }
    ASSERT_TRUE(WaitUploaded(home, 1));
    const Report report = Completed(home).front();
    EXPECT_EQ(report.annotations.value("app_version"), "Zorva Repair 1.0.0");
    EXPECT_EQ(report.annotations.value("production"), report.annotations.value("app_version"));
    EXPECT_EQ(report.annotations.value("app_locale"), "en");
    EXPECT_GT(report.creation_time, 0);
    EXPECT_TRUE(QDir(home.crashes() + "/pending").isEmpty());
    EXPECT_EQ(QFileInfo(home.crashes()).permissions() & 0x0077, 0) << "the crash folder is the user's only";

    // The next start keeps the uploaded report only when asked to.
    const Outcome kept = RunProgram(home, {"none", "1", Ca()});
    EXPECT_EQ(kept.status, 0x10000);
    EXPECT_TRUE(kept.output.contains("crash report.uuid" + IdText(report.id).toUtf8()));
    EXPECT_FALSE(kept.output.contains("delete"));
    EXPECT_EQ(Completed(home).size(), 1u);
    const Outcome cleaned = RunProgram(home, {"none", "0", Ca()});
    EXPECT_TRUE(cleaned.output.contains("crash report.uuid delete " + IdText(report.id).toUtf8()));
    EXPECT_TRUE(Completed(home).empty());
  }
}

TEST(CrashReport, WithoutHostTheReportStaysHere) {
  HttpsServer server;
  Home home;
  const Outcome run = RunProgram(home, {"null", "0", Ca()});
  EXPECT_EQ(run.status, SIGSEGV);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Completed(home).size() == 1; }, 30000));
  EXPECT_FALSE(Completed(home).front().uploaded);
  // Not uploaded, so a later start keeps it.
  RunProgram(home, {"none", "0", Ca()});
  EXPECT_EQ(Completed(home).size(), 1u);
}

// Usage data switched off after the reporting was set up: a later crash's report is not sent.
TEST(CrashReport, WithdrawnConsentKeepsTheReportHere) {
  HttpsServer server;
  Home home;
  home.SetCrashHost(server.host());
  const Outcome run = RunProgram(home, {"withdrawn", "0", Ca()});
  EXPECT_EQ(run.status, SIGSEGV) << run.output.toStdString();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Completed(home).size() == 1; }, 30000));
  const QByteArray database = ("--database=" + home.crashes()).toUtf8();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return FindHandlers([&](pid_t pid, qint64) { return CommandLine(pid).contains(database); }).empty(); },
      30000));
  EXPECT_TRUE(server.requests().empty());
  EXPECT_FALSE(Completed(home).front().uploaded);
}

// Usage data switched off in an earlier run: neither this run's report nor one left waiting is sent, and a
// later run with usage data on sends both.
TEST(CrashReport, ConsentOffAtStartKeepsReportsHere) {
  HttpsServer server;
  Home home;
  home.SetCrashHost(server.host());
  home.SetValue("preference/collect_user_data", false);
  const QByteArray database = ("--database=" + home.crashes()).toUtf8();
  const auto handlers_ended = [&] {
    return QTest::qWaitFor(
        [&] { return FindHandlers([&](pid_t pid, qint64) { return CommandLine(pid).contains(database); }).empty(); },
        30000);
  };
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    EXPECT_EQ(RunProgram(home, {"null", "0", Ca()}).status, SIGSEGV);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Completed(home).size() == size_t(run + 1); }, 30000));
    ASSERT_TRUE(handlers_ended());
    EXPECT_TRUE(server.requests().empty());
  }
  home.SetValue("preference/collect_user_data", true);
  EXPECT_EQ(RunProgram(home, {"none", "1", Ca()}).status, 0x10000);
  EXPECT_TRUE(WaitUploaded(home, 2));
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST(CrashReport, UnopenableDatabaseStartsNoHandler) {
  Home home;
  QDir().mkpath(home.data());
  QFile blocker(home.crashes());
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  const Outcome run = RunProgram(home, {"none", "0"});
  EXPECT_EQ(run.status, 0x10000);
  EXPECT_TRUE(run.output.contains("Failed to initialize crash report database."));
  EXPECT_FALSE(run.output.contains("Wait for crash handler start"));
}

// The install id ("user-1") and the other annotations never show on the
// handler's command line, which every local user can read; the first handler
// and the one started again both still annotate the report with them.
TEST(CrashReport, KilledHandlerIsStartedAgain) {
  HttpsServer server;
  Home home;
  home.SetCrashHost(server.host());
  QProcess* program = Start(home, {"hold", "0", Ca()});
  ASSERT_TRUE(QTest::qWaitFor([&] { return program->readAll().contains("ready") || program->canReadLine(); }, 20000));
  std::vector<pid_t> first;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (first = Handlers(program->processId())).size() == 1; }, 10000));
  const QByteArray firstLine = CommandLine(first[0]);
  kill(first[0], SIGKILL);
  std::vector<pid_t> second;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return (second = Handlers(program->processId())).size() == 1 && second[0] != first[0]; }, 20000));
  for (const QByteArray& line : {firstLine, CommandLine(second[0])}) {
    EXPECT_TRUE(line.contains("--database=")) << line.toStdString();
    EXPECT_FALSE(line.contains("user-1")) << line.toStdString();
    EXPECT_FALSE(line.contains("--annotation=")) << line.toStdString();
  }
  // Let the new handler read its channel before the crash.
  QTest::qWait(300);
  program->write("crash\n");
  const Outcome run = Finish(program);
  EXPECT_EQ(run.status, SIGSEGV);
  EXPECT_TRUE(WaitUploaded(home, 1));
  ASSERT_EQ(Completed(home).size(), 1u);
  EXPECT_EQ(Completed(home).front().annotations.value("uuid"), "user-1");
  EXPECT_EQ(Completed(home).front().annotations.value("build_number"), "49");
}

}  // namespace
}  // namespace crashreport
