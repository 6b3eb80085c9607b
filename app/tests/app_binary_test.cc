// The staged application binary under the test's X server, each run with a
// home and XDG folders of the test's making: the day's log, one instance,
// closing through the window system and by SIGTERM or SIGINT, usage events and the
// crash handler, the update check after the first load, the temporary
// folder's clean-up and the starts refused without private folders.
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QSettings>
#include <QtTest/QTest>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include "app_process.h"
#include "https_server.h"
#include "test_home.h"
#include "x_display.h"
#include "zor_build_paths.h"

namespace {

using repair::test::HttpsServer;

struct Home {
  QString root = repair::test::NewFolder("app-home");
  QString data() const { return repair::test::AppDataFolder(root); }
  QString log() const { return data() + "/log/" + QDate::currentDate().toString("yyyy_MM_dd") + ".log"; }
  QString ini() const { return data() + "/startup.ini"; }
  void Set(const QMap<QString, QVariant>& values) const {
    QDir().mkpath(data());
    QSettings ini(this->ini(), QSettings::IniFormat);
    for (auto it = values.begin(); it != values.end(); ++it) ini.setValue(it.key(), it.value());
  }
  QVariant Get(const QString& key) const { return QSettings(ini(), QSettings::IniFormat).value(key); }
  QByteArray Read(const QString& relative) const {
    QFile file(data() + "/" + relative);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
};

class App {
 public:
  App(const Home& home, const QStringList& args = {}, void (*adjust)(QProcessEnvironment&, const Home&) = nullptr) {
    QProcessEnvironment env = repair::test::AppEnvironment(home.root);
    if (adjust) adjust(env, home);
    process_.setProcessEnvironment(env);
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start(QString::fromUtf8(APP_BINARY), args);
    process_.waitForStarted(10000);
  }
  ~App() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(10000);
    }
  }
  qint64 pid() const { return process_.processId(); }
  bool running() { return process_.state() == QProcess::Running && !process_.waitForFinished(0); }
  // The main window is on the screen.
  bool Shown() { return X11({QString::number(pid()), "--wait"}) == 0; }
  bool CloseWindow() { return X11({QString::number(pid())}) == 0; }
  // Exit code once ended, -1 while it runs on or when it crashed.
  int Finish(int ms = 60000) {
    if (!process_.waitForFinished(ms) && process_.state() != QProcess::NotRunning) return -1;
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
  }
  QByteArray output() { return output_ += process_.readAll(); }

 private:
  static int X11(const QStringList& args) { return repair::test::RunX11Helper(args, 120000); }
  QProcess process_;
  QByteArray output_;
};

std::vector<pid_t> CrashHandlersOf(qint64 parent) {
  std::vector<pid_t> found;
  for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
    QFile stat("/proc/" + entry + "/stat");
    if (!stat.open(QIODevice::ReadOnly)) continue;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (text.contains("(crash_handler)") && fields.value(1).toLongLong() == parent) found.push_back(entry.toInt());
  }
  return found;
}

TEST(AppBinary, OneInstanceAndTheDayLog) {
  Home home;
  App first(home);
  ASSERT_TRUE(first.Shown()) << first.output().toStdString();
  {
    App second(home);
    EXPECT_EQ(second.Finish(), 0);
    EXPECT_TRUE(second.output().contains("app is running"));
  }
  {
    App restart_and_more(home, {"Restart", "x"});
    EXPECT_EQ(restart_and_more.Finish(), 0);
    EXPECT_TRUE(restart_and_more.output().contains("app is running"));
  }
  EXPECT_TRUE(first.running());
  {
    App successor(home, {"Restart"});
    ASSERT_TRUE(successor.Shown()) << "a restart start was refused: " << successor.output().toStdString();
    EXPECT_FALSE(successor.output().contains("app is running"));
    EXPECT_TRUE(successor.CloseWindow());
    EXPECT_EQ(successor.Finish(), 0);
  }
  EXPECT_TRUE(first.CloseWindow());
  EXPECT_EQ(first.Finish(), 0);
  const QByteArray log = home.Read("log/" + QDate::currentDate().toString("yyyy_MM_dd") + ".log");
  EXPECT_EQ(log.count(") Started"), 4) << "each start appends to the day's log";
  EXPECT_TRUE(QRegExp(".*Zorva Repair-1\\.0\\.0\\([0-9a-f]{40}\\) Started.*").exactMatch(QString::fromUtf8(log)));
  EXPECT_EQ(log.count("app is running"), 2);
}

