// The window's scene and its assets: every picture the QML names is a built-in
// resource, every text key has an English text, the icon font carries the
// icon code points, and the main window and its popups load, as main builds
// them, without a QML warning and without showing a raw key.
#include <QColor>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QPainterPath>
#include <QQuickItem>
#include <QRawFont>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QSvgRenderer>
#include <QTest>
#include <gtest/gtest.h>

#include <cstring>

#include "fake_footage_model.h"
#include "frameless_view.h"
#include "model_manager.h"
#include "scene_checks.h"
#include "x_display.h"
#include "x_window_geometry.h"

namespace repair::test {
namespace {

TEST(Assets, EveryNamedPictureIsABuiltInResource) {
  const QSet<QString> paths = Matches(R"re("((?:img|qml)/[^"]+\.(?:svg|png|ttf|qml))")re");
  ASSERT_GT(paths.size(), 40);
  for (const QString& path : paths) EXPECT_TRUE(QFile::exists(":/" + path)) << path.toStdString();
  // The PNG pictures are rendered from the SVG drawings beside them.
  QDirIterator it(ResFolder() + "/img", {"*.png"}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString png = it.next();
    if (png.endsWith("/img/app.png")) continue;
    const QString svg = png.chopped(4) + ".svg";
    ASSERT_TRUE(QFile::exists(svg)) << png.toStdString();
    QSvgRenderer drawing(svg);
    EXPECT_EQ(QImage(png).size(), drawing.defaultSize() * 2) << png.toStdString();
  }
}

TEST(Assets, EveryTextKeyHasAnEnglishText) {
  const QJsonObject texts = StringFile("en-US");
  ASSERT_FALSE(texts.isEmpty());
  const QSet<QString> keys = TextKeys();
  ASSERT_GT(keys.size(), 100);
  for (const QString& key : keys) {
    EXPECT_FALSE(texts.value(key).toString().trimmed().isEmpty()) << key.toStdString();
  }
  // Keys with a count keep the place of the number.
  for (const QString& key : keys) {
    if (key.contains("%1")) EXPECT_TRUE(texts.value(key).toString().contains("%1")) << key.toStdString();
  }
}

TEST(Assets, IconFontHasTheIconCodePoints) {
  QFile file(":/qml/control/iconfont.ttf");
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QRawFont font(file.readAll(), 16);
  ASSERT_TRUE(font.isValid());
  const QSet<QString> glyphs = Matches(R"re(: "\\u(e[0-9a-f]{3})")re");
  EXPECT_EQ(glyphs.size(), 14);
  for (const QString& code : glyphs) {
    const uint point = code.toUInt(nullptr, 16);
    EXPECT_TRUE(font.supportsCharacter(point)) << code.toStdString();
    // Each glyph has an outline of its own.
    const QVector<quint32> index = font.glyphIndexesForString(QString(QChar(point)));
    ASSERT_EQ(index.size(), 1);
    EXPECT_FALSE(font.pathForGlyph(index[0]).isEmpty()) << code.toStdString();
  }
}

class MainWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { view_ = ShowMainWindow(); }
  static void TearDownTestSuite() {
    delete view_;
    view_ = nullptr;
  }
  static void Settle() {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view_, 10000));
    view_->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view_, 10000));
    QTest::qWait(400);
  }
  static void KeepScreenshot(const QString& name) { repair::test::KeepScreenshot(view_, name); }
  static QObject* Find(const char* name) { return FindInScene(view_, name); }
  static FrameLessView* view_;
};
FrameLessView* MainWindowTest::view_ = nullptr;

