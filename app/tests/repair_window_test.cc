// The main window with the real list model, driven by real input: recordings
// dropped on it and chosen in its file dialogs, reference files chosen in the
// rows' dialogs, a repair started with the mouse, saves through the save and
// folder dialogs, the leave-anyway warnings while work still runs, and a
// cancel in the middle of a panoramic export.
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QCryptographicHash>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QJsonObject>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QQmlContext>
#include <QPushButton>
#include <QQuickItem>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "app_start.h"
#include "camera_files.h"
#include "fixture.h"
#include "frameless_view.h"
#include "model/global_settings.h"
#include "model/repair_unit/base_repair_unit.h"
#include "model_manager.h"
#include "module/file_exporter/file_exporter.h"
#include "module/file_repair/file_repair.h"
#include "module/thumbail/async_thumbnail_service.h"
#include "pano_clip.h"
#include "scene_checks.h"
#include "screenshot.h"
#include "stitch_rig.h"
#include "test_home.h"
#include "view_model/footage_view_model.h"
#include "view_model/qml_helper.h"
#include "x_display.h"
#include "x_window_geometry.h"

namespace repair::test {
namespace {

using repair_test::Clip;

constexpr int kWait = 60000;  // generous: the machine may be loaded
constexpr int kLongCopies = 900;

const repair_test::Facts kCamera{"Zorvalen TARN"};

// Roles of the list model, by their QML names.
QVariant Role(QAbstractItemModel* list, int row, const char* name) {
  const int role = list->roleNames().key(name, -1);
  return role < 0 ? QVariant() : list->index(row, 0).data(role);
}

QByteArray FileHash(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  QCryptographicHash hash(QCryptographicHash::Sha256);
  hash.addData(&file);
  return hash.result();
}

double ProbedSeconds(const QString& path) {
  QProcess probe;
  probe.start("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path});
  if (!probe.waitForFinished(30000)) return -1;
  bool ok = false;
  const double seconds = probe.readAllStandardOutput().trimmed().toDouble(&ok);
  return ok ? seconds : -1;
}

class RepairWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    qApp->setQuitOnLastWindowClosed(false);  // the warning tests close the window
    // The default save folder is the desktop folder.
    QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
    MakeFiles();
    ASSERT_NO_FATAL_FAILURE(OpenWindow());
  }
  // The suite's window; a case that left anyway closed it, and the next gets a new one.
  static void OpenWindow() {
    delete view_;
    view_ = ShowMainWindow();
    ASSERT_EQ(view_->status(), QQuickView::Ready) << Warnings().join("\n").toStdString();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view_, 10000));
    view_->requestActivate();
    // Best effort: a server without a window manager may not give it focus.
    static_cast<void>(QTest::qWaitForWindowActive(view_, 10000));
  }
  // Each case starts with the window open and both lists empty, whatever the case before
  // left. No test makes the scene warn.
  void SetUp() override {
    if (view_ == nullptr || !view_->isVisible()) ASSERT_NO_FATAL_FAILURE(OpenWindow());
    EmptyTheLists();
    warnings_ = Warnings().size();
  }
  void TearDown() override { EXPECT_EQ(Warnings().mid(warnings_), QStringList()); }
  static void TearDownTestSuite() {
    // Work the tests left running ends before the model goes.
    if (QObject* vm = Vm()) {
      QMetaObject::invokeMethod(vm, "closeRepairAll");
      QMetaObject::invokeMethod(vm, "closeSaveAll");
      static_cast<void>(QTest::qWaitFor(
          [vm] { return vm->property("repairingNum").toInt() <= 0 && vm->property("savingNum").toInt() <= 0; }, kWait));
    }
    delete view_;
    view_ = nullptr;
  }

  // The recordings: a folder with a space holding a text file, a damaged
  // single-lens recording with a non-ASCII name and a damaged pair of lens
  // files; a long damaged recording elsewhere; intact references.
  static void MakeFiles() {
    card_ = NewFolder("card dir");
    refs_ = NewFolder("refs");
    const QString originals = NewFolder("originals");
    auto camera = [](Clip clip, const QString& path) {
      EXPECT_TRUE(repair_test::MakeCameraFile(repair_test::Recording(clip), path.toStdString(), kCamera));
      return path;
    };
    auto damaged = [&](Clip clip, const QString& name) {
      const QString original = camera(clip, originals + "/" + name);
      originals_.insert(name, original);
      EXPECT_TRUE(repair_test::CutAtIndex(original.toStdString(), (card_ + "/" + name).toStdString()));
      return card_ + "/" + name;
    };
    QFile notes(card_ + "/notes.txt");
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("not a recording\n");
    notes.close();
    single_ = damaged(Clip::kWide, QString::fromUtf8("Ünï cöde clip.MP4"));
    lens00_ = damaged(Clip::kSquareA, "VID_20261215_101010_00_002.zorv");
    lens10_ = damaged(Clip::kSquareB, "VID_20261215_101010_10_002.zorv");
    reference_ = camera(Clip::kWideB, refs_ + "/VID_20261215_090000_00_001.mp4");
    reference00_ = camera(Clip::kSquareA, refs_ + "/VID_20261215_080000_00_001.zorv");
    reference10_ = camera(Clip::kSquareB, refs_ + "/VID_20261215_080000_10_001.zorv");
    // Long enough that its repair shows progress on the row.
    const QString long_folder = NewFolder("long");
    long_ = long_folder + "/VID_20261215_120000_00_003.mp4";
    const QString long_original = camera(Clip::kWide, originals + "/long.mp4");
    ASSERT_TRUE(repair_test::LongCut(long_original.toStdString(), long_.toStdString(), kLongCopies));
  }

  static QObject* Root() { return view_->rootObject(); }
  static QObject* Vm() { return view_ ? qvariant_cast<QObject*>(Root()->property("vm")) : nullptr; }
  static QAbstractItemModel* ToRepair() { return qvariant_cast<QAbstractItemModel*>(Vm()->property("unSuccessRepairFileList")); }
  static QAbstractItemModel* Repaired() { return qvariant_cast<QAbstractItemModel*>(Vm()->property("successRepairFileList")); }
  static QObject* Find(const char* name) { return FindInScene(view_, name); }
  // A folder setting of the settings model as a local path (`unset` while empty).
  static QString SettingFolder(const char* name, const QString& unset = QString()) {
    QObject* settings = qvariant_cast<QObject*>(view_->rootContext()->contextProperty("AppSetting"));
    const QString text = settings ? settings->property(name).toString() : QString();
    if (text.isEmpty() && !unset.isEmpty()) return unset;
    const QUrl url(text);
    return QDir(url.isLocalFile() ? url.toLocalFile() : text).absolutePath();
  }
  static QString Folder(QFileDialog* dialog) { return dialog->directory().absolutePath(); }
  static bool Visible(QObject* o) { return o && o->property("visible").toBool(); }
  static void Shot(const QString& name) { KeepScreenshot(view_, "repair-window-" + name); }
  static void EmptyTheLists() {
    QObject* vm = Vm();
    QMetaObject::invokeMethod(vm, "closeRepairAll");
    QMetaObject::invokeMethod(vm, "closeSaveAll");
    static_cast<void>(QTest::qWaitFor(
        [vm] { return vm->property("repairingNum").toInt() <= 0 && vm->property("savingNum").toInt() <= 0; }, kWait));
    QMetaObject::invokeMethod(vm, "removeAllUnRepairSuccessUnits");
    QMetaObject::invokeMethod(vm, "removeAllRepairSuccessUnits");
    static_cast<void>(QTest::qWaitFor([] { return Count("unRepairCount") == 0 && Count("repairCount") == 0; }, 5000));
  }

  // The row of a list model whose role `path` is `path`, or -1.
  static int RowOf(QAbstractItemModel* list, const QString& path) {
    for (int row = 0; row < list->rowCount(); ++row) {
      if (Role(list, row, "path").toString() == path) return row;
    }
    return -1;
  }
  // The delegate of the row showing `name` on the current page, scrolled into view.
  static QQuickItem* RowItem(const QString& name) {
    const bool repaired = Root()->property("page").toInt() == 1;
    QQuickItem* list = FindItem(view_->contentItem(), repaired ? "repairList" : "unRepairList");
    QAbstractItemModel* model = repaired ? Repaired() : ToRepair();
    for (int row = 0; list && row < model->rowCount(); ++row) {
      if (Role(model, row, "name").toString() != name) continue;
      QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, row), Q_ARG(int, 4 /* Contain */));
      QTest::qWait(50);
      return FindItem(list, "row_" + name);  // both lists may show the file
    }
    return nullptr;
  }
  static QQuickItem* Below(QQuickItem* item, const QString& name) { return item ? FindItem(item, name) : nullptr; }

  static void Click(QQuickItem* item) {
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->isVisible());
    ClickCentre(view_, item);
  }
  static void Click(const char* name) { Click(qobject_cast<QQuickItem*>(Find(name))); }
  // Once the window has drawn a frame since now: the positioners lay their items out as a
  // frame is made, so that a page just shown has its items where the user sees them.
  static bool FrameDrawn() {
    bool drawn = false;
    const QMetaObject::Connection connection = QObject::connect(
        view_, &QQuickWindow::frameSwapped, view_, [&drawn] { drawn = true; }, Qt::QueuedConnection);
    view_->update();
    const bool done = QTest::qWaitFor([&drawn] { return drawn; }, 10000);
    QObject::disconnect(connection);
    return done;
  }
  // A left click of the pointer (XTEST through xdotool) in the middle of the item as drawn.
  static void PointerClick(QQuickItem* item) {
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->isVisible());
    ASSERT_TRUE(FrameDrawn());
    const QPoint at = ServerGeometry(view_->winId()).topLeft() +
                      item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    ASSERT_TRUE(Xdo({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"}));
  }
  // Files dragged onto the middle of the window and dropped there.
  static void Drop(const QStringList& paths) {
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
    mime.setUrls(urls);
    const QPoint at(600, 350);
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view_, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view_, &move);
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view_, &drop);
  }
  // A button inside a popup.
  static void ClickIn(const char* popup, const char* button) {
    QObject* p = Find(popup);
    ASSERT_NE(p, nullptr) << popup;
    Click(FindItem(qvariant_cast<QQuickItem*>(p->property("contentItem")), button));
  }

  // The file dialog the platform dialogs fall back to, once it shows.
  static QFileDialog* WaitForDialog() {
    QFileDialog* found = nullptr;
    // The callers check for the dialog.
    static_cast<void>(QTest::qWaitFor(
        [&] {
          for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) found = d;
          }
          return found != nullptr;
        },
        10000));
    if (found) static_cast<void>(QTest::qWaitForWindowExposed(found, 10000));
    return found;
  }
  static QLineEdit* NameEdit(QFileDialog* dialog) { return dialog->findChild<QLineEdit*>("fileNameEdit"); }
  // Types `text` into the dialog's name field and clicks its accept button.
  static void TypeAndAccept(QFileDialog* dialog, const QString& text, const QString& shot) {
    ASSERT_NE(dialog, nullptr);
    QLineEdit* edit = NameEdit(dialog);
    ASSERT_NE(edit, nullptr);
    // Without completion: its popup would take the click meant for the button.
    edit->setCompleter(nullptr);
    // The dialog lists its folder in the background and may reset the name
    // field once: type again until the text stays.
    for (int attempt = 0; attempt < 5; ++attempt) {
      QTest::qWait(200);
      if (attempt > 0 && edit->text() == text) break;
      edit->setFocus();
      edit->selectAll();
      QTest::keyClick(edit, Qt::Key_Backspace);
      QTest::keyClicks(edit, text);
    }
    ASSERT_EQ(edit->text(), text);
    SaveScreenshot(dialog->grab().toImage(), "repair-window-" + shot);
    auto* box = dialog->findChild<QDialogButtonBox*>("buttonBox");
    ASSERT_NE(box, nullptr);
    QPushButton* accept = box->button(QDialogButtonBox::Open);
    if (!accept) accept = box->button(QDialogButtonBox::Save);
    ASSERT_NE(accept, nullptr);
    ASSERT_TRUE(accept->isEnabled()) << text.toStdString();
    QTest::mouseClick(accept, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([dialog] { return !dialog->isVisible(); }, 10000)) << [&] {
      std::string open;
      for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible()) open += std::string(" ") + w->metaObject()->className() + ":" + w->windowTitle().toStdString();
      return edit->text().toStdString() + " |" + open + " | " + dialog->directory().absolutePath().toStdString();
    }();
    view_->requestActivate();
    EXPECT_TRUE(QTest::qWaitForWindowActive(view_, 10000));
  }

  // Chooses the reference file of the row of `path` in its line's dialog.
  static void ChooseReference(const QString& path, const QString& reference) {
    SCOPED_TRACE(path.toStdString());
    QQuickItem* line = Below(RowItem(QFileInfo(path).fileName()), "line_addreferfile");
    Click(Below(line, "lineArea"));
    // Where the last file was chosen; before any, the home folder.
    const QString start = SettingFolder("lastVisitedDir", QDir::homePath());
    QFileDialog* dialog = WaitForDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(Folder(dialog), start);
    TypeAndAccept(dialog, reference, "refer-dialog");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return Role(ToRepair(), RowOf(ToRepair(), path), "referPath").toString() == reference; }, 5000));
  }
  // A click on the row's stabilisation box when it is checked: the container repair only.
  static void UncheckStabilisation(const QString& path) {
    const int row = RowOf(ToRepair(), path);
    if (Role(ToRepair(), row, "enableStab").toBool()) Click(Below(RowItem(QFileInfo(path).fileName()), "stabBox"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Role(ToRepair(), row, "enableStab").toBool(); }, 5000))
        << path.toStdString();
  }

  static int Count(const char* property) { return Root()->property(property).toInt(); }
  static QString PageText(int page) {
    QObject* button = Find(page == 0 ? "pageButton0" : "pageButton1");
    return button ? button->property("text").toString() : QString();
  }

  int warnings_ = 0;
  static FrameLessView* view_;
  static QString card_, refs_, single_, lens00_, lens10_, long_, reference_, reference00_, reference10_;
  static QMap<QString, QString> originals_;
};
FrameLessView* RepairWindowTest::view_ = nullptr;
QString RepairWindowTest::card_, RepairWindowTest::refs_, RepairWindowTest::single_, RepairWindowTest::lens00_,
    RepairWindowTest::lens10_, RepairWindowTest::long_, RepairWindowTest::reference_, RepairWindowTest::reference00_,
    RepairWindowTest::reference10_;