TEST(AppBinary, ClosingStoresSettingsAndRemovesTmp) {
  struct Case {
    const char* how;
    bool thumbnails;
    int signal;  // 0: the window system closes it
  } cases[] = {{"window system", false, 0}, {"SIGTERM", true, SIGTERM}, {"SIGINT (Ctrl+C)", true, SIGINT}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    Home home;
    home.Set({{"ui/enable_thumbnail", c.thumbnails}, {"preference/collect_user_data", false}});
    App app(home);
    ASSERT_TRUE(app.Shown());
    repair::test::WriteBytes(home.data() + "/tmp/left-over.bin", 100);
    if (c.signal != 0) {
      ::kill(static_cast<pid_t>(app.pid()), c.signal);
    } else {
      ASSERT_TRUE(app.CloseWindow());
    }
    EXPECT_EQ(app.Finish(), 0) << app.output().toStdString();
    EXPECT_EQ(home.Get("version").toString(), "1.0.0");
    EXPECT_EQ(home.Get("ui/enable_thumbnail").toBool(), c.thumbnails);
    EXPECT_FALSE(QDir(home.data() + "/tmp").exists());
    // Usage data not allowed: no queue file at all, no crash reporting.
    EXPECT_FALSE(QFile::exists(home.data() + "/event/cache.db")) << "a queue was opened without consent";
    EXPECT_FALSE(app.output().contains("install crash handler"));
  }
}

// Started as "nohup zorva-repair &" or as a script's background job: the hang-up of the
// closed terminal and a Ctrl+C meant for the script leave the window and its unsaved
// results alone; the window system still closes it.
TEST(AppBinary, HangUpAndInterruptIgnoredByTheStarterStayIgnored) {
  Home home;
  QProcess app;
  app.setProcessEnvironment(repair::test::AppEnvironment(home.root));
  app.setProcessChannelMode(QProcess::MergedChannels);
  // The shell ignores both and becomes the application, which inherits that.
  app.start("/bin/sh", {"-c", "trap '' HUP INT; exec \"$0\"", QString::fromUtf8(APP_BINARY)});
  ASSERT_TRUE(app.waitForStarted(10000));
  ASSERT_EQ(repair::test::RunX11Helper({QString::number(app.processId()), "--wait"}, 120000), 0);
  repair::test::WriteBytes(home.data() + "/tmp/left-over.bin", 100);
  ::kill(static_cast<pid_t>(app.processId()), SIGHUP);
  ::kill(static_cast<pid_t>(app.processId()), SIGINT);
  EXPECT_FALSE(app.waitForFinished(2000)) << app.readAll().toStdString();
  EXPECT_TRUE(QDir(home.data() + "/tmp").exists());
  EXPECT_EQ(repair::test::RunX11Helper({QString::number(app.processId())}, 120000), 0);
  EXPECT_TRUE(app.waitForFinished(60000));
  EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(app.exitCode(), 0);
  EXPECT_FALSE(QDir(home.data() + "/tmp").exists());
  EXPECT_FALSE(app.readAll().contains("terminated by signal"));
  if (app.state() != QProcess::NotRunning) {
    app.kill();
    app.waitForFinished(10000);
  }
}

// A restarted process inherits its predecessor's output; when that has no
// reader any more (the terminal closed) the process runs on regardless.
TEST(AppBinary, RestartWhoseOutputHasNoReaderRunsOn) {
  Home home;
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);  // no reader
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
  posix_spawn_file_actions_adddup2(&actions, ends[1], 2);
  std::vector<std::string> env;
  for (const QString& entry : repair::test::AppEnvironment(home.root).toStringList()) env.push_back(entry.toStdString());
  std::vector<char*> envp;
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string program = APP_BINARY;
  std::string restart = "Restart";
  char* argv[] = {program.data(), restart.data(), nullptr};
  // SIGPIPE as a fresh process has it, whatever this one does with it.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, envp.data()), 0);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close(ends[1]);
  const bool shown = repair::test::RunX11Helper({QString::number(pid), "--wait"}, 120000) == 0;
  ::kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(shown);
  ASSERT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(home.Read("log/" + QDate::currentDate().toString("yyyy_MM_dd") + ".log").count(") Started"), 1);
}

