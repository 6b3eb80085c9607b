// Hot reload from a QML folder the test writes, and the background update
// check after the first load outside hot-reload mode.
#include <QQmlContext>
#include <QQuickItem>
#include <QSignalSpy>
#include <QUrl>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include "app_start.h"
#include "hot_reloader.h"
#include "shell_fixture.h"
#include "test_home.h"
#include "view_model/qml_resource.h"

namespace repair {
namespace {

const QByteArray kGood = "import QtQuick 2.15\nRectangle { color: \"black\" }\n";
// The property has no value, which is a syntax error, so the document cannot load at all.
const QByteArray kBroken = "import QtQuick 2.15\nRectangle { colour: }\n";
const QByteArray kShortcut = "import QtQuick 2.15\nItem { objectName: \"shortcut\" }\n";

struct Tree {
  QString root = test::NewFolder("qml");
  QUrl main() const { return QUrl::fromLocalFile(root + "/qml/Main.qml"); }
  void Write(const QString& relative, const QByteArray& text) const { test::WriteFile(root + "/" + relative, text); }
};

// Searches the view's whole object tree, so shortcut objects from earlier loads that are still
// alive are counted too.
int Shortcuts(QQuickView& view) { return view.findChildren<QObject*>("shortcut").size(); }

// Members are destroyed in reverse order, so the reloader goes before the view it points to. The
// first-load action captures this object and counts in firstLoads.
struct Reloading {
  Tree tree;
  QQuickView view;
  std::unique_ptr<HotReloader> reloader;
  int firstLoads = 0;