QMap<QString, QString> RepairWindowTest::originals_;

// The steps of the flow, in order: each starts from the list the one before left.
class RepairWindowFlow : public RepairWindowTest {
 protected:
  // A user who has chosen no file yet (other cases of the process chose some).
  void SetUp() override {
    RepairWindowTest::SetUp();
    GlobalSettings::Singleton()->SetLastVisitedDir("");
  }
  void DropListsTheRecordingsAndWarnsAboutTheTextFile();
  void AddButtonListsTheRecordingChosenInTheFileDialog();
  void ReferenceLinesTakeTheFilesChosenInTheirDialogs();
  void RepairClickedShowsProgressAndWarnsOnCloseThenMovesTheRow();
  void SaveWritesTheRepairedRecordingUnderItsDefaultName();
  void RepairAllThenSaveAllWritesEveryRecordingIntoTheFolder();
  void LeavingAnywayWhileSavingAndRepairingClosesTheWindow();
};

void RepairWindowFlow::DropListsTheRecordingsAndWarnsAboutTheTextFile() {
  ASSERT_EQ(Count("unRepairCount"), 0);
  QObject* loading = Find("loadingPopup");
  QObject* warn = Find("warnPopup");
  ASSERT_NE(loading, nullptr);
  ASSERT_NE(warn, nullptr);
  QSignalSpy loading_shown(loading, SIGNAL(visibleChanged()));
  // The text file, the non-ASCII name with blanks, and one lens of a pair.
  Drop({card_ + "/notes.txt", single_, lens00_});

  ASSERT_TRUE(QTest::qWaitFor([&] { return Visible(warn); }, 10000));
  EXPECT_EQ(warn->property("popupType").toInt(), 1);  // unsupported files
  EXPECT_GE(loading_shown.count(), 1);                // the loading popup showed while loading
  ASSERT_TRUE(QTest::qWaitFor([] { return Count("unRepairCount") == 2; }, kWait));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !Visible(loading); }, kWait));
  Shot("dropped");

  // One row each; the second lens file lying beside the first joined its row.
  const int single_row = RowOf(ToRepair(), single_);
  const int pair_row = RowOf(ToRepair(), lens00_);
  ASSERT_GE(single_row, 0);
  ASSERT_GE(pair_row, 0);
  // Without its end the single recording is of an unknown kind; the pair is known by its names.
  EXPECT_TRUE(Role(ToRepair(), single_row, "isUnknownVideo").toBool());
  EXPECT_TRUE(Role(ToRepair(), pair_row, "dualSupport").toBool());
  EXPECT_FALSE(Role(ToRepair(), pair_row, "isUnknownVideo").toBool());
  EXPECT_EQ(Role(ToRepair(), pair_row, "dualPath").toString(), lens10_);
  EXPECT_NE(RowItem(QFileInfo(single_).fileName()), nullptr);
  EXPECT_EQ(Root()->property("page").toInt(), 0);
  EXPECT_TRUE(PageText(0).endsWith(" (2)")) << PageText(0).toStdString();
  EXPECT_EQ(RawKeys(Root()), QStringList());

  // The unknown kind asks on top of the warning; both close by their buttons.
  QObject* missing_end = Find("missingVideoEndPopup");
  ASSERT_TRUE(Visible(missing_end));
  ClickIn("missingVideoEndPopup", "missingEndOk");
  EXPECT_TRUE(QTest::qWaitFor([&] { return !Visible(missing_end); }, 5000));
  ClickIn("warnPopup", "warnOk");
  EXPECT_TRUE(QTest::qWaitFor([&] { return !Visible(warn); }, 5000));
  EXPECT_FALSE(Root()->property("hasPopup").toBool());
}

void RepairWindowFlow::AddButtonListsTheRecordingChosenInTheFileDialog() {
  ASSERT_EQ(Count("unRepairCount"), 2);
  Click("addButton");
  QFileDialog* dialog = WaitForDialog();
  ASSERT_NE(dialog, nullptr);
  // No folder visited yet: the first dialog starts in the home folder.
  EXPECT_EQ(qvariant_cast<QObject*>(view_->rootContext()->contextProperty("AppSetting"))->property("lastVisitedDir"), "");
  EXPECT_EQ(Folder(dialog), QDir::homePath());
  EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
  EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptOpen);
  TypeAndAccept(dialog, long_, "add-dialog");
  ASSERT_TRUE(QTest::qWaitFor([] { return Count("unRepairCount") == 3; }, kWait));
  EXPECT_GE(RowOf(ToRepair(), long_), 0);
  EXPECT_TRUE(QTest::qWaitFor([] { return PageText(0).endsWith(" (3)"); }, 5000)) << PageText(0).toStdString();
  EXPECT_TRUE(QTest::qWaitFor([this] { return !Visible(Find("loadingPopup")); }, kWait)) << "the loading popup stays";
  if (Visible(Find("missingVideoEndPopup"))) ClickIn("missingVideoEndPopup", "missingEndOk");
  EXPECT_TRUE(QTest::qWaitFor([] { return !Root()->property("hasPopup").toBool(); }, 5000));
  Shot("added");
}

void RepairWindowFlow::ReferenceLinesTakeTheFilesChosenInTheirDialogs() {
  ASSERT_EQ(Count("unRepairCount"), 3);
  // One reference for each single recording.
  for (const QString& path : {single_, long_}) ChooseReference(path, reference_);
  // The pair takes both references from one choice of two files.
  QQuickItem* pair = RowItem(QFileInfo(lens00_).fileName());
  Click(Below(Below(pair, "line_addreferfile"), "lineArea"));
  QFileDialog* dialog = WaitForDialog();
  ASSERT_NE(dialog, nullptr);
  dialog->setDirectory(refs_);
  TypeAndAccept(dialog, "\"" + QFileInfo(reference00_).fileName() + "\" \"" + QFileInfo(reference10_).fileName() + "\"",
                "refer-pair-dialog");
  const int row = RowOf(ToRepair(), lens00_);
  EXPECT_TRUE(QTest::qWaitFor([&] { return Role(ToRepair(), row, "referPath").toString() == reference00_; }, 5000));
  EXPECT_EQ(Role(ToRepair(), row, "dualReferPath").toString(), reference10_);
  // The container repairs only, without stabilisation.
  for (const QString& path : {single_, lens00_, long_}) UncheckStabilisation(path);
  EXPECT_EQ(RawKeys(Root()), QStringList());
  Shot("references");
}

namespace {

// Holds a repair in its scan once its progress has risen above 0, until released (or for a
// minute at most), so that a fast repair cannot end while the test still needs it running;
// the run's monitor meanwhile sends the progress held to the row. Released and removed when
// it goes out of scope.
class ScanHold {
 public:
  ScanHold() : state_(std::make_shared<State>()) {
    // The observer keeps the state alive while the repair thread may still be inside it.
    FileRepair::SetProgressObserver([state = state_](double progress) {
      if (progress <= 0) return;
      std::unique_lock<std::mutex> lock(state->mutex);
      state->released.wait_for(lock, std::chrono::minutes(1), [&] { return !state->held; });
    });
  }
  ~ScanHold() {
    Release();
    FileRepair::SetProgressObserver(nullptr);
  }
  void Release() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->held = false;
    state_->released.notify_all();
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable released;
    bool held = true;
  };
  std::shared_ptr<State> state_;
};

}  // namespace