TEST_F(MainWindowTest, LoadsWithoutQmlWarningsAndShowsTheImportPage) {
  ASSERT_EQ(view_->status(), QQuickView::Ready) << Warnings().join("\n").toStdString();
  Settle();
  EXPECT_EQ(Warnings(), QStringList());
  QObject* root = view_->rootObject();
  EXPECT_FALSE(root->property("hasfootage").toBool());
  EXPECT_FALSE(root->property("hasPopup").toBool());
  EXPECT_TRUE(root->property("isWin").toBool());  // Linux takes the Windows chrome
  QObject* import_page = Find("importPage");
  ASSERT_NE(import_page, nullptr);
  EXPECT_TRUE(import_page->property("visible").toBool());
  EXPECT_EQ(RawKeys(root), QStringList());
  KeepScreenshot("main-window");
}

TEST_F(MainWindowTest, PopupsOpenWithoutWarningsOrRawKeys) {
  ASSERT_EQ(view_->status(), QQuickView::Ready);
  Settle();
  const QStringList before = Warnings();
  struct Case {
    const char* popup;
    QList<QVariant> args;  // arguments of show(), empty for open()
  } cases[] = {
      {"settingsPopup", {}},
      {"aboutPopup", {}},
      {"restartPopup", {}},
      {"saveWarn", {}},
      {"warnPopup", {1, 0}},  // unsupported files
      {"warnPopup", {0, 3}},  // three repeats
      {"warnPopup", {2, 2}},  // both
      {"confirmPopup", {0, false, 0, -1}},
      {"confirmPopup", {3, false, 2, -1}},
  };
  QObject* root = view_->rootObject();
  for (const Case& c : cases) {
    QObject* popup = Find(c.popup);
    ASSERT_NE(popup, nullptr) << c.popup;
    ASSERT_TRUE(OpenPopup(popup, c.args)) << c.popup;
    EXPECT_TRUE(root->property("hasPopup").toBool()) << c.popup;
    QTest::qWait(100);
    QObject* content = popup->property("contentItem").value<QObject*>();
    ASSERT_NE(content, nullptr) << c.popup;
    EXPECT_EQ(RawKeys(content), QStringList()) << c.popup;
    KeepScreenshot(QString(c.popup) + "-" + QString::number(c.args.value(0).toInt()));
    // Escape closes every popup.
    QTest::keyClick(view_, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !popup->property("visible").toBool(); }, 5000)) << c.popup;
  }
  EXPECT_FALSE(root->property("hasPopup").toBool());
  EXPECT_EQ(Warnings(), before);
}


// The main window with a list model stand-in and the shell's other objects.
class RepairListTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    fake_ = new FakeFootageModel;
    fake_->AddRowOfEveryState();
    list_view_ = ShowMainWindow(fake_, QSize(1100, 900));
  }
  static void TearDownTestSuite() {
    delete list_view_;
    delete fake_;
  }
  static QQuickItem* RowItem(const QString& name) { return FindItem(list_view_->contentItem(), "row_" + name); }
  static FakeFootageModel* fake_;
  static FrameLessView* list_view_;
};
FakeFootageModel* RepairListTest::fake_ = nullptr;
FrameLessView* RepairListTest::list_view_ = nullptr;

TEST_F(RepairListTest, RowsOfEveryStateLoadWithoutWarningsAtTheirHeights) {
  ASSERT_EQ(list_view_->status(), QQuickView::Ready) << Warnings().join("\n").toStdString();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(list_view_, 10000));
  QTest::qWait(400);
  const QStringList before = Warnings();
  QObject* root = list_view_->rootObject();
  EXPECT_TRUE(root->property("hasfootage").toBool());
  EXPECT_EQ(root->property("page").toInt(), 0);
  const struct {
    const char* name;
    qreal height;
  } heights[] = {
      {"single.mp4", 176}, {"pair.zorv", 248},        {"unknown.zorv", 212},  {"running.zorv", 212},
      {"failed.mp4", 200}, {"failed-pair.zorv", 272}, {"cancelled.mp4", 176},
  };
  QQuickItem* list = FindItem(list_view_->contentItem(), "unRepairList");
  ASSERT_NE(list, nullptr);
  int index = 0;
  for (const auto& h : heights) {
    QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, index++), Q_ARG(int, 4 /* Contain */));
    QTest::qWait(50);
    QQuickItem* row = RowItem(h.name);
    ASSERT_NE(row, nullptr) << h.name;
    EXPECT_EQ(row->height(), h.height) << h.name;
  }
  EXPECT_EQ(RawKeys(root), QStringList());
  repair::test::KeepScreenshot(list_view_, "list-to-repair");
  // The repaired page: every row 148 high, whatever its save state.
  root->setProperty("page", 1);
  QTest::qWait(300);
  for (const char* name : {"done.mp4", "saved.mp4", "save-failed.mp4", "saving.mp4"}) {
    QQuickItem* row = RowItem(name);
    ASSERT_NE(row, nullptr) << name;
    EXPECT_EQ(row->height(), 148) << name;
  }
  EXPECT_EQ(RawKeys(root), QStringList());
  repair::test::KeepScreenshot(list_view_, "list-repaired");
  root->setProperty("page", 0);
  EXPECT_EQ(Warnings(), before);
}

