// The settings page, the about box and the left bar's links in the real main
// window, with the model manager's settings, list and about models, driven by
// mouse and key events; and the two common controls no screen uses, on their own.
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <functional>
#include <gtest/gtest.h>

#include "build_info.h"
#include "camera_files.h"
#include "frameless_view.h"
#include "model/global_enums.h"
#include "model/global_settings.h"
#include "model_manager.h"
#include "module/sparkle/sparkle_auto_updater.h"
#include "module/translation/translation_file_manager.h"
#include "scene_checks.h"
#include "test_home.h"
#include "util/path_util.h"
#include "view_model/about_repair.h"
#include "view_model/footage_view_model.h"
#include "view_model/qml_helper.h"
#include "view_model/setting_view_model.h"

namespace repair::test {
namespace {

QString Text(const char* key) { return TranslationFileManager::Instance().Str(key); }

// A visible picture under `root` whose source holds `part`.
QQuickItem* FindImage(QQuickItem* root, const QString& part) {
  if (!root->isVisible()) return nullptr;
  if (root->inherits("QQuickImage") && root->property("source").toString().contains(part)) return root;
  for (QQuickItem* child : root->childItems()) {
    if (QQuickItem* found = FindImage(child, part)) return found;
  }
  return nullptr;
}

void Click(QQuickWindow* window, QQuickItem* item) {
  ASSERT_NE(item, nullptr);
  ClickCentre(window, item);
}

bool Visible(QObject* o) { return o != nullptr && o->property("visible").toBool(); }

// Takes the addresses the desktop would open.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> urls;
 public slots:
  void open(const QUrl& url) { urls << url; }
};

class SettingsWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The cache the page shows: the log folder of the local data folder,
    // 1,500,000 bytes in two files and a sub-folder.
    cache_ = PathUtil::GetAppLocalDataDirPath() + "/log";
    ASSERT_TRUE(QDir().mkpath(cache_ + "/old"));
    ASSERT_TRUE(WriteBytes(cache_ + "/run-1.log", 1000000, 3));
    ASSERT_TRUE(WriteBytes(cache_ + "/old/run-0.log", 500000, 4));
    GlobalSettings::Singleton()->SetSupportHost("support.zorva.test");
    view_ = ShowMainWindow();
    catcher_ = new UrlCatcher;
    QDesktopServices::setUrlHandler("https", catcher_, "open");
    QDesktopServices::setUrlHandler("file", catcher_, "open");
  }
  static void TearDownTestSuite() {
    QDesktopServices::unsetUrlHandler("https");
    QDesktopServices::unsetUrlHandler("file");
    delete catcher_;
    catcher_ = nullptr;
    delete view_;
    view_ = nullptr;
  }
  void SetUp() override {
    ASSERT_EQ(view_->status(), QQuickView::Ready) << Warnings().join("\n").toStdString();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view_, 10000));
    view_->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view_, 10000));
    ASSERT_TRUE(QTest::qWaitFor([] { return !view_->rootObject()->property("hasPopup").toBool(); }, 5000));
    // A toast of an earlier case has faded, and its words go, as in a new window.
    ASSERT_TRUE(QTest::qWaitFor([] { return ToastOpacity() == 0; }, 10000));
    Find("settingsToast")->setProperty("text", QString());
    warnings_ = Warnings();
  }
  void TearDown() override { EXPECT_EQ(Warnings(), warnings_); }

  static QObject* Find(const char* name) { return FindInScene(view_, name); }
  static QQuickItem* Item(const char* name) { return qobject_cast<QQuickItem*>(Find(name)); }
  static QQuickItem* Content(QObject* popup) { return popup->property("contentItem").value<QQuickItem*>(); }
  static void Shot(const QString& name) { KeepScreenshot(view_, name); }

  // Opens a popup the way the user does: the menu button, then the entry.
  static QObject* OpenFromMenu(const char* entry_key, const char* popup_name) {
    QObject* menu = Find("mainMenu");
    QObject* popup = Find(popup_name);
    if (menu == nullptr || popup == nullptr) return nullptr;
    Click(view_, Item("menuButton"));
    if (!QTest::qWaitFor([&] { return Visible(menu); }, 5000)) return nullptr;
    QTest::qWait(50);
    QQuickItem* entry = FindText(view_->contentItem(), Text(entry_key));
    if (entry == nullptr) return nullptr;
    Click(view_, entry);
    if (!QTest::qWaitFor([&] { return Visible(popup) && !Visible(menu); }, 5000)) return nullptr;
    QTest::qWait(100);  // the opening transition
    return popup;
  }
  static QObject* OpenSettings() { return OpenFromMenu("toptoolbar.about.settings", "settingsPopup"); }
  static void Escape(QObject* popup) {
    QTest::keyClick(view_, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Visible(popup); }, 5000));
  }

  static SettingViewModel& Setting() { return *ModelManager::GetInstance().GetSettingViewModel(); }
  static GlobalSettings& Stored() { return *GlobalSettings::Singleton(); }
  static QString ToastText() { return Find("settingsToast")->property("text").toString(); }
  static qreal ToastOpacity() { return Find("settingsToast")->property("opacity").toReal(); }

  static QString cache_;
  static FrameLessView* view_;
  static UrlCatcher* catcher_;
  QStringList warnings_;
};
QString SettingsWindowTest::cache_;
FrameLessView* SettingsWindowTest::view_ = nullptr;
UrlCatcher* SettingsWindowTest::catcher_ = nullptr;