void RepairWindowFlow::RepairClickedShowsProgressAndWarnsOnCloseThenMovesTheRow() {
  ASSERT_EQ(Count("unRepairCount"), 3);
  const QString name = QFileInfo(long_).fileName();
  QQuickItem* row = RowItem(name);
  ASSERT_NE(row, nullptr);
  ScanHold hold;
  Click(Below(row, "rowButton"));
  ASSERT_TRUE(QTest::qWaitFor([] { return Vm()->property("repairingNum").toInt() == 1; }, 5000));
  EXPECT_FALSE(Visible(Find("addButton")));  // nothing is added while a repair runs

  // Progress shows on the row as a percentage between the ends.
  const QRegularExpression percent("^(\\d+)%$");
  QQuickItem* shown = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        std::function<QQuickItem*(QQuickItem*)> text = [&](QQuickItem* item) -> QQuickItem* {
          if (item->isVisible() && item->inherits("QQuickText")) {
            const auto m = percent.match(item->property("text").toString());
            if (m.hasMatch() && m.captured(1).toInt() > 0 && m.captured(1).toInt() < 100) return item;
          }
          for (QQuickItem* child : item->childItems()) {
            if (QQuickItem* found = text(child)) return found;
          }
          return nullptr;
        };
        QQuickItem* current = FindItem(FindItem(view_->contentItem(), "unRepairList"), "row_" + name);
        shown = current ? text(current) : nullptr;
        return shown != nullptr;
      },
      kWait));
  Shot("repairing");

  // Closing by the title bar's button or by the window system warns; staying keeps the repair.
  QObject* repair_warn = Find("repairWarn");
  QObject* save_warn = Find("saveWarn");
  Click("titleButton_close");
  ASSERT_TRUE(QTest::qWaitFor([&] { return Visible(repair_warn); }, 5000));
  EXPECT_FALSE(Visible(save_warn));
  Shot("repair-warning");
  ClickIn("repairWarn", "leaveCancel");
  EXPECT_TRUE(QTest::qWaitFor([&] { return !Visible(repair_warn); }, 5000));
  view_->close();
  EXPECT_TRUE(view_->isVisible());
  ASSERT_TRUE(QTest::qWaitFor([&] { return Visible(repair_warn); }, 5000));
  QTest::keyClick(view_, Qt::Key_Escape);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !Visible(repair_warn); }, 5000));
  EXPECT_TRUE(view_->isVisible());
  EXPECT_EQ(Vm()->property("repairingNum").toInt(), 1);
  hold.Release();

  // The repaired row moves to the repaired page, which opens, and the counts follow.
  ASSERT_TRUE(QTest::qWaitFor([] { return Vm()->property("repairingNum").toInt() == 0; }, kWait));
  ASSERT_TRUE(QTest::qWaitFor([] { return Count("repairCount") == 1; }, 5000));
  EXPECT_EQ(Count("unRepairCount"), 2);
  EXPECT_EQ(RowOf(Repaired(), long_), 0);
  EXPECT_EQ(Role(Repaired(), 0, "status").toInt(), 3);  // RepairSuccess
  EXPECT_TRUE(QTest::qWaitFor([] { return Root()->property("page").toInt() == 1; }, 5000));
  EXPECT_TRUE(PageText(0).endsWith(" (2)")) << PageText(0).toStdString();
  EXPECT_TRUE(PageText(1).endsWith(" (1)")) << PageText(1).toStdString();
  EXPECT_NE(RowItem(name), nullptr);
  EXPECT_EQ(RawKeys(Root()), QStringList());
  Shot("repaired");
}

void RepairWindowFlow::SaveWritesTheRepairedRecordingUnderItsDefaultName() {
  ASSERT_EQ(Count("repairCount"), 1);
  Root()->setProperty("page", 1);
  const QString name = QFileInfo(long_).fileName();
  Click(Below(RowItem(name), "rowButton"));
  QFileDialog* dialog = WaitForDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
  const QString proposed = "VID_20261215_120000_00_003-repaired.mp4";
  EXPECT_EQ(NameEdit(dialog)->text(), proposed);
  EXPECT_EQ(Folder(dialog), SettingFolder("lastVisitedSaveDir"));
  const QString target = NewFolder("saved") + "/" + proposed;
  TypeAndAccept(dialog, target, "save-dialog");

  // Closing while the save runs warns about the save.
  ASSERT_EQ(Vm()->property("savingNum").toInt(), 1);
  view_->close();
  EXPECT_TRUE(view_->isVisible());
  EXPECT_TRUE(Visible(Find("saveWarn")));
  EXPECT_FALSE(Visible(Find("repairWarn")));
  Shot("save-warning");
  ClickIn("saveWarn", "leaveCancel");
  EXPECT_TRUE(QTest::qWaitFor([this] { return !Visible(Find("saveWarn")); }, 5000));

  ASSERT_TRUE(QTest::qWaitFor([] { return Vm()->property("savingNum").toInt() == 0; }, kWait));
  EXPECT_EQ(Role(Repaired(), 0, "saveStatus").toInt(), 2);  // SaveSuccess
  ASSERT_TRUE(QFileInfo::exists(target));
  EXPECT_EQ(QFileInfo(target).size(), Role(Repaired(), 0, "afterRepairFileSize").toLongLong());
  EXPECT_GT(ProbedSeconds(target), 0.9 * 1.5 * kLongCopies);
  QQuickItem* state = Below(RowItem(name), "saveStateText");
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->property("text").toString(), "Saved");
  Shot("saved");
}

void RepairWindowFlow::RepairAllThenSaveAllWritesEveryRecordingIntoTheFolder() {
  ASSERT_EQ(Count("unRepairCount"), 2);
  Root()->setProperty("page", 0);
  QTest::qWait(100);
  Click("repairAllButton");
  EXPECT_FALSE(Visible(Find("confirmPopup")));  // every row has its files
  ASSERT_TRUE(QTest::qWaitFor([] { return Count("repairCount") == 3; }, kWait))
      << Role(ToRepair(), 0, "repairError").toInt();
  EXPECT_EQ(Count("unRepairCount"), 0);
  EXPECT_TRUE(QTest::qWaitFor([] { return Root()->property("page").toInt() == 1; }, 5000));

  Click("saveAllButton");
  QFileDialog* dialog = WaitForDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
  EXPECT_EQ(Folder(dialog), SettingFolder("lastVisitedSaveDir"));
  // The folder is selected with the mouse in the list of its parent.
  const QString folder = NewFolder("saved all");
  dialog->setDirectory(QFileInfo(folder).path());
  auto* listing = dialog->findChild<QListView*>("listView");
  ASSERT_NE(listing, nullptr);
  auto* entries = qobject_cast<QFileSystemModel*>(listing->model());
  ASSERT_NE(entries, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !listing->visualRect(entries->index(folder)).isEmpty(); }, 10000));
  QTest::mouseClick(listing->viewport(), Qt::LeftButton, Qt::NoModifier,
                  listing->visualRect(entries->index(folder)).center());
  ASSERT_EQ(dialog->selectedFiles(), QStringList{folder});
  TypeAndAccept(dialog, QFileInfo(folder).fileName(), "folder-dialog");
  ASSERT_TRUE(QTest::qWaitFor([] { return Vm()->property("savingNum").toInt() == 0; }, kWait));
  for (int row = 0; row < 3; ++row) EXPECT_EQ(Role(Repaired(), row, "saveStatus").toInt(), 2) << row;

  // Each under its default name; the pair as its two lens files.
  const struct {
    QString saved, original;
  } files[] = {
      {QString::fromUtf8("Ünï cöde clip-repaired.MP4"), QString::fromUtf8("Ünï cöde clip.MP4")},
      {"VID_20261215_101010_00_002-repaired.zorv", "VID_20261215_101010_00_002.zorv"},
      {"VID_20261215_101010_10_002-repaired.zorv", "VID_20261215_101010_10_002.zorv"},
  };
  for (const auto& f : files) {
    const QString saved = folder + "/" + f.saved;
    ASSERT_TRUE(QFileInfo::exists(saved)) << saved.toStdString();
    std::string why;
    EXPECT_TRUE(repair_test::DecodesAsPrefixOf(saved.toStdString(), originals_.value(f.original).toStdString(), &why))
        << f.saved.toStdString() << ": " << why;
  }
  const QString long_saved = folder + "/VID_20261215_120000_00_003-repaired.mp4";
  EXPECT_GT(ProbedSeconds(long_saved), 0.9 * 1.5 * kLongCopies);
  EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 4);
  EXPECT_EQ(SettingFolder("lastVisitedSaveDir"), folder);
  Shot("saved-all");
}

void RepairWindowFlow::LeavingAnywayWhileSavingAndRepairingClosesTheWindow() {
  ASSERT_EQ(Count("repairCount"), 3);
  // The long recording again, repairing, and a save of a repaired row at once.
  Root()->setProperty("page", 0);
  Drop({long_});
  ASSERT_TRUE(QTest::qWaitFor([] { return Count("unRepairCount") == 1; }, kWait));
  EXPECT_TRUE(QTest::qWaitFor([this] { return !Visible(Find("loadingPopup")); }, kWait)) << "the loading popup stays";
  if (Visible(Find("missingVideoEndPopup"))) ClickIn("missingVideoEndPopup", "missingEndOk");
  ChooseReference(long_, reference_);
  UncheckStabilisation(long_);
  Click(Below(RowItem(QFileInfo(long_).fileName()), "rowButton"));
  ASSERT_TRUE(QTest::qWaitFor([] { return Vm()->property("repairingNum").toInt() == 1; }, 5000));

  Root()->setProperty("page", 1);
  QTest::qWait(100);
  Click(Below(RowItem(QFileInfo(long_).fileName()), "rowButton"));
  QFileDialog* dialog = WaitForDialog();
  ASSERT_NE(dialog, nullptr);
  TypeAndAccept(dialog, NewFolder("saved again") + "/again.mp4", "save-again-dialog");
  ASSERT_EQ(Vm()->property("savingNum").toInt(), 1);
  Click("titleButton_close");
  // Saving and repairing: only the saving warning opens.
  ASSERT_TRUE(QTest::qWaitFor([this] { return Visible(Find("saveWarn")); }, 5000));
  EXPECT_FALSE(Visible(Find("repairWarn")));
  ClickIn("saveWarn", "leaveOk");
  EXPECT_TRUE(QTest::qWaitFor([] { return !view_->isVisible(); }, 5000));
}

// One window through the whole flow (the steps share its list).
TEST_F(RepairWindowFlow, DropAddChooseRepairSaveAndLeave) {
  ASSERT_NO_FATAL_FAILURE(DropListsTheRecordingsAndWarnsAboutTheTextFile());
  ASSERT_NO_FATAL_FAILURE(AddButtonListsTheRecordingChosenInTheFileDialog());
  ASSERT_NO_FATAL_FAILURE(ReferenceLinesTakeTheFilesChosenInTheirDialogs());
  ASSERT_NO_FATAL_FAILURE(RepairClickedShowsProgressAndWarnsOnCloseThenMovesTheRow());
  ASSERT_NO_FATAL_FAILURE(SaveWritesTheRepairedRecordingUnderItsDefaultName());
  ASSERT_NO_FATAL_FAILURE(RepairAllThenSaveAllWritesEveryRecordingIntoTheFolder());
  ASSERT_NO_FATAL_FAILURE(LeavingAnywayWhileSavingAndRepairingClosesTheWindow());
}

