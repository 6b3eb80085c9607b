/*
 * Tests TranslationFileManager from the choice of a string file to text lookups from C++ and QML.
 * The fixture writes three shipped files into a new folder, clears the downloaded ones and sets no
 * translation host, so the online check that comes with a load ends without a request. Tests then
 * pick a language, often place a file in either folder, call LoadLanguageFile and read texts
 * through Str. The stored package version "7" serves as a marker: it stays when the files were
 * usable and is emptied when the package has to be fetched again.
 */
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QLocale>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTranslator>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>

#include "https_server.h"
#include "model/global_settings.h"
#include "module/translation/translation_file_downloader.h"
#include "module/translation/translation_file_manager.h"
#include "module/translation/translation_package.h"
#include "test_home.h"
#include "util/path_util.h"

namespace repair {
namespace {

// Creates missing parent folders first. The file is closed on return, so its bytes are on disk
// before a manager loads it. A failed assertion ends only this helper, not the calling test.
void Write(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
}

class TranslationManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The trailing slash is needed because file names are appended to this path directly.
    shipped_ = test::NewFolder("shipped") + "/";
    // The folder is set on the class, not on one manager, so it must be in place before any
    // manager loads.
    TranslationFileManager::SetShippedFolder(shipped_);
    downloaded_ = TranslationFileManager::DownloadedFolder();
    PathUtil::DelDirectory(downloaded_);
    QCoreApplication::setApplicationVersion("1.0.0");
    settings_ = GlobalSettings::Singleton();
    settings_->SetTranslationHost(QString());
    // Equal to the application version set above, so a load is not taken for the first start of a
    // newer release, which would delete the downloaded files.
    settings_->SetCurrentVersion("1.0.0");
    settings_->SetOnlineTranslationVersion("7");
    settings_->SetLanguage("en");
    // The key "number" holds a value that is not text, for ValuesThatAreNotTextReadAsEmpty.
    Write(shipped_ + "en-US.json", "{\"popup.restart.title\":\"Restart\",\"number\":5}");
    Write(shipped_ + "zh-CN.json", "{\"popup.restart.title\":\"\xe9\x87\x8d\xe5\x90\xaf\"}");
    Write(shipped_ + "de-DE.json", "{\"popup.restart.title\":\"Neu starten (shipped)\"}");
  }

  QString shipped_, downloaded_;
  GlobalSettings* settings_ = nullptr;
};