TEST_F(SettingsWindowTest, OpensFromTheMenuShowingTheStoredSettings) {
  Stored().SetImageAcceleration(ImageAcceleration::Auto);
  Stored().SetConcurrencyCount(2);
  QObject* popup = OpenSettings();
  ASSERT_NE(popup, nullptr);
  EXPECT_TRUE(view_->rootObject()->property("hasPopup").toBool());
  EXPECT_TRUE(Item("autoBox")->property("checked").toBool());
  EXPECT_FALSE(Item("cpuBox")->property("checked").toBool());
  EXPECT_EQ(Item("spinText")->property("text").toString(), "2");
  EXPECT_EQ(Item("userDataBox")->property("checked").toBool(), Stored().EnableCollectUserData());
  EXPECT_EQ(Item("thumbnailBox")->property("checked").toBool(), Setting().GetEnableThumbnail());
  EXPECT_EQ(Item("stabBox")->property("checked").toBool(), Stored().GetEnableStabDefault());
  // Opening wrote nothing.
  EXPECT_EQ(Stored().GetImageAcceleration(), ImageAcceleration::Auto);
  EXPECT_EQ(Stored().GetConcurrencyCount(), 2);
  EXPECT_EQ(RawKeys(Content(popup)), QStringList());
  // The English row titles fit their column.
  for (const char* key : {"settings.hw_acceleration.image_process", "settings.hw_acceleration.concurrency",
                          "settings.others.advance", "settings.others.cache.size"}) {
    QQuickItem* title = FindText(Content(popup), Text(key));
    ASSERT_NE(title, nullptr) << key;
    EXPECT_FALSE(title->property("truncated").toBool())
        << key << " " << title->width() << " < " << title->implicitWidth();
  }
  Shot("settings-open");
  Escape(popup);
  EXPECT_FALSE(view_->rootObject()->property("hasPopup").toBool());
  // The close icon closes it too.
  popup = OpenSettings();
  ASSERT_NE(popup, nullptr);
  Click(view_, FindImage(Content(popup), "img/popup/close"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !Visible(popup); }, 5000));
}

TEST_F(SettingsWindowTest, EachBoxWritesItsSetting) {
  Stored().SetImageAcceleration(ImageAcceleration::Auto);
  QObject* popup = OpenSettings();
  ASSERT_NE(popup, nullptr);
  const auto mode = [] { return static_cast<int>(Stored().GetImageAcceleration()); };
  const auto user_data = [] { return static_cast<int>(Stored().EnableCollectUserData()); };
  const auto stab = [] { return static_cast<int>(Stored().GetEnableStabDefault()); };
  const int cpu = static_cast<int>(ImageAcceleration::Cpu), automatic = static_cast<int>(ImageAcceleration::Auto);
  const struct {
    const char* box;
    std::function<int()> stored;
    int after;  // the stored value after the click; -1: the opposite of before
    const char* checked_box;  // the box that shows the new value checked, if any
  } cases[] = {
      {"cpuBox", mode, cpu, "cpuBox"},
      {"cpuBox", mode, automatic, "autoBox"},  // the checked box switches to the other mode
      {"autoBox", mode, cpu, "cpuBox"},
      {"autoBox", mode, automatic, "autoBox"},
      {"userDataBox", user_data, -1, nullptr},
      {"userDataBox", user_data, -1, nullptr},
      {"stabBox", stab, -1, nullptr},
      {"stabBox", stab, -1, nullptr},
  };
  for (const auto& c : cases) {
    const int before = c.stored();
    Click(view_, Item(c.box));
    const int expected = c.after >= 0 ? c.after : !before;
    EXPECT_EQ(c.stored(), expected) << c.box;
    if (c.checked_box) {
      EXPECT_TRUE(Item(c.checked_box)->property("checked").toBool()) << c.box;
      const char* other = QByteArray(c.checked_box) == "cpuBox" ? "autoBox" : "cpuBox";
      EXPECT_FALSE(Item(other)->property("checked").toBool()) << c.box;
    } else {
      EXPECT_EQ(Item(c.box)->property("checked").toBool(), expected != 0) << c.box;
    }
  }
  EXPECT_EQ(ToastText(), "");  // none of these changes is refused or reported
  Shot("settings-boxes");
  Escape(popup);
}

