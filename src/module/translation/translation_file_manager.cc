/*
 * Picks the UI language, fills strings_ with its texts and answers lookups from that table.
 * LoadLanguageFile works in a fixed order: it settles the language code, installs Qt's own texts,
 * reads the shipped table, lays the downloaded one over it, and finally starts the online check,
 * whose files are read at the next load. CreateNewTranslationFile copies strings_ as it stands at
 * that moment, so the load on Instance() has to come before the copy handed to QML.
 */
#include "module/translation/translation_file_manager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QLocale>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QTranslator>
#include <string>

#include "llog.h"
#include "model/global_settings.h"
#include "module/translation/translation_file_downloader.h"
#include "module/translation/translation_package.h"
#include "util/path_util.h"
#include "util/qstring_stream.h"

namespace repair {

const QString LangCN = "zh_CN";
const QString LangTW = "zh_TW";
const QString LangEn = "en";
const QString LangDe = "de";
const QString LangEs = "es";
const QString LangRu = "ru";
const QString LangFr = "fr";
const QString LangJa = "ja";
const QString LangPt = "pt";
const QString LangKo = "ko";
const QString LangIt = "it";
const QString LangTr = "tr";

// Maps a language code in the settings to the base name of its string file. The codes must be
// defined above it, because globals in one source file are initialised from top to bottom. A new
// language needs an entry here, or English is shown for it.
const QMap<QString, QString> kLanguageFiles = {
    {LangCN, "zh-CN"}, {LangTW, "zh-TW"}, {LangEn, "en-US"}, {LangDe, "de-DE"}, {LangEs, "es-ES"}, {LangRu, "ru-RU"},
    {LangFr, "fr-FR"}, {LangJa, "ja-JP"}, {LangPt, "pt-PT"}, {LangKo, "ko-KR"}, {LangIt, "it-IT"}, {LangTr, "tr-TR"},
};

namespace {

enum class StringTableError { kNone, kUnreadable, kTooLarge, kNotJson, kNotAnObject };

std::string StringTableErrorText(StringTableError error) {
  switch (error) {
    case StringTableError::kNone: return "none";
    case StringTableError::kUnreadable: return "unreadable";
    case StringTableError::kTooLarge: return "over " + std::to_string(kMaxPackageEntryBytes) + " bytes";
    case StringTableError::kNotJson: return "not UTF-8 JSON";
    case StringTableError::kNotAnObject: return "not one JSON object";
  }
  return "unknown";
}

// A string file is one JSON object in UTF-8, no larger than a package may hold. Only a regular
// file is opened: a pipe in its place would hold the start until something writes to it.
StringTableError ReadStringTable(const QString& path, QJsonObject* table) {
  // The table is written only on success, so after an error the caller's object is unchanged;
  // LoadLanguageFile relies on this when it tests for an empty table.
  QFile file(path);
  if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) return StringTableError::kUnreadable;
  // One byte more than the cap is requested, which reveals an oversized file without reading all
  // of it: with a cap of 100, a file of 100 bytes passes and a longer one yields 101 and is
  // refused.
  const QByteArray bytes = file.read(static_cast<qint64>(kMaxPackageEntryBytes) + 1);
  if (static_cast<uint64_t>(bytes.size()) > kMaxPackageEntryBytes) return StringTableError::kTooLarge;
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
  if (error.error != QJsonParseError::NoError || document.isNull()) return StringTableError::kNotJson;
  if (!document.isObject()) return StringTableError::kNotAnObject;
  *table = document.object();
  return StringTableError::kNone;
}

// "%1" ... "%9" of a text in sorted order: a translation may reorder them, not lose, add or repeat one.
QStringList Placeholders(const QString& text) {
  static const QRegularExpression re("%[1-9]");
  QStringList found;
  for (auto m = re.globalMatch(text); m.hasNext();) found << m.next().captured(0);
  // Sorting makes order irrelevant while repeats still count: "%2 of %1" and "%1 / %2" both give
  // %1, %2, but "%1 %1" gives %1 twice and does not match "%1".
  found.sort();
  return found;
}

// The static lives inside the function so that it exists at the first call, and the reference lets
// SetShippedFolder assign to it.
QString& ShippedOverride() {
  static QString folder;
  return folder;
}

QString SystemLanguage() { return TranslationFileManager::LanguageOfLocale(QLocale::system()); }

}  // namespace