TEST(AppBinary, UsageAllowedQueuesOpenAndCloseAndRunsTheHandler) {
  Home home;
  // A host that refuses connections: the events stay queued.
  home.Set({{"network/analytics_host", "127.0.0.1:9"}});
  App app(home);
  ASSERT_TRUE(app.Shown());
  EXPECT_TRUE(QTest::qWaitFor([&] { return CrashHandlersOf(app.pid()).size() == 1; }, 20000));
  ASSERT_TRUE(app.CloseWindow());
  EXPECT_EQ(app.Finish(), 0);
  const QByteArray queue = home.Read("event/cache.db") + home.Read("event/cache.db-wal");
  EXPECT_TRUE(queue.contains("tool_open"));
  EXPECT_TRUE(queue.contains("tool_close"));
  EXPECT_TRUE(QDir(home.data() + "/crashes").exists());
}

TEST(AppBinary, UpdateCheckOnlyAfterALoadedScene) {
  struct Case {
    const char* mode;
    bool hot_reload;
    size_t checks;
  } cases[] = {
      // The main window loads: one background check.
      {"normal", false, 1},
      // The fallback page of the source tree loads: one check.
      {"hot reload", true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    HttpsServer feed;
    Home home;
    home.Set({{"network/update_host", feed.host()},
              {"ui/debug", c.hot_reload},
              {"debug/hot_reload", c.hot_reload},
              {"preference/collect_user_data", false}});
    App app(home);
    ASSERT_TRUE(app.Shown());
    if (c.checks > 0) EXPECT_TRUE(QTest::qWaitFor([&] { return feed.connections() >= c.checks; }, 20000));
    QTest::qWait(1500);
    EXPECT_EQ(feed.connections(), c.checks);
    ASSERT_TRUE(app.CloseWindow());
    EXPECT_EQ(app.Finish(), 0);
    // The built-in scene loads without a QML warning.
    if (!c.hot_reload) EXPECT_FALSE(app.output().contains("qrc:/qml/")) << app.output().toStdString();
  }
}

TEST(AppBinary, TheTemporaryFolderIsPrivate) {
  struct Case {
    const char* what;
    bool left_open;  // an earlier run left it readable by others
  } cases[] = {{"made", false}, {"mended", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Home home;
    home.Set({{"preference/collect_user_data", false}});
    const QString tmp = home.data() + "/tmp";
    if (c.left_open) {
      ASSERT_TRUE(QDir().mkpath(tmp));
      ASSERT_EQ(::chmod(QFile::encodeName(tmp).constData(), 0755), 0);
    }
    App app(home);
    ASSERT_TRUE(app.Shown());
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(tmp).constData(), &st), 0) << "no temporary folder";
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_TRUE(app.CloseWindow());
    EXPECT_EQ(app.Finish(), 0);
  }
}

// A file of `size` bytes, its folders made.
bool PlaceFile(const QString& path, int64_t size) {
  return QDir().mkpath(QFileInfo(path).path()) && repair::test::WriteBytes(path, size);
}