// The system ending the session closes the window at once, without the
// leave-anyway question a close by the user gets while a repair runs.
TEST_F(RepairWindowTest, TerminationClosesTheWindowWithoutAskingWhileRepairing) {
  CloseOnTermination(view_);
  QMetaObject::invokeMethod(Vm(), "addUnits", Q_ARG(QStringList, QStringList{long_}));
  ASSERT_TRUE(QTest::qWaitFor([] { return RowOf(ToRepair(), long_) >= 0; }, kWait));
  EXPECT_TRUE(QTest::qWaitFor([this] { return !Visible(Find("loadingPopup")); }, kWait)) << "the loading popup stays";
  const int row = RowOf(ToRepair(), long_);
  QMetaObject::invokeMethod(Vm(), "addReferFile", Q_ARG(int, row), Q_ARG(QString, reference_));
  QMetaObject::invokeMethod(Vm(), "changedEnableStab", Q_ARG(int, row), Q_ARG(bool, false));
  QMetaObject::invokeMethod(Vm(), "startRepair", Q_ARG(int, row));
  ASSERT_EQ(Vm()->property("repairingNum").toInt(), 1);
  raise(SIGTERM);
  EXPECT_TRUE(QTest::qWaitFor([] { return !view_->isVisible(); }, 10000));
  EXPECT_FALSE(Visible(Find("repairWarn")));
}


// One window with an emptied list for each test: rows that follow the list,
// a reference error that clears, and repaired rows that are not saved yet.
class RepairWindowRows : public RepairWindowTest {
 protected:
  void SetUp() override {
    RepairWindowTest::SetUp();
    Root()->setProperty("page", 0);
  }
  void TearDown() override {
    EmptyTheLists();
    RepairWindowTest::TearDown();
  }
  // Lists the recordings as one import and waits until its popups are answered.
  static void Add(const QStringList& paths, int count) {
    QMetaObject::invokeMethod(Vm(), "addUnits", Q_ARG(QStringList, paths));
    ASSERT_TRUE(QTest::qWaitFor([count] { return Count("unRepairCount") == count; }, kWait));
    EXPECT_TRUE(QTest::qWaitFor([] { return !Visible(FindInScene(view_, "loadingPopup")); }, kWait))
        << "the loading popup stays";
    if (Visible(FindInScene(view_, "missingVideoEndPopup"))) ClickIn("missingVideoEndPopup", "missingEndOk");
    ASSERT_TRUE(QTest::qWaitFor([] { return !Root()->property("hasPopup").toBool(); }, 5000));
  }
  // The row's delegate lies wholly inside the list's view.
  static bool Shown(const QString& name) {
    QQuickItem* list = FindItem(view_->contentItem(), "unRepairList");
    QQuickItem* row = FindItem(list, "row_" + name);
    if (list == nullptr || row == nullptr || !row->isVisible()) return false;
    const QRectF at = row->mapRectToItem(list, QRectF(0, 0, row->width(), row->height()));
    return at.top() >= -0.5 && at.bottom() <= list->height() + 0.5;
  }
  // Lists the single recording and repairs it: `result` is its file, not saved yet.
  static void RepairSingleUnsaved(QString* result) {
    ASSERT_NO_FATAL_FAILURE(Add({single_}, 1));
    ASSERT_NO_FATAL_FAILURE(RepairWithReference(single_));
    const auto unit = ModelManager::GetInstance().GetFootageViewModel()->UnitAtRepairedRow(0);
    ASSERT_NE(unit, nullptr);
    *result = unit->GetOutputFile();
    ASSERT_TRUE(QFileInfo(*result).isFile()) << result->toStdString();
  }
  // Repairs a listed single recording with its reference, without stabilisation.
  static void RepairWithReference(const QString& path) {
    const int row = RowOf(ToRepair(), path);
    ASSERT_GE(row, 0);
    QMetaObject::invokeMethod(Vm(), "addReferFile", Q_ARG(int, row), Q_ARG(QString, reference_));
    UncheckStabilisation(path);
    Click(Below(RowItem(QFileInfo(path).fileName()), "rowButton"));
    ASSERT_TRUE(QTest::qWaitFor([] { return Count("repairCount") == 1; }, kWait));
    ASSERT_TRUE(QTest::qWaitFor([] { return Vm()->property("repairingNum").toInt() == 0; }, kWait));
  }
};

TEST_F(RepairWindowRows, ThreeRowsAddedToOneAreAllShown) {
  // Room for three rows of these recordings (one-file rows, their camera data says), not for four.
  view_->resize(1100, 780);
  struct Restore {
    ~Restore() { view_->resize(1100, 700); }
  } restore;
  ASSERT_TRUE(QTest::qWaitFor([] { return Root()->property("height").toInt() == 780; }, 5000));
  // Four recordings of one row height.
  const QString folder = NewFolder("four clips");
  QStringList clips;
  for (const char* name : {"clip-a.mp4", "clip-b.mp4", "clip-c.mp4", "clip-d.mp4"}) {
    clips << folder + "/" + name;
    ASSERT_TRUE(repair_test::MakeCameraFile(repair_test::Recording(Clip::kWide), clips.last().toStdString(), kCamera));
  }
  ASSERT_NO_FATAL_FAILURE(Add({clips[0]}, 1));
  ASSERT_NO_FATAL_FAILURE(Add(clips.mid(1), 4));
  // The list ends at its last row, and the three new ones fit above it.
  for (const QString& clip : clips.mid(1)) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return Shown(QFileInfo(clip).fileName()); }, 5000)) << clip.toStdString();
  }
  EXPECT_FALSE(Shown("clip-a.mp4"));
  Shot("rows-three-added");
}

TEST_F(RepairWindowRows, TheReferenceErrorClearsOnceTheReferenceIsChosen) {
  ASSERT_NO_FATAL_FAILURE(Add({single_}, 1));
  const QString name = QFileInfo(single_).fileName();
  UncheckStabilisation(single_);
  Click(Below(RowItem(name), "rowButton"));
  const int row = RowOf(ToRepair(), single_);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Role(ToRepair(), row, "status").toInt() == 4; }, kWait));  // RepairFailed
  QQuickItem* failure = Below(RowItem(name), "repairFailText");
  ASSERT_NE(failure, nullptr);
  EXPECT_TRUE(QTest::qWaitFor([&] { return failure->isVisible(); }, 5000));
  EXPECT_TRUE(failure->property("text").toString().contains("reference file is needed"))
      << failure->property("text").toString().toStdString();
  Shot("reference-missing");

  ChooseReference(single_, reference_);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !failure->isVisible(); }, 5000));
  EXPECT_EQ(Role(ToRepair(), row, "status").toInt(), 0);  // UnRepair
  EXPECT_EQ(Below(RowItem(name), "rowButton")->property("text").toString(), "Repair");
  Shot("reference-chosen");
  // The repair then runs with it.
  Click(Below(RowItem(name), "rowButton"));
  EXPECT_TRUE(QTest::qWaitFor([] { return Count("repairCount") == 1; }, kWait));
}

// Repair all on two rows and close while they run: the repairs warning opens
// and, once both have ended, has become the warning of their unsaved results;
// the window and both results stay.
TEST_F(RepairWindowRows, RepairsEndingUnderTheLeaveWarningTurnItIntoTheUnsavedOne) {
  ASSERT_NO_FATAL_FAILURE(Add({long_}, 1));
  ASSERT_NO_FATAL_FAILURE(Add({single_}, 2));
  for (const QString& path : {long_, single_}) {
    QMetaObject::invokeMethod(Vm(), "addReferFile", Q_ARG(int, RowOf(ToRepair(), path)), Q_ARG(QString, reference_));
    UncheckStabilisation(path);
  }
  QObject* repair_warn = Find("repairWarn");
  QObject* unsaved = Find("unsavedWarn");
  {
    ScanHold hold;  // the first repair runs until released, the second waits
    Click("repairAllButton");
    ASSERT_TRUE(QTest::qWaitFor([] { return Vm()->property("repairingNum").toInt() == 1; }, 5000));
    Click("titleButton_close");
    ASSERT_TRUE(QTest::qWaitFor([&] { return Visible(repair_warn); }, 5000));
    Shot("leave-while-repairing-all");
  }
  ASSERT_TRUE(QTest::qWaitFor([] { return Count("repairCount") == 2; }, kWait));
  ASSERT_TRUE(QTest::qWaitFor([] { return Vm()->property("repairingNum").toInt() == 0; }, kWait));
  EXPECT_TRUE(QTest::qWaitFor([&] { return Visible(unsaved); }, 5000)) << "the repairs warning was not asked again";
  EXPECT_FALSE(Visible(repair_warn));
  EXPECT_TRUE(view_->isVisible());
  for (int row = 0; row < 2; ++row) {
    const auto unit = ModelManager::GetInstance().GetFootageViewModel()->UnitAtRepairedRow(row);
    ASSERT_NE(unit, nullptr);
    EXPECT_TRUE(QFileInfo(unit->GetOutputFile()).isFile()) << unit->GetOutputFile().toStdString();
  }
  Shot("leave-repairs-ended-unsaved");
  ClickIn("unsavedWarn", "leaveCancel");
  EXPECT_TRUE(QTest::qWaitFor([&] { return !Visible(unsaved); }, 5000));
  EXPECT_TRUE(view_->isVisible());
}

