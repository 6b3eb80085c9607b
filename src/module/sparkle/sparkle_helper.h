// The update checker: holds the update settings, forms the feed address and
// the language header, and owns the updater.
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

#include "module/sparkle/sparkle_auto_updater.h"

namespace repair {

class GlobalSettings;

class SparkleHelper {
 public:
  struct Setting {
    QString url;       // feed address; empty when no update host is set
    QString test_url;  // the same path on the test host
    QString user_id;
    QString version;
    QString web_host;
    QString app_name;
    QByteArray public_key;  // kept; nothing is downloaded, so nothing is verified
  };

  SparkleHelper(const Setting& setting, GlobalSettings* global_settings);

  void InitSparkle();
  void CheckUpdate(bool background);
  // No effect: nothing is installed from here, so nothing needs to close first.
  void RegisterCallback(std::function<bool()> can_shutdown, std::function<void()> try_close);

  const Setting& GetSetting() const { return setting_; }
  SparkleAutoUpdater* Updater() const { return updater_.get(); }

  // The X-Language value of an interface language.
  static QString LanguageCode(const QString& language);
  // base + "?deviceId=" + id + "&version=" + version, values percent-encoded;
  // empty when base is empty.
  static QString FeedAddress(const QString& base, const QString& user_id, const QString& version);

 private:
  Setting setting_;
  GlobalSettings* global_settings_;
  std::function<bool()> can_shutdown_;
  std::function<void()> try_close_;
  std::shared_ptr<SparkleAutoUpdater> updater_;
};

}  // namespace repair
