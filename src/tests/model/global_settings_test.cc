/*
 * Tests the settings object against the files in its data folder: startup.ini for the settings and
 * event/hostid for the user id. Most tests take a fresh folder, often write a file there by hand,
 * then construct the settings and compare what the getters return. Cases that differ only in their
 * values are kept in tables, with the row's text in the trace so that a failure names it. Further
 * tests cover change signals, use from several threads and the process-wide instance.
 */
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QUuid>
#include <gtest/gtest.h>
#include <limits>
#include <thread>

#include "model/global_settings.h"
#include "test_home.h"

namespace repair {
namespace {

using test::NewFolder;

// The folder is new, so each getter has to return its built-in default. The save folder falls back
// to the default one, which is a file URL below the test home and not a plain path.
TEST(GlobalSettingsTest, DefaultsWithoutFile) {
  GlobalSettings settings(NewFolder("defaults"));
  EXPECT_EQ(settings.GetCurrentVersion(), "0.0.0");
  EXPECT_EQ(settings.OnlineTranslationVersion(), "0");
  EXPECT_FALSE(settings.DebugMode());
  EXPECT_TRUE(settings.GetEnableThumbnail());
  EXPECT_TRUE(settings.GetEnableStabDefault());
  EXPECT_EQ(settings.Language(), "en");
  EXPECT_EQ(settings.GetLastVisitedDir(), "");
  EXPECT_EQ(settings.GetLastVisitedSaveDir(), settings.GetDefaultSaveDir());
  EXPECT_TRUE(settings.GetDefaultSaveDir().startsWith("file://" + test::TestHome()));
  EXPECT_FALSE(settings.GetIsUseTestUrl());
  EXPECT_FALSE(settings.GetEnableHotReload());
  EXPECT_EQ(settings.GetTmpFileExtraSavePath(), "");
  EXPECT_FALSE(settings.GetCrashTest());
  EXPECT_FALSE(settings.GetForceSkipStab());
  EXPECT_FALSE(settings.GetTestDumpTmp());
  EXPECT_EQ(settings.GetCustomRepairDir(), "");
  EXPECT_TRUE(settings.EnableCollectUserData());
  EXPECT_EQ(settings.GetImageAcceleration(), ImageAcceleration::Auto);
  EXPECT_EQ(settings.GetConcurrencyCount(), 1);
  EXPECT_TRUE(settings.GetNotRemindUnknownFilePopup());
  EXPECT_EQ(settings.GetStabConfigKey(), "");
}

TEST(GlobalSettingsTest, SettersWriteIniAndSignalOnlyOnChange) {
  const QString dir = NewFolder("setters");
  GlobalSettings settings(dir);
  QSignalSpy thumbnails(&settings, &GlobalSettings::enableThumbnailChanged);
  QSignalSpy count(&settings, &GlobalSettings::concurrencyCountChanged);
  QSignalSpy accel(&settings, &GlobalSettings::imageAccelerationChanged);
  QSignalSpy lang(&settings, &GlobalSettings::languageChanged);

  settings.SetEnableThumbnail(true);  // equal to the default: nothing written
  settings.SetLanguage("en");
  // QSettings may hold changes back for a while. Synchronizing first means a missing file proves
  // that nothing was set, not that the write is still pending.
  settings.DoSynchronization();
  EXPECT_FALSE(QFile::exists(dir + "/startup.ini"));
  EXPECT_EQ(thumbnails.count(), 0);

  settings.SetEnableThumbnail(false);
  // The second call repeats the stored value, so the count below must stay at one signal.
  settings.SetEnableThumbnail(false);
  settings.SetConcurrencyCount(3);
  settings.SetImageAcceleration(ImageAcceleration::Cpu);
  settings.SetLanguage("de");
  settings.SetCurrentVersion("1.0.0");
  settings.SetLastVisitedSaveDir("file:///out");
  settings.DoSynchronization();
  ASSERT_EQ(thumbnails.count(), 1);
  EXPECT_EQ(thumbnails.at(0).at(0).toBool(), false);
  ASSERT_EQ(count.count(), 1);
  EXPECT_EQ(count.at(0).at(0).toInt(), 3);
  ASSERT_EQ(accel.count(), 1);
  EXPECT_EQ(lang.count(), 1);

  // Reads the file with a separate QSettings, which pins the key names and the stored form: the
  // switch is the text "false" and Cpu is the number 0. Renaming a key would lose the values users
  // already have.
  QSettings ini(dir + "/startup.ini", QSettings::IniFormat);
  EXPECT_EQ(ini.value("ui/enable_thumbnail").toString(), "false");
  EXPECT_EQ(ini.value("performance/concurrency_count").toInt(), 3);
  EXPECT_EQ(ini.value("performance/image_acceleration").toInt(), 0);
  EXPECT_EQ(ini.value("preference/lang").toString(), "de");
  EXPECT_EQ(ini.value("version").toString(), "1.0.0");
  EXPECT_EQ(ini.value("preference/last_save_path").toString(), "file:///out");

  // A second instance on the same folder shows that the values come back from the file and not
  // from the first object's memory.
  GlobalSettings again(dir);
  EXPECT_FALSE(again.GetEnableThumbnail());
  EXPECT_EQ(again.GetImageAcceleration(), ImageAcceleration::Cpu);
}

TEST(GlobalSettingsTest, UnconvertibleValuesReadAsZero) {
  const QString dir = NewFolder("bad");
  {
    // The inner block matters: QSettings writes its changes at the latest when destroyed, so the
    // file is complete before the settings object opens it.
    QSettings ini(dir + "/startup.ini", QSettings::IniFormat);
    ini.setValue("performance/concurrency_count", "many");
    ini.setValue("debug/force_skip_stab", "true");
  }
  GlobalSettings settings(dir);
  // A value that is present but no number gives 0, while a missing one gives the default of 1.
  EXPECT_EQ(settings.GetConcurrencyCount(), 0);
  EXPECT_TRUE(settings.GetForceSkipStab());
}

// Numbers edited by hand past the int range read as its nearer bound (the repair list then runs its
// most or its least at once), not as their low 32 bits; an acceleration past it is no known mode.
TEST(GlobalSettingsTest, NumbersPastTheIntRange) {
  // The large numbers are picked so that truncation would look plausible: 4294967298 is 2^32 + 2
  // and -4294967294 is -2^32 + 2, and the low 32 bits of both are 2.
  const struct {
    const char* text;
    int count;
  } table[] = {
      {"3", 3},
      {"-3", -3},
      {"4294967296", std::numeric_limits<int>::max()},
      {"4294967298", std::numeric_limits<int>::max()},
      {"99999999999", std::numeric_limits<int>::max()},
      {"-4294967294", std::numeric_limits<int>::min()},
      // Past the 64-bit range as well (they read as 0: the least at once, and the processor).
      {"99999999999999999999", std::numeric_limits<int>::max()},
      {"+99999999999999999999", std::numeric_limits<int>::max()},
      {"-99999999999999999999", std::numeric_limits<int>::min()},
      // Text that is no whole number stays 0.
      {"3.5", 0},
      {"many", 0},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.text);
    const QString dir = NewFolder("numbers");
    {
      QSettings ini(dir + "/startup.ini", QSettings::IniFormat);
      ini.setValue("performance/concurrency_count", row.text);
      ini.setValue("performance/image_acceleration", row.text);
    }
    GlobalSettings settings(dir);
    EXPECT_EQ(settings.GetConcurrencyCount(), row.count);
    // Compared as a number because most of these values match no named mode; the getter passes
    // them on instead of replacing them with the default.
    EXPECT_EQ(static_cast<int>(settings.GetImageAcceleration()), row.count);
  }
  const QString dir = NewFolder("numbers");
  {
    QSettings ini(dir + "/startup.ini", QSettings::IniFormat);
    // This is 2^32 + 1, which would become 1 if cut to its low 32 bits.
    ini.setValue("performance/image_acceleration", "4294967297");
  }
  EXPECT_NE(GlobalSettings(dir).GetImageAcceleration(), ImageAcceleration::Auto);
}

// Switches edited by hand: a "no" or "off" must not keep usage data or a debug switch on.
TEST(GlobalSettingsTest, HandWrittenSwitches) {
  // The word's case does not matter and the number 2 counts as on. Empty or unknown text reads as
  // off even for usage data and thumbnails, whose default without an entry is on.
  const struct {
    const char* text;
    bool on;
  } table[] = {
      {"true", true}, {"True", true}, {"yes", true}, {"ON", true}, {"1", true}, {"2", true},
      {"false", false}, {"FALSE", false}, {"no", false}, {"Off", false}, {"0", false}, {"", false},
      {"maybe", false},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.text);
    const QString dir = NewFolder("switches");
    {
      QSettings ini(dir + "/startup.ini", QSettings::IniFormat);
      ini.setValue("preference/collect_user_data", row.text);
      ini.setValue("ui/debug", row.text);
      ini.setValue("ui/enable_thumbnail", row.text);
    }
    GlobalSettings settings(dir);
    EXPECT_EQ(settings.EnableCollectUserData(), row.on);
    EXPECT_EQ(settings.DebugMode(), row.on);
    EXPECT_EQ(settings.GetEnableThumbnail(), row.on);
    // A change through the setter is seen against what the file holds.
    QSignalSpy changed(&settings, &GlobalSettings::enableCollectUserDataChanged);
    // In the "no" row the new value equals the built-in default of true. A setter that compared
    // with the default instead of the file's value would send no signal here.
    settings.SetEnableCollectUserData(!row.on);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(settings.EnableCollectUserData(), !row.on);
  }
}