// A 0-byte recording and a photo renamed to a recording, picked in one dialog
// with a recording, are refused each by name with its reason while the
// recording is listed; the photo dropped beside a text file is named above
// the line on files of other types. The refused files stay as they were.
TEST_F(RepairWindowRows, EmptyFilesAndFilesThatAreNoRecordingAreRefusedEachWithItsReason) {
  const QString folder = NewFolder("refused");
  const QString empty = folder + "/VID_20261215_130000_00_004.mp4";
  ASSERT_TRUE(fftest::WriteAll(empty.toStdString(), {}));
  const QString jpeg = folder + "/photo.jpg";
  ASSERT_TRUE(fftest::RunFfmpegTool({"-f", "lavfi", "-i", "testsrc=size=64x48", "-frames:v", "1", jpeg.toStdString()}));
  const QString photo = folder + "/VID_20261215_130000_00_005.mp4";
  ASSERT_TRUE(QFile::rename(jpeg, photo));
  const QString recording = folder + "/clip.mp4";  // typed in the dialog: ASCII
  ASSERT_TRUE(QFile::copy(single_, recording));
  const QByteArray photo_hash = FileHash(photo);
  const QJsonObject english = StringFile("en-US");
  auto refused = [&](const QString& path, const char* reason) {
    return english.value("footageitem.fail_reason").toString().arg(QFileInfo(path).fileName(),
                                                                    english.value(reason).toString());
  };
  QObject* warn = Find("warnPopup");
  ASSERT_NE(warn, nullptr);
  QQuickItem* content = qvariant_cast<QQuickItem*>(warn->property("contentItem"));
  auto body = [&] { return FindItem(content, "warnBody")->property("text").toString(); };
  auto answer = [&] {
    ASSERT_TRUE(QTest::qWaitFor([] { return !Visible(FindInScene(view_, "loadingPopup")); }, kWait));
    PointerClick(FindItem(content, "warnOk"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Visible(warn); }, 5000));
  };

  // The three files chosen at once in the add dialog of the empty list.
  PointerClick(qobject_cast<QQuickItem*>(Find("importAddButton")));
  QFileDialog* dialog = WaitForDialog();
  ASSERT_NE(dialog, nullptr);
  dialog->setDirectory(folder);
  QStringList names;
  for (const QString& path : {empty, photo, recording}) names << "\"" + QFileInfo(path).fileName() + "\"";
  TypeAndAccept(dialog, names.join(" "), "refused-dialog");
  ASSERT_TRUE(QTest::qWaitFor([&] { return Visible(warn); }, kWait));
  EXPECT_EQ(warn->property("popupType").toInt(), 3);  // refused files
  EXPECT_TRUE(QTest::qWaitFor([] { return Count("unRepairCount") == 1; }, kWait));
  EXPECT_GE(RowOf(ToRepair(), recording), 0);
  EXPECT_EQ(body(), refused(empty, "repair.file_empty") + "\n" + refused(photo, "repair.file_not_recording"));
  EXPECT_TRUE(VisibleTexts(content).contains(english.value("popup.import_error").toString()));
  EXPECT_EQ(CutTexts(content), QStringList());
  Shot("refused-in-one-dialog");
  answer();
  // The recording's own warning of this import (a lens file of an unknown kind).
  if (Visible(Find("missingVideoEndPopup"))) ClickIn("missingVideoEndPopup", "missingEndOk");

  // Dropped with a text file: the photo by name, then the files of other types.
  Drop({card_ + "/notes.txt", photo});
  ASSERT_TRUE(QTest::qWaitFor([&] { return Visible(warn) && warn->property("popupType").toInt() == 3; }, kWait));
  EXPECT_EQ(body(), refused(photo, "repair.file_not_recording") + "\n" +
                        english.value("popup.file_type_not_supported.support_repair_type").toString());
  Shot("refused-beside-other-types");
  answer();
  // Dropped with the recording already listed: the photo by name, then the one repeat, in the singular.
  Drop({photo, recording});
  ASSERT_TRUE(QTest::qWaitFor([&] { return Visible(warn) && warn->property("popupType").toInt() == 3; }, kWait));
  EXPECT_EQ(body(), refused(photo, "repair.file_not_recording") + "\n" +
                        english.value("popup.file_already_exists").toString());
  answer();
  EXPECT_EQ(Count("unRepairCount"), 1);
  EXPECT_EQ(RowOf(ToRepair(), photo), -1);
  EXPECT_EQ(RowOf(ToRepair(), empty), -1);
  EXPECT_EQ(QFileInfo(empty).size(), 0);
  EXPECT_EQ(FileHash(photo), photo_hash);
  EXPECT_FALSE(Root()->property("hasPopup").toBool());
}

// The rows of one-file and two-file recordings: a 360 recording that holds
// both lenses in one file asks for no second lens, whether its camera data
// says so or nothing does; a lens of a pair asks for the other, known by its
// name or by the camera data of its reference. Repair all names each row that
// lacks a file, and the file it lacks, before anything runs.
TEST_F(RepairWindowRows, OnlyALensOfAPairAsksForTheOtherLensAndRepairAllNamesWhatRowsLack) {
  const QString folder = NewFolder("one file"), refs = NewFolder("one file refs");
  auto damaged = [&](Clip clip, const QString& name) {
    const QString original = folder + "/original-" + name;
    EXPECT_TRUE(repair_test::MakeCameraFile(repair_test::Recording(clip), original.toStdString(), kCamera));
    EXPECT_TRUE(repair_test::CutAtIndex(original.toStdString(), (folder + "/" + name).toStdString()));
    return folder + "/" + name;
  };
  // Both lenses side by side in one 2:1 file, and one lens of a pair named as no lens file is.
  const QString one_file = damaged(Clip::kWide, "VID_20261215_171717_009.zorv");
  const QString by_trailer = damaged(Clip::kSquareA, "VID_20261215_181818_010.zorv");
  // References whose camera data tell: both lenses in one file, one lens in each file.
  const QString one_file_ref = refs + "/VID_20261215_070000_011.zorv", lens_ref = refs + "/VID_20261215_070000_012.zorv";
  ASSERT_TRUE(repair_test::MakeCameraFile(repair_test::Recording(Clip::kWideB), one_file_ref.toStdString(),
                                          {kCamera.camera, stitch_rig::LensPairOffset(0.0, 48)}));
  ASSERT_TRUE(repair_test::MakeCameraFile(repair_test::Recording(Clip::kSquareA), lens_ref.toStdString(),
                                          {kCamera.camera, stitch_rig::LensPairOffset(0.0, 64)}));
  // A flat recording, intact, as the camera wrote it.
  const QString flat = folder + "/VID_20261215_191919_013.mp4";
  ASSERT_TRUE(repair_test::MakeCameraFile(repair_test::Recording(Clip::kTall), flat.toStdString(), kCamera));
  ASSERT_NO_FATAL_FAILURE(Add({one_file, lens00_, by_trailer, flat}, 4));

  const QJsonObject english = StringFile("en-US");
  auto asks = [](const QString& path) {
    QQuickItem* line = Below(RowItem(QFileInfo(path).fileName()), "line_adddualfile");
    return line != nullptr && line->isVisible();
  };
  auto height = [](const QString& path) { return RowItem(QFileInfo(path).fileName())->height(); };
  EXPECT_FALSE(asks(one_file));
  EXPECT_FALSE(asks(by_trailer));  // nothing tells yet
  EXPECT_FALSE(asks(flat));
  EXPECT_TRUE(asks(lens00_));
  EXPECT_EQ(Below(Below(RowItem(QFileInfo(lens00_).fileName()), "line_adddualfile"), "lineText")->property("text"),
            lens10_);
  // A row without the second lens line is as high as a flat recording's.
  EXPECT_EQ(height(one_file), height(flat));
  EXPECT_GT(height(lens00_), height(flat));

  QMetaObject::invokeMethod(Vm(), "addReferFile", Q_ARG(int, RowOf(ToRepair(), one_file)), Q_ARG(QString, one_file_ref));
  QMetaObject::invokeMethod(Vm(), "addReferFile", Q_ARG(int, RowOf(ToRepair(), by_trailer)), Q_ARG(QString, lens_ref));
  EXPECT_TRUE(QTest::qWaitFor([&] { return asks(by_trailer); }, 5000));
  EXPECT_EQ(Below(Below(RowItem(QFileInfo(by_trailer).fileName()), "line_adddualfile"), "lineText")->property("text"),
            english.value("footageitem.pano.add_another_path").toString());
  EXPECT_FALSE(asks(one_file));
  EXPECT_EQ(RawKeys(Root()), QStringList());
  Shot("rows-one-file-and-pairs");

  // Repair all: the pair without references, the lens without its other lens and the
  // flat recording without its reference are named; the one-file recording is not.
  QObject* confirm = Find("confirmPopup");
  PointerClick(qobject_cast<QQuickItem*>(Find("repairAllButton")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return Visible(confirm); }, 5000));
  QQuickItem* content = qvariant_cast<QQuickItem*>(confirm->property("contentItem"));
  EXPECT_TRUE(VisibleTexts(content).contains(english.value("popup.%1panorama_miss_necessary").toString().arg(3)))
      << VisibleTexts(content).join(" | ").toStdString();
  auto lacks = [&](const QString& path, const char* reason) {
    return english.value("footageitem.fail_reason").toString().arg(QFileInfo(path).fileName(),
                                                                    english.value(reason).toString());
  };
  const QStringList lines = {lacks(lens00_, "repair.refer_file_empty"), lacks(lens00_, "repair.dual_refer_file_empty"),
                             lacks(by_trailer, "repair.dual_file_empty"),
                             lacks(by_trailer, "repair.dual_refer_file_empty"), lacks(flat, "repair.refer_file_empty"),
                             english.value("popup.panorama_miss_necessary. panorama_need_importing_file").toString()};
  const QString body = FindItem(content, "confirmBody")->property("text").toString();
  EXPECT_EQ(body.split("\n"), lines);
  EXPECT_FALSE(body.contains(QFileInfo(one_file).fileName()));
  Shot("repair-all-names-what-rows-lack");
  // "Add files": nothing starts.
  PointerClick(FindItem(content, "confirmOk"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !Visible(confirm); }, 5000));
  EXPECT_EQ(Vm()->property("repairingNum").toInt(), 0);
  for (int row = 0; row < 4; ++row) EXPECT_EQ(Role(ToRepair(), row, "status").toInt(), 0) << row;  // UnRepair

  // A recording of unknown kind given a reference of one file and a second reference, without a
  // second lens file: its Repair button asks for nothing, as Repair all names nothing of it.
  ASSERT_NO_FATAL_FAILURE(Add({single_}, 5));
  const int row = RowOf(ToRepair(), single_);
  ASSERT_TRUE(Role(ToRepair(), row, "isUnknownVideo").toBool());
  QMetaObject::invokeMethod(Vm(), "addReferFile", Q_ARG(int, row), Q_ARG(QString, one_file_ref));
  QMetaObject::invokeMethod(Vm(), "changeDualReferFile", Q_ARG(int, row), Q_ARG(QString, lens_ref));
  EXPECT_TRUE(QTest::qWaitFor([&] { return Role(ToRepair(), row, "dualReferPath").toString() == lens_ref; }, 5000));
  EXPECT_EQ(Role(ToRepair(), row, "referPath").toString(), one_file_ref);
  EXPECT_TRUE(Role(ToRepair(), row, "dualPath").toString().isEmpty());
  EXPECT_FALSE(asks(single_));
  QVariantList named;
  QMetaObject::invokeMethod(Vm(), "missingNecessaryFiles", Q_RETURN_ARG(QVariantList, named), Q_ARG(int, row));
  EXPECT_TRUE(named.isEmpty());
  QVariant asks_first;
  QMetaObject::invokeMethod(Below(RowItem(QFileInfo(single_).fileName()), "rowInfo"), "missingFiles",
                            Q_RETURN_ARG(QVariant, asks_first));
  EXPECT_EQ(asks_first, QVariant(false));
}

// Counts the times a widget shows.
class ShowCount : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Show) ++count;
    return false;
  }
  int count = 0;
};

