// The staged application binary driven by real input (xdotool) under the
// test's X server: another language chosen in the window's menu and the
// restart confirmed ends the process with 711 and starts a successor with the
// single argument "Restart", after the first's temporary folder is gone; the
// successor is let in beside the ending instance and runs in the new language.
// With the update notice open, every way of closing ends the process.
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QtTest/QTest>
#include <csignal>
#include <gtest/gtest.h>

#include "app_process.h"
#include "screenshot.h"
#include "test_home.h"
#include "x_display.h"
#include "zor_build_paths.h"

namespace {

constexpr int kWaitMs = 90000;  // a loaded machine starts the window slowly
constexpr int kStepMs = 20000;

// True once the process has ended, within ms. Its end may already have been seen while an
// earlier wait ran the event loop; waitForFinished alone then answers false.
bool Ended(QProcess& process, int ms) {
  return process.state() == QProcess::NotRunning || process.waitForFinished(ms);
}

// Runs a helper to its end (bounded) and returns its standard output.
QByteArray Run(const QString& program, const QStringList& args) {
  QProcess helper;
  helper.start(program, args);
  if (!helper.waitForFinished(kStepMs)) {
    helper.kill();
    helper.waitForFinished(kStepMs);
    return {};
  }
  return helper.readAllStandardOutput();
}

using repair::test::AppDataFolder;
using repair::test::SaveScreenshot;
using repair::test::Xdo;

// The shown window of a process: the window-system helper waits for it.
bool WindowShown(qint64 pid) {
  return repair::test::RunX11Helper({QString::number(pid), "--wait"}, kWaitMs + kStepMs) == 0;
}

bool CloseWindow(qint64 pid) { return repair::test::RunX11Helper({QString::number(pid)}, kStepMs) == 0; }

// The top-left corner of a process's visible window on the screen.
QPoint WindowOrigin(qint64 pid) {
  const QList<QByteArray> ids = Run("xdotool", {"search", "--onlyvisible", "--pid", QString::number(pid)}).split('\n');
  for (const QByteArray& id : ids) {
    if (id.trimmed().isEmpty()) continue;
    QPoint origin(-1, -1);
    QSize size;
    for (const QByteArray& line : Run("xdotool", {"getwindowgeometry", "--shell", id.trimmed()}).split('\n')) {
      if (line.startsWith("X=")) origin.setX(line.mid(2).toInt());
      if (line.startsWith("Y=")) origin.setY(line.mid(2).toInt());
      if (line.startsWith("WIDTH=")) size.setWidth(line.mid(6).toInt());
      if (line.startsWith("HEIGHT=")) size.setHeight(line.mid(7).toInt());
    }
    if (size.width() >= 1100 && size.height() >= 700) return origin;
  }
  return {-1, -1};
}

// Waits until the process's window is listed at its full size (a loaded
// machine maps it before it takes its size).
QPoint WaitWindowOrigin(qint64 pid) {
  QPoint origin(-1, -1);
  (void)QTest::qWaitFor([&] { return (origin = WindowOrigin(pid)).x() >= 0; }, kStepMs);
  return origin;
}

QImage Screen() { return QGuiApplication::primaryScreen()->grabWindow(0).toImage(); }

void KeepScreenshot(const QString& name) { SaveScreenshot(Screen(), name); }

bool ColourAt(QPoint where, QColor colour) {
  const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0, where.x(), where.y(), 1, 1).toImage();
  return !shot.isNull() && QColor(shot.pixel(0, 0)).rgb() == colour.rgb();
}

// Waits until the screen shows `colour` at `where`.
bool ShowsColour(QPoint where, QColor colour) {
  return QTest::qWaitFor([&] { return ColourAt(where, colour); }, kStepMs);
}

// The bounds of the pixels of `colour` inside `area` (empty when too few
// for a button).
QRect Hits(const QRect& area, QColor colour) {
  const QImage shot = Screen();
  QRect hits;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      if (QColor(shot.pixel(x, y)).rgb() == colour.rgb()) hits |= QRect(x, y, 1, 1);
    }
  }
  return hits.width() >= 20 && hits.height() >= 10 ? hits : QRect();
}

// Waits until a button of `colour` shows inside `area`.
QRect FindColour(const QRect& area, QColor colour) {
  QRect hits;
  (void)QTest::qWaitFor([&] { return (hits = Hits(area, colour)).isValid(); }, kStepMs);
  return hits;
}

// Something other than `background` is drawn inside `area`.
bool Drawn(const QRect& area, QColor background) {
  const QImage shot = Screen();
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      if (QColor(shot.pixel(x, y)).rgb() != background.rgb()) return true;
    }
  }
  return false;
}

