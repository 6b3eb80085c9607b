#include "module/translation/translation_file_manager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QLocale>
#include <QQmlEngine>
#include <QTranslator>

#include "llog.h"
#include "model/global_settings.h"
#include "module/translation/translation_file_downloader.h"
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

const QMap<QString, QString> kLanguageFiles = {
    {LangCN, "zh-CN"}, {LangTW, "zh-TW"}, {LangEn, "en-US"}, {LangDe, "de-DE"}, {LangEs, "es-ES"}, {LangRu, "ru-RU"},
    {LangFr, "fr-FR"}, {LangJa, "ja-JP"}, {LangPt, "pt-PT"}, {LangKo, "ko-KR"}, {LangIt, "it-IT"}, {LangTr, "tr-TR"},
};

namespace {

QString& ShippedOverride() {
  static QString folder;
  return folder;
}

// The system locale's language among the shipped ones; empty for any other.
QString SystemLanguage() {
  const QLocale locale = QLocale::system();
  switch (locale.language()) {
    case QLocale::Chinese: return locale.country() == QLocale::China ? LangCN : LangTW;
    case QLocale::French: return LangFr;
    case QLocale::German: return LangDe;
    case QLocale::Italian: return LangIt;
    case QLocale::Japanese: return LangJa;
    case QLocale::Korean: return LangKo;
    case QLocale::Portuguese: return LangPt;
    case QLocale::Russian: return LangRu;
    case QLocale::Spanish: return LangEs;
    default: return QString();
  }
}

}  // namespace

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
  QQmlEngine::setObjectOwnership(manager, QQmlEngine::CppOwnership);
  return manager;
}

QString TranslationFileManager::ShippedFolder() {
  if (!ShippedOverride().isEmpty()) return ShippedOverride();
  return QDir::cleanPath(QCoreApplication::applicationDirPath() + "/..") + "/translations/";
}

void TranslationFileManager::SetShippedFolder(const QString& folder) { ShippedOverride() = folder; }

QString TranslationFileManager::DownloadedFolder() { return PathUtil::appDataLocation() + "/translations/"; }

void TranslationFileManager::LoadLanguageFile() {
  GlobalSettings* settings = GlobalSettings::Singleton();
  const QString shipped = ShippedFolder();
  const QString downloaded = DownloadedFolder();
  QString code = settings->Language();

  if (settings->GetCurrentVersion() == "3.0.0") {
    const QString system = SystemLanguage();
    if (!system.isEmpty()) {
      code = system;
      settings->SetLanguage(code);
    }
  }
  if (settings->FirstRun(QCoreApplication::applicationVersion())) {
    PathUtil::DelDirectory(downloaded);
    settings->SetOnlineTranslationVersion(QString());
  }
  LOG(1) << "UI language: " << code;
  if (code == "zh" || code == "zh-CN") {
    code = LangCN;
    settings->SetLanguage(code);
  }

  // Qt's own texts, from Qt's translations folder (not the working folder).
  auto* translator = new QTranslator(QCoreApplication::instance());
  const QString qt_folder = QLibraryInfo::location(QLibraryInfo::TranslationsPath);
  const QString qt_file = "qt_" + code;
  if (translator->load(qt_file, qt_folder)) {
    QCoreApplication::installTranslator(translator);
  } else {
    LOG(2) << "Qt translation file can't be installed: " << qt_folder + "/" + qt_file + ".qm";
    delete translator;
  }

  // A code this build has no strings for (a newer release's language, a damaged file) shows English.
  if (!kLanguageFiles.contains(code)) LOG(2) << "no strings for the UI language " << code << ", English shown";
  const QString base = kLanguageFiles.value(code, kLanguageFiles.value(LangEn));
  QString path = downloaded + base + ".json";
  if (!QFile::exists(path)) path = shipped + base + ".json";

  // The check owns itself from here: it goes once it has finished.
  const auto start_check = [this] {
    downloader_ = new TranslationFileDownloader;
    downloader_->setParent(this);
    connect(downloader_, &TranslationFileDownloader::downloadFinished, downloader_, &QObject::deleteLater);
    downloader_->DownloadFile();
  };
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    settings->SetOnlineTranslationVersion(QString());
    start_check();
    LOG(2) << "Application translation file can't be installed: " << path;
    return;
  }
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
  file.close();
  const bool parsed = error.error == QJsonParseError::NoError && !document.isNull();
  if (parsed) {
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) strings_.insert(it.key(), it.value().toString());
  } else {
    settings->SetOnlineTranslationVersion(QString());
  }
  start_check();
  if (!parsed) LOG(2) << "Json format error:" << static_cast<int>(error.error);
}

QString TranslationFileManager::Str(const QString& lookup) const { return strings_.value(lookup, lookup); }

QString TranslationFileManager::currentLanguage() const { return GlobalSettings::Singleton()->Language(); }

void TranslationFileManager::onLanguageTriggered(const QString& cur_language) {
  GlobalSettings* settings = GlobalSettings::Singleton();
  if (cur_language == settings->Language()) return;
  settings->SetLanguage(cur_language);
  settings->DoSynchronization();
}

}  // namespace repair
