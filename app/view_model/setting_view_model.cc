/*
 * Puts the settings page in front of GlobalSettings and the cache manager. Getters and setters
 * pass straight through, while change signals travel the other way: the constructor relays those
 * of settings_ and of the cache manager to QML. The thumbnail switch is the exception, as it is
 * copied once at construction and then changed and signalled here alone. The cache manager may be
 * null, and each use of it tests for that.
 */
#include "view_model/setting_view_model.h"

#include <QDir>
#include <QFileInfo>

#include "model/global_settings.h"
#include "util/cache_manager.h"
#include "util/path_util.h"

namespace repair {

// The settings are kept by reference and have to outlive this object. It has no QObject parent, so
// its creator decides when it is deleted.
SettingViewModel::SettingViewModel(GlobalSettings& settings, const std::shared_ptr<CacheManager>& cache_manager)
    : QObject(nullptr), settings_(settings), cache_manager_(cache_manager) {
  // Assigned directly rather than through SetEnableThumbnail, so construction emits nothing.
  enableThumbnail = settings_.GetEnableThumbnail();
  connect(&settings_, &GlobalSettings::imageAccelerationChanged, this, &SettingViewModel::imageAccelerationChanged);
  connect(&settings_, &GlobalSettings::concurrencyCountChanged, this, &SettingViewModel::concurrencyCountChanged);
  connect(&settings_, &GlobalSettings::lastVisitedSaveDirChanged, this, &SettingViewModel::lastVisitedSaveDirChanged);
  connect(&settings_, &GlobalSettings::lastVisitedDirChanged, this, &SettingViewModel::lastVisitedDirChanged);
  connect(&settings_, &GlobalSettings::enableCollectUserDataChanged, this,
          &SettingViewModel::enableCollectUserDataChanged);
  connect(&settings_, &GlobalSettings::enableStabDefaultChanged, this, &SettingViewModel::enableStabDefaultChanged);
  if (cache_manager_ != nullptr) {
    // With this as the context object the connection ends when the view model is destroyed, so the
    // lambda cannot run on a dead object.
    connect(cache_manager_.get(), &CacheManager::cacheSizeChanged, this,
            [this](int64_t size) { emit cacheSizeChanged(static_cast<qlonglong>(size)); });
  }
}

QString SettingViewModel::GetDefaultSaveDir() const { return settings_.GetDefaultSaveDir(); }
ImageAcceleration SettingViewModel::GetImageAcceleration() const { return settings_.GetImageAcceleration(); }
void SettingViewModel::SetImageAcceleration(const ImageAcceleration& value) { settings_.SetImageAcceleration(value); }
int SettingViewModel::GetConcurrencyCount() const { return settings_.GetConcurrencyCount(); }
void SettingViewModel::SetConcurrencyCount(const int& value) { settings_.SetConcurrencyCount(value); }
QString SettingViewModel::GetLastVisitedSaveDir() const { return settings_.GetLastVisitedSaveDir(); }
void SettingViewModel::SetLastVisitedSaveDir(const QString& value) { settings_.SetLastVisitedSaveDir(value); }
QString SettingViewModel::GetLastVisitedDir() const { return settings_.GetLastVisitedDir(); }
void SettingViewModel::SetLastVisitedDir(const QString& value) { settings_.SetLastVisitedDir(value); }
bool SettingViewModel::GetEnableCollectUserData() const { return settings_.EnableCollectUserData(); }
void SettingViewModel::SetEnableCollectUserData(const bool& value) { settings_.SetEnableCollectUserData(value); }
bool SettingViewModel::GetEnableStabDefault() const { return settings_.GetEnableStabDefault(); }
void SettingViewModel::SetEnableStabDefault(const bool& value) { settings_.SetEnableStabDefault(value); }
bool SettingViewModel::GetDebugMode() const { return settings_.DebugMode(); }
// Without a cache manager the size reads as 0.
qlonglong SettingViewModel::GetCacheSize() const {
  return cache_manager_ != nullptr ? static_cast<qlonglong>(cache_manager_->GetCacheSize()) : 0;
}

void SettingViewModel::SetEnableThumbnail(const bool& value) {
  // An unchanged value emits nothing, which keeps a two-way QML binding from signalling in a loop.
  if (enableThumbnail == value) return;
  enableThumbnail = value;
  emit enableThumbnailChanged(value);
}

void SettingViewModel::clearCache() {
  if (cache_manager_ != nullptr) cache_manager_->ClearCache();
}

// The stored folder is normalised before the test, and a usable one is left untouched.
void SettingViewModel::checkAndUpdateLastSaveDir() {
  // A folder gone or not writable (a card mounted read-only) gives way to one the save can use.
  if (!PathUtil::IsExistingWritableFolder(PathUtil::GetNormalPath(settings_.GetLastVisitedSaveDir()))) {
    settings_.SetLastVisitedSaveDir(GetDefaultSaveDir());
  }
}

}  // namespace repair