bool ClickAt(QPoint global) {
  return Xdo({"mousemove", QString::number(global.x()), QString::number(global.y())}) && Xdo({"click", "1"});
}

QStringList CommandLineOf(const QString& pid) {
  QFile file("/proc/" + pid + "/cmdline");
  if (!file.open(QIODevice::ReadOnly)) return {};
  QStringList args;
  for (const QByteArray& arg : file.readAll().split('\0')) args << QString::fromLocal8Bit(arg);
  if (!args.isEmpty() && args.last().isEmpty()) args.removeLast();
  return args;
}

bool EnvironmentHas(const QString& pid, const QByteArray& entry) {
  QFile file("/proc/" + pid + "/environ");
  return file.open(QIODevice::ReadOnly) && file.readAll().split('\0').contains(entry);
}

// A process of the application binary with the single argument "Restart"
// and this test's home: the successor, which no longer is our child.
qint64 FindSuccessor(const QString& home) {
  const QString binary = QFileInfo(QString::fromUtf8(APP_BINARY)).canonicalFilePath();
  for (const QString& pid : QDir("/proc").entryList(QDir::Dirs)) {
    if (pid.toLongLong() <= 0) continue;
    if (QFileInfo("/proc/" + pid + "/exe").canonicalFilePath() != binary) continue;
    if (CommandLineOf(pid).mid(1) != QStringList{"Restart"}) continue;
    if (EnvironmentHas(pid, "HOME=" + home.toLocal8Bit())) return pid.toLongLong();
  }
  return -1;
}

bool Ended(qint64 pid) {
  QFile stat("/proc/" + QString::number(pid) + "/stat");
  if (!stat.open(QIODevice::ReadOnly)) return true;
  const QByteArray text = stat.readAll();
  return text.mid(text.lastIndexOf(')') + 2, 1) == "Z";
}

// Ends a process we did not start as a child, by its id; waits for it.
void EndProcess(qint64 pid) {
  if (pid <= 0 || Ended(pid)) return;
  if (!CloseWindow(pid) || !QTest::qWaitFor([&] { return Ended(pid); }, kStepMs)) {
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    (void)QTest::qWaitFor([&] { return Ended(pid); }, kStepMs);
  }
}