QStringList TmpEntries(const QString& dir) {
  return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// A killed run's leftovers (hidden partial outputs among them) go at start;
// the run of an instance still alive (here the test's own lock) stays, at
// start and at exit.
TEST(AppBinary, StartEmptiesTmpOfWhatNoLiveInstanceOwns) {
  Home home;
  home.Set({{"preference/collect_user_data", false}});
  const QString tmp = home.data() + "/tmp";
  ASSERT_TRUE(PlaceFile(tmp + "/run-dead01/.lock", 0));
  ASSERT_TRUE(PlaceFile(tmp + "/run-dead01/FileRepair/r1/.out.mp4.4242.0.part", 64 * 1024));
  ASSERT_TRUE(PlaceFile(tmp + "/.out.mp4.4243.1.part", 100));
  ASSERT_TRUE(PlaceFile(tmp + "/FileRepair/r2/left-over.bin", 100));
  const QString live = tmp + "/run-live01";
  ASSERT_TRUE(PlaceFile(live + "/FileRepair/r3/unsaved.mp4", 100));
  ASSERT_TRUE(PlaceFile(live + "/.lock", 0));
  const int lock = ::open(QFile::encodeName(live + "/.lock").constData(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);

  App app(home);
  ASSERT_TRUE(app.Shown()) << app.output().toStdString();
  const QStringList started = TmpEntries(tmp);
  EXPECT_EQ(started.size(), 2) << started.join(' ').toStdString();
  EXPECT_TRUE(started.contains("run-live01"));
  EXPECT_EQ(started.filter(QRegExp("^run-")).size(), 2) << "no run folder of the application's own";
  EXPECT_TRUE(QFile::exists(live + "/FileRepair/r3/unsaved.mp4")) << "a live instance's result was removed";
  ASSERT_TRUE(app.CloseWindow());
  EXPECT_EQ(app.Finish(), 0);
  EXPECT_EQ(TmpEntries(tmp), QStringList{"run-live01"});
  EXPECT_TRUE(QFile::exists(live + "/FileRepair/r3/unsaved.mp4"));
  ::close(lock);
}

// No private runtime folder or temporary folder: the start is refused with
// a message on the error stream and in the log, and nothing is written
// through what was planted.
TEST(AppBinary, StartRefusedWithoutPrivateFolders) {
  struct Case {
    const char* what;
    void (*plant)(const Home& home, const QString& victim);
    void (*adjust)(QProcessEnvironment& env, const Home& home);
  } cases[] = {
      {"XDG_RUNTIME_DIR unset, every runtime name taken",
       [](const Home& home, const QString& victim) {
         const QString runtime = home.root + "/system-tmp/runtime-" + QString::number(::getuid());
         QDir().mkpath(home.root + "/system-tmp");
         for (int i = 0; i < 10; ++i) QFile::link(victim, i == 0 ? runtime : runtime + "-" + QString::number(i));
       },
       [](QProcessEnvironment& env, const Home& home) {
         env.remove("XDG_RUNTIME_DIR");
         env.insert("TMPDIR", home.root + "/system-tmp");
       }},
      {"temporary folder a link",
       [](const Home& home, const QString& victim) {
         QDir().mkpath(home.data());
         QFile::link(victim, home.data() + "/tmp");
       },
       nullptr},
      {"temporary folder a file",
       [](const Home& home, const QString&) { PlaceFile(home.data() + "/tmp", 10); }, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Home home;
    home.Set({{"preference/collect_user_data", false}});
    const QString victim = repair::test::NewFolder("victim");
    c.plant(home, victim);
    App app(home, {}, c.adjust);
    EXPECT_EQ(app.Finish(), 1) << app.output().toStdString();
    EXPECT_TRUE(app.output().contains("cannot start: ")) << app.output().toStdString();
    EXPECT_TRUE(home.Read("log/" + QDate::currentDate().toString("yyyy_MM_dd") + ".log").contains("cannot start: "));
    EXPECT_TRUE(TmpEntries(victim).isEmpty()) << TmpEntries(victim).join(' ').toStdString();
  }
}

// The day's log keeps ASCII digits in its name under a locale with digits of its own.
TEST(AppBinary, DayLogNameHasAsciiDigitsUnderAnyLocale) {
  Home home;
  home.Set({{"preference/collect_user_data", false}});
  PlaceFile(home.data() + "/tmp", 10);  // the start is refused just after the log opens
  App app(home, {}, [](QProcessEnvironment& env, const Home&) { env.insert("LC_ALL", "ar_EG.UTF-8"); });
  EXPECT_EQ(app.Finish(), 1) << app.output().toStdString();
  const QStringList logs = QDir(home.data() + "/log").entryList(QDir::Files);
  const QString day = QLocale::c().toString(QDate::currentDate(), "yyyy_MM_dd");
  EXPECT_EQ(logs.join(' ').toStdString(), (day + ".log").toStdString());
}

}  // namespace