TEST_F(TranslationManagerTest, ChoosesTheStringFileByLanguage) {
  // The codes "zh" and "zh-CN" are both stored back as "zh_CN". The two German rows differ only in
  // the downloaded file, which must win over the shipped one.
  const struct {
    const char* language;
    bool downloaded_de;
    const char* stored;
    QString title;
  } cases[] = {
      {"en", false, "en", "Restart"},
      {"zh", false, "zh_CN", QString::fromUtf8("\xe9\x87\x8d\xe5\x90\xaf")},
      {"zh-CN", false, "zh_CN", QString::fromUtf8("\xe9\x87\x8d\xe5\x90\xaf")},
      {"de", false, "de", "Neu starten (shipped)"},
      {"de", true, "de", "Neu starten (downloaded)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.language) + (c.downloaded_de ? " downloaded" : ""));
    settings_->SetLanguage(c.language);
    // Cleared for each row, so a downloaded file cannot affect the rows that expect shipped texts.
    PathUtil::DelDirectory(downloaded_);
    if (c.downloaded_de) Write(downloaded_ + "de-DE.json", "{\"popup.restart.title\":\"Neu starten (downloaded)\"}");
    test::LogCapture log;
    TranslationFileManager manager;
    manager.LoadLanguageFile();
    EXPECT_EQ(settings_->Language(), c.stored);
    EXPECT_EQ(manager.currentLanguage(), c.stored);
    EXPECT_EQ(manager.Str("popup.restart.title"), c.title);
    // A key that is not in the strings comes back as itself, so a missing text stays visible.
    EXPECT_EQ(manager.Str("no.such.key"), "no.such.key");
    EXPECT_EQ(settings_->OnlineTranslationVersion(), "7");
    // The log shows the code as it was stored before the load, for example "zh", although the
    // setting reads "zh_CN" afterwards.
    EXPECT_EQ(log.count("UI language: " + std::string(c.language)), 1u);
    EXPECT_EQ(log.count("translation service not configured"), 1u);  // the online check runs on every start
  }
}

TEST_F(TranslationManagerTest, ValuesThatAreNotTextReadAsEmpty) {
  TranslationFileManager manager;
  manager.LoadLanguageFile();
  // The key exists but its value is the number 5, so the result is empty text and not the key,
  // unlike a key that is missing.
  EXPECT_EQ(manager.Str("number"), "");
}

TEST_F(TranslationManagerTest, UnusableStringFilesResetThePackageVersion) {
  // An empty content writes nothing: French is a known language, but SetUp ships no file for it.
  // The other row overwrites the English file with JSON that breaks off.
  const struct {
    const char* what;
    const char* language;
    QByteArray content;
    const char* line;
  } cases[] = {
      {"missing file", "fr", "", "Application translation file can't be installed: "},
      {"malformed", "en", "{\"popup.restart.title\": ", "Json format error:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Set again for each row because a failed load empties it.
    settings_->SetOnlineTranslationVersion("7");
    settings_->SetLanguage(c.language);
    if (!c.content.isEmpty()) Write(shipped_ + "en-US.json", c.content);
    test::LogCapture log;
    TranslationFileManager manager;
    manager.LoadLanguageFile();
    EXPECT_EQ(log.count(c.line), 1u) << log.text();
    // An empty version does not match the offered one, so a later check cannot stop at "same
    // version".
    EXPECT_EQ(settings_->OnlineTranslationVersion(), "");
    EXPECT_EQ(manager.Str("popup.restart.title"), "popup.restart.title");
    // The online check must run even though the strings could not be loaded, since it is the way
    // to get usable ones.
    EXPECT_EQ(log.count("translation service not configured"), 1u);
  }
}

// A stored code without strings here (a newer release's language, a value cut short or padded by
// a damaged settings file) shows the English texts, not the bare keys; the stored code stays.
TEST_F(TranslationManagerTest, UnknownCodeShowsTheEnglishTexts) {
  // The last code is built with an explicit length of 5, which keeps its three zero characters;
  // otherwise it would end up as plain "de" and be recognised.
  for (const QString& code : {QString("xx"), QString("pl-PL"), QString("d"), QString::fromLatin1("de\0\0\0", 5)}) {
    SCOPED_TRACE(code.toStdString());
    settings_->SetLanguage(code);
    test::LogCapture log;
    TranslationFileManager manager;
    manager.LoadLanguageFile();
    EXPECT_EQ(manager.Str("popup.restart.title"), "Restart");
    // An unknown code must not be handled like a known language whose file is missing, which would
    // log this line and empty the package version.
    EXPECT_EQ(log.count("Application translation file can't be installed"), 0u) << log.text();
    EXPECT_EQ(log.count("English shown"), 1u) << log.text();
    EXPECT_EQ(settings_->Language(), code);
  }
}

// A downloaded string file lies over the shipped one. One that is cut short, not UTF-8, not one
// object or over the package cap leaves the shipped texts and the package is fetched again; a text
// that is not text, is empty or has lost, gained or repeated a placeholder keeps the shipped text.
TEST_F(TranslationManagerTest, DownloadedStringsLieOverTheShippedOnes) {
  // The third text contains a bare percent sign beside its placeholders. No row replaces it, so it
  // must come through unchanged in every one.
  Write(shipped_ + "fr-FR.json",
        "{\"popup.restart.title\":\"Red\xc3\xa9marrer\",\"footageitem.fail_reason\":\"%1, %2\","
        "\"footageitem.repair_partial\":\"En partie : %1 %, %2\"}");
  const QString title = QString::fromUtf8("Red\xc3\xa9marrer"), reason = "%1, %2";
  // Still one valid JSON object: the spaces alone reach the cap and the remaining characters push
  // it over, so size is the only reason to refuse it.
  const QByteArray padded = "{\"popup.restart.title\":\"Neu\"" + QByteArray(kMaxPackageEntryBytes, ' ') + "}";
  // A file unusable as a whole resets the version, while single bad texts are only logged.
  // Placeholders are compared by number and count, not order: for "%1, %2" the text "%2 : %1" is
  // accepted and "%1, %1" is not. A key that is simply absent is not logged. The UTF-16 content is
  // given its length, 2 bytes of mark and nine characters of 2 bytes, 20 in all, as it contains
  // zero bytes.
  const struct {
    const char* what;
    QByteArray content;  // empty: a folder in the file's place
    QString title, reason;
    bool fetched_again;
    bool logged;  // "... shipped texts shown"
  } cases[] = {
      {"cut short", "{\"popup.restart.title\":\"Neu\",\"footageitem.fail_reason\":\"%1, %2", title, reason, true, true},
      {"UTF-16", QByteArray("\xff\xfe{\0\"\0k\0\"\0:\0\"\0x\0\"\0}\0", 20), title, reason, true, true},
      {"Latin-1", "{\"popup.restart.title\":\"Red\xe9marrer\"}", title, reason, true, true},
      {"a list", "[\"popup.restart.title\"]", title, reason, true, true},
      {"over the cap", padded, title, reason, true, true},
      {"a folder", "", title, reason, true, true},
      {"partial", "{\"popup.restart.title\":\"Neu\"}", "Neu", reason, false, false},
      {"placeholder lost", "{\"popup.restart.title\":\"Neu\",\"footageitem.fail_reason\":\"%1\"}", "Neu", reason, false,
       true},
      {"placeholder gained", "{\"footageitem.fail_reason\":\"%1, %2 %3\"}", title, reason, false, true},
      {"placeholder repeated", "{\"footageitem.fail_reason\":\"%1, %1\"}", title, reason, false, true},
      {"placeholders swapped", "{\"footageitem.fail_reason\":\"%2 : %1\"}", title, "%2 : %1", false, false},
      {"not text", "{\"popup.restart.title\":5,\"footageitem.fail_reason\":null}", title, reason, false, true},
      {"empty text", "{\"popup.restart.title\":\" \",\"footageitem.fail_reason\":\"\"}", title, reason, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    settings_->SetOnlineTranslationVersion("7");
    settings_->SetLanguage("fr");
    PathUtil::DelDirectory(downloaded_);
    if (c.content.isEmpty()) {
      // A folder of that name exists but cannot be read as a file, which must count as an unusable
      // download and not as none.
      ASSERT_TRUE(QDir().mkpath(downloaded_ + "fr-FR.json"));
    } else {
      Write(downloaded_ + "fr-FR.json", c.content);
    }
    test::LogCapture log;
    TranslationFileManager manager;
    manager.LoadLanguageFile();
    // Both sides are compared as std::string so that a failure prints readable text.
    EXPECT_EQ(manager.Str("popup.restart.title").toStdString(), c.title.toStdString());
    EXPECT_EQ(manager.Str("footageitem.fail_reason").toStdString(), c.reason.toStdString());
    EXPECT_EQ(manager.Str("footageitem.repair_partial").toStdString(), "En partie : %1 %, %2");
    EXPECT_EQ(settings_->OnlineTranslationVersion().toStdString(), c.fetched_again ? "" : "7");
    EXPECT_EQ(log.count("shipped texts shown"), c.logged ? 1u : 0u) << log.text();
  }
  PathUtil::DelDirectory(downloaded_);
}

// A pipe in a string file's place (downloaded or shipped) is not opened: the start goes on, with
// the shipped texts or, for the shipped file, the keys.
TEST_F(TranslationManagerTest, APipeInAStringFilesPlaceDoesNotHoldTheStart) {
  // The German row has a shipped file to fall back on. SetUp ships no zh-TW.json, so in the second
  // row the pipe is the only candidate and the key itself is shown.
  const struct {
    QString language, pipe;
    const char* title;
  } cases[] = {
      {LangDe, downloaded_ + "de-DE.json", "Neu starten (shipped)"},
      {LangTW, shipped_ + "zh-TW.json", "popup.restart.title"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pipe.toStdString());
    PathUtil::DelDirectory(downloaded_);
    // The folder was just deleted, and mkfifo does not create missing parents.
    ASSERT_TRUE(QDir().mkpath(downloaded_));
    // Opening a pipe for reading blocks until something opens it for writing. Nothing does here,
    // so a manager that opened it would hang the test, not fail it.
    ASSERT_EQ(mkfifo(QFile::encodeName(c.pipe).constData(), 0600), 0);
    settings_->SetLanguage(c.language);
    TranslationFileManager manager;
    manager.LoadLanguageFile();
    EXPECT_EQ(manager.Str("popup.restart.title").toStdString(), c.title);
    // The second pipe lies in the shipped folder, which clearing the downloaded folder would not
    // reach.
    QFile::remove(c.pipe);
  }
  PathUtil::DelDirectory(downloaded_);
}

// The system's language picks its shipped strings where one is shipped; any other shows English.
TEST_F(TranslationManagerTest, SystemLocaleChoosesAShippedLanguage) {
  // An empty language means that no shipped one is chosen and English is shown, which is also the
  // result for en_US. Chinese is decided by script or region: Hong Kong gets the same strings as
  // Taiwan, Singapore those of mainland China.
  const struct {
    const char* locale;
    QString language;
  } cases[] = {
      {"de_AT", LangDe},      {"pt_BR", LangPt}, {"zh_Hant_TW", LangTW}, {"zh_HK", LangTW}, {"zh_SG", LangCN},
      {"zh_Hans_SG", LangCN}, {"zh_CN", LangCN}, {"tr_TR", LangTr},      {"en_US", ""},     {"C", ""},
      {"POSIX", ""},          {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TranslationFileManager::LanguageOfLocale(QLocale(c.locale)).toStdString(), c.language.toStdString())
        << c.locale;
  }
  // Every language of the menu but English is reached from its own locale.
  for (const QString& code : kLanguageFiles.keys()) {
    // English yields an empty result by design, as in the table above. A language added to
    // kLanguageFiles is covered here automatically and must be reachable from its own code.
    if (code == LangEn) continue;
    EXPECT_EQ(TranslationFileManager::LanguageOfLocale(QLocale(code)).toStdString(), code.toStdString());
  }
}

// Qt's own texts (its file dialog) come in the language the window shows: every menu language has
// them, Portuguese too (Qt has qt_pt_PT, no qt_pt); a code without strings here shows English in both.
TEST_F(TranslationManagerTest, QtsOwnTextsFollowTheShownLanguage) {
  if (!QFile::exists(QLibraryInfo::location(QLibraryInfo::TranslationsPath) + "/qt_de.qm")) {
    GTEST_SKIP() << "Qt's translations are not installed";
  }
  // Taken from the table itself, so a new menu language is tested without a change here.
  QStringList codes = kLanguageFiles.keys();
  codes << "de_AT" << "pt_BR" << "xx";
  for (const QString& code : codes) {
    SCOPED_TRACE(code.toStdString());
    // The translators are children of the application and outlive a row, so one left installed
    // could answer for the next language. The list is a copy, which allows deleting its entries
    // during the loop.
    for (QTranslator* earlier : QCoreApplication::instance()->findChildren<QTranslator*>()) {
      QCoreApplication::removeTranslator(earlier);
      delete earlier;
    }
    settings_->SetLanguage(code);
    TranslationFileManager manager;
    manager.LoadLanguageFile();
    // Without a matching translation Qt returns the source text, so "&Open" unchanged means that
    // English is shown.
    const QString open = QCoreApplication::translate("QFileDialog", "&Open");
    // Compares two truth values: the text must be untranslated exactly when the code is not in the
    // table or is English. A missing translation fails this just as an unwanted one does.
    EXPECT_EQ(open == "&Open", !kLanguageFiles.contains(code) || code == LangEn) << open.toStdString();
  }
}

TEST_F(TranslationManagerTest, FirstStartOfANewerVersionDropsDownloadedStrings) {
  // Older than the application version 1.0.0 from SetUp, which makes this load the first start
  // after an update.
  settings_->SetCurrentVersion("0.9.0");
  Write(downloaded_ + "en-US.json", "{\"popup.restart.title\":\"Downloaded\"}");
  TranslationFileManager manager;
  manager.LoadLanguageFile();
  EXPECT_EQ(manager.Str("popup.restart.title"), "Restart");
  EXPECT_FALSE(QFileInfo::exists(downloaded_));
  // Emptied along with the folder; otherwise the next check could report the same version and the
  // deleted strings would not be fetched again.
  EXPECT_EQ(settings_->OnlineTranslationVersion(), "");
}

TEST_F(TranslationManagerTest, LanguageChangeIsStoredOnlyWhenItDiffers) {
  TranslationFileManager manager;
  QSignalSpy spy(settings_, &GlobalSettings::languageChanged);
  // SetUp has already stored "en", so choosing it again must not emit a change.
  manager.onLanguageTriggered("en");
  EXPECT_EQ(spy.size(), 0);
  manager.onLanguageTriggered("fr");
  EXPECT_EQ(spy.size(), 1);
  EXPECT_EQ(settings_->Language(), "fr");
  // Written to disk at once.
  QSettings file(PathUtil::appDataLocation() + "/startup.ini", QSettings::IniFormat);
  EXPECT_EQ(file.value("preference/lang").toString(), "fr");
}

TEST_F(TranslationManagerTest, CopiesShareTheStringsButNotTheDownloader) {
  // The strings must be loaded first, because the copy below is read without a load of its own.
  TranslationFileManager::Instance().LoadLanguageFile();
  // The returned object has no parent to delete it, so the caller owns it.
  std::unique_ptr<TranslationFileManager> copy(TranslationFileManager::CreateNewTranslationFile());
  EXPECT_EQ(copy->parent(), nullptr);
  EXPECT_EQ(copy->Str("popup.restart.title"), "Restart");
}

TEST_F(TranslationManagerTest, EachVersionCheckIsReleasedOnceItHasFinished) {
  // No host is set: every check finishes at once, and the next start makes a new one.
  TranslationFileManager& manager = TranslationFileManager::Instance();
  // The shared manager's checks of earlier cases in this process go first.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // The event loop does not run between these loads, so finished checks are still waiting for
  // their deferred deletion and can be counted.
  for (int i = 0; i < 3; ++i) manager.LoadLanguageFile();
  EXPECT_EQ(manager.findChildren<TranslationFileDownloader*>().size(), 3);
  // Delivers the pending deletions by hand, since deleteLater takes effect only when its event is
  // processed.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(manager.findChildren<TranslationFileDownloader*>().isEmpty());
}

TEST_F(TranslationManagerTest, QmlReadsTextsThroughTheRegisteredSingleton) {
  TranslationFileManager::Instance().LoadLanguageFile();
  // The engine gets the object by calling the given function. The module name and version must
  // match the import in the QML text below.
  qmlRegisterSingletonType<TranslationFileManager>("Zorva.ts", 1, 0, "TS", &TranslationFileManager::QmlSingleton);
  QObject* singleton = nullptr;
  {
    // The inner block ends the engine's life before the singleton is used again. Within it, the
    // created object goes first, then the component, then the engine.
    QQmlEngine engine;
    QQmlComponent component(&engine);
    // The last property hands out the singleton itself, which is how the test gets hold of its
    // pointer for the checks after the engine is gone.
    component.setData(
        "import QtQml 2.15\nimport Zorva.ts 1.0\n"
        "QtObject { property string title: TS.Str(\"popup.restart.title\");"
        " property string missing: TS.Str(\"no.such.key\"); property string lang: TS.currentLanguage();"
        " property var ts: TS }",
        QUrl());
    std::unique_ptr<QObject> object(component.create());
    ASSERT_NE(object, nullptr) << component.errorString().toStdString();
    EXPECT_EQ(object->property("title").toString(), "Restart");
    EXPECT_EQ(object->property("missing").toString(), "no.such.key");
    EXPECT_EQ(object->property("lang").toString(), "en");
    singleton = object->property("ts").value<QObject*>();
    ASSERT_NE(singleton, nullptr);
    // With this ownership the engine neither deletes the object on its own destruction nor
    // collects it as garbage.
    EXPECT_EQ(QQmlEngine::objectOwnership(singleton), QQmlEngine::CppOwnership);
  }
  // The engine is gone; the singleton is the application's.
  EXPECT_EQ(qobject_cast<TranslationFileManager*>(singleton)->Str("popup.restart.title"), "Restart");
  // The engine left the object alone, so the test has to free it.
  delete singleton;
}

}  // namespace
}  // namespace repair