// Keys and dialogs as a new user meets them: a reference path typed with the
// keyboard and taken by Return leaves no completion popup over the rows; the
// save dialog of a recording from a card, on an account without a desktop
// folder, opens in a folder that can be written instead of the card's, then
// (as Save all does) where the last save went; Return takes the highlighted
// button of "Remove all files?".
TEST_F(RepairWindowRows, KeysAndDialogsDoWhatTheUserExpects) {
  const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  const QString card = NewFolder("card read-only");
  struct Restore {
    QString desktop, card;
    ~Restore() {
      QFile::setPermissions(card, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
      QDir().mkpath(desktop);
    }
  } restore{desktop, card};
  // The save folder of a user who has saved nothing yet (other cases of the process saved).
  GlobalSettings::Singleton()->SetLastVisitedSaveDir(GlobalSettings::Singleton()->GetDefaultSaveDir());
  ASSERT_TRUE(QDir(desktop).removeRecursively());
  const QString recording = card + "/clip.mp4";  // typed in the dialog: ASCII
  ASSERT_TRUE(QFile::copy(single_, recording));
  ASSERT_TRUE(QFile::setPermissions(card, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                                              QFile::ReadOther | QFile::ExeOther));

  // The recording chosen in the add dialog, in the card's folder.
  PointerClick(qobject_cast<QQuickItem*>(Find("importAddButton")));
  QFileDialog* dialog = WaitForDialog();
  ASSERT_NE(dialog, nullptr);
  dialog->setDirectory(card);
  TypeAndAccept(dialog, QFileInfo(recording).fileName(), "card-add-dialog");
  ASSERT_TRUE(QTest::qWaitFor([] { return Count("unRepairCount") == 1; }, kWait));
  ASSERT_TRUE(QTest::qWaitFor([this] { return !Visible(Find("loadingPopup")); }, kWait));
  if (Visible(Find("missingVideoEndPopup"))) ClickIn("missingVideoEndPopup", "missingEndOk");

  // The reference's dialog of the row, with the keyboard in its emptied name field.
  const QString name = QFileInfo(recording).fileName();
  QPointer<QLineEdit> edit;
  QPointer<QAbstractItemView> completion;
  auto open_reference_dialog = [&] {
    PointerClick(Below(Below(RowItem(name), "line_addreferfile"), "lineArea"));
    dialog = WaitForDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog, 10000));
    edit = NameEdit(dialog);
    ASSERT_TRUE(edit && edit->completer() && edit->completer()->popup());
    completion = edit->completer()->popup();
    const QPoint field = edit->mapToGlobal(edit->rect().center());
    ASSERT_TRUE(Xdo({"mousemove", QString::number(field.x()), QString::number(field.y()), "click", "1"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return edit->hasFocus(); }, 5000));
    ASSERT_TRUE(Xdo({"key", "ctrl+a", "BackSpace"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return edit->text().isEmpty(); }, 5000));
  };
  // Most of the path, slowly, until the completion shows.
  const QString typed = reference_.left(reference_.size() - 8);
  auto type_until_completion = [&] {
    ASSERT_TRUE(Xdo({"type", "--delay", "20", typed}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return completion && completion->isVisible(); }, 10000))
        << "no completion showed for " << edit->text().toStdString();
  };
  ASSERT_NO_FATAL_FAILURE(open_reference_dialog());
  ASSERT_NO_FATAL_FAILURE(type_until_completion());
  ASSERT_TRUE(Xdo({"type", "--delay", "20", reference_.mid(typed.size())}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return edit->text() == reference_; }, 5000)) << edit->text().toStdString();
  ASSERT_TRUE(completion->isVisible());
  Shot("completion-typed");
  ShowCount shows;
  completion->installEventFilter(&shows);
  ASSERT_TRUE(Xdo({"key", "Return"}));
  QElapsedTimer waited;
  waited.start();
  while (dialog->isVisible() && waited.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  ASSERT_FALSE(dialog->isVisible());
  EXPECT_FALSE(completion && completion->isVisible()) << "the completion outlived its dialog";
  const int shown_with_dialog = shows.count;
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return Role(ToRepair(), RowOf(ToRepair(), recording), "referPath").toString() == reference_; }, 5000));
  QTest::qWait(1000);  // listings still under way come in
  EXPECT_EQ(shows.count, shown_with_dialog) << "the completion showed after its dialog closed";
  QStringList shown;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible()) shown << w->metaObject()->className();
  EXPECT_EQ(shown, QStringList());
  Shot("completion-gone");
  // The same dialog again completes as before; Escape closes the completion, then the dialog.
  ASSERT_NO_FATAL_FAILURE(open_reference_dialog());
  ASSERT_NO_FATAL_FAILURE(type_until_completion());
  ASSERT_TRUE(Xdo({"key", "Escape"}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !completion->isVisible(); }, 5000));
  ASSERT_TRUE(Xdo({"key", "Escape"}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->isVisible(); }, 5000));
  view_->requestActivate();
  ASSERT_TRUE(QTest::qWaitForWindowActive(view_, 10000));

  // Repaired, then saved: first in a folder that can be written, not the card's.
  UncheckStabilisation(recording);
  Click(Below(RowItem(name), "rowButton"));
  ASSERT_TRUE(QTest::qWaitFor([] { return Count("repairCount") == 1; }, kWait));
  ASSERT_TRUE(QTest::qWaitFor([] { return Vm()->property("repairingNum").toInt() == 0; }, kWait));
  Root()->setProperty("page", 1);
  QTest::qWait(100);
  PointerClick(Below(RowItem(name), "rowButton"));
  dialog = WaitForDialog();
  ASSERT_NE(dialog, nullptr);
  // Neither a desktop nor a videos folder here: the home folder.
  EXPECT_EQ(Folder(dialog), QDir::homePath());
  const QString saves = NewFolder("kept saves");
  TypeAndAccept(dialog, saves + "/kept.mp4", "save-writable-dialog");
  ASSERT_TRUE(QTest::qWaitFor([] { return Vm()->property("savingNum").toInt() == 0; }, kWait));
  ASSERT_TRUE(QFileInfo(saves + "/kept.mp4").isFile());
  // Save and Save all again: where that save went.
  for (QQuickItem* button : {Below(RowItem(name), "rowButton"), qobject_cast<QQuickItem*>(Find("saveAllButton"))}) {
    PointerClick(button);
    dialog = WaitForDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(Folder(dialog), saves) << button->objectName().toStdString();
    dialog->reject();
    view_->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view_, 10000));
  }

  // "Remove all files?" answered with Return removes them.
  Root()->setProperty("page", 0);
  ASSERT_NO_FATAL_FAILURE(Add({long_}, 1));
  QObject* confirm = Find("confirmPopup");
  PointerClick(qobject_cast<QQuickItem*>(Find("removeAllButton")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return Visible(confirm); }, 5000));
  Shot("remove-all-asked");
  ASSERT_TRUE(Xdo({"key", "Return"}));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !Visible(confirm); }, 5000)) << "Return left the question open";
  EXPECT_TRUE(QTest::qWaitFor([] { return Count("unRepairCount") == 0; }, 5000));
  EXPECT_EQ(Count("repairCount"), 1);
}

// The folder of the last chosen file is gone (a card taken out, a folder deleted): the add and the
// reference dialogs start in the home folder, not in a folder that is no more.
TEST_F(RepairWindowRows, OpenDialogsStartAtHomeOnceTheLastFolderIsGone) {
  ASSERT_NO_FATAL_FAILURE(Add({long_}, 1));
  const QString card = NewFolder("card taken out");
  GlobalSettings::Singleton()->SetLastVisitedDir(QUrl::fromLocalFile(card).toString());
  ASSERT_TRUE(QDir(card).removeRecursively());
  for (QQuickItem* opener : {qobject_cast<QQuickItem*>(Find("addButton")),
                             Below(Below(RowItem(QFileInfo(long_).fileName()), "line_addreferfile"), "lineArea")}) {
    ASSERT_NE(opener, nullptr);
    SCOPED_TRACE(opener->objectName().toStdString());
    PointerClick(opener);
    QFileDialog* dialog = WaitForDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(Folder(dialog), QDir::homePath());
    dialog->reject();
    view_->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view_, 10000));
  }
  EXPECT_EQ(Count("unRepairCount"), 1);
}

// A row's "repair without all files?" question answered after a repair ahead of it ended and
// left the list: the row asked about starts, not the one that took its place. Before, the
// question kept the old row number and started the row below.
TEST_F(RepairWindowRows, TheMissingFilesQuestionStartsTheRowItAsksAbout) {
  const QString folder = NewFolder("asked row");
  const QString asked = folder + "/asked.mp4", below = folder + "/below.mp4";
  for (const QString& path : {asked, below}) ASSERT_TRUE(QFile::copy(single_, path));
  ASSERT_NO_FATAL_FAILURE(Add({long_}, 1));
  ASSERT_NO_FATAL_FAILURE(Add({asked}, 2));
  ASSERT_NO_FATAL_FAILURE(Add({below}, 3));
  QMetaObject::invokeMethod(Vm(), "addReferFile", Q_ARG(int, RowOf(ToRepair(), long_)), Q_ARG(QString, reference_));
  QMetaObject::invokeMethod(Vm(), "addReferFile", Q_ARG(int, RowOf(ToRepair(), below)), Q_ARG(QString, reference_));
  // A second lens file without references: the row asks before it repairs.
  QMetaObject::invokeMethod(Vm(), "addDualFile", Q_ARG(int, RowOf(ToRepair(), asked)), Q_ARG(QString, lens10_));
  for (const QString& path : {long_, asked, below}) UncheckStabilisation(path);
  QObject* confirm = Find("confirmPopup");
  {
    ScanHold hold;  // the first row repairs until released
    Click(Below(RowItem(QFileInfo(long_).fileName()), "rowButton"));
    ASSERT_TRUE(QTest::qWaitFor([] { return Vm()->property("repairingNum").toInt() == 1; }, 5000));
    Click(Below(RowItem("asked.mp4"), "rowButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Visible(confirm); }, 5000));
  }
  ASSERT_TRUE(QTest::qWaitFor([] { return Count("repairCount") == 1; }, kWait));
  ASSERT_TRUE(QTest::qWaitFor([] { return Vm()->property("repairingNum").toInt() == 0; }, kWait));
  ASSERT_TRUE(Visible(confirm));
  ClickIn("confirmPopup", "confirmClose");  // repair anyway
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return Role(ToRepair(), RowOf(ToRepair(), asked), "status").toInt() != 0 || RowOf(ToRepair(), asked) < 0; },
      kWait));
  const int below_row = RowOf(ToRepair(), below);
  EXPECT_GE(below_row, 0) << "the row below was repaired";
  EXPECT_EQ(Role(ToRepair(), below_row, "status").toInt(), 0);  // UnRepair
}

// A recording whose name holds characters that mean something in a URL: the save dialog
// proposes its default name whole and saves under it. Before, "#" and "?" cut the name short
// and "%20" became a blank.
TEST_F(RepairWindowRows, TheSaveDialogProposesANameWithUrlCharactersWhole) {
  const QString recording = NewFolder("url names") + "/take #2 at 50%20 off?.MP4";
  ASSERT_TRUE(QFile::copy(single_, recording));
  ASSERT_NO_FATAL_FAILURE(Add({recording}, 1));
  ASSERT_NO_FATAL_FAILURE(RepairWithReference(recording));
  Root()->setProperty("page", 1);
  QTest::qWait(100);
  PointerClick(Below(RowItem(QFileInfo(recording).fileName()), "rowButton"));
  QFileDialog* dialog = WaitForDialog();
  ASSERT_NE(dialog, nullptr);
  const QString proposed = "take #2 at 50%20 off?-repaired.MP4";
  EXPECT_TRUE(QTest::qWaitFor([&] { return NameEdit(dialog)->text() == proposed; }, 5000))
      << NameEdit(dialog)->text().toStdString();
  const QString saves = NewFolder("url saves");
  TypeAndAccept(dialog, saves + "/" + proposed, "save-url-name-dialog");
  ASSERT_TRUE(QTest::qWaitFor([] { return Vm()->property("savingNum").toInt() == 0; }, kWait));
  EXPECT_EQ(QDir(saves).entryList(QDir::Files), QStringList{proposed});
}