QString TranslationFileManager::LanguageOfLocale(const QLocale& locale) {
  // Outside Chinese the country plays no part: a Brazilian locale gives "pt", whose file is pt-PT.
  switch (locale.language()) {
    // Simplified Chinese is written outside China too (Singapore, Malaysia).
    case QLocale::Chinese: return locale.script() == QLocale::SimplifiedChineseScript ? LangCN : LangTW;
    case QLocale::French: return LangFr;
    case QLocale::German: return LangDe;
    case QLocale::Italian: return LangIt;
    case QLocale::Japanese: return LangJa;
    case QLocale::Korean: return LangKo;
    case QLocale::Portuguese: return LangPt;
    case QLocale::Russian: return LangRu;
    case QLocale::Spanish: return LangEs;
    case QLocale::Turkish: return LangTr;
    // English ends up here too. LoadLanguageFile takes the empty result as a reason to keep the
    // stored language.
    default: return QString();
  }
}

// A QObject cannot be copied, so the base is built anew without a parent and only the strings are
// taken over. The downloader stays with the original, which is its parent.
TranslationFileManager::TranslationFileManager(const TranslationFileManager& other)
    : QObject(nullptr), strings_(other.strings_), downloader_(nullptr) {}

TranslationFileManager& TranslationFileManager::Instance() {
  static TranslationFileManager instance;
  return instance;
}

TranslationFileManager* TranslationFileManager::CreateNewTranslationFile() {
  return new TranslationFileManager(Instance());
}

QObject* TranslationFileManager::QmlSingleton(QQmlEngine*, QJSEngine*) {
  TranslationFileManager* manager = CreateNewTranslationFile();
  // Without this the QML engine would own the object it gets from this function and delete it.
  QQmlEngine::setObjectOwnership(manager, QQmlEngine::CppOwnership);
  return manager;
}

QString TranslationFileManager::ShippedFolder() {
  // LoadLanguageFile appends the file name directly, so an override has to end in "/" as the
  // default does. The default for a program in /opt/app/bin is /opt/app/translations/.
  if (!ShippedOverride().isEmpty()) return ShippedOverride();
  return QDir::cleanPath(QCoreApplication::applicationDirPath() + "/..") + "/translations/";
}

void TranslationFileManager::SetShippedFolder(const QString& folder) { ShippedOverride() = folder; }

// The same folder that TranslationFileDownloader::Install moves its files into.
QString TranslationFileManager::DownloadedFolder() { return PathUtil::appDataLocation() + "/translations/"; }