TEST_F(SettingsWindowTest, AModeOutOfRangeShowsAsTheProcessorAndTheAutoBoxTurnsItOn) {
  // A mode neither processor nor automatic, as an edited settings file may hold it.
  Stored().SetImageAcceleration(static_cast<ImageAcceleration>(7));
  QObject* popup = OpenSettings();
  ASSERT_NE(popup, nullptr);
  EXPECT_TRUE(Item("cpuBox")->property("checked").toBool());
  EXPECT_FALSE(Item("autoBox")->property("checked").toBool());
  Click(view_, Item("autoBox"));
  EXPECT_EQ(Stored().GetImageAcceleration(), ImageAcceleration::Auto);
  EXPECT_TRUE(Item("autoBox")->property("checked").toBool());
  EXPECT_FALSE(Item("cpuBox")->property("checked").toBool());
  Escape(popup);
}

TEST_F(SettingsWindowTest, TheCountStaysWithinOneToFive) {
  // A count out of range, as an edited settings file may hold it.
  Stored().SetConcurrencyCount(9);
  QObject* popup = OpenSettings();
  ASSERT_NE(popup, nullptr);
  QQuickItem* up = Item("spinUp");
  QQuickItem* down = Item("spinDown");
  ASSERT_TRUE(up && down);
  EXPECT_FALSE(up->isEnabled());
  // Steps past either bound stop at it; the page writes nothing outside 1 to 5. The 9 shows as 5, and
  // the first step down goes from there.
  const struct {
    QQuickItem* arrow;
    int clicks;
    int count;
    bool up_enabled, down_enabled;
  } cases[] = {
      {down, 1, 4, true, true},
      {down, 7, 1, true, false},
      {up, 1, 2, true, true},
      {up, 6, 5, false, true},
  };
  for (const auto& c : cases) {
    for (int i = 0; i < c.clicks; ++i) Click(view_, c.arrow);
    EXPECT_EQ(Stored().GetConcurrencyCount(), c.count);
    EXPECT_EQ(Item("spinText")->property("text").toString(), QString::number(c.count));
    EXPECT_EQ(up->isEnabled(), c.up_enabled) << c.count;
    EXPECT_EQ(down->isEnabled(), c.down_enabled) << c.count;
    if (c.count == 5) Shot("settings-count-top");
    if (c.count == 1) Shot("settings-count-bottom");
  }
  // Without a running repair a change shows no toast.
  EXPECT_EQ(ToastText(), "");
  EXPECT_EQ(ToastOpacity(), 0);
  Escape(popup);
}

// A stored count outside 1 to 5 shows as the count that runs (the repair list holds it to 1 to 5);
// the up arrow from a count below 1 steps to 2.
TEST_F(SettingsWindowTest, ACountOutOfRangeShowsAsTheCountThatRuns) {
  const struct {
    int stored;
    const char* shown;
    bool up_enabled, down_enabled;
    int after_up;  // the stored count after one click up; 0: not clicked
  } cases[] = {
      {-3, "1", true, false, 2},
      {0, "1", true, false, 2},
      {9, "5", false, true, 0},
      {1215752191, "5", false, true, 0},
  };
  QObject* popup = OpenSettings();
  ASSERT_NE(popup, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    Stored().SetConcurrencyCount(c.stored);
    EXPECT_EQ(Item("spinText")->property("text").toString(), c.shown);
    EXPECT_EQ(Item("spinUp")->isEnabled(), c.up_enabled);
    EXPECT_EQ(Item("spinDown")->isEnabled(), c.down_enabled);
    if (c.after_up == 0) continue;
    Click(view_, Item("spinUp"));
    EXPECT_EQ(Stored().GetConcurrencyCount(), c.after_up);
    EXPECT_EQ(Item("spinText")->property("text").toString(), QString::number(c.after_up));
  }
  Escape(popup);
}