// A run counts as the first when the stored version is older than the given one. The parts compare
// as numbers: "1.10.0" is newer than "1.9.0" and "2" older than "10", both of which a text
// comparison would reverse. With equal leading parts the shorter version is the older, so "1.0"
// against "1.0.0" is a first run but not the other way round.
TEST(GlobalSettingsTest, FirstRun) {
  const struct {
    const char* stored;  // nullptr: nothing stored
    const char* given;
    bool first;
  } table[] = {
      {nullptr, "1.0.0", true}, {"1.0.0", "1.0.0", false}, {"1.2.0", "1.0.0", false},
      {"0.9.9", "1.0.0", true}, {"1.0", "1.0.0", true},    {"1.0.0", "1.0", false},
      {"1.10.0", "1.9.0", false}, {"2", "10", true},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(::testing::Message() << (row.stored ? row.stored : "none") << " vs " << row.given);
    GlobalSettings settings(NewFolder("first"));
    if (row.stored) settings.SetCurrentVersion(row.stored);
    EXPECT_EQ(settings.FirstRun(row.given), row.first);
  }
}

TEST(GlobalSettingsTest, UserIdFile) {
  const struct {
    const char* name;
    // QByteArray tells null from empty: the "empty" row creates a file of no bytes, the "none" row
    // creates no file. Both must lead to a new id.
    QByteArray contents;  // null: no file
    bool keeps;           // the stored id is used
  } table[] = {
      {"zero byte", QByteArray("host-1234\0garbage", 17), true},
      {"plain", QByteArray("abc"), true},
      {"empty", QByteArray(""), false},
      {"none", QByteArray(), false},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.name);
    const QString dir = NewFolder("hostid");
    if (!row.contents.isNull()) {
      QDir().mkpath(dir + "/event");
      QFile file(dir + "/event/hostid");
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(row.contents);
    }
    GlobalSettings settings(dir);
    const QString id = settings.GetUserId();
    if (row.keeps) {
      // Rebuilding the array from constData() stops at the first zero byte, so the expected id of
      // the first row is "host-1234".
      EXPECT_EQ(id.toUtf8(), QByteArray(row.contents.constData()));
    } else {
      // The new id must be a valid UUID and must also be in the file, or the next start would make
      // a different one.
      EXPECT_FALSE(QUuid::fromString(id).isNull());
      QFile file(dir + "/event/hostid");
      ASSERT_TRUE(file.open(QIODevice::ReadOnly));
      EXPECT_EQ(file.readAll(), id.toUtf8());
    }
    EXPECT_EQ(settings.GetUserId(), id);
  }
}

