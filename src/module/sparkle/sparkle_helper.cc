/*
 * Turns the update settings into a feed address and a language code and hands both to the updater
 * it owns, which does the checking. InitSparkle must run first: until it has made the updater,
 * CheckUpdate returns without doing anything.
 */
#include "module/sparkle/sparkle_helper.h"

#include <QUrl>

#include "llog.h"
#include "model/global_settings.h"
#include "util/cocoa_initializer.h"

namespace repair {

SparkleHelper::SparkleHelper(const Setting& setting, GlobalSettings* global_settings)
    : setting_(setting), global_settings_(global_settings) {
  CHECK(!setting_.user_id.isEmpty());
  CHECK(!setting_.version.isEmpty());
  CHECK(global_settings_ != nullptr);
}

// The match is exact and case-sensitive: "de" gives "de_DE", while a setting outside the table,
// the empty one included, gives "en_US".
QString SparkleHelper::LanguageCode(const QString& language) {
  static const struct {
    const char* setting;
    const char* code;
  } kCodes[] = {
      {"zh_CN", "zh_CN"}, {"zh_TW", "zh_TW"}, {"en", "en_US"}, {"ja", "ja_JP"}, {"de", "de_DE"}, {"ko", "ko_KR"},
      {"ru", "ru_RU"},    {"fr", "fr_FR"},    {"es", "es_ES"}, {"pt", "pt_PT"}, {"it", "it_IT"},
  };
  for (const auto& entry : kCodes) {
    if (language == QLatin1String(entry.setting)) return QString::fromLatin1(entry.code);
  }
  return "en_US";
}

// The "?" is always added, so base must not carry a query of its own. Encoding keeps a value from
// splitting the query: the id "a&b" is sent as "a%26b".
QString SparkleHelper::FeedAddress(const QString& base, const QString& user_id, const QString& version) {
  if (base.isEmpty()) return QString();
  return base + "?deviceId=" + QString::fromLatin1(QUrl::toPercentEncoding(user_id)) +
         "&version=" + QString::fromLatin1(QUrl::toPercentEncoding(version));
}

void SparkleHelper::InitSparkle() {
  const QByteArray language = LanguageCode(global_settings_->Language()).toUtf8();
  // The test address needs both switches, debug mode and the test setting.
  const bool test = global_settings_->DebugMode() && global_settings_->GetIsUseTestUrl();
  const QString feed = FeedAddress(test ? setting_.test_url : setting_.url, setting_.user_id, setting_.version);
  if (feed.isEmpty()) LOG(2) << "no update host set, update checks make no request";
  CocoaInitializer scope;
  updater_ = std::make_shared<SparkleAutoUpdater>(feed, language.constData(), setting_.version);
}

void SparkleHelper::CheckUpdate(bool background) {
  if (!updater_) return;
  updater_->CheckUpdate(background);
}

void SparkleHelper::RegisterCallback(std::function<bool()>, std::function<void()>) {}

}  // namespace repair