// One row repaired and not saved, a second repairing: the close button's
// warning names both, and staying keeps the result and the running repair.
TEST_F(RepairWindowRows, ClosingWhileARepairRunsBesideAnUnsavedResultNamesBoth) {
  QString result;
  ASSERT_NO_FATAL_FAILURE(RepairSingleUnsaved(&result));
  ASSERT_NO_FATAL_FAILURE(Add({long_}, 1));
  QMetaObject::invokeMethod(Vm(), "addReferFile", Q_ARG(int, RowOf(ToRepair(), long_)), Q_ARG(QString, reference_));
  UncheckStabilisation(long_);
  QObject* both = Find("repairUnsavedWarn");
  ASSERT_NE(both, nullptr);
  ScanHold hold;  // the second repair runs until released
  Click(Below(RowItem(QFileInfo(long_).fileName()), "rowButton"));
  ASSERT_TRUE(QTest::qWaitFor([] { return Vm()->property("repairingNum").toInt() == 1; }, 5000));
  PointerClick(qobject_cast<QQuickItem*>(Find("titleButton_close")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return Visible(both); }, 5000));
  for (const char* other : {"saveWarn", "repairWarn", "unsavedWarn"}) EXPECT_FALSE(Visible(Find(other))) << other;
  QQuickItem* content = qvariant_cast<QQuickItem*>(both->property("contentItem"));
  EXPECT_TRUE(VisibleTexts(content).contains(StringFile("en-US").value("popup.exit.repair_unsaved_warn").toString()));
  Shot("leave-repairing-beside-unsaved");
  PointerClick(FindItem(content, "leaveCancel"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !Visible(both); }, 5000));
  EXPECT_TRUE(view_->isVisible());
  EXPECT_EQ(Vm()->property("repairingNum").toInt(), 1);
  EXPECT_EQ(Count("repairCount"), 1);
  EXPECT_TRUE(QFileInfo(result).isFile());
}

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The room's panorama through two 200-degree lenses back to back, one 1920 x 1920 file
// for each lens with the sound in both: what the panoramic camera records for a
// 3840 x 1920 panorama. Made once per build folder; empty when it could not be made.
constexpr int kPanoFrames = 30;
constexpr int kPanoLens = 1920;
std::vector<std::string> LensFilesOf3840Take() {
  const pano_test::PanoClip& clip = pano_test::Clip({960, 480, kPanoFrames, 30, 1, false, true});
  if (clip.video.empty()) return {};
  const std::string lens = std::to_string(kPanoLens);
  const std::string graph = "[0:v]v360=e:dfisheye:h_fov=200:v_fov=200:interp=cubic:w=" + std::to_string(2 * kPanoLens) +
                            ":h=" + lens + ",split[a][b];[a]crop=" + lens + ":" + lens + ":0:0[l0];[b]crop=" + lens +
                            ":" + lens + ":" + lens + ":0[l1]";
  const std::string dir = fftest::InputFixtureDir("pano-lens-files", clip.video + " " + graph, [&](const std::string& d) {
    std::vector<std::string> args = {"-i", clip.video, "-filter_complex", graph};
    for (const char* out : {"l0", "l1"})
      args.insert(args.end(), {"-map", std::string("[") + out + "]", "-map", "0:a", "-c:v", "libx264", "-preset",
                               "veryfast", "-crf", "18", "-pix_fmt", "yuv420p", "-bf", "2", "-g", "15", "-c:a", "copy",
                               d + "/" + out + ".mp4"});
    return fftest::RunFfmpegTool(args);
  });
  if (dir.empty()) return {};
  return {dir + "/l0.mp4", dir + "/l1.mp4"};
}

// Holds the export at the start of the render of its n-th frame until its engine has been
// cancelled (or for a minute at most), then lets the frame go on; counts the frames whose
// render began. Removed, and the frame let go, when it goes out of scope.
class ExportFrameHold {
 public:
  explicit ExportFrameHold(int at) : state_(std::make_shared<State>()) {
    state_->at = at;
    // The observer keeps the state alive while the render thread may still be inside it.
    FileExporter::SetRenderFrameObserver([state = state_](const wrex::RenderExporter2& engine) {
      std::unique_lock<std::mutex> lock(state->mutex);
      if (++state->begun != state->at) return;
      state->held = true;
      // The engine tells nobody of its cancel: it is looked at every millisecond.
      const auto bound = Clock::now() + std::chrono::minutes(1);
      while (!engine.IsCancelled() && !state->released && Clock::now() < bound)
        state->wake.wait_for(lock, std::chrono::milliseconds(1));
      state->cancelled_while_held = engine.IsCancelled();
      state->let_go = true;
    });
  }
  ~ExportFrameHold() {
    {
      std::lock_guard<std::mutex> lock(state_->mutex);
      state_->released = true;
    }
    state_->wake.notify_all();
    FileExporter::SetRenderFrameObserver(nullptr);
  }
  // The frame is held and the engine has no cancel yet.
  bool Held() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->held && !state_->let_go;
  }
  // The held frame went on.
  bool LetGo() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->let_go;
  }
  // The engine had its cancel when the held frame went on.
  bool CancelledWhileHeld() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->cancelled_while_held;
  }
  int Begun() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->begun;
  }

 private:
  struct State {
    mutable std::mutex mutex;
    std::condition_variable wake;
    int at = 0;
    int begun = 0;
    bool held = false, let_go = false, released = false, cancelled_while_held = false;
  };
  std::shared_ptr<State> state_;
};

// When the window took the release of a click of the left button.
class ReleaseClock : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonRelease && !at) at = Clock::now();
    return false;
  }
  std::optional<Clock::time_point> at;
};

}  // namespace

// A damaged panoramic take of two 1920 x 1920 lens files repaired with its 3840 x 1920
// export: "Cancel" pressed with the pointer while the export holds a frame at the start
// of its render, about a third of the way in. The cancel reaches the engine while that
// frame is in flight, no frame starts after it, and the row turns to its cancelled state;
// the damaged files are kept as they were. The time from the click to the row's state is
// printed, not bounded.
TEST_F(RepairWindowRows, CancelDuringAPanoramicExportStopsTheFrameInFlight) {
  constexpr int kHeldFrame = 9;  // of kPanoFrames
  const std::vector<std::string> lenses = LensFilesOf3840Take();
  ASSERT_EQ(lenses.size(), 2u);
  const repair_test::Facts facts{kCamera.camera, stitch_rig::LensPairOffset(0.0, kPanoLens)};
  const QString folder = NewFolder("pano 3840"), originals = NewFolder("pano 3840 originals"),
                references = NewFolder("pano 3840 refs");
  QStringList damaged;
  QString reference;
  for (int i = 0; i < 2; ++i) {
    const QString lens = i == 0 ? "00" : "10";
    const QString original = originals + "/VID_20261215_141414_" + lens + "_003.zorv";
    const QString refer = references + "/VID_20261215_080000_" + lens + "_004.zorv";
    damaged << folder + "/VID_20261215_141414_" + lens + "_003.zorv";
    ASSERT_TRUE(repair_test::MakeCameraFile(lenses[i], original.toStdString(), facts));
    ASSERT_TRUE(repair_test::MakeCameraFile(lenses[i], refer.toStdString(), facts));
    ASSERT_TRUE(repair_test::CutAtIndex(original.toStdString(), damaged.last().toStdString()));
    if (i == 0) reference = refer;
  }
  const QByteArray hashes[] = {FileHash(damaged[0]), FileHash(damaged[1])};

  // The first lens lists the pair; its reference brings the other lens's reference along.
  ASSERT_NO_FATAL_FAILURE(Add({damaged[0]}, 1));
  const int row = RowOf(ToRepair(), damaged[0]);
  ASSERT_GE(row, 0);
  ASSERT_EQ(Role(ToRepair(), row, "dualPath").toString(), damaged[1]);
  QMetaObject::invokeMethod(Vm(), "addReferFile", Q_ARG(int, row), Q_ARG(QString, reference));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Role(ToRepair(), row, "dualReferPath").toString().isEmpty(); }, 5000));
  const QString name = QFileInfo(damaged[0]).fileName();
  // Repaired with stabilisation: the container repair, the export, then the stabiliser.
  if (!Role(ToRepair(), row, "enableStab").toBool()) {
    ASSERT_NO_FATAL_FAILURE(PointerClick(Below(RowItem(name), "stabBox")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Role(ToRepair(), row, "enableStab").toBool(); }, 5000));
  }
  const auto unit = ModelManager::GetInstance().GetFootageViewModel()->UnitAtUnrepairedRow(row);
  ASSERT_NE(unit, nullptr);
  ASSERT_TRUE(FileRepair::ShouldExport(unit));

  ExportFrameHold hold(kHeldFrame);
  const QJsonObject english = StringFile("en-US");
  ASSERT_NO_FATAL_FAILURE(PointerClick(Below(RowItem(name), "rowButton")));
  ASSERT_TRUE(QTest::qWaitFor([] { return Vm()->property("repairingNum").toInt() == 1; }, 5000));
  // Mid-way through the export: the frame is held and the row shows the frames written before it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return hold.Held() || Vm()->property("repairingNum").toInt() == 0; }, 5 * kWait))
      << "no frame of the export was held";
  ASSERT_TRUE(hold.Held()) << "the run ended before the export reached its frame " << kHeldFrame;
  // The container repair is a quarter of the row's progress, the export the next quarter.
  EXPECT_TRUE(QTest::qWaitFor([&] { return Role(ToRepair(), row, "progress").toInt() > 25; }, kWait))
      << Role(ToRepair(), row, "progress").toInt();
  EXPECT_LT(Role(ToRepair(), row, "progress").toInt(), 50);
  QQuickItem* button = Below(RowItem(name), "rowButton");
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->property("text").toString(), english.value("footageitem.repair_cancel").toString());
  Shot("cancel-mid-export");

  // The moment the row turns cancelled, and the first frame the window draws after it.
  std::mutex times;
  std::optional<Clock::time_point> turned, synced, drawn;
  QObject context;
  QObject::connect(ToRepair(), &QAbstractItemModel::dataChanged, &context, [&] {
    if (Role(ToRepair(), row, "status").toInt() != 4) return;  // RepairFailed
    std::lock_guard<std::mutex> lock(times);
    if (!turned) turned = Clock::now();
  });
  // The first frame synchronised after the change, then its swap (on the render thread, if any).
  auto sync = [&] {
    std::lock_guard<std::mutex> lock(times);
    if (turned && !synced) synced = Clock::now();
  };
  auto swap = [&] {
    std::lock_guard<std::mutex> lock(times);
    if (synced && !drawn) drawn = Clock::now();
  };
  QObject::connect(view_, &QQuickWindow::afterSynchronizing, &context, sync, Qt::DirectConnection);
  QObject::connect(view_, &QQuickWindow::frameSwapped, &context, swap, Qt::DirectConnection);
  ReleaseClock released;
  view_->installEventFilter(&released);
  const Clock::time_point issued = Clock::now();
  ASSERT_NO_FATAL_FAILURE(PointerClick(button));

  ASSERT_TRUE(QTest::qWaitFor([&] { return hold.LetGo(); }, kWait)) << "the frame is still held";
  EXPECT_TRUE(hold.CancelledWhileHeld()) << "the cancel did not reach the engine while its frame was in flight";
  ASSERT_TRUE(QTest::qWaitFor([] { return Vm()->property("repairingNum").toInt() == 0; }, kWait));
  auto drawn_yet = [&] {
    std::lock_guard<std::mutex> lock(times);
    return drawn.has_value();
  };
  ASSERT_TRUE(QTest::qWaitFor(drawn_yet, 10000)) << "no frame of the window showed the cancelled row";
  view_->removeEventFilter(&released);
  QObject::disconnect(view_, nullptr, &context, nullptr);
  EXPECT_EQ(hold.Begun(), kHeldFrame) << "frames began rendering after the cancel";

  // The row is back in the list to repair, cancelled: no failure text, "Try again".
  EXPECT_EQ(Role(ToRepair(), row, "status").toInt(), 4);
  bool cancelError = false;
  QMetaObject::invokeMethod(Vm(), "checkRepairErrorCancel", Q_RETURN_ARG(bool, cancelError),
                            Q_ARG(int, Role(ToRepair(), row, "repairError").toInt()));
  EXPECT_TRUE(cancelError) << Role(ToRepair(), row, "repairError").toInt();
  EXPECT_EQ(Count("repairCount"), 0);
  QQuickItem* shown = RowItem(name);
  EXPECT_EQ(Below(shown, "rowButton")->property("text").toString(), english.value("footageitem.re_repair").toString());
  EXPECT_FALSE(Below(shown, "repairFailText")->isVisible());
  for (int i = 0; i < 2; ++i) EXPECT_EQ(FileHash(damaged[i]), hashes[i]) << "the damaged file changed: " << i;
  Shot("cancel-ended");

  // The figure, for the record.
  std::lock_guard<std::mutex> lock(times);
  ASSERT_TRUE(released.at.has_value());
  ASSERT_TRUE(turned.has_value());
  const double toState = Ms(*turned - *released.at), toScreen = Ms(*drawn - *released.at);
  RecordProperty("click_to_cancelled_ms", QString::number(toState, 'f', 1).toStdString());
  RecordProperty("click_to_cancelled_drawn_ms", QString::number(toScreen, 'f', 1).toStdString());
  std::printf("click to the row's cancelled state: %.1f ms; to the window's frame showing it: %.1f ms "
              "(pointer sent to release taken: %.1f ms)\n",
              toState, toScreen, Ms(*released.at - issued));
}

