// The window's scene and its assets: every picture the QML names is a built-in
// resource, every text key has an English text, the icon font carries the
// icon code points, and the main window and its popups load, as main builds
// them, without a QML warning and without showing a raw key.
#include <QDir>
#include <functional>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QPainterPath>
#include <QRawFont>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QSvgRenderer>
#include <QImage>
#include <QTest>
#include <gtest/gtest.h>

#include <QMimeData>
#include <QStandardItemModel>

#include "build_info.h"
#include "fake_footage_model.h"
#include "frameless_view.h"
#include "model/global_settings.h"
#include "model_manager.h"
#include "module/translation/translation_file_manager.h"
#include "test_home.h"
#include "view_model/qml_resource.h"
#include "x_display.h"

namespace {

QString ResFolder() { return QString::fromUtf8(repair::kSourceResFolder); }

// Every QML file of the source tree with its text.
QMap<QString, QString> QmlSources() {
  QMap<QString, QString> sources;
  QDirIterator it(ResFolder() + "/qml", {"*.qml"}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    QFile file(it.next());
    if (file.open(QIODevice::ReadOnly)) sources.insert(file.fileName(), QString::fromUtf8(file.readAll()));
  }
  return sources;
}

QSet<QString> Matches(const QString& pattern) {
  QSet<QString> found;
  const QRegularExpression re(pattern);
  for (const QString& text : QmlSources()) {
    for (auto m = re.globalMatch(text); m.hasNext();) found.insert(m.next().captured(1));
  }
  return found;
}

// Keys: the arguments of TS.Str and the quoted keys of the key tables.
QSet<QString> TextKeys() {
  QSet<QString> keys = Matches(R"re(TS\.Str\("([^"]+)"\))re");
  keys.unite(Matches(
      R"re("((?:popup|pupup|footageitem|footageItem|settings|toptoolbar|lefttoolbar|main|bottomtoolbar)\.[^"]+)")re"));
  return keys;
}

QJsonObject EnglishTexts() {
  QFile file(ResFolder() + "/translations/en-US.json");
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(file.readAll()).object();
}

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
  const QJsonObject texts = EnglishTexts();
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

// Qt's warnings while the scene lives.
QMutex g_lock;
QStringList g_warnings;
QtMessageHandler g_previous = nullptr;
void Collect(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type != QtDebugMsg && type != QtInfoMsg) {
    QMutexLocker lock(&g_lock);
    g_warnings << message;
  }
  if (g_previous) g_previous(type, context, message);
}

class MainWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_previous = qInstallMessageHandler(Collect);
    repair::GlobalSettings::Singleton()->SetLanguage("en");
    repair::TranslationFileManager::SetShippedFolder(ResFolder() + "/translations/");
    repair::TranslationFileManager::Instance().LoadLanguageFile();
    qmlRegisterSingletonType<repair::TranslationFileManager>("Zorva.ts", 1, 0, "TS",
                                                             &repair::TranslationFileManager::QmlSingleton);
    view_ = new FrameLessView;
    view_->engine()->setUiLanguage(repair::GlobalSettings::Singleton()->Language());
    const QString home = repair::test::NewFolder("main-window");
    repair::ModelManager::GetInstance().Init(view_->rootContext(), home + "/tmp", home + "/data", home + "/app.log");
    view_->rootContext()->setContextProperty("FrameLessView", view_);
    // The list and settings models join the model manager with their own work.
    for (const char* name : {"FootageViewModel", "AppSetting"}) {
      if (!view_->rootContext()->contextProperty(name).isValid()) {
        view_->rootContext()->setContextProperty(name, QVariant::fromValue<QObject*>(nullptr));
      }
    }
    view_->setSource(QUrl(repair::QRes("qml/MainWindow.qml")));
    view_->resize(1100, 700);
    view_->show();
  }
  static void TearDownTestSuite() {
    delete view_;
    view_ = nullptr;
    qInstallMessageHandler(g_previous);
  }
  static QStringList Warnings() {
    QMutexLocker lock(&g_lock);
    return g_warnings;
  }
  static void Settle() {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view_, 10000));
    view_->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view_, 10000));
    QTest::qWait(400);
  }
  // Visible texts that are keys rather than words.
  static QStringList RawKeys(QObject* root) {
    const QSet<QString> keys = TextKeys();
    QStringList raw;
    QList<QQuickItem*> items;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
      items << item;
      for (QQuickItem* child : item->childItems()) walk(child);
    };
    if (auto* item = qobject_cast<QQuickItem*>(root)) walk(item);
    for (QQuickItem* item : items) {
      if (!item->isVisible() || !item->inherits("QQuickText")) continue;
      const QString text = item->property("text").toString();
      for (const QString& key : keys) {
        // A bare word key counts only as the whole text (file names may hold it).
        if (text == key || (key.contains('.') && text.contains(key))) raw << text;
      }
    }
    return raw;
  }
  static void KeepScreenshot(const QString& name) {
    const QString folder = QDir::currentPath() + "/screenshots";
    QDir().mkpath(folder);
    view_->grabWindow().save(folder + "/" + name + ".png");
  }
  static QObject* Find(const char* name) {
    QObject* found = view_->rootObject() ? view_->rootObject()->findChild<QObject*>(name) : nullptr;
    if (!found && view_->rootObject()) {
      // Popups live in the window's overlay, beside the root item.
      for (QObject* o : view_->rootObject()->children()) {
        if (o->objectName() == name) return o;
      }
    }
    return found;
  }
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
    if (c.args.isEmpty()) {
      QMetaObject::invokeMethod(popup, "open");
    } else {
      QVariant a[4];
      for (int i = 0; i < c.args.size(); ++i) a[i] = c.args[i];
      if (c.args.size() == 2) {
        QMetaObject::invokeMethod(popup, "show", Q_ARG(QVariant, a[0]), Q_ARG(QVariant, a[1]));
      } else {
        QMetaObject::invokeMethod(popup, "show", Q_ARG(QVariant, a[0]), Q_ARG(QVariant, a[1]), Q_ARG(QVariant, a[2]),
                                  Q_ARG(QVariant, a[3]));
      }
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return popup->property("visible").toBool(); }, 5000)) << c.popup;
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

}  // namespace

