/*
 * Keeps the application's preferences in an ini file behind one mutex, with typed getters and
 * setters built on Read and Write. ReadBool and ReadInt sit in between and give hand-edited text a
 * defined meaning. Setters that have a signal first compare with the present value, so repeating a
 * value neither writes nor notifies; they emit after Write has released the lock, so a slot can
 * read settings at once. The host setters write unconditionally and emit nothing. The user id
 * lives in a file of its own, under a separate mutex.
 */
#include "model/global_settings.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <algorithm>
#include <limits>
#include <memory>

#include "util/path_util.h"
#include "util/useful_tool.h"

namespace repair {

// The static is initialised once, on the first call, even when two threads arrive together. The
// object stays owned here, so callers must not delete the pointer.
GlobalSettings* GlobalSettings::Singleton() {
  static std::unique_ptr<GlobalSettings> instance(new GlobalSettings(PathUtil::appDataLocation()));
  return instance.get();
}

// settings_ is declared before folder_ and so is built first; it has to use the parameter, because
// folder_ does not exist yet at that point.
GlobalSettings::GlobalSettings(const QString& folder)
    : settings_(folder + "/startup.ini", QSettings::IniFormat), folder_(folder) {}

// std::mutex is not recursive, so code that already holds mutex_ must not call Read or Write. The
// value is returned as a copy and can be converted after the lock is gone.
QVariant GlobalSettings::Read(const char* key, const QVariant& fallback) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return settings_.value(key, fallback);
}

bool GlobalSettings::ReadBool(const char* key, bool fallback) const {
  const QVariant value = Read(key, fallback);
  // Values loaded from the ini file arrive as strings, while the fallback keeps its bool type and
  // is returned here.
  if (value.type() != QVariant::String) return value.toBool();
  // A hand-edited file: "no" or "off" must not read as true, as any other text does for QVariant.
  const QString text = value.toString().trimmed().toLower();
  if (text == "true" || text == "yes" || text == "on") return true;
  // What is left counts by its number: "2" and "-1" read as true, "0" as false, and "off" fails to
  // convert and reads as false too.
  bool number = false;
  const qlonglong n = text.toLongLong(&number);
  return number && n != 0;
}

