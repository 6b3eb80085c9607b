/*
 * Checks a live QML window against the QML and JSON files on disk. The source side gathers the
 * text keys the QML names. The scene side walks the item tree of a shown window and compares its
 * texts with those keys, finds items, opens popups and clicks. ShowMainWindow runs InitShellOnce
 * before it builds a view, so the message handler, strings and TS type are in place when the QML
 * loads. The warning list and the set of published context objects are shared by the whole
 * process.
 */
#include "scene_checks.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QMutex>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QRegularExpression>
#include <QTest>
#include <functional>

#include "build_info.h"
#include "frameless_view.h"
#include "model/global_settings.h"
#include "model_manager.h"
#include "module/translation/translation_file_manager.h"
#include "screenshot.h"
#include "test_home.h"
#include "view_model/qml_resource.h"

namespace repair::test {

QString ResFolder() { return QString::fromUtf8(repair::kSourceResFolder); }

QMap<QString, QString> QmlSources() {
  QMap<QString, QString> sources;
  QDirIterator it(ResFolder() + "/qml", {"*.qml"}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    QFile file(it.next());
    // A file that can't be opened is left out of the map without an error.
    if (file.open(QIODevice::ReadOnly)) sources.insert(file.fileName(), QString::fromUtf8(file.readAll()));
  }
  return sources;
}

// The pattern needs one capturing group, since only captured(1) is kept. The QML files are read
// again on each call.
QSet<QString> Matches(const QString& pattern) {
  QSet<QString> found;
  const QRegularExpression re(pattern);
  for (const QString& text : QmlSources()) {
    for (auto m = re.globalMatch(text); m.hasNext();) found.insert(m.next().captured(1));
  }
  return found;
}

QSet<QString> TextKeys() {
  QSet<QString> keys = Matches(R"re(TS\.Str\("([^"]+)"\))re");
  // The second pattern also finds keys held in plain string literals, outside a TS.Str call. Its
  // inner group is non-capturing, so capture 1 is the whole key, as in "settings.others.advance".
  keys.unite(Matches(
      R"re("((?:popup|pupup|footageitem|footageItem|settings|toptoolbar|lefttoolbar|main|bottomtoolbar)\.[^"]+)")re"));
  return keys;
}

QJsonObject StringFile(const QString& name) {
  QFile file(ResFolder() + "/translations/" + name + ".json");
  // A missing file and unparsable JSON both give an empty object.
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(file.readAll()).object();
}

namespace {

// Guards g_warnings, because Qt calls the handler on whichever thread logs.
QMutex g_lock;
QStringList g_warnings;
QtMessageHandler g_previous = nullptr;

void Collect(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type != QtDebugMsg && type != QtInfoMsg) {
    QMutexLocker lock(&g_lock);
    g_warnings << message;
  }
  // Runs after the lock's scope has ended, so the earlier handler never holds up Warnings().
  if (g_previous) g_previous(type, context, message);
}

}  // namespace

void CollectWarnings() {
  // The static initialiser installs the handler once. A second install would store Collect as its
  // own predecessor, and each message would then recurse without end.
  static const bool installed = [] {
    g_previous = qInstallMessageHandler(Collect);
    return true;
  }();
  (void)installed;
}

// Returns a snapshot of a list that only grows, so a test can compare copies taken before and
// after.
QStringList Warnings() {
  QMutexLocker lock(&g_lock);
  return g_warnings;
}

namespace {

// The visible text items under `root`, in tree order.
QList<QQuickItem*> VisibleTextItems(QObject* root) {
  QList<QQuickItem*> found;
  std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
    // A hidden item ends the walk for its whole subtree.
    if (!item->isVisible()) return;
    if (item->inherits("QQuickText")) found << item;
    for (QQuickItem* child : item->childItems()) walk(child);
  };
  // A root that isn't an item, such as a popup object, gives an empty list; pass its contentItem
  // instead.
  if (auto* item = qobject_cast<QQuickItem*>(root)) walk(item);
  return found;
}

}  // namespace

QStringList VisibleTexts(QObject* root) {
  QStringList texts;
  for (QQuickItem* item : VisibleTextItems(root)) texts << item->property("text").toString();
  return texts;
}

QStringList RawKeys(QObject* root) {
  const QSet<QString> keys = TextKeys();
  QStringList raw;
  for (const QString& text : VisibleTexts(root)) {
    for (const QString& key : keys) {
      // A bare word key counts only as the whole text (file names may hold it).
      if (text == key || (key.contains('.') && text.contains(key))) raw << text;
    }
  }
  return raw;
}

QStringList CutTexts(QObject* root) {
  QStringList cut;
  for (QQuickItem* item : VisibleTextItems(root)) {
    if (item->property("truncated").toBool()) cut << item->property("text").toString();
  }
  return cut;
}

// Searches depth first, starting with the item itself, and finds hidden items too, unlike
// FindText.
QQuickItem* FindItem(QQuickItem* item, const QString& name) {
  if (item->objectName() == name) return item;
  for (QQuickItem* child : item->childItems()) {
    if (QQuickItem* found = FindItem(child, name)) return found;
  }
  return nullptr;
}

QObject* FindInScene(QQuickView* view, const QString& name) {
  QQuickItem* root = view->rootObject();
  if (!root) return nullptr;
  if (QObject* found = root->findChild<QObject*>(name)) return found;
  // Delegates can hang in the visual tree without being QObject descendants of the root, which
  // findChild would miss.
  if (QQuickItem* found = FindItem(view->contentItem(), name)) return found;
  for (QObject* o : root->children()) {
    if (o->objectName() == name) return o;
  }
  return nullptr;
}

bool OpenPopup(QObject* popup, const QVariantList& args) {
  if (!popup) return false;
  QVariant a[4];
  for (int i = 0; i < args.size() && i < 4; ++i) a[i] = args[i];
  // QML functions take their untyped parameters as QVariant. Three arguments, or more than four,
  // return false without a call.
  switch (args.size()) {
    case 0: QMetaObject::invokeMethod(popup, "open"); break;
    case 1: QMetaObject::invokeMethod(popup, "show", Q_ARG(QVariant, a[0])); break;
    case 2: QMetaObject::invokeMethod(popup, "show", Q_ARG(QVariant, a[0]), Q_ARG(QVariant, a[1])); break;
    case 4:
      QMetaObject::invokeMethod(popup, "show", Q_ARG(QVariant, a[0]), Q_ARG(QVariant, a[1]), Q_ARG(QVariant, a[2]),
                                Q_ARG(QVariant, a[3]));
      break;
    default: return false;
  }
  // Success is judged by the visible property alone, within five seconds, not by the result of
  // invokeMethod.
  return QTest::qWaitFor([&] { return popup->property("visible").toBool(); }, 5000);
}

QQuickItem* FindText(QQuickItem* root, const QString& text) {
  if (root == nullptr || !root->isVisible()) return nullptr;
  if (root->inherits("QQuickText") && root->property("text").toString() == text) return root;
  for (QQuickItem* child : root->childItems()) {
    if (QQuickItem* found = FindText(child, text)) return found;
  }
  return nullptr;
}

void ClickCentre(QQuickWindow* window, QQuickItem* item) {
  // The click needs window coordinates: an unscaled 100 by 40 item at scene position (20, 30) is
  // clicked at (70, 50).
  const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
  QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

void KeepScreenshot(QQuickWindow* window, const QString& name) { SaveScreenshot(window->grabWindow(), name); }

void InitShellOnce() {
  static const bool done = [] {
    // Comes first so that warnings from the steps below are collected too.
    CollectWarnings();
    repair::GlobalSettings::Singleton()->SetLanguage("en");
    repair::TranslationFileManager::SetShippedFolder(ResFolder() + "/translations/");
    repair::TranslationFileManager::Instance().LoadLanguageFile();
    qmlRegisterSingletonType<repair::TranslationFileManager>("Zorva.ts", 1, 0, "TS",
                                                             &repair::TranslationFileManager::QmlSingleton);
    return true;
  }();
  (void)done;
}

// The caller owns the returned view and deletes it.
FrameLessView* ShowMainWindow(QObject* footage_model, QSize size) {
  InitShellOnce();
  auto* view = new FrameLessView;
  view->engine()->setUiLanguage(repair::GlobalSettings::Singleton()->Language());
  // The model manager publishes into the first window's context; later
  // windows get the same objects.
  static QMap<QString, QVariant> published;
  if (published.isEmpty()) {
    const QString home = repair::test::NewFolder("main-window");
    repair::ModelManager::GetInstance().Init(view->rootContext(), home + "/tmp", home + "/data", home + "/app.log");
    for (const char* name : {"AboutModel", "Report", "QmlHelper", "FootageViewModel", "AppSetting"}) {
      // Saved before a test's own model is set below, so later windows start from the real one.
      published.insert(name, view->rootContext()->contextProperty(name));
    }
  } else {
    for (auto it = published.cbegin(); it != published.cend(); ++it) {
      view->rootContext()->setContextProperty(it.key(), it.value());
    }
  }
  if (footage_model) view->rootContext()->setContextProperty("FootageViewModel", footage_model);
  // Set for each window, as it names this view. Context properties go in before setSource, because
  // bindings are evaluated while the QML loads.
  view->rootContext()->setContextProperty("FrameLessView", view);
  view->setSource(QUrl(repair::QRes("qml/MainWindow.qml")));
  view->resize(size);
  view->show();
  return view;
}

}  // namespace repair::test