TEST(AppRestart, ChangingTheLanguageRestartsIntoIt) {
  const QString home = repair::test::NewFolder("restart-home");
  {
    QDir().mkpath(AppDataFolder(home));
    QSettings ini(AppDataFolder(home) + "/startup.ini", QSettings::IniFormat);
    ini.setValue("preference/lang", "en");
    ini.setValue("preference/collect_user_data", false);
  }
  QProcess first;
  first.setProcessEnvironment(repair::test::AppEnvironment(home));
  // The successor inherits the output: a file, which outlives the first run
  // (a pipe closed with it would end the successor at its next line).
  const QString output_file = home + "/output.txt";
  first.setProcessChannelMode(QProcess::MergedChannels);
  first.setStandardOutputFile(output_file);
  first.start(QString::fromUtf8(APP_BINARY), QStringList());
  ASSERT_TRUE(first.waitForStarted(kStepMs));
  qint64 successor = -1;
  struct Cleanup {
    QProcess& first;
    qint64& successor;
    const QString& home;
    ~Cleanup() {
      if (first.state() != QProcess::NotRunning) {
        first.kill();
        first.waitForFinished(kStepMs);
      }
      EndProcess(successor > 0 ? successor : FindSuccessor(home));
    }
  } cleanup{first, successor, home};

  auto output = [&] {
    QFile file(output_file);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  };
  ASSERT_TRUE(WindowShown(first.processId())) << output().toStdString();
  const QPoint origin = WaitWindowOrigin(first.processId());
  ASSERT_GE(origin.x(), 0);
  // Files of the first run in its temporary folder; their folder goes last.
  const QString marker = AppDataFolder(home) + "/tmp/first-run";
  for (int i = 0; i < 300; ++i) {
    const QString part = marker + QString("/%1/part-%2.bin").arg(i % 10).arg(i);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(part).path()));
    ASSERT_TRUE(repair::test::WriteBytes(part, 100));
  }
  KeepScreenshot("restart-1-first-window");

  // The window's menu (Windows-side chrome): its button in the title bar,
  // 40-high rows below it, the language list opening beside its fourth row.
  const QColor menu_colour(41, 45, 50);
  const QColor hover_colour(61, 65, 70);
  const QColor warn_colour("#FA6864");
  const QRect question_area(origin + QPoint(350, 250), QSize(400, 200));
  auto language_row = [&](int row) { return origin + QPoint(480, 186 + 40 * row); };
  auto open_languages = [&] {
    if (!ClickAt(origin + QPoint(205, 24)) || !ShowsColour(origin + QPoint(188, 60), menu_colour)) return false;
    return ClickAt(origin + QPoint(280, 186)) && ShowsColour(origin + QPoint(404, 230), menu_colour);
  };
  auto choose = [&](int row) {
    const QPoint at = language_row(row);
    return Xdo({"mousemove", QString::number(at.x()), QString::number(at.y())}) &&
           ShowsColour(at - QPoint(68, 0), hover_colour) && Xdo({"click", "1"});
  };
  auto check_mark = [&](int row) { return Drawn(QRect(language_row(row) + QPoint(104, -8), QSize(16, 16)), menu_colour); };
  constexpr int kEnglish = 2, kGerman = 3;

  // The current language again: the menu closes, no question, the mark stays.
  ASSERT_TRUE(open_languages()) << "the menu or its language list did not open";
  EXPECT_TRUE(check_mark(kEnglish));
  EXPECT_FALSE(check_mark(kGerman));
  KeepScreenshot("restart-2-languages");
  ASSERT_TRUE(choose(kEnglish));
  const QPoint menu_spot = origin + QPoint(188, 60);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !ColourAt(menu_spot, menu_colour); }, kStepMs)) << "the menu stayed";
  QTest::qWait(300);
  EXPECT_FALSE(Hits(question_area, warn_colour).isValid()) << "a question for the current language";
  ASSERT_TRUE(open_languages());
  EXPECT_TRUE(check_mark(kEnglish)) << "the current language lost its mark";

  // Another language, answered with the later button: nothing changes.
  ASSERT_TRUE(choose(kGerman));
  QRect restart = FindColour(question_area, warn_colour);
  ASSERT_TRUE(restart.isValid()) << "no restart question";
  KeepScreenshot("restart-3-question");
  // The later button stands right of the restart button.
  ASSERT_TRUE(ClickAt(QPoint(restart.right() + 20, restart.center().y())));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Hits(question_area, warn_colour).isValid(); }, kStepMs))
      << "the question stayed";
  EXPECT_EQ(first.state(), QProcess::Running);

  // Once more, now restarting.
  ASSERT_TRUE(open_languages());
  ASSERT_TRUE(choose(kGerman));
  restart = FindColour(question_area, warn_colour);
  ASSERT_TRUE(restart.isValid()) << "no restart question";
  ASSERT_TRUE(ClickAt(restart.center()));

  // The successor, watched for from the click on while the first run ends:
  // when it is first seen the first run's files are already gone.
  bool marker_left = true;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        successor = FindSuccessor(home);
        if (successor > 0) marker_left = QFile::exists(marker);
        return successor > 0;
      },
      kWaitMs))
      << "no successor: " << output().toStdString();
  EXPECT_FALSE(marker_left) << "the successor started before the temporary folder was deleted";

  // The first run ended with the restart code.
  ASSERT_TRUE(Ended(first, kWaitMs));
  EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
  // The loop's 711 reaches the parent as a process status of 8 bits.
  EXPECT_EQ(first.exitCode(), 711 & 0xff);
  const QByteArray first_output = output();
  EXPECT_TRUE(first_output.contains("restarting app...."));
  EXPECT_TRUE(first_output.contains("Restart return value: 1")) << first_output.toStdString();
  EXPECT_EQ(QSettings(AppDataFolder(home) + "/startup.ini", QSettings::IniFormat).value("preference/lang").toString(), "de");

  ASSERT_TRUE(WindowShown(successor)) << "the successor was refused or showed no window";
  // Its scene is drawn: the left bar's colour below the page list.
  const QPoint successor_origin = WaitWindowOrigin(successor);
  ASSERT_GE(successor_origin.x(), 0);
  EXPECT_TRUE(ShowsColour(successor_origin + QPoint(80, 400), QColor("#1B1E21")));
  KeepScreenshot("restart-5-successor");

  QFile log(AppDataFolder(home) + "/log/" + QDate::currentDate().toString("yyyy_MM_dd") + ".log");
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  const QByteArray lines = log.readAll();
  EXPECT_EQ(lines.count(") Started"), 2);
  EXPECT_EQ(lines.count("UI language: en"), 1);
  EXPECT_EQ(lines.count("UI language: de"), 1) << "the successor runs in the chosen language";
  EXPECT_EQ(lines.count("onCompleted: ui language: de"), 1) << "the successor's scene is in the chosen language";
  EXPECT_EQ(lines.count("app is running"), 0);
  // Once the German strings ship, the successor finds them.
  if (QFile::exists(QString::fromUtf8(SOURCE_RES) + "/translations/de-DE.json")) {
    EXPECT_FALSE(lines.contains("Application translation file can't be installed")) << lines.toStdString();
  }

  ASSERT_TRUE(CloseWindow(successor));
  EXPECT_TRUE(QTest::qWaitFor([&] { return Ended(successor); }, kWaitMs));
  EXPECT_FALSE(QDir(AppDataFolder(home) + "/tmp").exists());
}