int GlobalSettings::ReadInt(const char* key, int fallback) const {
  // QVariant's own toInt keeps the low 32 bits of a longer number: 4294967298 would read as 2.
  const QVariant value = Read(key, fallback);
  bool whole = false;
  // n is 0 when the conversion fails, so "abc" ends as 0 and not as the fallback, which stands in
  // for a missing key.
  qlonglong n = value.toLongLong(&whole);
  // Digits past the 64-bit range too stand for the bound on their side.
  static const QRegularExpression digits(QRegularExpression::anchoredPattern("[-+]?\\d+"));
  const QString text = value.toString();
  // Digits that failed to convert were too many for 64 bits: "99999999999999999999" becomes the
  // 64-bit maximum here and 2147483647 after the clamp.
  if (!whole && digits.match(text).hasMatch())
    n = text.startsWith('-') ? std::numeric_limits<qlonglong>::min() : std::numeric_limits<qlonglong>::max();
  return static_cast<int>(std::clamp<qlonglong>(n, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// Leaves the signal to the setters: a directly connected slot that reads a setting would deadlock
// if it ran under this lock. QSettings may hold the new value in memory until its next sync.
void GlobalSettings::Write(const char* key, const QVariant& value) {
  std::lock_guard<std::mutex> lock(mutex_);
  settings_.setValue(key, value);
}

QString GlobalSettings::GetCurrentVersion() const { return Read("version", "0.0.0").toString(); }
void GlobalSettings::SetCurrentVersion(const QString& version) {
  // The comparison sees the default as well: with no version stored, setting "0.0.0" writes
  // nothing and the key stays absent.
  if (GetCurrentVersion() == version) return;
  Write("version", version);
  emit currentVersionChanged(version);
}

QString GlobalSettings::OnlineTranslationVersion() const { return Read("ui/translation_version", "0").toString(); }
void GlobalSettings::SetOnlineTranslationVersion(const QString& version) {
  if (OnlineTranslationVersion() == version) return;
  Write("ui/translation_version", version);
  emit onlineTranslationVersionChanged(version);
}

bool GlobalSettings::DebugMode() const { return ReadBool("ui/debug", false); }

bool GlobalSettings::GetEnableThumbnail() const { return ReadBool("ui/enable_thumbnail", true); }
void GlobalSettings::SetEnableThumbnail(bool enable) {
  if (GetEnableThumbnail() == enable) return;
  Write("ui/enable_thumbnail", enable);
  emit enableThumbnailChanged(enable);
}

bool GlobalSettings::GetEnableStabDefault() const { return ReadBool("ui/enable_stab_default", true); }
void GlobalSettings::SetEnableStabDefault(bool enable) {
  if (GetEnableStabDefault() == enable) return;
  Write("ui/enable_stab_default", enable);
  emit enableStabDefaultChanged(enable);
}

QString GlobalSettings::Language() const { return Read("preference/lang", "en").toString(); }
void GlobalSettings::SetLanguage(const QString& language) {
  if (Language() == language) return;
  Write("preference/lang", language);
  emit languageChanged(language);
}

QString GlobalSettings::GetLastVisitedDir() const { return Read("preference/last_open_path", QString()).toString(); }
void GlobalSettings::SetLastVisitedDir(const QString& dir) {
  if (GetLastVisitedDir() == dir) return;
  Write("preference/last_open_path", dir);
  emit lastVisitedDirChanged(dir);
}

QString GlobalSettings::GetLastVisitedSaveDir() const {
  // An invalid QVariant tells a missing key from a stored empty string: the first gives the
  // default folder, the second is returned as it is.
  const QVariant stored = Read("preference/last_save_path", QVariant());
  return stored.isValid() ? stored.toString() : GetDefaultSaveDir();
}
void GlobalSettings::SetLastVisitedSaveDir(const QString& dir) {
  // While nothing is stored this compares with the computed default, so choosing that folder
  // leaves the key unset and later reads work the default out afresh.
  if (GetLastVisitedSaveDir() == dir) return;
  Write("preference/last_save_path", dir);
  emit lastVisitedSaveDirChanged(dir);
}

bool GlobalSettings::GetIsUseTestUrl() const { return ReadBool("debug/use_test_url", false); }
bool GlobalSettings::GetEnableHotReload() const { return ReadBool("debug/hot_reload", false); }
QString GlobalSettings::GetTmpFileExtraSavePath() const {
  return Read("debug/extra_tmp_save_dir", QString()).toString();
}
bool GlobalSettings::GetCrashTest() const { return ReadBool("debug/crash", false); }
bool GlobalSettings::GetForceSkipStab() const { return ReadBool("debug/force_skip_stab", false); }
bool GlobalSettings::GetTestDumpTmp() const { return ReadBool("debug/test_dump_tmp", false); }
QString GlobalSettings::GetCustomRepairDir() const { return Read("debug/custom_repair_dir", QString()).toString(); }

bool GlobalSettings::EnableCollectUserData() const { return ReadBool("preference/collect_user_data", true); }
void GlobalSettings::SetEnableCollectUserData(bool enable) {
  if (EnableCollectUserData() == enable) return;
  Write("preference/collect_user_data", enable);
  emit enableCollectUserDataChanged(enable);
}

// The setting is stored as the enum's number, so the values of ImageAcceleration must stay stable
// across releases. The fallback 1 is Auto.
ImageAcceleration GlobalSettings::GetImageAcceleration() const {
  return static_cast<ImageAcceleration>(ReadInt("performance/image_acceleration", 1));
}
void GlobalSettings::SetImageAcceleration(ImageAcceleration acceleration) {
  if (GetImageAcceleration() == acceleration) return;
  Write("performance/image_acceleration", static_cast<int>(acceleration));
  emit imageAccelerationChanged(acceleration);
}

int GlobalSettings::GetConcurrencyCount() const { return ReadInt("performance/concurrency_count", 1); }
void GlobalSettings::SetConcurrencyCount(int count) {
  if (GetConcurrencyCount() == count) return;
  Write("performance/concurrency_count", count);
  emit concurrencyCountChanged(count);
}

bool GlobalSettings::GetNotRemindUnknownFilePopup() const { return ReadBool("ui/not_remind_miss_popup", true); }
void GlobalSettings::SetNotRemindUnknownFilePopup(bool notRemind) {
  if (GetNotRemindUnknownFilePopup() == notRemind) return;
  Write("ui/not_remind_miss_popup", notRemind);
  // The signal carries notRemind unchanged, although its declared parameter is called isRemind:
  // true means the popup stays away.
  emit notRemindMissPopupChanged(notRemind);
}

QString GlobalSettings::GetStabConfigKey() const { return Read("performance/stab_config_key", QString()).toString(); }

// The fallback host is fixed at build time by a macro; an entry in the ini file overrides it, even
// an empty one. The other hosts below follow the same pattern.
QString GlobalSettings::AnalyticsHost() const {
  return Read("network/analytics_host", QString(ZOR_ANALYTICS_HOST)).toString();
}
void GlobalSettings::SetAnalyticsHost(const QString& host) { Write("network/analytics_host", host); }
QString GlobalSettings::TranslationHost() const {
  return Read("network/translation_host", QString(ZOR_TRANSLATION_HOST)).toString();
}
void GlobalSettings::SetTranslationHost(const QString& host) { Write("network/translation_host", host); }
QString GlobalSettings::TranslationTestHost() const {
  return Read("network/translation_test_host", QString(ZOR_TRANSLATION_TEST_HOST)).toString();
}
void GlobalSettings::SetTranslationTestHost(const QString& host) { Write("network/translation_test_host", host); }
QString GlobalSettings::UpdateHost() const { return Read("network/update_host", QString(ZOR_UPDATE_HOST)).toString(); }
void GlobalSettings::SetUpdateHost(const QString& host) { Write("network/update_host", host); }
QString GlobalSettings::UpdateTestHost() const { return Read("network/update_test_host", QString(ZOR_UPDATE_TEST_HOST)).toString(); }
void GlobalSettings::SetUpdateTestHost(const QString& host) { Write("network/update_test_host", host); }
QString GlobalSettings::CrashHost() const { return Read("network/crash_host", QString(ZOR_CRASH_HOST)).toString(); }
void GlobalSettings::SetCrashHost(const QString& host) { Write("network/crash_host", host); }
QString GlobalSettings::SupportHost() const { return Read("network/support_host", QString(ZOR_SUPPORT_HOST)).toString(); }
void GlobalSettings::SetSupportHost(const QString& host) { Write("network/support_host", host); }

// Writes pending changes out and takes in changes made to the file by others. Readers wait while
// this runs, and no change signal is emitted for values that differ afterwards.
void GlobalSettings::DoSynchronization() {
  std::lock_guard<std::mutex> lock(mutex_);
  settings_.sync();
}

QString GlobalSettings::GetDefaultSaveDir() const {
  // The desktop; where there is none to write to, the videos folder, else the home folder.
  QString first;
  for (const auto location : {QStandardPaths::DesktopLocation, QStandardPaths::MoviesLocation,
                              QStandardPaths::HomeLocation}) {
    const QStringList folders = QStandardPaths::standardLocations(location);
    if (folders.isEmpty()) continue;
    if (PathUtil::IsExistingWritableFolder(folders.first())) return PathUtil::GetFileSystemPath(folders.first());
    // Remembers the first location that exists as a name, so that a path is still returned when
    // none of the three is writable.
    if (first.isEmpty()) first = folders.first();
  }
  return PathUtil::GetFileSystemPath(first);
}

// Compares without storing, so the answer stays true until SetCurrentVersion records the new
// version. With nothing stored the comparison starts from "0.0.0".
bool GlobalSettings::FirstRun(const QString& version) const {
  const QStringList stored = GetCurrentVersion().split('.');
  const QStringList given = version.split('.');
  for (int i = 0; i < std::max(stored.size(), given.size()); ++i) {
    if (i >= stored.size()) return true;   // a missing segment counts as lower
    if (i >= given.size()) return false;
    // Segments compare as numbers, so stored 1.10.0 is not lower than 1.9.0, as it would be by
    // text. A segment that is not a number counts as 0.
    const int a = stored[i].toInt(), b = given[i].toInt();
    if (a != b) return a < b;
  }
  return false;
}

// The lock covers the whole lookup, so two threads asking first at the same moment get the same
// id. Later calls return the cached one without touching the disk.
QString GlobalSettings::GetUserId() {
  std::lock_guard<std::mutex> lock(userIdMutex_);
  if (!userId_.isEmpty()) return userId_;
  const QString dir = folder_ + "/event";
  if (!QDir(dir).exists()) QDir().mkpath(dir);
  QFile file(dir + "/hostid");
  if (file.exists() && file.open(QIODevice::ReadOnly)) {
    QByteArray bytes = file.readAll();
    // The id ends at the first zero byte, so padding or leftovers after it do not become part of
    // the id.
    const int zero = bytes.indexOf('\0');
    if (zero >= 0) bytes.truncate(zero);
    userId_ = QString::fromUtf8(bytes);
    file.close();
  }
  // Reached when the file is missing, unreadable or empty. If the new id cannot be written, it
  // still serves until the program ends, and the next run has to look again.
  if (userId_.isEmpty()) {
    userId_ = UsefulTool::NewUuid();
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
      file.write(userId_.toLocal8Bit());
      file.close();
    }
  }
  return userId_;
}

}  // namespace repair
