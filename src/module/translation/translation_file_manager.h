// The user-interface strings: the language is chosen at start-up, its string
// table read, and every key looked up from QML through the singleton "TS".
#pragma once

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

class QQmlEngine;
class QJSEngine;
class QLocale;

namespace repair {

class TranslationFileDownloader;

extern const QString LangCN, LangTW, LangEn, LangDe, LangEs, LangRu, LangFr, LangJa, LangPt, LangKo, LangIt, LangTr;
// Language code to the base name of its string file.
extern const QMap<QString, QString> kLanguageFiles;

class TranslationFileManager : public QObject {
  Q_OBJECT

 public:
  TranslationFileManager() = default;
  // Shares the strings; no parent, no downloader.
  TranslationFileManager(const TranslationFileManager& other);

  static TranslationFileManager& Instance();
  static TranslationFileManager* CreateNewTranslationFile();
  // The provider of the QML singleton TS (module "Zorva.ts" 1.0); the object stays the application's.
  static QObject* QmlSingleton(QQmlEngine* engine, QJSEngine* script_engine);

  // Once at start-up, before the QML engine loads.
  void LoadLanguageFile();

  Q_INVOKABLE QString Str(const QString& lookup) const;
  Q_INVOKABLE void onLanguageTriggered(const QString& cur_language);
  Q_INVOKABLE QString currentLanguage() const;

  // The shipped string files: the executable folder's parent + "/translations/".
  static QString ShippedFolder();
  static void SetShippedFolder(const QString& folder);  // for tests
  static QString DownloadedFolder();
  // The shipped language a system locale asks for; empty for any other (English, "C").
  static QString LanguageOfLocale(const QLocale& locale);

 private:
  QMap<QString, QString> strings_;
  QPointer<TranslationFileDownloader> downloader_;
};

}  // namespace repair