// A regular file stands where the data folder should be, so no folder can be created below it,
// whatever rights the test runs with.
TEST(GlobalSettingsTest, UserIdWithUnwritableFolder) {
  const QString dir = NewFolder("unwritable");
  QFile regular(dir + "/file");
  ASSERT_TRUE(regular.open(QIODevice::WriteOnly));
  regular.close();
  GlobalSettings settings(dir + "/file");  // the event folder cannot be made
  const QString id = settings.GetUserId();
  EXPECT_FALSE(QUuid::fromString(id).isNull());
  EXPECT_EQ(settings.GetUserId(), id);  // kept for this process
}

TEST(GlobalSettingsTest, ConcurrentReadersAndWriter) {
  const QString dir = NewFolder("threads");
  GlobalSettings settings(dir);
  std::atomic<bool> stop{false};
  std::atomic<int> wrongReads{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i) {
    readers.emplace_back([&] {
      while (!stop) {
        const int n = settings.GetConcurrencyCount();
        // The default is 1 and the writer stores 1 to 200, so a reader may see any number in that
        // range at any moment. Anything else means a read caught a value half changed.
        if (n < 1 || n > 200) ++wrongReads;
        (void)settings.EnableCollectUserData();
      }
    });
  }
  for (int i = 1; i <= 200; ++i) {
    settings.SetConcurrencyCount(i);
    settings.SetEnableCollectUserData(i % 2 == 0);
  }
  // The readers loop until this is set, so it must come before the joins. The joins in turn make
  // the count of wrong reads final before it is checked.
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(wrongReads, 0);
  EXPECT_EQ(settings.GetConcurrencyCount(), 200);
}

// Repeated calls must give the same object. The folder check also shows that the standard location
// was redirected below the test home, so the test does not touch the settings of the user who runs
// it.
TEST(GlobalSettingsTest, SingletonUsesLocalDataFolder) {
  GlobalSettings* settings = GlobalSettings::Singleton();
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(settings, GlobalSettings::Singleton());
  // "fr" differs from the default "en"; setting the default could leave the file uncreated and the
  // last check would fail.
  settings->SetLanguage("fr");
  settings->DoSynchronization();
  const QString folder = QStandardPaths::standardLocations(QStandardPaths::AppLocalDataLocation).first();
  EXPECT_TRUE(folder.startsWith(test::TestHome()));
  EXPECT_TRUE(QFile::exists(folder + "/startup.ini"));
}

}  // namespace
}  // namespace repair