// Repaired rows say what came back: a whole recording as repaired, one of which under nine tenths
// of the media data became samples with its share and recovered duration.
TEST_F(RepairListTest, RepairedRowsShowTheRecoveredShareAndDuration) {
  ASSERT_EQ(list_view_->status(), QQuickView::Ready);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(list_view_, 10000));
  const QStringList before = Warnings();
  const int first = fake_->success.rowCount();
  const struct {
    const char* name;
    double share;
    const char* duration;
    bool partial;
  } rows[] = {
      {"whole.mp4", 0.998, "00:00:09", false},
      {"half.mp4", 0.5, "00:00:05", true},
      {"little.mp4", 0.02, "00:00:00", true},
  };
  for (const auto& r : rows)
    FakeFootageModel::AddRow(&fake_->success, FakeFootageModel::Row(r.name, false, 3,
                                                                    {{"recoveredShare", r.share},
                                                                     {"recoveredDuration", r.duration},
                                                                     {"afterRepairFileDuration", "00:00:10"}}));
  QObject* root = list_view_->rootObject();
  root->setProperty("page", 1);
  QQuickItem* list = FindItem(list_view_->contentItem(), "repairList");
  ASSERT_NE(list, nullptr);
  const QString partial = StringFile("en-US").value("footageitem.repair_partial").toString();
  ASSERT_FALSE(partial.isEmpty());
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    QQuickItem* row = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
      QMetaObject::invokeMethod(list, "positionViewAtEnd");
      row = RowItem(r.name);
      return row != nullptr;
    }, 5000));
    const QStringList texts = VisibleTexts(row);
    EXPECT_TRUE(texts.contains(r.duration)) << texts.join(" | ").toStdString();
    const QString wanted = partial.arg(int(r.share * 100)).arg(r.duration);
    EXPECT_EQ(texts.contains(wanted), r.partial) << texts.join(" | ").toStdString();
    EXPECT_EQ(texts.contains("Repaired, not saved yet"), !r.partial) << texts.join(" | ").toStdString();
    EXPECT_EQ(CutTexts(row), QStringList());
  }
  EXPECT_EQ(RawKeys(root), QStringList());
  repair::test::KeepScreenshot(list_view_, "list-recovered-share");
  fake_->success.removeRows(first, fake_->success.rowCount() - first);
  root->setProperty("page", 0);
  EXPECT_EQ(Warnings(), before);
}

