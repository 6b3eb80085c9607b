// Shared checks of the window's QML scene: the source tree's QML texts, the
// text keys they name, Qt's warnings while a scene lives, raw keys on the
// screen, item look-ups and screenshots.
#pragma once

#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariantList>

class QObject;
class QQuickItem;
class QQuickView;
class QQuickWindow;
class FrameLessView;

namespace repair::test {

QString ResFolder();
// Every QML file of the source tree with its text.
QMap<QString, QString> QmlSources();
// The first capture of `pattern` over every QML file.
QSet<QString> Matches(const QString& pattern);
// Keys: the arguments of TS.Str and the quoted keys of the key tables.
QSet<QString> TextKeys();
// The texts of one string file of the source tree ("en-US", "de-DE" …).
QJsonObject StringFile(const QString& name);

// Collects Qt's warnings (and worse) from now on, passing them on.
void CollectWarnings();
QStringList Warnings();

// Visible texts under `root` that are keys rather than words.
QStringList RawKeys(QObject* root);
// The texts of the visible text items under `root`, in tree order.
QStringList VisibleTexts(QObject* root);
// Visible texts under `root` cut short by their item (elided or too many lines).
QStringList CutTexts(QObject* root);
// The item named `name` in the item tree under `item` (delegates included).
QQuickItem* FindItem(QQuickItem* item, const QString& name);
// A visible text item under `root` showing exactly `text`.
QQuickItem* FindText(QQuickItem* root, const QString& text);
// A named object of the scene: the item tree, then the root's children,
// where popups live beside the root item.
QObject* FindInScene(QQuickView* view, const QString& name);
// Opens a popup of the scene, by show(args...) when arguments are given
// (1, 2 or 4), else by open(); true once it is visible.
bool OpenPopup(QObject* popup, const QVariantList& args = {});
// A left click in the middle of the item, as the window system delivers it.
void ClickCentre(QQuickWindow* window, QQuickItem* item);
// Saves the window's picture as screenshots/<name>.png in the working folder.
void KeepScreenshot(QQuickWindow* window, const QString& name);

// The model manager of the test process, built once as main builds it, with
// the English strings loaded and its home below the test home.
void InitShellOnce();
// A frameless view showing MainWindow.qml with the model manager's objects,
// the window's own "FrameLessView" and, for tests, the given list model in
// place of the real one (nullptr keeps the real one).
FrameLessView* ShowMainWindow(QObject* footage_model = nullptr, QSize size = QSize(1100, 700));

}  // namespace repair::test