// The down arrow steps from the count shown: from a stored count above 5, shown as 5, one click
// down stores 4. It stored 5 (the count above less one, held to 5): the first click showed no step.
TEST_F(SettingsWindowTest, TheDownArrowStepsFromTheCountShown) {
  const struct {
    int stored;
    int after_down;
  } cases[] = {{9, 4}, {6, 4}, {1215752191, 4}, {5, 4}, {3, 2}};
  QObject* popup = OpenSettings();
  ASSERT_NE(popup, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    Stored().SetConcurrencyCount(c.stored);
    Click(view_, Item("spinDown"));
    EXPECT_EQ(Stored().GetConcurrencyCount(), c.after_down);
    EXPECT_EQ(Item("spinText")->property("text").toString(), QString::number(c.after_down));
  }
  Escape(popup);
}

TEST_F(SettingsWindowTest, ChangingTheCountDuringARepairShowsTheToast) {
  // A long damaged recording and its reference, listed by the window's model.
  const QString folder = NewFolder("repairing");
  const std::string original = (folder + "/VID_20261215_101010_00_001.mp4").toStdString();
  const std::string damaged = (folder + "/VID_20261215_101010_00_009.mp4").toStdString();
  const std::string reference = (folder + "/VID_20261215_090000_00_001.mp4").toStdString();
  const repair_test::Facts facts{"Zorvalen TARN"};
  ASSERT_TRUE(repair_test::MakeCameraFile(repair_test::Recording(repair_test::Clip::kWide), original, facts));
  ASSERT_TRUE(repair_test::MakeCameraFile(repair_test::Recording(repair_test::Clip::kWideB), reference, facts));
  ASSERT_TRUE(repair_test::LongCut(original, damaged, 1000));
  FootageViewModel& list = *ModelManager::GetInstance().GetFootageViewModel();
  list.removeAllUnRepairSuccessUnits();  // the row an earlier round of this case left
  QSignalSpy loaded(&list, &FootageViewModel::loadingFinish);
  list.addUnits({QString::fromStdString(damaged)});
  ASSERT_TRUE(QTest::qWaitFor([&] { return loaded.count() > 0; }, 60000));
  ASSERT_TRUE(QTest::qWaitFor([] { return view_->rootObject()->property("unRepairCount").toInt() == 1; }, 5000));
  // The loading popup closes by itself; the missing-end notice may follow.
  if (!QTest::qWaitFor([] { return !view_->rootObject()->property("hasPopup").toBool(); }, 3000)) {
    QTest::keyClick(view_, Qt::Key_Escape);
  }
  ASSERT_TRUE(QTest::qWaitFor([] { return !view_->rootObject()->property("hasPopup").toBool(); }, 5000));
  list.addReferFile(0, QString::fromStdString(reference));

  Stored().SetConcurrencyCount(1);
  QObject* popup = OpenSettings();
  ASSERT_NE(popup, nullptr);
  // The repair starts under the open page; the click follows before the run can end.
  list.startRepair(0);
  ASSERT_EQ(list.property("repairingNum").toInt(), 1);
  Click(view_, Item("spinUp"));
  ASSERT_EQ(list.property("repairingNum").toInt(), 1);
  EXPECT_EQ(Stored().GetConcurrencyCount(), 2);
  EXPECT_EQ(ToastText(), Text("settings.hw_acceleration.concurrency.modify_number"));
  EXPECT_TRUE(QTest::qWaitFor([] { return ToastOpacity() > 0.9; }, 5000));
  Shot("settings-toast-repairing");
  list.closeRepair(0);
  // The toast fades out again.
  EXPECT_TRUE(QTest::qWaitFor([] { return ToastOpacity() == 0; }, 15000));
  Escape(popup);
  EXPECT_TRUE(QTest::qWaitFor([&] { return list.property("repairingNum").toInt() == 0; }, 60000));
}