// A cover in a folder whose name holds characters a URL reads apart ('#', '?', '%', a space)
// shows its picture, not the placeholder.
TEST_F(RepairListTest, CoversInFoldersOfUrlCharactersShowTheirPictures) {
  ASSERT_EQ(list_view_->status(), QQuickView::Ready);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(list_view_, 10000));
  const QStringList before = Warnings();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const int first = fake_->success.rowCount();
  const QStringList folders = {"take #2", "what?", "100% cut"};
  for (const QString& folder : folders) {
    ASSERT_TRUE(QDir(dir.path()).mkpath(folder));
    const QString cover = dir.path() + "/" + folder + "/cover.jpg";
    QImage picture(64, 32, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(cover));
    FakeFootageModel::AddRow(&fake_->success,
                             FakeFootageModel::Row("cover-" + QString::number(folders.indexOf(folder)) + ".mp4",
                                                   false, 3, {{"thumbnailPath", cover}}));
  }
  QObject* root = list_view_->rootObject();
  root->setProperty("page", 1);
  QQuickItem* list = FindItem(list_view_->contentItem(), "repairList");
  ASSERT_NE(list, nullptr);
  for (int i = 0; i < folders.size(); ++i) {
    SCOPED_TRACE(folders[i].toStdString());
    QQuickItem* row = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
      QMetaObject::invokeMethod(list, "positionViewAtEnd");
      row = RowItem("cover-" + QString::number(i) + ".mp4");
      return row != nullptr;
    }, 5000));
    QQuickItem* image = FindItem(row, "cover");
    ASSERT_NE(image, nullptr);
    // Image.Ready is 1, Image.Error 3.
    EXPECT_TRUE(QTest::qWaitFor([&] { return image->property("status").toInt() == 1; }, 5000))
        << image->property("status").toInt() << " " << image->property("source").toString().toStdString();
    EXPECT_EQ(image->property("sourceSize").toSize(), QSize(64, 32));
  }
  fake_->success.removeRows(first, fake_->success.rowCount() - first);
  root->setProperty("page", 0);
  EXPECT_EQ(Warnings(), before);
}

// A row whose export or stabilisation failed after the container repair is a repaired row: it says
// which phase failed and why (the cause where the run knows one, else the error), in the warning
// colour, and offers its save.
TEST_F(RepairListTest, RepairedRowsKeptAfterAFailedPhaseNameThePhase) {
  ASSERT_EQ(list_view_->status(), QQuickView::Ready);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(list_view_, 10000));
  const QStringList before = Warnings();
  const QJsonObject en = StringFile("en-US");
  const struct {
    const char* name;
    const char* key;
    const char* reason;  // the stand-in's text for every code, and for every cause
  } rows[] = {
      {"kept-export.zorv", "footageitem.repair_kept_export_failed", "repair.real_repair_fail"},
      {"kept-stab.zorv", "footageitem.repair_kept_stab_failed", "repair.disk_full"},
  };
  QObject* root = list_view_->rootObject();
  root->setProperty("page", 1);
  QQuickItem* list = FindItem(list_view_->contentItem(), "repairList");
  ASSERT_NE(list, nullptr);
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const QString wanted = en.value(r.key).toString().arg(en.value(r.reason).toString());
    ASSERT_FALSE(wanted.startsWith("%")) << "no English text";
    QQuickItem* row = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
      for (int i = 0; i < fake_->success.rowCount() && row == nullptr; ++i) {
        QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, i), Q_ARG(int, 4 /* Contain */));
        row = RowItem(r.name);
      }
      return row != nullptr;
    }, 5000));
    const QStringList texts = VisibleTexts(row);
    EXPECT_TRUE(texts.contains(wanted)) << texts.join(" | ").toStdString();
    EXPECT_FALSE(texts.contains(en.value("footageitem.repair_success").toString()));
    EXPECT_TRUE(texts.contains(en.value("footageitem.save").toString())) << texts.join(" | ").toStdString();
    QQuickItem* note = FindItem(row, "saveStateText");
    ASSERT_NE(note, nullptr);
    EXPECT_NE(note->property("colorNormal").value<QColor>(), QColor("#8A8D93")) << "in the plain repaired colour";
    EXPECT_EQ(CutTexts(row), QStringList());
  }
  EXPECT_EQ(RawKeys(root), QStringList());
  repair::test::KeepScreenshot(list_view_, "list-kept-after-failed-phase");
  root->setProperty("page", 0);
  EXPECT_EQ(Warnings(), before);
}

