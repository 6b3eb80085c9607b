// The string files of the language menu: one per language, each with exactly
// the English keys, no empty text, the English placeholders kept; each
// language, loaded by its code, gives its own words, and the window and its
// popups show them whole, without a raw key.
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QQuickItem>
#include <QRegularExpression>
#include <QTest>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

#include "fake_footage_model.h"
#include "frameless_view.h"
#include "model/global_settings.h"
#include "module/translation/translation_file_manager.h"
#include "scene_checks.h"
#include "util/path_util.h"
#include "view_model/footage_view_model.h"

namespace repair::test {
namespace {

QString StringsFolder() { return ResFolder() + "/translations/"; }

// The base names of the string files in the source tree.
QStringList ShippedBases() {
  QStringList bases;
  for (const QString& name : QDir(StringsFolder()).entryList({"*.json"}, QDir::Files)) bases << name.chopped(5);
  return bases;
}

// "%1" … "%9" and line breaks of a text; a translation may reorder them.
QStringList Placeholders(const QString& text) {
  QStringList found;
  static const QRegularExpression re(R"(%[1-9]|\n)");
  for (auto m = re.globalMatch(text); m.hasNext();) found << m.next().captured(0);
  found.sort();
  return found;
}

bool IsLanguageName(const QString& key) {
  return key == "appname" || key == "toptoolbar" || key.startsWith("toptoolbar.about.language.");
}

std::string Join(const QStringList& list) { return list.join(", ").toStdString(); }

TEST(StringFiles, EveryLanguageOfTheMenuHasItsFileAndNoOtherFileShips) {
  QStringList missing;
  for (const QString& base : kLanguageFiles) {
    if (!QFile::exists(StringsFolder() + base + ".json")) missing << base;
  }
  EXPECT_TRUE(missing.isEmpty()) << "missing: " << Join(missing);
  QStringList stray;
  for (const QString& base : ShippedBases()) {
    if (!kLanguageFiles.values().contains(base)) stray << base;
  }
  EXPECT_TRUE(stray.isEmpty()) << "no language reads: " << Join(stray);
}

TEST(StringFiles, EachFileHasTheEnglishKeysTextsAndPlaceholders) {
  const QJsonObject english = StringFile("en-US");
  ASSERT_GT(english.size(), 100);
  const QStringList bases = ShippedBases();
  ASSERT_GT(bases.size(), 1);
  for (const QString& base : bases) {
    SCOPED_TRACE(base.toStdString());
    QFile file(StringsFolder() + base + ".json");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << " at " << error.offset;
    ASSERT_TRUE(document.isObject());
    const QJsonObject texts = document.object();
    // One entry a line: a key given twice would hide one of its texts.
    EXPECT_EQ(QString::fromUtf8(bytes).count(QRegularExpression(R"(^  "[^\n]*": )", QRegularExpression::MultilineOption)),
              texts.size());

    QStringList missing, extra, empty, placeholders, renamed;
    for (const QString& key : english.keys()) {
      if (!texts.contains(key)) missing << key;
    }
    int as_english = 0;
    for (auto it = texts.begin(); it != texts.end(); ++it) {
      const QString& key = it.key();
      const QString text = it.value().toString();
      if (!english.contains(key)) {
        extra << key;
        continue;
      }
      const QString original = english.value(key).toString();
      if (!it.value().isString() || text.trimmed().isEmpty() || text == key) empty << key;
      if (Placeholders(text) != Placeholders(original)) placeholders << key;
      if (IsLanguageName(key)) {
        if (text != original) renamed << key;  // each language keeps its own name
      } else if (text == original) {
        ++as_english;
      }
    }
    EXPECT_TRUE(missing.isEmpty()) << "missing: " << Join(missing);
    EXPECT_TRUE(extra.isEmpty()) << "not in English: " << Join(extra);
    EXPECT_TRUE(empty.isEmpty()) << "no text: " << Join(empty);
    EXPECT_TRUE(placeholders.isEmpty()) << "placeholders differ: " << Join(placeholders);
    EXPECT_TRUE(renamed.isEmpty()) << "language names differ: " << Join(renamed);
    // A file left in English is not a translation ("OK" and the like may stay).
    if (base != "en-US") EXPECT_LT(as_english * 4, english.size()) << as_english << " texts left in English";
  }
}

// An ASCII comma with a letter right after it: parts joined without their space.
const QRegularExpression kTightComma(R"(,\p{L})");

// A comma is followed by a space (full-width commas stand alone in Chinese and Japanese).
TEST(StringFiles, NoTextHasACommaRightBeforeALetter) {
  for (const QString& base : ShippedBases()) {
    const QJsonObject texts = StringFile(base);
    QStringList tight;
    for (auto it = texts.begin(); it != texts.end(); ++it) {
      if (it.value().toString().contains(kTightComma)) tight << it.key();
    }
    EXPECT_TRUE(tight.isEmpty()) << base.toStdString() << ": " << Join(tight);
  }
}

// A stabilisation that tracked the motion but could not write its video (an odd picture size the
// encoder refuses) does not say the motion analysis failed.
TEST(StringFiles, AFailedStabilisedVideoIsNotCalledAFailedAnalysis) {
  for (const QString& base : ShippedBases()) {
    const QJsonObject texts = StringFile(base);
    EXPECT_NE(texts.value("repair.vslam_run_stabilizer_failed"), texts.value("repair.vslam_run_slam_failed"))
        << base.toStdString();
  }
}

// Every code a repair or a save can end with shows a text in every language: none falls to the
// unknown error's text or to a key without one. A code of one cause does not read as another's:
// a full disk as a recording that cannot be repaired, a stabilised video whose sound could not be
// joined to it as a failed motion analysis.
TEST(StringFiles, EveryRepairAndSaveCodeShowsATextOfItsCause) {
  const QMetaEnum repairs = QMetaEnum::fromType<RepairError>();
  const QMetaEnum saves = QMetaEnum::fromType<SaveError>();
  QStringList keys;
  for (int i = 0; i < repairs.keyCount(); ++i) {
    const auto code = static_cast<RepairError>(repairs.value(i));
    const QString key = FootageViewModel::GetRepairErrorType(code);
    EXPECT_EQ(key == "repair.unknown_error", code == RepairError::UnknownError) << repairs.key(i);
    keys << key;
  }
  for (int i = 0; i < saves.keyCount(); ++i) {
    const QString key = FootageViewModel::GetSaveErrorType(static_cast<SaveError>(saves.value(i)));
    EXPECT_FALSE(key.isEmpty()) << saves.key(i);
    keys << key;
  }
  const struct {
    RepairError code;
    const char* same;   // the key whose text it shows
    const char* other;  // the key of a cause it is not
  } causes[] = {
      {RepairError::RepairDiskFull, "repair.disk_full", "repair.real_repair_fail"},
      {RepairError::VSlamRunCombinationFailed, "repair.vslam_run_stabilizer_failed", "repair.vslam_run_slam_failed"},
  };
  for (const QString& base : ShippedBases()) {
    SCOPED_TRACE(base.toStdString());
    const QJsonObject texts = StringFile(base);
    for (const QString& key : keys) EXPECT_FALSE(texts.value(key).toString().isEmpty()) << key.toStdString();
    for (const auto& c : causes) {
      const std::string text = texts.value(FootageViewModel::GetRepairErrorType(c.code)).toString().toStdString();
      EXPECT_EQ(text, texts.value(c.same).toString().toStdString()) << static_cast<int>(c.code);
      EXPECT_NE(text, texts.value(c.other).toString().toStdString()) << static_cast<int>(c.code);
    }
  }
}

TEST(StringFiles, EachLanguageCodeLoadsItsOwnTexts) {
  GlobalSettings* settings = GlobalSettings::Singleton();
  settings->SetTranslationHost(QString());
  settings->SetCurrentVersion("1.0.0");  // not the version that follows the system language
  PathUtil::DelDirectory(TranslationFileManager::DownloadedFolder());
  TranslationFileManager::SetShippedFolder(StringsFolder());
  const char* keys[] = {"toptoolbar.about.settings", "main.drag_video_here", "popup.restart.restart",
                        "popup.import_repeat_files.%1files_already_exists", "repair.unusable_input",
                        "save.target_file_open_error"};
  int loaded = 0;
  for (auto it = kLanguageFiles.cbegin(); it != kLanguageFiles.cend(); ++it) {
    const QJsonObject texts = StringFile(it.value());
    if (texts.isEmpty()) continue;  // a missing file fails the test above
    SCOPED_TRACE(it.key().toStdString());
    settings->SetLanguage(it.key());
    TranslationFileManager manager;
    manager.LoadLanguageFile();
    EXPECT_EQ(manager.currentLanguage(), it.key());
    for (const char* key : keys) {
      EXPECT_EQ(manager.Str(key), texts.value(key).toString()) << key;
      EXPECT_NE(manager.Str(key), key);
    }
    ++loaded;
  }
  EXPECT_GT(loaded, 1);
}

// A popup of the scene by its name or, for the unnamed ones, its QML type.
QObject* FindPopup(QQuickView* view, const QString& name) {
  if (QObject* found = FindInScene(view, name)) return found;
  for (QObject* o : view->rootObject()->children()) {
    if (QString(o->metaObject()->className()).startsWith(name + "_QML")) return o;
  }
  return nullptr;
}

// Titles of the file lines under `root` whose divider stands closer than 5 px
// to the title's last letter.
QStringList TightDividers(QQuickItem* root) {
  QStringList found;
  std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
    if (!item->isVisible()) return;
    if (item->objectName().startsWith("line_")) {
      QQuickItem* title = FindItem(item, "lineTitle");
      QQuickItem* divider = FindItem(item, "lineDivider");
      if (title && divider && divider->x() - (title->x() + title->property("contentWidth").toDouble()) < 5) {
        found << title->property("text").toString();
      }
    }
    for (QQuickItem* child : item->childItems()) walk(child);
  };
  walk(root);
  return found;
}

// Status lines of the rows under `root` that run under their row's button.
QStringList StatusesUnderTheButton(QQuickItem* root) {
  QStringList found;
  std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
    if (!item->isVisible()) return;
    QQuickItem* button = item->objectName() == "rowBottom" ? FindItem(item, "rowButton") : nullptr;
    for (const char* name : {"repairFailText", "saveStateText"}) {
      QQuickItem* text = button ? FindItem(item, name) : nullptr;
      if (!text || !text->isVisible()) continue;
      const double right = text->mapToItem(item, QPointF(text->property("contentWidth").toDouble(), 0)).x();
      if (right > button->x()) found << text->property("text").toString();
    }
    for (QQuickItem* child : item->childItems()) walk(child);
  };
  walk(root);
  return found;
}

