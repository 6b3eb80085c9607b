// The temporary folder shared by the instances: each keeps its own run
// folder, and what no live instance owns goes at start and at exit.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <atomic>
#include <thread>
#include <vector>

#include "app_start.h"
#include "run_folder.h"
#include "shell_fixture.h"
#include "test_home.h"

namespace repair {
namespace {

QStringList Entries(const QString& dir) {
  QStringList names = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  names.sort();
  return names;
}

QString Name(const QString& path) { return QFileInfo(path).fileName(); }

TEST(TempFolder, StartRemovesWhatNoLiveInstanceOwnsAndExitWhatIsLeft) {
  const QString root = test::NewFolder("runs") + "/tmp";
  const QString victim = test::NewFolder("victim");
  test::WriteFile(victim + "/precious", "precious");
  // A killed instance's run (its lock file left, unlocked) with a repair's
  // hidden partial output; a stray hidden file; an older layout's folder
  // with nothing to lock; a link to a folder elsewhere.
  test::WriteFile(root + "/run-dead01/.lock", "");
  test::WriteFile(root + "/run-dead01/FileRepair/r1/.out.mp4.4242.0.part", QByteArray(4096, 'p'));
  test::WriteFile(root + "/.out.mp4.4243.1.part", "p");
  test::WriteFile(root + "/FileRepair/r2/.hidden/left.bin", "x");
  ASSERT_TRUE(QFile::link(victim, root + "/link"));
  ASSERT_EQ(::chmod(QFile::encodeName(root).constData(), 0755), 0);

  RunFolder live;
  ASSERT_TRUE(live.Take(root));
  test::WriteFile(live.path() + "/FileRepair/r3/.result.mp4.1.0.part", "unsaved");

  const QString own = TakeTempFolder(root);
  ASSERT_FALSE(own.isEmpty());
  EXPECT_EQ(QFileInfo(own).path(), root);
  EXPECT_NE(own, live.path());
  QStringList expected{Name(live.path()), Name(own)};
  expected.sort();
  EXPECT_EQ(Entries(root), expected);
  EXPECT_TRUE(QFile::exists(live.path() + "/FileRepair/r3/.result.mp4.1.0.part")) << "a live run lost its files";
  EXPECT_EQ(Entries(victim), QStringList{"precious"}) << "the link was followed";
  struct stat st {};
  for (const QString& folder : {root, own}) {
    ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u) << folder.toStdString();
  }

  // Exit: the own run goes with everything in it, the live one stays.
  test::WriteFile(own + "/FileRepair/r4/.exported.mp4.part", "x");
  OwnRunFolder().Release();
  ClearTempFolder(root, QString(), true);
  EXPECT_EQ(Entries(root), QStringList{Name(live.path())});
  // The last instance to leave takes the folder itself.
  live.Release();
  ClearTempFolder(root, QString(), true);
  EXPECT_FALSE(QFileInfo::exists(root));
}

TEST(TempFolder, NotAPrivateFolderOfThisUserGivesNone) {
  struct Case {
    const char* what;
    void (*plant)(const QString& root, const QString& victim);
  } cases[] = {
      {"a file", [](const QString& root, const QString&) { test::WriteFile(root, "x"); }},
      {"a link to an own folder", [](const QString& root, const QString& victim) { QFile::link(victim, root); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString root = test::NewFolder("refused") + "/tmp";
    const QString victim = test::NewFolder("victim");
    c.plant(root, victim);
    EXPECT_TRUE(TakeTempFolder(root).isEmpty());
    EXPECT_TRUE(Entries(victim).isEmpty()) << "a run folder was made through the link";
  }
}

// Instances starting and clearing at once never take each other's runs.
TEST(TempFolder, ConcurrentStartsKeepEveryLiveRun) {
  const QString root = test::NewFolder("concurrent") + "/tmp";
  ASSERT_TRUE(QDir().mkpath(root));
  constexpr int kInstances = 4, kRounds = 40;
  std::atomic<int> lost{0};
  std::vector<std::thread> threads;
  std::vector<RunFolder> runs(kInstances);
  for (int i = 0; i < kInstances; ++i) {
    threads.emplace_back([&, i] {
      for (int round = 0; round < kRounds; ++round) {
        if (!runs[i].Take(root)) {
          ++lost;
          continue;
        }
        // Written without making folders: a run folder removed meanwhile is not made again.
        QFile mark(runs[i].path() + "/mark");
        if (!mark.open(QIODevice::WriteOnly)) ++lost;
        mark.close();
        ClearTempFolder(root, runs[i].path(), false);
        if (!mark.exists()) ++lost;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(lost.load(), 0);
  ClearTempFolder(root, QString(), false);
  QStringList held;
  for (const RunFolder& run : runs) {
    held << Name(run.path());
    EXPECT_TRUE(QFile::exists(run.path() + "/mark"));
  }
  held.sort();
  EXPECT_EQ(Entries(root), held) << "a live run was removed, or a released one stayed";
}

}  // namespace
}  // namespace repair