// A name too long for the header of the narrowest window loses its middle before the size,
// duration and resolution: before, it ran on under them and hid the size.
TEST_F(RepairListTest, ALongNameStopsBeforeTheValuesOfItsHeader) {
  ASSERT_EQ(list_view_->status(), QQuickView::Ready);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(list_view_, 10000));
  const QStringList before = Warnings();
  const QString name =
      QString("A_long_name_of_a_holiday_recording_by_the_sea_with_friends_").repeated(2) + "part_one.mp4";
  struct List {
    QStandardItemModel* model;
    int page;
    const char* view;
  };
  QObject* root = list_view_->rootObject();
  for (const List& list : {List{&fake_->unsuccess, 0, "unRepairList"}, List{&fake_->success, 1, "repairList"}}) {
    SCOPED_TRACE(list.view);
    FakeFootageModel::AddRow(list.model, FakeFootageModel::Row(name, false, list.page == 1 ? 3 : 0));
    root->setProperty("page", list.page);
    QQuickItem* view = FindItem(list_view_->contentItem(), list.view);
    ASSERT_NE(view, nullptr);
    QQuickItem* row = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
      QMetaObject::invokeMethod(view, "positionViewAtEnd");
      row = RowItem(name);
      return row != nullptr && row->isVisible();
    }, 5000));
    QTest::qWait(100);
    QQuickItem* shown = FindItem(row, "rowName");
    QQuickItem* values = FindItem(row, "rowValues");
    ASSERT_TRUE(shown && values);
    const qreal name_end = shown->mapToItem(row, QPointF(shown->width(), 0)).x();
    EXPECT_LE(name_end, values->mapToItem(row, QPointF(0, 0)).x()) << "the name runs under the values";
    EXPECT_TRUE(shown->property("truncated").toBool());
    repair::test::KeepScreenshot(list_view_, QString("list-long-name-") + list.view);
    list.model->removeRow(list.model->rowCount() - 1);
  }
  // A name that fits is shown whole.
  root->setProperty("page", 0);
  QTest::qWait(100);
  QQuickItem* single = RowItem("single.mp4");
  ASSERT_NE(single, nullptr);
  EXPECT_FALSE(FindItem(single, "rowName")->property("truncated").toBool());
  EXPECT_EQ(Warnings(), before);
}