namespace repair::test {
namespace {

QVariantMap Row(const QString& name, bool dual, int status, QVariantMap more = {}) {
  more.insert("name", name);
  more.insert("path", "/media/card/" + name);
  more.insert("dualSupport", dual);
  more.insert("isUnknownVideo", false);
  more.insert("status", status);
  more.insert("size", 1500);
  more.insert("duration", "00:00:00");
  more.insert("width", 0);
  more.insert("height", 0);
  more.insert("repairError", more.value("repairError", 0));
  more.insert("saveStatus", more.value("saveStatus", 0));
  more.insert("saveError", more.value("saveError", 0));
  return more;
}

// The main window with a list model stand-in and the shell's other objects.
class RepairListTest : public MainWindowTest {
 protected:
  static void SetUpTestSuite() {
    MainWindowTest::SetUpTestSuite();
    fake_ = new FakeFootageModel;
    struct Case {
      QStandardItemModel* list;
      QVariantMap row;
    } rows[] = {
        {&fake_->unsuccess, Row("single.mp4", false, 0)},
        {&fake_->unsuccess, Row("pair.zorv", true, 0, {{"dualPath", "/m/b.zorv"}, {"referPath", "/m/r.zorv"}})},
        {&fake_->unsuccess, Row("unknown.zorv", true, 2, {{"isUnknownVideo", true}})},
        {&fake_->unsuccess, Row("running.zorv", true, 1, {{"progress", 42}})},
        {&fake_->unsuccess, Row("failed.mp4", false, 4, {{"repairError", 5}})},
        {&fake_->unsuccess, Row("failed-pair.zorv", true, 4, {{"repairError", 5}, {"dualReferPath", "/m/r2.zorv"}})},
        {&fake_->unsuccess, Row("cancelled.mp4", false, 4, {{"repairError", 4}})},
        {&fake_->success, Row("done.mp4", false, 3, {{"afterRepairFileSize", 5000000}})},
        {&fake_->success, Row("saved.mp4", false, 3, {{"saveStatus", 2}})},
        {&fake_->success, Row("save-failed.mp4", false, 3, {{"saveStatus", 3}, {"saveError", 6}})},
        {&fake_->success, Row("saving.mp4", false, 3, {{"saveStatus", 1}, {"saveProgress", 30}})},
    };
    for (const Case& c : rows) FakeFootageModel::AddRow(c.list, c.row);
    list_view_ = new FrameLessView;
    list_view_->engine()->setUiLanguage("en");
    QQmlContext* from = view_->rootContext();
    QQmlContext* to = list_view_->rootContext();
    for (const char* name : {"AboutModel", "Report", "QmlHelper"}) to->setContextProperty(name, from->contextProperty(name));
    to->setContextProperty("FrameLessView", list_view_);
    to->setContextProperty("FootageViewModel", fake_);
    to->setContextProperty("AppSetting", QVariant::fromValue<QObject*>(nullptr));
    list_view_->setSource(QUrl(repair::QRes("qml/MainWindow.qml")));
    list_view_->resize(1100, 900);
    list_view_->show();
  }
  static void TearDownTestSuite() {
    delete list_view_;
    delete fake_;
    MainWindowTest::TearDownTestSuite();
  }
  // Delegates hang in the item tree only, so the search follows child items.
  static QQuickItem* FindItem(QQuickItem* item, const QString& name) {
    if (item->objectName() == name) return item;
    for (QQuickItem* child : item->childItems()) {
      if (QQuickItem* found = FindItem(child, name)) return found;
    }
    return nullptr;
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
  list_view_->grabWindow().save(QDir::currentPath() + "/screenshots/list-to-repair.png");
  // The repaired page: every row 148 high, whatever its save state.
  root->setProperty("page", 1);
  QTest::qWait(300);
  for (const char* name : {"done.mp4", "saved.mp4", "save-failed.mp4", "saving.mp4"}) {
    QQuickItem* row = RowItem(name);
    ASSERT_NE(row, nullptr) << name;
    EXPECT_EQ(row->height(), 148) << name;
  }
  EXPECT_EQ(RawKeys(root), QStringList());
  list_view_->grabWindow().save(QDir::currentPath() + "/screenshots/list-repaired.png");
  root->setProperty("page", 0);
  EXPECT_EQ(Warnings(), before);
}

TEST_F(RepairListTest, DropAddsTheRecordingsAndWarnsAboutOtherFiles) {
  ASSERT_EQ(list_view_->status(), QQuickView::Ready);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(list_view_, 10000));
  const QString video = QStringLiteral("/tmp/card dir/Ünï cöde clip.MP4");
  auto* mime = new QMimeData;
  mime->setUrls({QUrl::fromLocalFile("/tmp/card dir/notes.txt"), QUrl::fromLocalFile(video)});
  const QPoint at(600, 300);
  QDragEnterEvent enter(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(list_view_, &enter);
  QDragMoveEvent move(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(list_view_, &move);
  QDropEvent drop(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(list_view_, &drop);
  EXPECT_EQ(fake_->unsupported_calls, 1);
  EXPECT_EQ(fake_->added, QStringList{video});
  QObject* warn = nullptr;
  for (QObject* o : list_view_->rootObject()->children()) {
    if (o->objectName() == "warnPopup") warn = o;
  }
  ASSERT_NE(warn, nullptr);
  EXPECT_TRUE(QTest::qWaitFor([&] { return warn->property("visible").toBool(); }, 5000));
  EXPECT_EQ(warn->property("popupType").toInt(), 1);  // unsupported files
  list_view_->grabWindow().save(QDir::currentPath() + "/screenshots/drop-unsupported.png");
  QMetaObject::invokeMethod(warn, "close");
  delete mime;
}

}  // namespace
}  // namespace repair::test
