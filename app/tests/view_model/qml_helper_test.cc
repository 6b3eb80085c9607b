// The QML helper and the model manager it asks: closing while work runs,
// restarting, text measures, paths, and what the manager publishes.
#include <QCoreApplication>
#include <QDir>
#include <QFontMetrics>
#include <QQmlContext>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include "model_manager.h"
#include "module/sparkle/sparkle_helper.h"
#include "shell_fixture.h"
#include "test_home.h"
#include "view_model/about_repair.h"
#include "view_model/qml_helper.h"
#include "view_model/qml_resource.h"

namespace repair {
namespace {

// What the faked work reports; a test changes it in place while the manager keeps callbacks that
// read it.
struct Work {
  bool saving = false;
  int repairing = 0;
  int unsaved = 0;
};

// The callbacks capture the pointer, not a copy, so a later change to `*work` shows at the next
// call without registering again. The Work must therefore outlive its use by the manager. The last
// member stays null; the test that needs `stopAll` assigns it afterwards.
RunningWork Fake(Work* work) {
  return RunningWork{[work] { return work->saving; }, [work] { return work->repairing; },
                     [work] { return work->unsaved; }, nullptr};
}

TEST(ModelManager, PublishesTheModelsToQml) {
  const test::Shell& shell = test::TheShell();
  QQmlContext* context = shell.engine->rootContext();
  for (const char* name : {"AboutModel", "Report", "QmlHelper"}) {
    EXPECT_NE(context->contextProperty(name).value<QObject*>(), nullptr) << name;
  }
  auto about = ModelManager::GetInstance().GetAboutModel();
  ASSERT_TRUE(about);
  EXPECT_TRUE(QRegExp("Commit: [0-9a-f]{40}").exactMatch(about->CommitInfo())) << about->CommitInfo().toStdString();
  // `[ 0-9]\\d` accepts a one-digit day padded with a space, as `__DATE__` writes it.
  EXPECT_TRUE(QRegExp("Build at: \\w{3} [ 0-9]\\d \\d{4} \\d\\d:\\d\\d:\\d\\d \\(Build 49\\)").exactMatch(about->BuildInfo()))
      << about->BuildInfo().toStdString();
  EXPECT_EQ(about->Version(), "1.0.0");
  ASSERT_TRUE(ModelManager::GetInstance().GetSparkleHelper());
  EXPECT_TRUE(ModelManager::GetInstance().GetSparkleHelper()->GetSetting().public_key.startsWith("-----BEGIN PUBLIC KEY"));
}

// Permission to shut down and the signal sent are separate answers: with one unsaved result and
// nothing running, CanShutdown is true, yet tryCloseApp returns false and sends showUnsavedPopup.
// A running save outranks the other warnings, so saving beside two repairs gives showSavePopup
// alone. A repair count of -1 counts as none.
TEST(ModelManager, ShutdownWaitsForSavesAndRepairs) {
  test::TheShell();
  ModelManager& manager = ModelManager::GetInstance();
  QmlHelper& helper = *manager.GetQmlHelper();
  Work work;
  manager.SetRunningWork(Fake(&work));
  struct Case {
    bool saving;
    int repairing;
    int unsaved;
    bool can;  // nothing runs
    const char* signal;
  } cases[] = {
      {false, 0, 0, true, "closeApp"},         {true, 0, 0, false, "showSavePopup"},
      {false, 1, 0, false, "showRepairPopup"}, {true, 2, 0, false, "showSavePopup"},
      {false, -1, 0, true, "closeApp"},
      // Unsaved results beside running repairs: one warning names both.
      {false, 0, 1, true, "showUnsavedPopup"}, {false, 1, 3, false, "showRepairUnsavedPopup"},
      {true, 0, 2, false, "showSavePopup"},
  };
  for (const Case& c : cases) {
    work = {c.saving, c.repairing, c.unsaved};
    // New spies for each row start at zero, so a signal from an earlier row cannot count here.
    QSignalSpy save(&helper, &QmlHelper::showSavePopup);
    QSignalSpy repair(&helper, &QmlHelper::showRepairPopup);
    QSignalSpy unsaved(&helper, &QmlHelper::showUnsavedPopup);
    QSignalSpy both(&helper, &QmlHelper::showRepairUnsavedPopup);
    QSignalSpy close(&helper, &QmlHelper::closeApp);
    // A std::string makes the comparisons below go by characters; `==` on two `const char*` would
    // compare addresses.
    const std::string signal = c.signal;
    EXPECT_EQ(manager.CanShutdown(), c.can);
    EXPECT_EQ(helper.canShutdown(), c.can);
    EXPECT_EQ(helper.tryCloseApp(), signal == "closeApp");
    EXPECT_EQ(save.count(), signal == "showSavePopup" ? 1 : 0) << c.signal;
    EXPECT_EQ(repair.count(), signal == "showRepairPopup" ? 1 : 0) << c.signal;
    EXPECT_EQ(unsaved.count(), signal == "showUnsavedPopup" ? 1 : 0) << c.signal;
    EXPECT_EQ(both.count(), signal == "showRepairUnsavedPopup" ? 1 : 0) << c.signal;
    EXPECT_EQ(close.count(), signal == "closeApp" ? 1 : 0) << c.signal;
  }
  // The manager outlives `work`, so the callbacks are dropped before their pointer dangles.
  manager.SetRunningWork({});
}

TEST(ModelManager, StopsRunningWorkBoundedly) {
  test::TheShell();
  ModelManager& manager = ModelManager::GetInstance();
  Work work{true, 2};
  int stops = 0;
  RunningWork running = Fake(&work);
  // The work ends a little after it was asked to stop, through the event loop.
  running.stopAll = [&] {
    ++stops;
    // The timer fires only if StopRunningWork handles events while it waits. A wait that blocked
    // the thread would leave the work at {true, 2} and end in false.
    QTimer::singleShot(50, [&] { work = {false, 0}; });
  };
  manager.SetRunningWork(running);
  EXPECT_TRUE(manager.StopRunningWork(20000));
  EXPECT_EQ(stops, 1);

  work = {false, 1};
  running.stopAll = [&] { ++stops; };  // never ends
  manager.SetRunningWork(running);
  EXPECT_FALSE(manager.StopRunningWork(300));
  EXPECT_EQ(stops, 2);
  manager.SetRunningWork({});
  // Empty callbacks count as no running work, so the call succeeds.
  EXPECT_TRUE(manager.StopRunningWork(300));
  EXPECT_EQ(stops, 2);  // nothing running: nothing asked
}

TEST(QmlHelper, RestartEndsTheLoopWithItsCode) {
  QmlHelper helper;
  // The zero timer holds restartApp back until exec has entered the loop; Qt ignores an exit
  // requested before that, and exec would then not return.
  QTimer::singleShot(0, &helper, &QmlHelper::restartApp);
  EXPECT_EQ(QCoreApplication::exec(), kRestartExitCode);
}

TEST(QmlHelper, DebugInfoChangesOnlyOnNewValues) {
  QmlHelper helper;
  QSignalSpy changed(&helper, &QmlHelper::openDebugInfoChanged);
  helper.setOpenDebugInfo(false);
  helper.setOpenDebugInfo(true);
  helper.setOpenDebugInfo(true);
  helper.setOpenDebugInfo(false);
  // Of the four writes only the second and fourth change the value, which starts as false.
  EXPECT_EQ(changed.count(), 2);
}

TEST(QmlHelper, TextWidths) {
  QmlHelper helper;
  EXPECT_EQ(helper.getTextWidth("Noto Sans", 14, ""), 0);
  EXPECT_GT(helper.getTextWidth("Noto Sans", 14, "Repair"), 0);
  EXPECT_LT(helper.getTextWidth("Noto Sans", 14, "Repair"), helper.getTextWidth("Noto Sans", 28, "Repair"));
  const QFont font("Noto Sans", 12);
  EXPECT_EQ(helper.getMaxTextWidth(font, {}), 0);
  EXPECT_EQ(helper.getMaxTextWidth(font, {"", ""}), 0);
  // The widest text stands in the middle, so a result taken from the first or last entry would
  // fail.
  EXPECT_EQ(helper.getMaxTextWidth(font, {"ab", "a much longer text", "abc"}),
            QFontMetrics(font).horizontalAdvance("a much longer text"));
}

TEST(QmlHelper, PathsAndResources) {
  QmlHelper helper;
  // The space in the name makes the round trip below show that getNormalPath undoes any encoding
  // getFileSystemPath applies.
  const QString folder = test::NewFolder("dir with space");
  const QString url = helper.getFileSystemPath(folder);
  EXPECT_TRUE(url.startsWith("file://"));
  EXPECT_EQ(helper.getNormalPath(url), folder);
  EXPECT_EQ(helper.getNormalPath("https://example.test/x"), "");
  struct Case {
    QString text;
    bool valid;
  } cases[] = {{"", false}, {url, true}, {helper.getFileSystemPath(folder + "/missing"), false},
               {"https://example.test/", false}};
  for (const Case& c : cases) EXPECT_EQ(helper.isDirValid(c.text), c.valid) << c.text.toStdString();
  EXPECT_EQ(helper.qRes("img/app.png"), kQRes + "img/app.png");
  EXPECT_EQ(QRes("img/app.png"), "qrc:/img/app.png");
}

}  // namespace
}  // namespace repair