// A process's windows on the screen.
int VisibleWindows(qint64 pid) {
  int count = 0;
  for (const QByteArray& id : Run("xdotool", {"search", "--onlyvisible", "--pid", QString::number(pid)}).split('\n')) {
    if (!id.trimmed().isEmpty()) ++count;
  }
  return count;
}

// The update notice asked for in the menu is the window's own: with it open,
// the close button, a close by the window system (Alt+F4) and SIGTERM each
// end the process, and the next start is let in and shows its window.
TEST(AppWindow, EveryCloseEndsTheProcessWithTheUpdateNoticeOpen) {
  enum How { kCloseButton, kWindowSystem, kSigterm, kSigtermOverDialog };
  const struct {
    How how;
    const char* name;
  } cases[] = {{kCloseButton, "close-button"},
               {kWindowSystem, "window-system"},
               {kSigterm, "sigterm"},
               {kSigtermOverDialog, "sigterm-file-dialog"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString home = repair::test::NewFolder(QString("notice-home-") + c.name);
    {
      QDir().mkpath(AppDataFolder(home));
      QSettings ini(AppDataFolder(home) + "/startup.ini", QSettings::IniFormat);
      ini.setValue("preference/lang", "en");
      ini.setValue("preference/collect_user_data", false);
    }
    auto start = [&](QProcess& app) {
      app.setProcessEnvironment(repair::test::AppEnvironment(home));
      app.setProcessChannelMode(QProcess::MergedChannels);
      app.start(QString::fromUtf8(APP_BINARY), QStringList());
      return app.waitForStarted(kStepMs);
    };
    QProcess first, next;
    struct Cleanup {
      QProcess& a;
      QProcess& b;
      ~Cleanup() {
        for (QProcess* p : {&a, &b}) {
          if (p->state() == QProcess::NotRunning) continue;
          p->kill();
          p->waitForFinished(kStepMs);
        }
      }
    } cleanup{first, next};
    ASSERT_TRUE(start(first));
    ASSERT_TRUE(WindowShown(first.processId())) << first.readAll().toStdString();
    const QPoint origin = WaitWindowOrigin(first.processId());
    ASSERT_GE(origin.x(), 0);

    // The menu's third entry checks for updates; this build has no update
    // host, and the notice says so in the middle of the window.
    ASSERT_TRUE(ClickAt(origin + QPoint(205, 24)));
    ASSERT_TRUE(ShowsColour(origin + QPoint(188, 60), QColor(41, 45, 50))) << "the menu did not open";
    ASSERT_TRUE(ClickAt(origin + QPoint(280, 146)));
    ASSERT_TRUE(ShowsColour(origin + QPoint(358, 350), QColor(37, 38, 42))) << "no notice in the window";
    KeepScreenshot(QString("notice-%1-open").arg(c.name));

    if (c.how == kSigtermOverDialog) {
      // The import page's add button opens the file dialog, a window of its own.
      ASSERT_TRUE(ClickAt(origin + QPoint(636, 595)));
      ASSERT_TRUE(QTest::qWaitFor([&] { return VisibleWindows(first.processId()) >= 2; }, kStepMs)) << "no dialog";
      KeepScreenshot(QString("notice-%1-dialog").arg(c.name));
    }
    if (c.how == kCloseButton) {
      ASSERT_TRUE(ClickAt(origin + QPoint(1100 - 24, 24)));
    } else if (c.how == kWindowSystem) {
      ASSERT_TRUE(CloseWindow(first.processId()));
    } else {
      ::kill(static_cast<pid_t>(first.processId()), SIGTERM);
    }
    ASSERT_TRUE(Ended(first, kWaitMs)) << "the process lived on";
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);

    ASSERT_TRUE(start(next));
    ASSERT_TRUE(WindowShown(next.processId())) << next.readAll().toStdString();
    KeepScreenshot(QString("notice-%1-next-start").arg(c.name));
    ASSERT_TRUE(CloseWindow(next.processId()));
    EXPECT_TRUE(Ended(next, kWaitMs));
    EXPECT_FALSE(next.readAll().contains("app is running"));
  }
}

}  // namespace
