// The QML context property "AppSetting": the settings page over the stored
// settings and the cache folders.
#pragma once

#include <QObject>
#include <QString>
#include <memory>

#include "model/global_enums.h"

namespace repair {

// Declarations are enough here, as the class only holds a reference and a shared_ptr to these
// types; the .cc file includes them in full.
class CacheManager;
class GlobalSettings;

// QML bindings read a property again only when its NOTIFY signal fires. defaultSaveDir is CONSTANT
// and has no such signal, so its value must not change while the page is in use.
class SettingViewModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString defaultSaveDir READ GetDefaultSaveDir CONSTANT)
  Q_PROPERTY(repair::ImageAcceleration imageAcceleration READ GetImageAcceleration WRITE SetImageAcceleration NOTIFY
                 imageAccelerationChanged)
  Q_PROPERTY(int concurrencyCount READ GetConcurrencyCount WRITE SetConcurrencyCount NOTIFY concurrencyCountChanged)
  Q_PROPERTY(QString lastVisitedSaveDir READ GetLastVisitedSaveDir WRITE SetLastVisitedSaveDir NOTIFY
                 lastVisitedSaveDirChanged)
  Q_PROPERTY(QString lastVisitedDir READ GetLastVisitedDir WRITE SetLastVisitedDir NOTIFY lastVisitedDirChanged)
  Q_PROPERTY(bool enableCollectUserData READ GetEnableCollectUserData WRITE SetEnableCollectUserData NOTIFY
                 enableCollectUserDataChanged)
  Q_PROPERTY(bool enableThumbnail READ GetEnableThumbnail WRITE SetEnableThumbnail NOTIFY enableThumbnailChanged)
  Q_PROPERTY(bool enableStabDefault READ GetEnableStabDefault WRITE SetEnableStabDefault NOTIFY
                 enableStabDefaultChanged)
  Q_PROPERTY(bool debugMode READ GetDebugMode NOTIFY debugModeChanged)
  Q_PROPERTY(qlonglong cacheSize READ GetCacheSize NOTIFY cacheSizeChanged)

 public:
  SettingViewModel(GlobalSettings& settings, const std::shared_ptr<CacheManager>& cache_manager);

  QString GetDefaultSaveDir() const;
  ImageAcceleration GetImageAcceleration() const;
  // Apart from SetEnableThumbnail, the setters emit nothing themselves: the matching signal comes
  // when GlobalSettings announces the change.
  void SetImageAcceleration(const ImageAcceleration& value);
  int GetConcurrencyCount() const;
  void SetConcurrencyCount(const int& value);
  QString GetLastVisitedSaveDir() const;
  void SetLastVisitedSaveDir(const QString& value);
  QString GetLastVisitedDir() const;
  void SetLastVisitedDir(const QString& value);
  bool GetEnableCollectUserData() const;
  void SetEnableCollectUserData(const bool& value);
  // Only the page's copy: the application stores it when it exits.
  bool GetEnableThumbnail() const { return enableThumbnail; }
  void SetEnableThumbnail(const bool& value);
  bool GetEnableStabDefault() const;
  void SetEnableStabDefault(const bool& value);
  bool GetDebugMode() const;
  qlonglong GetCacheSize() const;

  Q_INVOKABLE void clearCache();
  // A folder stored earlier may be gone by now, so call this before using lastVisitedSaveDir as a
  // target.
  Q_INVOKABLE void checkAndUpdateLastSaveDir();

 signals:
  // moc records type names as written, so the enum carries its namespace here and in Q_PROPERTY
  // alike.
  void imageAccelerationChanged(repair::ImageAcceleration value);
  void concurrencyCountChanged(int value);
  void lastVisitedSaveDirChanged(QString value);
  void lastVisitedDirChanged(QString value);
  void enableCollectUserDataChanged(bool value);
  void enableThumbnailChanged(bool value);
  void enableStabDefaultChanged(bool value);
  void debugModeChanged(bool value);
  void cacheSizeChanged(qlonglong value);

 private:
  // Not owned: it must outlive this object, whose getters go through it.
  GlobalSettings& settings_;
  // Shared ownership keeps the manager alive as long as this object; may be null.
  std::shared_ptr<CacheManager> cache_manager_;
  // The constructor replaces this initial value with the stored setting.
  bool enableThumbnail = true;
};

}  // namespace repair