TEST_F(SettingsWindowTest, ClearingTheCacheEmptiesTheFolderAndTheShownSize) {
  QObject* popup = OpenSettings();
  ASSERT_NE(popup, nullptr);
  QQuickItem* size = Item("cacheSizeText");
  ASSERT_NE(size, nullptr);
  // The size is measured shortly after start-up.
  EXPECT_TRUE(QTest::qWaitFor([&] { return size->property("text").toString() == "1.50 MB"; }, 10000))
      << size->property("text").toString().toStdString();
  Shot("settings-cache-full");
  Click(view_, Item("clearCacheButton"));
  EXPECT_EQ(QDir(cache_).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
  EXPECT_TRUE(QDir(cache_).exists());
  EXPECT_EQ(size->property("text").toString(), "0.00 KB");
  EXPECT_EQ(ToastText(), Text("settings.others.cache.clear_success"));
  EXPECT_TRUE(QTest::qWaitFor([] { return ToastOpacity() > 0.9; }, 5000));
  Shot("settings-cache-cleared");
  // A file written later counts again.
  ASSERT_TRUE(WriteBytes(cache_ + "/run-2.log", 2000, 5));
  EXPECT_TRUE(QTest::qWaitFor([&] { return size->property("text").toString() == "2.00 KB"; }, 10000))
      << size->property("text").toString().toStdString();
  Escape(popup);
}

TEST_F(SettingsWindowTest, TheThumbnailBoxAsksBeforeItChangesAnything) {
  QObject* popup = OpenSettings();
  ASSERT_NE(popup, nullptr);
  QObject* question = Find("restartPopup");
  ASSERT_NE(question, nullptr);
  const bool stored = Stored().GetEnableThumbnail();
  enum Answer { kEscape, kLater, kRestart };
  const struct {
    Answer answer;
    const char* shot;
  } cases[] = {{kEscape, "thumbnail-question"}, {kLater, "thumbnail-later"}, {kRestart, "thumbnail-restart"}};
  for (const auto& c : cases) {
    const bool before = Setting().GetEnableThumbnail();
    Click(view_, Item("thumbnailBox"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Visible(question); }, 5000)) << c.shot;
    QTest::qWait(100);
    // The box itself waits for the answer.
    EXPECT_EQ(Setting().GetEnableThumbnail(), before);
    EXPECT_EQ(Item("thumbnailBox")->property("checked").toBool(), before);
    const char* title = before ? "popup.restart.title.closethumbnail" : "popup.restart.title.openthumbnail";
    const char* info = before ? "popup.restart.info.closethumbnail" : "popup.restart.info.openthumbnail";
    EXPECT_NE(FindText(Content(question), Text(title)), nullptr) << c.shot;
    EXPECT_NE(FindText(Content(question), Text(info)), nullptr) << c.shot;
    EXPECT_EQ(RawKeys(Content(question)), QStringList());
    Shot(c.shot);
    int exit_code = 0;
    if (c.answer == kEscape) {
      QTest::keyClick(view_, Qt::Key_Escape);
    } else if (c.answer == kLater) {
      Click(view_, FindItem(Content(question), "basePopupClose"));
    } else {
      // The restart answer ends the event loop with the restart code, as
      // main's loop would end.
      QQuickItem* ok = FindItem(Content(question), "basePopupOk");
      QTimer::singleShot(0, [ok] { Click(view_, ok); });
      QTimer bound;
      bound.setSingleShot(true);
      QObject::connect(&bound, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
      bound.start(30000);
      exit_code = QCoreApplication::exec();
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Visible(question); }, 5000)) << c.shot;
    EXPECT_TRUE(Visible(popup)) << c.shot;  // the page stays open under the question
    const bool changed = c.answer != kEscape;
    EXPECT_EQ(Setting().GetEnableThumbnail(), changed ? !before : before) << c.shot;
    EXPECT_EQ(Item("thumbnailBox")->property("checked").toBool(), changed ? !before : before) << c.shot;
    EXPECT_EQ(exit_code, c.answer == kRestart ? kRestartExitCode : 0) << c.shot;
  }
  // The stored choice changes when the application ends, not before.
  EXPECT_EQ(Stored().GetEnableThumbnail(), stored);
  Escape(popup);
}

