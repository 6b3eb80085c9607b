/*
 * Checks that the settings page passes changed values on to GlobalSettings and signals once per
 * real change. Each test gets its own settings folder, settings object, cache and page from the
 * fixture. Writes go through the page and are then read back from the settings, except the cover
 * switch, which the page keeps to itself.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QSettings>
#include <QSignalSpy>
#include <QUrl>

#include "model/global_settings.h"
#include "test_home.h"
#include "util/cache_manager.h"
#include "view_model/setting_view_model.h"

namespace repair {
namespace {

class SettingViewModelTest : public ::testing::Test {
 protected:
  // Members are built in the order declared: the settings need the folder, and the page needs both
  // the settings and the cache, so this order must stay.
  QString folder_ = test::NewFolder("page-settings");
  GlobalSettings settings_{folder_};
  std::shared_ptr<CacheManager> cache_ = std::make_shared<CacheManager>();
  SettingViewModel page_{settings_, cache_};
};

TEST_F(SettingViewModelTest, WritesReachTheSettingsOnlyWhenTheyChange) {
  QSignalSpy acceleration(&page_, &SettingViewModel::imageAccelerationChanged);
  QSignalSpy concurrency(&page_, &SettingViewModel::concurrencyCountChanged);
  EXPECT_EQ(page_.GetImageAcceleration(), ImageAcceleration::Auto);
  // Writes by property name, as QML does; the value is already Auto, so no signal may follow.
  page_.setProperty("imageAcceleration", QVariant::fromValue(ImageAcceleration::Auto));
  EXPECT_EQ(acceleration.count(), 0);
  page_.SetImageAcceleration(ImageAcceleration::Cpu);
  EXPECT_EQ(acceleration.count(), 1);
  EXPECT_EQ(settings_.GetImageAcceleration(), ImageAcceleration::Cpu);
  EXPECT_EQ(page_.GetConcurrencyCount(), 1);
  page_.SetConcurrencyCount(3);
  page_.SetConcurrencyCount(3);
  EXPECT_EQ(concurrency.count(), 1);
  EXPECT_EQ(settings_.GetConcurrencyCount(), 3);

  // The cover switch stays on the page until the application stores it.
  QSignalSpy thumbnail(&page_, &SettingViewModel::enableThumbnailChanged);
  page_.SetEnableThumbnail(false);
  page_.SetEnableThumbnail(false);
  EXPECT_EQ(thumbnail.count(), 1);
  EXPECT_FALSE(page_.GetEnableThumbnail());
  EXPECT_TRUE(settings_.GetEnableThumbnail());
  EXPECT_FALSE(page_.GetDebugMode());
}

TEST_F(SettingViewModelTest, VanishedSaveFolderFallsBackToTheDefault) {
  const QString kept = test::NewFolder("kept");
  page_.SetLastVisitedSaveDir(QUrl::fromLocalFile(kept).toString());
  // The spy starts after the setter, so it counts only what checkAndUpdateLastSaveDir changes:
  // nothing while the folder exists, one change once it is gone.
  QSignalSpy changed(&page_, &SettingViewModel::lastVisitedSaveDirChanged);
  page_.checkAndUpdateLastSaveDir();
  EXPECT_EQ(changed.count(), 0);
  ASSERT_TRUE(QDir(kept).removeRecursively());
  page_.checkAndUpdateLastSaveDir();
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(page_.GetLastVisitedSaveDir(), page_.GetDefaultSaveDir());
}

}  // namespace
}  // namespace repair