void TranslationFileManager::LoadLanguageFile() {
  GlobalSettings* settings = GlobalSettings::Singleton();
  const QString shipped = ShippedFolder();
  const QString downloaded = DownloadedFolder();
  QString code = settings->Language();

  if (settings->GetCurrentVersion() == "3.0.0") {
    // In this case the system's language replaces the saved one, unless it is a language
    // LanguageOfLocale does not name.
    const QString system = SystemLanguage();
    if (!system.isEmpty()) {
      code = system;
      settings->SetLanguage(code);
    }
  }
  if (settings->FirstRun(QCoreApplication::applicationVersion())) {
    // The files and their version go together: if the version stayed, the check would answer "same
    // version" and never bring the files back.
    PathUtil::DelDirectory(downloaded);
    settings->SetOnlineTranslationVersion(QString());
  }
  LOG(1) << "UI language: " << code;
  // Neither spelling is a key of kLanguageFiles, so without this step both would show English.
  if (code == "zh" || code == "zh-CN") {
    code = LangCN;
    settings->SetLanguage(code);
  }

  // A code this build has no strings for (a newer release's language, a damaged file) shows English.
  if (!kLanguageFiles.contains(code)) LOG(2) << "no strings for the UI language " << code << ", English shown";
  const QString base = kLanguageFiles.value(code, kLanguageFiles.value(LangEn));

  // Qt's own texts, from Qt's translations folder (not the working folder), in the language the
  // string file is in: "pt-PT" finds qt_pt_PT (there is no qt_pt), "de-DE" falls back to qt_de.
  auto* translator = new QTranslator(QCoreApplication::instance());
  const QString qt_folder = QLibraryInfo::location(QLibraryInfo::TranslationsPath);
  const QString qt_file = "qt_" + QString(base).replace('-', '_');
  if (translator->load(qt_file, qt_folder)) {
    QCoreApplication::installTranslator(translator);
  } else {
    LOG(2) << "Qt translation file can't be installed: " << qt_folder + "/" + qt_file + ".qm";
    // installTranslator does not take ownership. An installed translator lives as long as its
    // parent, the application; one that failed to load is dropped here.
    delete translator;
  }

  const QString shipped_path = shipped + base + ".json";
  const QString downloaded_path = downloaded + base + ".json";

  // The check owns itself from here: it goes once it has finished.
  const auto start_check = [this] {
    downloader_ = new TranslationFileDownloader;
    downloader_->setParent(this);
    // Connected before DownloadFile, which may emit at once. deleteLater is needed because the
    // signal comes from inside the downloader's own methods.
    connect(downloader_, &TranslationFileDownloader::downloadFinished, downloader_, &QObject::deleteLater);
    downloader_->DownloadFile();
  };
  // The downloaded table lies over the shipped one: a damaged, cut or partial
  // download leaves the shipped texts, and the next check fetches it again.
  QJsonObject downloaded_table;
  // No downloaded file is the normal state before a first update, so it is not logged.
  if (QFileInfo::exists(downloaded_path)) {
    const StringTableError error = ReadStringTable(downloaded_path, &downloaded_table);
    if (error != StringTableError::kNone) {
      LOG(2) << "downloaded strings unusable (" << StringTableErrorText(error) << "): " << downloaded_path
             << ", shipped texts shown";
      // With the version cleared, the check started below sees a difference and downloads the
      // package again.
      settings->SetOnlineTranslationVersion(QString());
    }
  }
  // A valid but empty object counts as no download.
  const bool use_downloaded = !downloaded_table.isEmpty();
  QJsonObject shipped_table;
  const StringTableError shipped_error = ReadStringTable(shipped_path, &shipped_table);
  for (auto it = shipped_table.begin(); it != shipped_table.end(); ++it) {
    // Shipped texts go in first, so that an accepted download replaces them key by key and a
    // refused one leaves them standing.
    strings_.insert(it.key(), it.value().toString());
  }
  // An unreadable shipped table matters only when nothing was downloaded; this load then adds no
  // strings.
  if (shipped_error != StringTableError::kNone && !use_downloaded) {
    settings->SetOnlineTranslationVersion(QString());
    if (shipped_error == StringTableError::kUnreadable) {
      LOG(2) << "Application translation file can't be installed: " << shipped_path;
    } else {
      LOG(2) << "Json format error: " << StringTableErrorText(shipped_error);
    }
  }
  if (use_downloaded) {
    // A text that is empty, not text, or has lost, gained or repeated a placeholder keeps the shipped one.
    int refused = 0;
    QString first_refused;
    for (auto it = downloaded_table.begin(); it != downloaded_table.end(); ++it) {
      const QString text = it.value().toString();
      const auto shipped_text = shipped_table.constFind(it.key());
      // With "%1 of %2" shipped, "%2: %1" is accepted and "%1" alone is refused. A key the shipped
      // table lacks has nothing to compare with, so any non-blank text is taken.
      const bool usable = it.value().isString() && !text.trimmed().isEmpty() &&
                          (shipped_text == shipped_table.constEnd() ||
                           Placeholders(text) == Placeholders(shipped_text.value().toString()));
      if (usable) {
        strings_.insert(it.key(), text);
      } else if (refused++ == 0) {
        // Only the first refused key is kept, so a bad file costs one log line instead of one per
        // text.
        first_refused = it.key();
      }
    }
    if (refused > 0) {
      LOG(2) << "downloaded strings: " << refused << " texts refused (first " << first_refused
             << "), shipped texts shown";
    }
  }
  // Started last, when both tables have been read, since an install replaces files in the
  // downloaded folder.
  start_check();
}

// An unknown key comes back as itself, so a missing text shows its key instead of a blank.
QString TranslationFileManager::Str(const QString& lookup) const { return strings_.value(lookup, lookup); }

QString TranslationFileManager::currentLanguage() const { return GlobalSettings::Singleton()->Language(); }

// Stores the choice but leaves strings_ alone, so the texts change only after LoadLanguageFile
// runs again. Choosing the current language does nothing.
void TranslationFileManager::onLanguageTriggered(const QString& cur_language) {
  GlobalSettings* settings = GlobalSettings::Singleton();
  if (cur_language == settings->Language()) return;
  settings->SetLanguage(cur_language);
  settings->DoSynchronization();
}

}  // namespace repair