TEST_F(SettingsWindowTest, AboutBoxShowsTheBuildAndOpensItsLinks) {
  QObject* about = OpenFromMenu("toptoolbar.about", "aboutPopup");
  ASSERT_NE(about, nullptr);
  QQuickItem* content = Content(about);
  EXPECT_EQ(RawKeys(content), QStringList());
  for (const QString& text :
       {Text("toptoolbar.about.title"), Text("appname"), QString("Version: ") + kAppVersion,
        QString("Build at: %1 (Build %2)").arg(kBuildTime, kBuildNumber), QString(kCopyright)}) {
    EXPECT_NE(FindText(content, text), nullptr) << text.toStdString();
  }
  const QRegularExpression commit("^Commit: [0-9a-f]{40}$");
  EXPECT_EQ(VisibleTexts(content).filter(commit).size(), 1) << VisibleTexts(content).join(" | ").toStdString();
  Shot("about");

  const QString notice = QUrl::fromLocalFile(QCoreApplication::applicationDirPath() +
                                             "/../Resources/open_source_notice.txt").toString();
  const struct {
    const char* key;
    QString url;
  } links[] = {
      {"toptoolbar.about.user_services", "https://support.zorva.test/support/supportcourse?post_id=20743"},
      {"toptoolbar.about.user_privacy", "https://support.zorva.test/support/supportcourse?post_id=20742"},
      {"toptoolbar.about.third_party_copyright", notice},
  };
  for (const auto& link : links) {
    catcher_->urls.clear();
    Click(view_, FindText(content, Text(link.key)));
    ASSERT_EQ(catcher_->urls.size(), 1) << link.key;
    EXPECT_EQ(catcher_->urls[0].toString(), link.url) << link.key;
    EXPECT_TRUE(Visible(about)) << link.key;  // a link keeps the box open
  }
  Escape(about);

  // The close picture closes it too.
  about = OpenFromMenu("toptoolbar.about", "aboutPopup");
  ASSERT_NE(about, nullptr);
  Click(view_, FindImage(Content(about), "img/collapse"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !Visible(about); }, 5000));
}

// The left bar's help and contact buttons open their pages on the support host.
TEST_F(SettingsWindowTest, LeftBarOpensTheHelpAndContactPages) {
  const struct {
    const char* key;
    const char* url;
  } links[] = {
      {"lefttoolbar.help_documentation", "https://support.zorva.test/support/supportcourse?post_id=20753"},
      {"lefttoolbar.contact_customer_service", "https://support.zorva.test/contact"},
  };
  for (const auto& link : links) {
    catcher_->urls.clear();
    QQuickItem* button = FindText(view_->contentItem(), Text(link.key));
    ASSERT_NE(button, nullptr) << link.key;
    Click(view_, button);
    ASSERT_TRUE(QTest::qWaitFor([] { return !catcher_->urls.isEmpty(); }, 2000)) << link.key;
    EXPECT_EQ(catcher_->urls.size(), 1) << link.key;
    EXPECT_EQ(catcher_->urls[0].toString(), link.url) << link.key;
  }
}

// A newer version's text comes from the feed: it is shown as it is, and
// markup in it makes the window fetch nothing.
TEST_F(SettingsWindowTest, UpdateNoticeShowsTheFeedsTextAsItIs) {
  QTcpServer pages;
  ASSERT_TRUE(pages.listen(QHostAddress::LocalHost));
  int fetched = 0;
  QObject::connect(&pages, &QTcpServer::newConnection, [&] { ++fetched; });
  const QString value =
      "2.0 <img src=\"http://127.0.0.1:" + QString::number(pages.serverPort()) + "/p.png\" width=600 height=400>";
  ModelManager::GetInstance().GetAboutModel()->ShowUpdateNotice(
      UpdateNotice{"update.title.available", "update.info.%1available", value, ""});
  QObject* notice = Find("updatePopup");
  ASSERT_TRUE(QTest::qWaitFor([&] { return Visible(notice); }, 5000));
  QTest::qWait(500);
  EXPECT_EQ(fetched, 0);
  EXPECT_NE(FindText(Content(notice), Text("update.info.%1available").arg(value)), nullptr);
  Click(view_, FindItem(Content(notice), "updateClose"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !Visible(notice); }, 5000));
}

