#include "view_model/qml_helper.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QFileDialog>
#include <QFontMetrics>
#include <QFontMetricsF>

#include "model_manager.h"
#include "util/path_util.h"
#include "view_model/qml_resource.h"

namespace repair {

void QmlHelper::setOpenDebugInfo(bool value) {
  if (openDebugInfo_ == value) return;
  openDebugInfo_ = value;
  emit openDebugInfoChanged(value);
}

bool QmlHelper::canShutdown() { return ModelManager::GetInstance().CanShutdown(); }

bool QmlHelper::tryCloseApp() {
  const ModelManager& manager = ModelManager::GetInstance();
  if (manager.IsSaving()) {
    emit showSavePopup();
    return false;
  }
  const bool repairing = manager.RepairingNum() > 0;
  const bool unsaved = manager.UnsavedNum() > 0;
  if (repairing && unsaved) {
    emit showRepairUnsavedPopup();
    return false;
  }
  if (repairing) {
    emit showRepairPopup();
    return false;
  }
  if (unsaved) {
    emit showUnsavedPopup();
    return false;
  }
  emit closeApp();
  return true;
}

void QmlHelper::restartApp() { QCoreApplication::exit(kRestartExitCode); }

int QmlHelper::getTextWidth(const QString& family, int font_size, const QString& text) {
  if (text.isEmpty()) return 0;
  QFont font(family);
  font.setPixelSize(font_size);
  return static_cast<int>(QFontMetricsF(font).horizontalAdvance(text));
}

int QmlHelper::getMaxTextWidth(const QFont& font, const QStringList& texts) {
  const QFontMetrics metrics(font);
  int widest = 0;
  for (const QString& text : texts) widest = std::max(widest, metrics.horizontalAdvance(text));
  return widest;
}

QString QmlHelper::getNormalPath(const QString& path) { return PathUtil::GetNormalPath(path); }

QString QmlHelper::getFileSystemPath(const QString& path) { return PathUtil::GetFileSystemPath(path); }

bool QmlHelper::isDirValid(const QString& dir_path) {
  if (dir_path.isEmpty()) return false;
  const QString local = PathUtil::GetNormalPath(dir_path);
  return !local.isEmpty() && QDir(local).exists();
}

QPoint QmlHelper::globalMousePosition() { return QCursor::pos(); }

QString QmlHelper::qRes(const QString& res) { return QRes(res); }

QUrl QmlHelper::chosenFolder(const QUrl& shown) const {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* dialog = qobject_cast<QFileDialog*>(widget);
    if (dialog == nullptr || dialog->isVisible() || dialog->fileMode() != QFileDialog::Directory ||
        dialog->result() != QDialog::Accepted || dialog->directoryUrl() != shown) {
      continue;
    }
    const QList<QUrl> selected = dialog->selectedUrls();
    if (!selected.isEmpty()) return selected.first();
  }
  return shown;
}

}  // namespace repair