TEST_F(RepairListTest, DropAddsTheRecordingsAndWarnsAboutOtherFiles) {
  ASSERT_EQ(list_view_->status(), QQuickView::Ready);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(list_view_, 10000));
  const QString video = QStringLiteral("/tmp/card dir/Ünï cöde clip.MP4");
  // An extension in mixed case is taken, as the file dialogs take it (it raised the warning before).
  const QString preview = QStringLiteral("/tmp/card dir/LRV_20261215_101010_01_001.Lrv");
  auto* mime = new QMimeData;
  mime->setUrls({QUrl::fromLocalFile("/tmp/card dir/notes.txt"), QUrl::fromLocalFile(video),
                 QUrl::fromLocalFile(preview)});
  const QPoint at(600, 300);
  QDragEnterEvent enter(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(list_view_, &enter);
  QDragMoveEvent move(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(list_view_, &move);
  QDropEvent drop(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(list_view_, &drop);
  EXPECT_EQ(fake_->unsupported_calls, 1);
  EXPECT_EQ(fake_->added, (QStringList{video, preview}));
  QObject* warn = FindInScene(list_view_, "warnPopup");
  ASSERT_NE(warn, nullptr);
  EXPECT_TRUE(QTest::qWaitFor([&] { return warn->property("visible").toBool(); }, 5000));
  EXPECT_EQ(warn->property("popupType").toInt(), 1);  // unsupported files
  repair::test::KeepScreenshot(list_view_, "drop-unsupported");
  QMetaObject::invokeMethod(warn, "close");
  delete mime;
}

// Closing while repairs run, with the list model stand-in telling the shell
// of its work, under real pointer input (XTEST through xdotool): the
// leave-anyway warning follows the work that ends while it is open.
class LeaveWarningTest : public ::testing::Test {
 protected:
  static constexpr int kWaitMs = 10000;
  static void SetUpTestSuite() {
    qApp->setQuitOnLastWindowClosed(false);  // the last test leaves
    fake_ = new FakeFootageModel;
    FakeFootageModel::AddRow(&fake_->success, FakeFootageModel::Row("first.mp4", false, 3));
    FakeFootageModel::AddRow(&fake_->unsuccess, FakeFootageModel::Row("second.mp4", false, 1, {{"progress", 40}}));
    view_ = ShowMainWindow(fake_);
  }
  static void TearDownTestSuite() {
    delete view_;
    delete fake_;
  }
  void SetUp() override {
    // The case that quits closes the window: a case after it gets a new one.
    if (!view_->isVisible()) {
      delete view_;
      view_ = ShowMainWindow(fake_);
    }
    ASSERT_EQ(view_->status(), QQuickView::Ready) << Warnings().join("\n").toStdString();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view_, kWaitMs));
    ASSERT_FALSE(view_->rootObject()->property("hasPopup").toBool());
    before_ = Warnings();
    ModelManager::GetInstance().SetRunningWork(
        {[] { return fake_->saving_num > 0; }, [] { return fake_->repairing_num; }, [this] { return unsaved_; }, {}});
  }
  void TearDown() override {
    ModelManager::GetInstance().SetRunningWork({});
    fake_->repairing_num = 0;
    emit fake_->repairingNumChanged(0);
    EXPECT_EQ(Warnings(), before_);
  }

  static bool Visible(const char* name) {
    QObject* o = FindInScene(view_, name);
    return o && o->property("visible").toBool();
  }
  static QQuickItem* Button(const char* popup, const char* button) {
    QObject* p = FindInScene(view_, popup);
    return p ? FindItem(qvariant_cast<QQuickItem*>(p->property("contentItem")), button) : nullptr;
  }
  // A left click of the pointer in the middle of the item.
  static void Click(QQuickItem* item) {
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->isVisible());
    const QPoint at = ServerGeometry(view_->winId()).topLeft() +
                      item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    ASSERT_TRUE(Xdo({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"}));
  }
  // The second row repairs while `unsaved` results are not saved: the close
  // button opens the leave warning `warning`, and no other.
  void CloseWhileTheSecondRepairs(int unsaved, const char* warning) {
    unsaved_ = unsaved;
    fake_->repairing_num = 1;
    emit fake_->repairingNumChanged(1);
    Click(qobject_cast<QQuickItem*>(FindInScene(view_, "titleButton_close")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Visible(warning); }, kWaitMs)) << warning;
    for (const char* other : kLeaveWarnings) {
      if (strcmp(other, warning) != 0) EXPECT_FALSE(Visible(other)) << other;
    }
  }
  static constexpr const char* kLeaveWarnings[] = {"saveWarn", "repairWarn", "unsavedWarn", "repairUnsavedWarn"};
  // The second repair ends with `unsaved` results not saved; `told`: the model signals it.
  void RepairEnds(int unsaved, bool told) {
    unsaved_ = unsaved;
    fake_->repairing_num = 0;
    if (told) emit fake_->repairingNumChanged(0);
  }

  int unsaved_ = 0;
  QStringList before_;
  static FakeFootageModel* fake_;
  static FrameLessView* view_;
};
FakeFootageModel* LeaveWarningTest::fake_ = nullptr;
FrameLessView* LeaveWarningTest::view_ = nullptr;

TEST_F(LeaveWarningTest, RepairsEndingWhileTheWarningIsOpenTurnItIntoTheUnsavedOne) {
  const struct {
    int unsaved;
    const char* shot;
  } cases[] = {
      {2, "leave-repairs-ended-unsaved"},
      {0, "leave-repairs-ended-nothing-to-lose"},  // both failed: nothing would be lost, the warning goes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shot);
    ASSERT_NO_FATAL_FAILURE(CloseWhileTheSecondRepairs(0, "repairWarn"));
    KeepScreenshot(view_, "leave-while-repairing");
    RepairEnds(c.unsaved, true);
    ASSERT_TRUE(QTest::qWaitFor([] { return !Visible("repairWarn"); }, kWaitMs)) << "the warning stayed as it was";
    if (c.unsaved > 0) EXPECT_TRUE(QTest::qWaitFor([] { return Visible("unsavedWarn"); }, kWaitMs));
    EXPECT_EQ(Visible("unsavedWarn"), c.unsaved > 0);
    EXPECT_FALSE(Visible("saveWarn"));
    EXPECT_TRUE(view_->isVisible());
    KeepScreenshot(view_, c.shot);
    if (c.unsaved > 0) {
      // Staying keeps the window.
      Click(Button("unsavedWarn", "leaveCancel"));
      EXPECT_TRUE(QTest::qWaitFor([] { return !Visible("unsavedWarn"); }, kWaitMs));
    }
    EXPECT_TRUE(view_->isVisible());
    EXPECT_FALSE(view_->rootObject()->property("hasPopup").toBool());
  }
}

// A repaired row not saved yet beside a running repair: the warning names
// both, in the string file's words. Staying keeps the window; once the
// repair ends, what is left to lose is the unsaved result.
TEST_F(LeaveWarningTest, ARunningRepairBesideAnUnsavedResultIsNamedWithIt) {
  ASSERT_NO_FATAL_FAILURE(CloseWhileTheSecondRepairs(1, "repairUnsavedWarn"));
  QObject* both = FindInScene(view_, "repairUnsavedWarn");
  EXPECT_TRUE(VisibleTexts(qvariant_cast<QObject*>(both->property("contentItem")))
                  .contains(StringFile("en-US").value("popup.exit.repair_unsaved_warn").toString()));
  KeepScreenshot(view_, "leave-repairing-beside-unsaved");
  Click(Button("repairUnsavedWarn", "leaveCancel"));
  EXPECT_TRUE(QTest::qWaitFor([] { return !Visible("repairUnsavedWarn"); }, kWaitMs));
  EXPECT_TRUE(view_->isVisible());

  ASSERT_NO_FATAL_FAILURE(CloseWhileTheSecondRepairs(1, "repairUnsavedWarn"));
  RepairEnds(2, true);
  ASSERT_TRUE(QTest::qWaitFor([] { return Visible("unsavedWarn"); }, kWaitMs));
  EXPECT_FALSE(Visible("repairUnsavedWarn"));
  Click(Button("unsavedWarn", "leaveCancel"));
  EXPECT_TRUE(QTest::qWaitFor([] { return !Visible("unsavedWarn"); }, kWaitMs));
  EXPECT_TRUE(view_->isVisible());
  EXPECT_FALSE(view_->rootObject()->property("hasPopup").toBool());
}

// Quit in the repairs warning after a result came in unseen (the warning had
// no turn to follow it) asks about that result with the repair first; Quit
// there leaves. Last: the window goes.
TEST_F(LeaveWarningTest, QuitAsksFirstAboutAResultTheRepairsWarningDidNotName) {
  ASSERT_NO_FATAL_FAILURE(CloseWhileTheSecondRepairs(0, "repairWarn"));
  unsaved_ = 1;
  Click(Button("repairWarn", "leaveOk"));
  ASSERT_TRUE(QTest::qWaitFor([] { return Visible("repairUnsavedWarn"); }, kWaitMs)) << "left without asking";
  EXPECT_FALSE(Visible("repairWarn"));
  EXPECT_TRUE(view_->isVisible());
  KeepScreenshot(view_, "leave-quit-asks-repairing-and-unsaved");
  Click(Button("repairUnsavedWarn", "leaveOk"));
  EXPECT_TRUE(QTest::qWaitFor([] { return !view_->isVisible(); }, kWaitMs));
}

}  // namespace
}  // namespace repair::test
