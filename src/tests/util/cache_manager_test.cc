#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "test_home.h"
#include "util/cache_manager.h"
#include "util/signal_filter.h"

namespace repair {
namespace {

using test::NewFolder;
using test::WriteBytes;

TEST(SignalFilterTest, BurstGivesOneTimeout) {
  // A wide interval against the 30 ms gaps, so a loaded machine still sees one burst.
  SignalFilter filter(1000, nullptr);
  QSignalSpy spy(&filter, &SignalFilter::timeout);
  QElapsedTimer sinceLast;
  for (int i = 0; i < 5; ++i) {
    // Started before the signal, so that no time between the two is lost from the count.
    sinceLast.start();
    filter.onSignalSend();
    QTest::qWait(30);
  }
  ASSERT_TRUE(spy.wait(5000));
  // Counted from the last signal; a coarse Qt timer may fire up to 5% early, counted from its start
  // rounded down to the millisecond.
  EXPECT_GE(sinceLast.elapsed(), 949);
  QTest::qWait(200);
  EXPECT_EQ(spy.count(), 1);
  EXPECT_EQ(filter.metaObject()->method(filter.metaObject()->methodOffset()).name(), "timeout");
  EXPECT_EQ(filter.metaObject()->method(filter.metaObject()->methodOffset() + 1).name(), "onSignalSend");
}

TEST(CacheManagerTest, DebouncedSizeAndClear) {
  const QString log = NewFolder("log");
  const QString current = log + "/2024_03_05.log";
  ASSERT_TRUE(WriteBytes(current, 1000));
  CacheManager cache;
  QSignalSpy spy(&cache, &CacheManager::cacheSizeChanged);
  EXPECT_EQ(cache.GetCacheSize(), 0);
  cache.ExcludeFiles({current});
  cache.AddCachePaths({log, log + "/missing"});
  // The excluded file does not count inside a watched folder: the size stays 0.
  QTest::qWait(800);
  EXPECT_EQ(spy.count(), 0);

  // Three files within 200 ms: one signal, after the last of them.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(WriteBytes(log + QString("/old_%1.log").arg(i), 100 * (i + 1)));
    QTest::qWait(60);
  }
  ASSERT_TRUE(spy.wait(3000));
  QTest::qWait(800);
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy.at(0).at(0).value<int64_t>(), 600);
  EXPECT_EQ(cache.GetCacheSize(), 600);
  EXPECT_EQ(cache.CalculateTotalSize(), 600);

  // A move inside the folder leaves the size unchanged: no signal.
  ASSERT_TRUE(QFile::rename(log + "/old_0.log", log + "/moved.log"));
  QTest::qWait(800);
  EXPECT_EQ(spy.count(), 1);

  cache.ClearCache();
  ASSERT_EQ(spy.count(), 2);
  EXPECT_EQ(spy.at(1).at(0).value<int64_t>(), 0);
  EXPECT_TRUE(QFile::exists(current));
  EXPECT_FALSE(QFile::exists(log + "/moved.log"));
  cache.ClearCache();  // nothing changed: no signal
  EXPECT_EQ(spy.count(), 2);
}

// The data folder's name may end in a slash (XDG_DATA_HOME set so): the log folder and the
// current log are then named with a doubled slash, and the current log still stays.
TEST(CacheManagerTest, ExcludedFileNamedUncleanStays) {
  const QString log = NewFolder("data") + "//log";
  ASSERT_TRUE(QDir().mkpath(log));
  const QString current = log + "/2024_03_05.log";
  ASSERT_TRUE(WriteBytes(current, 1000));
  ASSERT_TRUE(WriteBytes(log + "/old.log", 100));
  CacheManager cache;
  cache.ExcludeFiles({current});
  cache.AddCachePaths({log});
  EXPECT_EQ(cache.CalculateTotalSize(), 100);
  cache.ClearCache();
  EXPECT_TRUE(QFile::exists(current));
  EXPECT_FALSE(QFile::exists(log + "/old.log"));
  EXPECT_EQ(cache.GetCacheSize(), 0);
}

TEST(CacheManagerTest, WatchedFilesCountInFull) {
  const QString dir = NewFolder("files");
  const QString kept = dir + "/kept.bin", gone = dir + "/gone.bin";
  ASSERT_TRUE(WriteBytes(kept, 300));
  ASSERT_TRUE(WriteBytes(gone, 200));
  CacheManager cache;
  QSignalSpy spy(&cache, &CacheManager::cacheSizeChanged);
  cache.ExcludeFiles({kept});
  cache.AddCachePaths({kept, gone});
  ASSERT_TRUE(spy.wait(3000));  // first size about 500 ms after the paths were added
  EXPECT_EQ(spy.at(0).at(0).value<int64_t>(), 500);
  cache.ClearCache();
  EXPECT_TRUE(QFile::exists(kept));
  EXPECT_FALSE(QFile::exists(gone));
  ASSERT_EQ(spy.count(), 2);
  EXPECT_EQ(spy.at(1).at(0).value<int64_t>(), 300);
}

}  // namespace
}  // namespace repair