// The drop-down list and the number bubble on a page of their own.
// The update check asked for in the menu answers in the window itself: no
// window of its own, the window usable beside it.
TEST_F(SettingsWindowTest, CheckingForUpdatesAnswersInTheWindow) {
  ASSERT_TRUE(Stored().UpdateHost().isEmpty());
  QObject* notice = OpenFromMenu("toptoolbar.about.check_update", "updatePopup");
  ASSERT_NE(notice, nullptr);
  // No update host here: the notice says so.
  EXPECT_NE(FindText(Content(notice), Text("update.title.check")), nullptr);
  EXPECT_NE(FindText(Content(notice), Text("update.info.not_configured")), nullptr);
  EXPECT_FALSE(Item("updatePage")->isVisible());
  EXPECT_EQ(RawKeys(Content(notice)), QStringList());
  for (QWindow* window : QGuiApplication::topLevelWindows()) {
    EXPECT_TRUE(window == view_ || !window->isVisible()) << window->metaObject()->className();
  }
  EXPECT_FALSE(view_->rootObject()->property("hasPopup").toBool());
  Shot("update-notice");
  Click(view_, FindItem(Content(notice), "updateClose"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !Visible(notice); }, 5000));
}

TEST_F(SettingsWindowTest, ComboBoxAndNumberBubble) {
  QQuickView page;
  page.setColor(QColor(37, 38, 42));
  page.setResizeMode(QQuickView::SizeRootObjectToView);
  QQmlComponent component(page.engine());
  component.setData(R"qml(
      import QtQuick 2.15
      import "control"
      Item {
          width: 320; height: 240
          CommonComboBox { objectName: "combo"; x: 20; y: 20; width: 160; model: ["Alpha", "Beta", "Gamma"]; currentIndex: 1 }
          CommonNumberBubble { objectName: "one"; x: 220; y: 24; count: 7 }
          CommonNumberBubble { objectName: "many"; x: 250; y: 24; count: 128 }
      }
  )qml",
                    QUrl("qrc:/qml/controls_page.qml"));
  ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
  auto* root = qobject_cast<QQuickItem*>(component.create());
  ASSERT_NE(root, nullptr) << component.errorString().toStdString();
  page.setContent(QUrl("qrc:/qml/controls_page.qml"), &component, root);
  page.resize(320, 240);
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page, 10000));

  QQuickItem* one = FindItem(root, "one");
  QQuickItem* many = FindItem(root, "many");
  ASSERT_TRUE(one && many);
  EXPECT_EQ(FindItem(one, "bubbleText")->property("text").toString(), "7");
  EXPECT_EQ(one->width(), one->height());  // one digit: a circle
  EXPECT_EQ(FindItem(many, "bubbleText")->property("text").toString(), "128");
  EXPECT_GT(many->width(), many->height());
  many->setProperty("count", 3);
  EXPECT_EQ(FindItem(many, "bubbleText")->property("text").toString(), "3");
  EXPECT_EQ(many->width(), many->height());

  QQuickItem* combo = FindItem(root, "combo");
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(combo->property("displayText").toString(), "Beta");
  EXPECT_EQ(FindItem(combo, "comboText")->property("text").toString(), "Beta");
  QSignalSpy activated(combo, SIGNAL(activated(int)));
  Click(&page, combo);
  QObject* list = combo->property("popup").value<QObject*>();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Visible(list); }, 5000));
  QTest::qWait(100);
  KeepScreenshot(&page, "combo-open");
  Click(&page, FindText(page.contentItem(), "Gamma"));
  EXPECT_EQ(combo->property("currentIndex").toInt(), 2);
  EXPECT_EQ(FindItem(combo, "comboText")->property("text").toString(), "Gamma");
  ASSERT_EQ(activated.count(), 1);
  EXPECT_EQ(activated[0][0].toInt(), 2);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !Visible(list); }, 5000));
  // Index from outside, and the model replaced.
  combo->setProperty("currentIndex", 0);
  EXPECT_EQ(FindItem(combo, "comboText")->property("text").toString(), "Alpha");
  combo->setProperty("model", QStringList{"One", "Two"});
  combo->setProperty("currentIndex", 1);
  EXPECT_EQ(FindItem(combo, "comboText")->property("text").toString(), "Two");
  EXPECT_EQ(combo->property("count").toInt(), 2);
  KeepScreenshot(&page, "combo-bubbles");
  delete root;
}

}  // namespace
}  // namespace repair::test

#include "settings_popup_test.moc"