// The window, every popup and the list rows of every state in one language:
// its own texts, none cut short, no raw key.
class WindowInLanguage : public ::testing::TestWithParam<std::string> {};

TEST_P(WindowInLanguage, ShowsItsTextsWholeAndNoRawKey) {
  const QString code = QString::fromStdString(GetParam());
  const QJsonObject texts = StringFile(kLanguageFiles.value(code));
  if (texts.isEmpty()) GTEST_SKIP() << "no string file";  // reported by the file test
  // The shell loads English first; the language's file then replaces every text.
  InitShellOnce();
  GlobalSettings::Singleton()->SetLanguage(code);
  TranslationFileManager::Instance().LoadLanguageFile();
  FrameLessView* view = ShowMainWindow();
  ASSERT_EQ(view->status(), QQuickView::Ready) << Warnings().join("\n").toStdString();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view, 10000));
  QTest::qWait(400);
  QObject* root = view->rootObject();
  for (int page : {0, 1}) {
    root->setProperty("page", page);
    static_cast<void>(QTest::qWaitFor([&] { return CutTexts(root).isEmpty(); }, 2000));  // checked below
    EXPECT_TRUE(RawKeys(root).isEmpty()) << "page " << page << ": " << Join(RawKeys(root));
    EXPECT_TRUE(CutTexts(root).isEmpty()) << "page " << page << ": " << Join(CutTexts(root));
    KeepScreenshot(view, QString("window-%1-%2").arg(page).arg(code));
  }
  EXPECT_TRUE(VisibleTexts(root).contains(texts.value("main.no_files").toString())) << Join(VisibleTexts(root));
  root->setProperty("page", 0);

  const struct {
    const char* popup;
    QVariantList args;      // of show(), empty for open()
    const char* title;      // a key of a text the popup shows, or nullptr
    const char* question;   // the restart popup's question
  } popups[] = {
      {"settingsPopup", {}, "settings.title", nullptr},
      {"aboutPopup", {}, "toptoolbar.about.third_party_copyright", nullptr},
      {"restartPopup", {}, "popup.restart.title", nullptr},
      {"restartPopup", {}, "popup.restart.title.changelanguage", "changelanguage"},
      {"restartPopup", {}, "popup.restart.title.openthumbnail", "openthumbnail"},
      {"restartPopup", {}, "popup.restart.title.closethumbnail", "closethumbnail"},
      {"saveWarn", {}, "popup.exit.save_warn", nullptr},
      {"repairWarn", {}, "popup.exit.repair_warn", nullptr},
      {"unsavedWarn", {}, "popup.exit.unsaved_warn", nullptr},
      {"repairUnsavedWarn", {}, "popup.exit.repair_unsaved_warn", nullptr},
      {"updatePopup", {"update.title.available", "update.info.%1available", "2.0.0", "https://example.test/get"},
       "update.title.available", nullptr},
      {"updatePopup", {"update.title.newest", "update.info.newest", "", ""}, "update.title.newest", nullptr},
      {"updatePopup", {"update.title.failed", "update.info.%1failed", "Connection refused", ""},
       "update.title.failed", nullptr},
      {"updatePopup", {"update.title.check", "update.info.not_configured", "", ""}, "update.info.not_configured",
       nullptr},
      {"loadingPopup", {}, nullptr, nullptr},
      {"warnPopup", {0, 1}, "popup.file_already_exists", nullptr},
      {"warnPopup", {1, 0}, "popup.file_type_not_supported", nullptr},
      {"warnPopup", {0, 3}, "popup.import_repeat_files", nullptr},
      {"warnPopup", {2, 2}, "popup.import_error", nullptr},
      {"confirmPopup", {0, false, 0, -1}, "pupup.remove_all", nullptr},
      {"confirmPopup", {0, true, 0, -1}, "pupup.remove_all", nullptr},
      {"confirmPopup", {1, false, 0, -1}, "popup.close_repair_all", nullptr},
      {"confirmPopup", {2, false, 0, -1}, "popup.close_save_all", nullptr},
      {"confirmPopup", {3, false, 2, -1}, nullptr, nullptr},
      {"MissingVideoEndPopup", {}, "popup.miss_file_end", nullptr},
      {"FileTipPopup", {}, nullptr, nullptr},
      {"AnotherFileTipPopup", {0}, nullptr, nullptr},
      {"AnotherFileTipPopup", {1}, nullptr, nullptr},
  };
  int shown = 0;
  for (const auto& p : popups) {
    const std::string name = std::string(p.popup) + " " + std::to_string(shown++);
    QObject* popup = FindPopup(view, p.popup);
    ASSERT_NE(popup, nullptr) << name;
    if (p.question) {
      popup->setProperty("titleText", QString("popup.restart.title.") + p.question);
      popup->setProperty("infoText", QString("popup.restart.info.") + p.question);
    }
    ASSERT_TRUE(OpenPopup(popup, p.args)) << name;
    QObject* content = popup->property("contentItem").value<QObject*>();
    ASSERT_NE(content, nullptr) << name;
    // A loaded machine may still be laying the popup out.
    static_cast<void>(QTest::qWaitFor([&] { return CutTexts(content).isEmpty(); }, 2000));  // checked below
    EXPECT_TRUE(RawKeys(content).isEmpty()) << name << ": " << Join(RawKeys(content));
    EXPECT_TRUE(CutTexts(content).isEmpty()) << name << ": " << Join(CutTexts(content));
    if (p.title) EXPECT_TRUE(VisibleTexts(content).contains(texts.value(p.title).toString())) << name;
    KeepScreenshot(view, QString("%1-%2-%3").arg(p.popup).arg(shown).arg(code));
    QMetaObject::invokeMethod(popup, "close");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !popup->property("visible").toBool(); }, 5000)) << name;
  }
  // Files refused on import, each by its name as it is (a "%1" in it too) and the reason in this language.
  QObject* warn = FindPopup(view, "warnPopup");
  ASSERT_NE(warn, nullptr);
  const QStringList names = {"take %1 of %2.mp4", "VID_%2.mp4", "VID_001.mp4"};
  const QStringList reasons = {"repair.file_missing", "repair.file_not_recording", "repair.file_unreadable"};
  QMetaObject::invokeMethod(warn, "showRefused", Q_ARG(QVariant, names), Q_ARG(QVariant, reasons));
  QStringList lines;
  for (int i = 0; i < names.size(); ++i) {
    lines << texts.value("footageitem.fail_reason").toString().arg(names[i], texts.value(reasons[i]).toString());
  }
  auto* body = qvariant_cast<QQuickItem*>(warn->property("contentItem"));
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(FindItem(body, "warnBody")->property("text").toString().toStdString(), lines.join("\n").toStdString());
  EXPECT_TRUE(RawKeys(body).isEmpty()) << Join(RawKeys(body));
  QMetaObject::invokeMethod(warn, "close");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !warn->property("visible").toBool(); }, 5000));
  // One file already listed beside files of other types, in the singular: before, "1 files".
  ASSERT_TRUE(OpenPopup(warn, {2, 1}));
  EXPECT_EQ(FindItem(body, "warnBody")->property("text").toString().toStdString(),
            (texts.value("popup.file_type_not_supported.support_repair_type").toString() + "\n" +
             texts.value("popup.file_already_exists").toString())
                .toStdString());
  static_cast<void>(QTest::qWaitFor([&] { return CutTexts(body).isEmpty(); }, 2000));  // checked below
  EXPECT_TRUE(CutTexts(body).isEmpty()) << Join(CutTexts(body));
  KeepScreenshot(view, QString("warnPopup-one-repeat-%1").arg(code));
  QMetaObject::invokeMethod(warn, "close");
  delete view;

  // The rows of every state on both pages, with the bottom bars, and a save that failed.
  FakeFootageModel rows;
  rows.AddRowOfEveryState();
  FakeFootageModel::AddRow(&rows.success, FakeFootageModel::Row("save-error.mp4", false, 3,
                                                                {{"saveStatus", 3}, {"saveError", 4}}));
  // A pair repaired with a reference that cannot be used: the longest reason.
  const QVariantMap wrong_reference = {{"repairError", 6}, {"dualReferPath", "/m/r.zorv"}};
  FakeFootageModel::AddRow(&rows.unsuccess, FakeFootageModel::Row("wrong-reference.zorv", true, 4, wrong_reference));
  FrameLessView* list_view = ShowMainWindow(&rows, QSize(1100, 900));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(list_view, 10000));
  QTest::qWait(400);
  root = list_view->rootObject();
  const struct {
    const char* list;
    int count;
  } pages[] = {{"unRepairList", rows.unsuccess.rowCount()}, {"repairList", rows.success.rowCount()}};
  for (int page : {0, 1}) {
    root->setProperty("page", page);
    QTest::qWait(200);
    QQuickItem* list = FindItem(list_view->contentItem(), pages[page].list);
    ASSERT_NE(list, nullptr) << pages[page].list;
    QSet<QString> raw, cut, tight, under, joined, failures;
    for (int index = 0; index < pages[page].count; ++index) {
      QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, index), Q_ARG(int, 4 /* Contain */));
      static_cast<void>(QTest::qWaitFor([&] { return CutTexts(root).isEmpty(); }, 2000));  // checked below
      for (const QString& text : RawKeys(root)) raw << text;
      for (const QString& text : CutTexts(root)) cut << text;
      for (const QString& text : TightDividers(list)) tight << text;
      for (const QString& text : StatusesUnderTheButton(list)) under << text;
      for (const QString& text : VisibleTexts(list)) {
        if (text.contains(kTightComma)) joined << text;
        for (const char* key : {"footageitem.repair_fail", "footageitem.save_fail"}) {
          if (text.startsWith(texts.value(key).toString())) failures << text;
        }
      }
    }
    EXPECT_TRUE(raw.isEmpty()) << "page " << page << ": " << Join(raw.values());
    EXPECT_TRUE(cut.isEmpty()) << "page " << page << ": " << Join(cut.values());
    EXPECT_TRUE(tight.isEmpty()) << "page " << page << ", divider on the title: " << Join(tight.values());
    EXPECT_TRUE(under.isEmpty()) << "page " << page << ", under the button: " << Join(under.values());
    EXPECT_TRUE(joined.isEmpty()) << "page " << page << ", parts joined without a space: " << Join(joined.values());
    // The failure lines are there to be checked: the reason follows the failure.
    const QString reason = texts.value(page == 0 ? "repair.real_repair_fail" : "save.target_file_open_error").toString();
    EXPECT_TRUE(std::any_of(failures.begin(), failures.end(), [&](const QString& t) { return t.endsWith(reason); }))
        << "page " << page << ": " << Join(failures.values());
    KeepScreenshot(list_view, QString("rows-%1-%2").arg(page).arg(code));
  }
  EXPECT_TRUE(VisibleTexts(root).contains(texts.value("bottomtoolbar.save_all").toString()));
  EXPECT_TRUE(Warnings().isEmpty()) << Join(Warnings());
  delete list_view;
}

std::vector<std::string> MenuLanguages() {
  std::vector<std::string> codes;
  for (const QString& code : kLanguageFiles.keys()) codes.push_back(code.toStdString());
  return codes;
}

INSTANTIATE_TEST_SUITE_P(Menu, WindowInLanguage, ::testing::ValuesIn(MenuLanguages()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
}  // namespace repair::test