  Reloading(const QByteArray& main, const QByteArray& fallback) {
    tree.Write("qml/Main.qml", main);
    tree.Write("qml/debug/HotReloadDef.qml", fallback);
    tree.Write("qml/debug/ShortcutComponent.qml", kShortcut);
    // The trailing slash is needed because relative paths such as "qml/debug/HotReloadDef.qml" are
    // appended directly.
    kQRes = QUrl::fromLocalFile(tree.root).toString() + "/";
    reloader = std::make_unique<HotReloader>(&view);
    reloader->SetFirstLoadAction([this] { ++firstLoads; });
    reloader->SetUrl(tree.main());
  }
  // kQRes is shared by the whole process, so it must point back to the built-in resources before
  // another test uses it.
  ~Reloading() { kQRes = "qrc:/"; }
};

// The fallback becoming ready counts as the first load, so the repaired main scene that follows
// must not run the action again. Each successful load adds one shortcut object to the view, hence
// 1 and then 2.
TEST(HotReloader, FailedSceneShowsFallbackAndOnlyFirstLoadChecks) {
  Reloading r(kBroken, kGood);
  emit r.reloader->reload();
  ASSERT_TRUE(QTest::qWaitFor([&] { return r.view.status() == QQuickView::Ready; }, 10000));
  EXPECT_EQ(r.view.source(), QUrl(kQRes + "qml/debug/HotReloadDef.qml"));
  EXPECT_EQ(r.firstLoads, 1);
  EXPECT_EQ(Shortcuts(r.view), 1);

  r.tree.Write("qml/Main.qml", kGood);
  emit r.reloader->reload();
  // Waits for the address, not the status: the fallback has already left the view Ready, so a
  // status check would pass at once.
  ASSERT_TRUE(QTest::qWaitFor([&] { return r.view.source() == r.tree.main(); }, 10000));
  EXPECT_EQ(r.view.status(), QQuickView::Ready);
  EXPECT_EQ(r.firstLoads, 1) << "only the first load starts an update check";
  EXPECT_EQ(Shortcuts(r.view), 2);
}

TEST(HotReloader, FailingFallbackStopsReloading) {
  Reloading r(kBroken, kBroken);
  int errors = 0;
  QObject::connect(&r.view, &QQuickView::statusChanged, [&](QQuickView::Status status) {
    errors += status == QQuickView::Error;
  });
  emit r.reloader->reload();
  QTest::qWait(500);
  // If a failing fallback were loaded again, the count would keep growing during the wait.
  EXPECT_EQ(errors, 2) << "the main scene and the fallback once each";
  EXPECT_EQ(r.firstLoads, 0);
  // A new reload request tries again.
  r.tree.Write("qml/Main.qml", kGood);
  emit r.reloader->reload();
  EXPECT_TRUE(QTest::qWaitFor([&] { return r.view.status() == QQuickView::Ready; }, 10000));
  // Failed loads do not use up the first-load action; it runs at the first scene that succeeds.
  EXPECT_EQ(r.firstLoads, 1);
}

TEST(HotReloader, EmptyAddressLoadsNothing) {
  Reloading r(kGood, kGood);
  r.reloader->SetUrl(QUrl());
  // Sends Qt's messages through QtMessageOutput, whose "[Qt] : " prefix is counted below. The
  // checks are EXPECTs, so the line that restores the default handler is reached even when one
  // fails.
  qInstallMessageHandler(QtMessageOutput);
  test::LogCapture log;
  emit r.reloader->reload();
  QTest::qWait(100);
  EXPECT_TRUE(r.view.source().isEmpty());
  EXPECT_EQ(log.count("url is invalid!"), 1u);
  EXPECT_EQ(log.count("[Qt] : "), 2u) << log.text();  // with "trigger reload"
  qInstallMessageHandler(nullptr);
}

// No first-load action is set here, so the reloader's own default runs and its request shows up at
// the feed.
TEST(HotReloader, DefaultFirstLoadChecksForUpdatesInTheBackground) {
  const test::Shell& shell = test::TheShell();
  // The shell is shared between tests, so requests are counted from this starting number, not from
  // zero.
  const size_t before = shell.feed->requests().size();
  Tree tree;
  tree.Write("qml/debug/HotReloadDef.qml", kGood);
  tree.Write("qml/debug/ShortcutComponent.qml", kShortcut);
  tree.Write("qml/Main.qml", kGood);
  kQRes = QUrl::fromLocalFile(tree.root).toString() + "/";
  QQuickView view;
  HotReloader reloader(&view);
  reloader.SetUrl(tree.main());
  emit reloader.reload();
  EXPECT_TRUE(shell.feed->waitForRequests(before + 1, 20000));
  emit reloader.reload();
  // Nothing signals that a request was not made, so the test allows some time for an unwanted one
  // to arrive.
  QTest::qWait(300);
  EXPECT_EQ(shell.feed->requests().size(), before + 1);
  kQRes = "qrc:/";
}

TEST(StartUp, UpdateCheckAfterTheFirstReadyOnly) {
  const test::Shell& shell = test::TheShell();
  const size_t before = shell.feed->requests().size();
  Tree tree;
  tree.Write("qml/Main.qml", kGood);
  tree.Write("qml/Broken.qml", kBroken);
  QQuickView view;
  ConnectBackgroundUpdateCheck(&view);
  // The broken scene comes first to show that an error neither starts the check nor uses it up:
  // the good scene after it still makes the one request.
  view.setSource(QUrl::fromLocalFile(tree.root + "/qml/Broken.qml"));
  QTest::qWait(300);
  EXPECT_EQ(shell.feed->requests().size(), before) << "a scene that failed started a check";
  view.setSource(tree.main());
  ASSERT_TRUE(shell.feed->waitForRequests(before + 1, 20000));
  // Emptying the view and loading again makes it ready a second time, which must leave the count
  // at before + 1.
  view.setSource(QUrl());
  view.setSource(tree.main());
  QTest::qWait(300);
  EXPECT_EQ(shell.feed->requests().size(), before + 1);
  const auto request = shell.feed->requests().back();
  EXPECT_TRUE(request.path.startsWith("/app/v1/corvel/upgrade/mudrel_mac?deviceId="));
}

}  // namespace
}  // namespace repair
