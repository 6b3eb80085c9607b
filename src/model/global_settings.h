// The application's settings over "/startup.ini" and the persistent user id.
// One mutex guards the settings object: the usage-event sender reads on its
// own thread while the GUI thread writes.
#pragma once

#include <QObject>
#include <QSettings>
#include <QString>
#include <mutex>

#include "model/global_enums.h"

namespace repair {

class GlobalSettings : public QObject {
  Q_OBJECT

 public:
  static GlobalSettings* Singleton();
  explicit GlobalSettings(const QString& folder);

  QString GetCurrentVersion() const;
  void SetCurrentVersion(const QString& version);
  QString OnlineTranslationVersion() const;
  void SetOnlineTranslationVersion(const QString& version);
  bool DebugMode() const;
  bool GetEnableThumbnail() const;
  void SetEnableThumbnail(bool enable);
  bool GetEnableStabDefault() const;
  void SetEnableStabDefault(bool enable);
  QString Language() const;
  void SetLanguage(const QString& language);
  QString GetLastVisitedDir() const;
  void SetLastVisitedDir(const QString& dir);
  QString GetLastVisitedSaveDir() const;
  void SetLastVisitedSaveDir(const QString& dir);
  bool GetIsUseTestUrl() const;
  bool GetEnableHotReload() const;
  QString GetTmpFileExtraSavePath() const;
  bool GetCrashTest() const;
  bool GetForceSkipStab() const;
  bool GetTestDumpTmp() const;
  QString GetCustomRepairDir() const;
  bool EnableCollectUserData() const;
  void SetEnableCollectUserData(bool enable);
  ImageAcceleration GetImageAcceleration() const;
  void SetImageAcceleration(ImageAcceleration acceleration);
  int GetConcurrencyCount() const;
  void SetConcurrencyCount(int count);
  bool GetNotRemindUnknownFilePopup() const;
  // Key of the stabiliser's encrypted configuration files; empty: used as they are.
  QString GetStabConfigKey() const;
  void SetNotRemindUnknownFilePopup(bool notRemind);
  // Hosts of the outside services ("network" group); empty: no request is made.
  QString AnalyticsHost() const;
  void SetAnalyticsHost(const QString& host);
  QString TranslationHost() const;
  void SetTranslationHost(const QString& host);
  QString TranslationTestHost() const;
  void SetTranslationTestHost(const QString& host);
  QString UpdateHost() const;
  void SetUpdateHost(const QString& host);
  QString UpdateTestHost() const;
  void SetUpdateTestHost(const QString& host);
  QString CrashHost() const;
  void SetCrashHost(const QString& host);
  QString SupportHost() const;
  void SetSupportHost(const QString& host);

  void DoSynchronization();
  QString GetDefaultSaveDir() const;
  // The stored version is lower than the given one (dotted, segment by segment).
  bool FirstRun(const QString& version) const;
  QString GetUserId();

 signals:
  void onlineTranslationVersionChanged(QString version);
  void languageChanged(QString language);
  void currentVersionChanged(QString version);
  void lastVisitedSaveDirChanged(QString last_save);
  void lastVisitedDirChanged(QString last_dir);
  void enableCollectUserDataChanged(bool enable);
  void imageAccelerationChanged(repair::ImageAcceleration image_acceleration);
  void concurrencyCountChanged(int count);
  void enableThumbnailChanged(bool enable);
  void notRemindMissPopupChanged(bool isRemind);
  void enableStabDefaultChanged(bool enable);
  void testDumpTmpChanged(bool tmp);
  void letMainWindowOnTop();
  void cancelMainWindowOnTop();

 private:
  QVariant Read(const char* key, const QVariant& fallback) const;
  // true, yes, on or a non-zero number; any other text reads as false.
  bool ReadBool(const char* key, bool fallback) const;
  // A number past the int range reads as the nearer bound; text that is no whole number reads as 0.
  int ReadInt(const char* key, int fallback) const;
  void Write(const char* key, const QVariant& value);

  mutable std::mutex mutex_;
  QSettings settings_;
  QString folder_;
  std::mutex userIdMutex_;
  QString userId_;
};

}  // namespace repair
