// The QML context property "QmlHelper": closing and restarting the
// application, text measures, file URLs and the mouse position.
#pragma once

#include <QFont>
#include <QObject>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace repair {

constexpr int kRestartExitCode = 711;

class QmlHelper : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool openDebugInfo READ openDebugInfo WRITE setOpenDebugInfo NOTIFY openDebugInfoChanged)

 public:
  QmlHelper() = default;

  bool openDebugInfo() const { return openDebugInfo_; }
  void setOpenDebugInfo(bool value);

  Q_INVOKABLE bool canShutdown();
  Q_INVOKABLE bool tryCloseApp();
  Q_INVOKABLE void restartApp();
  Q_INVOKABLE int getTextWidth(const QString& family, int font_size, const QString& text);
  Q_INVOKABLE int getMaxTextWidth(const QFont& font, const QStringList& texts);
  Q_INVOKABLE QString getNormalPath(const QString& path);
  Q_INVOKABLE QString getFileSystemPath(const QString& path);
  Q_INVOKABLE bool isDirValid(const QString& dir_path);
  Q_INVOKABLE QPoint globalMousePosition();
  Q_INVOKABLE QString qRes(const QString& res);
  // The folder a folder dialog was accepted with: the widget dialog that
  // stands in for a missing native one reports the folder it shows, not the
  // one selected in it; this reads its selection. `shown` otherwise.
  Q_INVOKABLE QUrl chosenFolder(const QUrl& shown) const;

 signals:
  void openDebugInfoChanged(bool value);
  void showSavePopup();
  void showRepairPopup();
  // Repaired results are not saved yet.
  void showUnsavedPopup();
  // Repairs run and other repaired results are not saved yet.
  void showRepairUnsavedPopup();
  void closeApp();

 private:
  bool openDebugInfo_ = false;
};

}  // namespace repair