// PSNR of the window's picture at the row's cover against the cover file
// fitted into that area on black, as the row shows it (rounded corners left out).
double CoverPsnr(QQuickWindow* window, QQuickItem* cover, const QString& file) {
  const QRect area = cover->mapRectToScene(QRectF(0, 0, cover->width(), cover->height())).toAlignedRect();
  const QImage got = window->grabWindow().copy(area).convertToFormat(QImage::Format_RGB32);
  QImage want(area.size(), QImage::Format_RGB32);
  want.fill(Qt::black);
  const QImage picture = QImage(file).scaled(area.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
  QPainter(&want).drawImage((area.width() - picture.width()) / 2, (area.height() - picture.height()) / 2, picture);
  constexpr int kCorner = 6;
  double sum = 0;
  long n = 0;
  for (int y = kCorner; y < got.height() - kCorner; ++y)
    for (int x = kCorner; x < got.width() - kCorner; ++x) {
      const QRgb p = got.pixel(x, y), q = want.pixel(x, y);
      for (int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)}) sum += double(d) * d;
      n += 3;
    }
  if (n == 0 || got.size() != want.size()) return 0;
  return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * n / sum);
}

// The service renders the covers; an added row shows its picture in place of
// the placeholder, and a repaired row the cover of its repaired recording.
TEST_F(RepairWindowRows, RowsShowTheirCoversAsAddedAndAfterRepair) {
  AsyncThumbnailService::GetInstance()->start();  // main starts it once the window shows
  struct Stop {
    ~Stop() { AsyncThumbnailService::GetInstance()->Stop(); }
  } stop;
  const QString flat = NewFolder("flat") + "/VID_20261215_130000_00_004.mp4";
  ASSERT_TRUE(repair_test::MakeCameraFile(repair_test::Recording(Clip::kTall), flat.toStdString(), kCamera));
  ASSERT_NO_FATAL_FAILURE(Add({flat}, 1));
  ASSERT_NO_FATAL_FAILURE(Add({single_}, 2));
  struct Case {
    QString path;
    int page;
    const char* file;  // the cover's file name
  };
  auto shows = [](const Case& c) {
    SCOPED_TRACE(c.path.toStdString());
    QAbstractItemModel* list = c.page == 0 ? ToRepair() : Repaired();
    QString cover;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          cover = Role(list, RowOf(list, c.path), "thumbnailPath").toString();
          return cover.endsWith(QString("/") + c.file);
        },
        kWait))
        << cover.toStdString();
    Root()->setProperty("page", c.page);
    QQuickItem* row = RowItem(QFileInfo(c.path).fileName());
    QQuickItem* image = Below(row, "cover");
    ASSERT_NE(image, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return image->isVisible() && image->property("status").toInt() == 1; }, 5000));
    EXPECT_FALSE(Below(row, "coverPlaceholder")->isVisible());
    EXPECT_EQ(image->property("sourceSize").toSize(), QImage(cover).size());
    // The picture of the file on the screen; an empty black area stays far below.
    EXPECT_GT(CoverPsnr(view_, image, cover), 22.0);
    QImage black(QImage(cover).size(), QImage::Format_RGB32);
    black.fill(Qt::black);
    const QString blackFile = NewFolder("black") + "/black.png";
    black.save(blackFile);
    EXPECT_LT(CoverPsnr(view_, image, blackFile), 15.0);
    Shot(QString("cover-") + c.file);
  };
  // The intact flat recording shows its first frame; the damaged one has none yet.
  ASSERT_NO_FATAL_FAILURE(shows({flat, 0, "simple_cover.jpg"}));
  EXPECT_EQ(Role(ToRepair(), RowOf(ToRepair(), single_), "thumbnailPath").toString(), QString());
  // Repaired in its container only, its row takes the repaired cover.
  ASSERT_NO_FATAL_FAILURE(RepairWithReference(single_));
  ASSERT_NO_FATAL_FAILURE(shows({single_, 1, "simple_repair_cover.jpg"}));
}

// Leaving while a repaired row is not saved asks first, for a close by the
// title bar, by the window system and for the language restart; staying
// keeps the row and its file, leaving anyway goes.
TEST_F(RepairWindowRows, LeavingWithAnUnsavedRowAsksFirst) {
  QString result;
  ASSERT_NO_FATAL_FAILURE(RepairSingleUnsaved(&result));
  Root()->setProperty("page", 1);
  QObject* unsaved = Find("unsavedWarn");
  ASSERT_NE(unsaved, nullptr);
  auto kept = [&] {
    EXPECT_TRUE(view_->isVisible());
    EXPECT_EQ(Count("repairCount"), 1);
    EXPECT_TRUE(QFileInfo(result).isFile());
  };

  // The title bar's close button, answered by staying.
  Click("titleButton_close");
  ASSERT_TRUE(QTest::qWaitFor([&] { return Visible(unsaved); }, 5000));
  EXPECT_FALSE(Visible(Find("repairWarn")));
  EXPECT_FALSE(Visible(Find("saveWarn")));
  const QJsonObject english = StringFile("en-US");
  EXPECT_TRUE(VisibleTexts(qvariant_cast<QObject*>(unsaved->property("contentItem")))
                  .contains(english.value("popup.exit.unsaved_warn").toString()));
  Shot("unsaved-warning");
  ClickIn("unsavedWarn", "leaveCancel");
  EXPECT_TRUE(QTest::qWaitFor([&] { return !Visible(unsaved); }, 5000));
  kept();

  // The window system, answered by Escape.
  view_->close();
  EXPECT_TRUE(view_->isVisible());
  ASSERT_TRUE(Visible(unsaved));
  QTest::keyClick(view_, Qt::Key_Escape);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !Visible(unsaved); }, 5000));
  kept();

  // Another language and its restart: staying keeps the language too.
  GlobalSettings* settings = GlobalSettings::Singleton();
  const QString language = settings->Language();
  auto ask_restart = [&] {
    QObject* menu = Find("mainMenu");
    Click("menuButton");
    ASSERT_TRUE(QTest::qWaitFor([&] { return Visible(menu); }, 5000));
    QTest::qWait(50);
    Click(FindText(view_->contentItem(), english.value("toptoolbar.about.language").toString()));
    QQuickItem* german = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          german = FindText(view_->contentItem(), english.value("toptoolbar.about.language.German").toString());
          return german != nullptr && german->isVisible();
        },
        5000));
    QTest::qWait(100);
    Click(german);
    QObject* question = Find("restartPopup");
    ASSERT_TRUE(QTest::qWaitFor([&] { return Visible(question); }, 5000));
    QTest::qWait(100);
    Click(FindItem(qvariant_cast<QQuickItem*>(question->property("contentItem")), "basePopupOk"));
  };
  ASSERT_NO_FATAL_FAILURE(ask_restart());
  ASSERT_TRUE(QTest::qWaitFor([&] { return Visible(unsaved); }, 5000)) << "restarted without asking";
  Shot("unsaved-restart-warning");
  ClickIn("unsavedWarn", "leaveCancel");
  EXPECT_TRUE(QTest::qWaitFor([&] { return !Visible(unsaved); }, 5000));
  EXPECT_EQ(settings->Language(), language);
  kept();

  // Restarting anyway ends the loop with the restart code in the new language.
  ASSERT_NO_FATAL_FAILURE(ask_restart());
  ASSERT_TRUE(QTest::qWaitFor([&] { return Visible(unsaved); }, 5000));
  QQuickItem* leave = FindItem(qvariant_cast<QQuickItem*>(unsaved->property("contentItem")), "leaveOk");
  QTimer::singleShot(0, [leave] { ClickCentre(view_, leave); });
  QTimer bound;
  bound.setSingleShot(true);
  QObject::connect(&bound, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
  bound.start(30000);
  EXPECT_EQ(QCoreApplication::exec(), kRestartExitCode);
  EXPECT_EQ(settings->Language(), "de");
  settings->SetLanguage(language);

  // Closing and leaving anyway closes the window.
  Click("titleButton_close");
  ASSERT_TRUE(QTest::qWaitFor([&] { return Visible(unsaved); }, 5000));
  ClickIn("unsavedWarn", "leaveOk");
  EXPECT_TRUE(QTest::qWaitFor([] { return !view_->isVisible(); }, 5000));
}

}  // namespace
}  // namespace repair::test
