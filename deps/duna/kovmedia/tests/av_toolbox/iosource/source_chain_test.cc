// The cached, reconnecting and memory-cached sources, the factory's chains and the
// demuxer's probe cache, read from a local HTTP server.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

extern "C" {
#include <libavformat/avio.h>
}

#include "FileUtil.h"
#include "Uri.h"
#include "av_toolbox/av_demuxer.h"
#include "av_toolbox/buffered_io_source.h"
#include "av_toolbox/iosource/avio_source.h"
#include "av_toolbox/iosource/cache_meta_file.h"
#include "av_toolbox/iosource/cached_source.h"
#include "av_toolbox/iosource/cached_source2.h"
#include "av_toolbox/iosource/format_cache_manager.h"
#include "av_toolbox/iosource/io_source_factory.h"
#include "av_toolbox/iosource/rebuild_source_wrapper.h"
#include "fixture.h"
#include "iosource/probe_file_reader.h"
#include "media_fixtures.h"
#include "test_sources.h"

namespace zor {
namespace {

// File content held by one full slice file, which is the slice file without its checksum. Bodies
// are sized in this unit to choose how many slices they fill.
constexpr int64_t kSliceData = kSliceFileSize - kSliceFileCheckSumLength;

// With readPartial a read may return just the cached bytes in front of a gap; without it the read
// goes on to the source for the rest.
IOSourceParam DiskCached(const std::string& url, const std::string& root, bool readPartial = true) {
  IOSourceParam p;
  p.uri = url;
  p.readPartial = readPartial;
  p.EnableFileCache(DiskCacheSetting(root, DiskCacheSetting::kDefaultFileCache));
  return p;
}

// Reads from the current position to the end in pieces of `chunk`.
std::vector<uint8_t> ReadToEnd(IOSource& source, int32_t chunk, int32_t* last = nullptr) {
  std::vector<uint8_t> out;
  std::vector<uint8_t> buf(static_cast<size_t>(chunk));
  // The bound ends the loop for a source that keeps returning data. In that case last is left
  // unset.
  for (int i = 0; i < 100000; ++i) {
    int32_t r = source.Read(buf.data(), chunk);
    // End of file and errors both stop the loop, and callers that care which one it was pass last.
    if (r <= 0) {
      if (last) *last = r;
      break;
    }
    out.insert(out.end(), buf.begin(), buf.begin() + r);
  }
  return out;
}

// Caches are named after the URL's base form.
std::string Key(const std::string& url) { return GenerateMD5HashKey(brenk::Uri(url).BaseUrl()); }

// The query is not part of the key, so URLs that differ in their token share one meta file and one
// set of slices.
std::string MetaPath(const std::string& root, const std::string& url) {
  return root + "/defaultfilecache/" + Key(url) + ".json";
}

std::string SlicePath(const std::string& root, const std::string& url, int k) {
  return root + "/defaultfilecache/" + Key(url) + "_" + std::to_string(k);
}

TEST(CachedSourceTest, SecondReadComesFromDiskWithTheServerGone) {
  fftest::TempDir dir;
  const std::vector<uint8_t> recording = fftest::ReadAll(test::Fixtures().faststart_mp4);
  // Two full slices and 5000 bytes more, so the cache has to handle slice borders as well as a
  // last slice that is not full.
  const std::vector<uint8_t> pattern = test::Pattern(size_t(2 * kSliceData + 5000));
  for (const auto* body : {&recording, &pattern}) {
    const std::string root = dir.Path(body == &recording ? "a" : "b");
    std::string url;
    {
      // The server lives just for this block. Whatever is read after it has to come from disk.
      test::LocalHttpServer server(*body, 0);
      url = server.Url("/rec.mp4");
      CachedSource first(DiskCached(url + "?token=1", root));
      EXPECT_EQ(ReadToEnd(first, 7000), *body);
    }
    ASSERT_TRUE(brenk::IsFile(MetaPath(root, url)));
    uint64_t size = 0;
    ASSERT_TRUE(brenk::GetFileSize(SlicePath(root, url, 0), &size));
    // A filled slice takes up the whole slice size on disk, checksum included.
    EXPECT_EQ(size, uint64_t(kSliceFileSize));
    // Another token than the one used for filling: the cache is found through the base URL.
    CachedSource offline(DiskCached(url + "?token=2", root));
    EXPECT_EQ(offline.GetFileSize(), int64_t(body->size()));
    EXPECT_TRUE(offline.Seekable());
    EXPECT_EQ(ReadToEnd(offline, 65536), *body);
    EXPECT_EQ(offline.Seek(1000, SEEK_SET), 1000);
    // The piece size of 333 is odd on purpose of the check: reads do not line up with where the
    // earlier 65536-byte reads began and ended.
    EXPECT_EQ(ReadToEnd(offline, 333), std::vector<uint8_t>(body->begin() + 1000, body->end()));
  }
}

// One byte is flipped in a slice and then in the meta file. Each time the body must still come out
// right, with new requests to the server, and the repaired cache must work once the server is
// gone.
TEST(CachedSourceTest, DamagedSliceOrMetaFileIsFetchedAgain) {
  fftest::TempDir dir;
  const std::vector<uint8_t> body = test::Pattern(size_t(2 * kSliceData + 5000));
  auto server = std::make_unique<test::LocalHttpServer>(body, 0);
  const std::string url = server->Url("/p.bin");
  struct Case {
    const char* name;
    std::string path;
    size_t at;
  } cases[] = {
      {"slice", SlicePath(dir.Path("r"), url, 1), 100},
      {"meta", MetaPath(dir.Path("r"), url), 40},
  };
  { CachedSource s(DiskCached(url, dir.Path("r"))); ASSERT_EQ(ReadToEnd(s, 65536), body); }
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = fftest::ReadAll(c.path);
    ASSERT_GT(bytes.size(), c.at) << c.name;
    // XOR with a nonzero value changes the byte whatever it was, so the damage is certain.
    bytes[c.at] ^= 0x5a;
    ASSERT_TRUE(fftest::WriteAll(c.path, bytes));
    // Taken after the damage and before the repair, to show that a bad slice 1 does not cause
    // slice 0 to be rewritten.
    const std::vector<uint8_t> slice0 = fftest::ReadAll(SlicePath(dir.Path("r"), url, 0));
    const int before = server->Requests();
    { CachedSource s(DiskCached(url, dir.Path("r"))); EXPECT_EQ(ReadToEnd(s, 65536), body) << c.name; }
    EXPECT_GT(server->Requests(), before) << c.name;
    // Converting to std::string compares the text; comparing two char pointers would compare
    // addresses.
    if (c.name == std::string("slice"))  // the other slices stay as they were
      EXPECT_EQ(fftest::ReadAll(SlicePath(dir.Path("r"), url, 0)), slice0);
  }
  // With the server gone, a right result proves that the fetched replacements were written back to
  // disk and not just handed to the reader.
  server.reset();
  CachedSource offline(DiskCached(url, dir.Path("r")));
  EXPECT_EQ(ReadToEnd(offline, 65536), body);
}

TEST(CachedSourceTest, PartlyCachedReadsAndSeeks) {
  fftest::TempDir dir;
  const std::vector<uint8_t> body = test::Pattern(200000);
  test::LocalHttpServer server(body, 0);
  const std::string url = server.Url("/p.bin");
  {
    // Scoped so that the source is closed, with its 60 bytes in the cache, before the next one
    // opens.
    CachedSource warm(DiskCached(url, dir.Path("r")));
    std::vector<uint8_t> buf(60);
    ASSERT_EQ(warm.Read(buf.data(), 60), 60);
  }
  struct Case {
    bool readPartial;
    int32_t expected;
  } cases[] = {{true, 60}, {false, 100}};
  // The order of the cases matters. The partial read returns the 60 cached bytes and adds nothing.
  // The full read fetches the other 40 and stores them, so run first it would leave 100 cached
  // bytes for the partial case.
  for (const Case& c : cases) {
    CachedSource s(DiskCached(url, dir.Path("r"), c.readPartial));
    std::vector<uint8_t> buf(100);
    int64_t cached = -1;
    EXPECT_EQ(s.Read2(buf.data(), 100, &cached), c.expected);
    EXPECT_EQ(cached, 60);
    EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + c.expected, body.begin()));
  }
  {  // the 40 bytes from the source went into the cache
    server.StallFrom(server.Requests() + 1);  // any further request would stall
    CachedSource s(DiskCached(url, dir.Path("r")));
    std::vector<uint8_t> buf(100);
    int64_t cached = 0;
    EXPECT_EQ(s.Read2(buf.data(), 100, &cached), 100);
    EXPECT_EQ(cached, 100);
    // Lifts the stall again, since the source opened next has to reach the server for the bytes
    // near the end.
    server.StallFrom(0);
  }
  CachedSource s(DiskCached(url, dir.Path("r")));
  test::LogCapture log;
  EXPECT_EQ(s.Seek(0, 3), AVERROR(EINVAL));
  EXPECT_NE(log.Stop().find("unknown seek whence: 3"), std::string::npos);
  EXPECT_EQ(s.Seek(-1, SEEK_SET), AVERROR(EINVAL));
  // The position is still 0 after the two refused seeks, so this one aims at -5.
  EXPECT_EQ(s.Seek(-5, SEEK_CUR), AVERROR(EINVAL));
  EXPECT_EQ(s.Seek(0, AVSEEK_SIZE), 200000);
  // One byte past the size is refused as end of file, while the size itself is a valid position,
  // as the seek to 200000 below shows.
  EXPECT_EQ(s.Seek(200001, SEEK_SET), AVERROR_EOF);
  EXPECT_EQ(s.Seek(-10, SEEK_END), 199990);
  std::vector<uint8_t> buf(100);
  // From 199990 there are 10 bytes left, so a read of 100 comes back short and not as an error.
  EXPECT_EQ(s.Read(buf.data(), 100), 10);
  EXPECT_EQ(s.Seek(200000, SEEK_SET), 200000);
  EXPECT_EQ(s.Read(buf.data(), 100), AVERROR_EOF);
  // The cache survived the refused seeks.
  EXPECT_EQ(s.Seek(0, SEEK_SET), 0);
  int64_t cached = 0;
  EXPECT_EQ(s.Read2(buf.data(), 100, &cached), 100);
  EXPECT_EQ(cached, 100);
  EXPECT_TRUE(brenk::IsFile(MetaPath(dir.Path("r"), url)));
  EXPECT_EQ(s.Write(buf.data(), 1), AVERROR(ENOSYS));
  // Interrupting is final for this object: reads give AVERROR_EXIT and it no longer reports itself
  // as seekable.
  s.Interrupt();
  EXPECT_EQ(s.Read(buf.data(), 1), AVERROR_EXIT);
  EXPECT_FALSE(s.Seekable());
}

// What a server gives after the 200000 bytes of test::Pattern were replaced: 240000 other bytes.
std::vector<uint8_t> ReplacedBody() {
  // The length differs from the old 200000 bytes, which is what the sources detect. The different
  // content lets the tests tell old bytes from new ones.
  std::vector<uint8_t> body(240000);
  for (size_t i = 0; i < body.size(); ++i) body[i] = uint8_t(i * 7 + 3);
  return body;
}

TEST(CachedSourceTest, ChangedSourceDropsTheCacheAndReadsOnWhole) {
  fftest::TempDir dir;
  const std::vector<uint8_t> old_body = test::Pattern(200000);
  const std::vector<uint8_t> new_body = ReplacedBody();
  test::LocalHttpServer server(old_body, 0);
  const std::string url = server.Url("/v.mp4");
  {
    CachedSource warm(DiskCached(url, dir.Path("r")));
    // Fills the cache with the first 100000 bytes. A read may return less than asked for, hence
    // the loop.
    std::vector<uint8_t> buf(100000);
    int32_t got = 0;
    while (got < 100000) got += warm.Read(buf.data() + got, 100000 - got);
  }
  // Changed after the cache was filled and closed, so the cache still describes the old file.
  server.SetBody(new_body);
  CachedSource s(DiskCached(url, dir.Path("r")));
  // No request is needed for this answer, so the change cannot be noticed yet. It shows up when a
  // read has to go to the source.
  EXPECT_EQ(s.GetFileSize(), 200000);  // from the cache
  std::vector<uint8_t> got;
  std::vector<uint8_t> buf(30000);
  // The mismatch code is not positive, so it ends the loop just as the end of the file would, and
  // r keeps it for the check. The reads before it are served from the 100000 cached bytes.
  int32_t r = 0;
  test::LogCapture log;
  while ((r = s.Read(buf.data(), 30000)) > 0) got.insert(got.end(), buf.begin(), buf.begin() + r);
  EXPECT_EQ(r, kCacheMismatchError);
  EXPECT_NE(log.Stop().find("filesize not match. filesize: 200000 sourceFileSize:240000"), std::string::npos);
  // Bytes handed out before the mismatch was found stay the old file's; the error marks where they
  // stop.
  EXPECT_EQ(got, std::vector<uint8_t>(old_body.begin(), old_body.begin() + 100000));
  EXPECT_FALSE(brenk::IsFile(MetaPath(dir.Path("r"), url)));
  // Later reads come whole from the source, to its new end.
  int32_t last = 0;
  // The failed read leaves the position at 100000, so reading goes on there and gives the
  // remaining 140000 bytes of the new body.
  EXPECT_EQ(ReadToEnd(s, 30000, &last), std::vector<uint8_t>(new_body.begin() + 100000, new_body.end()));
  EXPECT_EQ(last, AVERROR_EOF);
  // Once the cache is dropped, the size is the one the source reports.
  EXPECT_EQ(s.GetFileSize(), 240000);
}

TEST(CachedSourceTest, ChangedSourceIsFoundAtItsFirstReadBeforeCachedBytesFurtherOn) {
  fftest::TempDir dir;
  const std::vector<uint8_t> old_body = test::Pattern(200000);
  const std::vector<uint8_t> new_body = ReplacedBody();
  test::LocalHttpServer server(old_body, 0);
  const std::string url = server.Url("/m.mp4");
  {  // only a run in the middle is cached
    // Partial reads are off, so one Read returns the full 50000 bytes and the cached run covers
    // 100000 to 149999.
    CachedSource warm(DiskCached(url, dir.Path("r"), false));
    std::vector<uint8_t> buf(50000);
    ASSERT_EQ(warm.Seek(100000, SEEK_SET), 100000);
    ASSERT_EQ(warm.Read(buf.data(), 50000), 50000);
  }
  server.SetBody(new_body);
  CachedSource s(DiskCached(url, dir.Path("r")));
  std::vector<uint8_t> buf(30000);
  test::LogCapture log;
  // Position 0 is not cached, so this first read goes to the source and meets the size mismatch
  // before the cached run is reached.
  EXPECT_EQ(s.Read(buf.data(), 30000), kCacheMismatchError);
  EXPECT_NE(log.Stop().find("filesize not match. filesize: 200000 sourceFileSize:240000"), std::string::npos);
  EXPECT_FALSE(brenk::IsFile(MetaPath(dir.Path("r"), url)));
  // Every byte after that is the new file's: none of the old run comes back.
  int32_t last = 0;
  // Comparing the whole body also covers 100000 to 149999, where bytes of a surviving cache would
  // differ from the new ones.
  EXPECT_EQ(ReadToEnd(s, 30000, &last), new_body);
  EXPECT_EQ(last, AVERROR_EOF);
}

// Nothing is expected to listen on port 1, so the size query fails. That first error is kept and
// returned by the later calls as well.
TEST(CachedSourceTest, FailedSizeQueryIsStickyAndMakesNoCache) {
  fftest::TempDir dir;
  CachedSource s(DiskCached("http://127.0.0.1:1/none.mp4", dir.Path("r")));
  std::vector<uint8_t> buf(10);
  const int64_t err = s.GetFileSize();
  EXPECT_LT(err, 0);
  EXPECT_EQ(s.Read(buf.data(), 10), err);
  EXPECT_EQ(s.Seek(0, SEEK_SET), err);
  EXPECT_EQ(s.GetError(), err);
  // A source of unknown size must leave neither a meta file nor a slice behind.
  EXPECT_TRUE(brenk::GetFileListInDirectory(dir.Path("r/defaultfilecache")).empty());
}

TEST(CachedSourceTest, TwoReadersOfOneUrlShareOneCache) {
  fftest::TempDir dir;
  // Slightly more than one slice, so the two readers also share the step from the first slice to
  // the second.
  const std::vector<uint8_t> body = test::Pattern(size_t(kSliceData + 300000));
  std::string url;
  {
    test::LocalHttpServer server(body, 0);
    url = server.Url("/shared.bin");
    // Opens a CachedSource of its own per call, so what the two threads share is the cache behind
    // it and not a source object.
    auto read = [&](int32_t chunk) {
      CachedSource s(DiskCached(url, dir.Path("r")));
      return ReadToEnd(s, chunk);
    };
    // Different piece sizes keep the readers out of step. The futures are declared after the
    // server, so they are destroyed, and thereby joined, before it goes away.
    auto a = std::async(std::launch::async, read, 4000);
    auto b = std::async(std::launch::async, read, 9000);
    EXPECT_EQ(a.get(), body);
    EXPECT_EQ(b.get(), body);
  }
  CachedSource offline(DiskCached(url, dir.Path("r")));
  // The two readers must have left one complete cache that a third can read with no server.
  EXPECT_EQ(ReadToEnd(offline, 65536), body);
}

IOSourceParam Disposable(const std::string& url) {
  IOSourceParam p;
  p.uri = url;
  p.enableDispose = true;
  return p;
}

// Walks the wrapper through its states: unopened, reading, disposed with and without a Seek
// afterwards, and interrupted.
TEST(RebuildSourceWrapperTest, ReconnectsWhereReadingStood) {
  const std::vector<uint8_t> body = test::Pattern(300000);
  test::LocalHttpServer server(body, 0);
  RebuildSourceWrapper w(Disposable(server.Url("/v.mp4")), nullptr);
  {
    test::LogCapture log;
    w.Dispose();  // nothing to drop yet
    EXPECT_EQ(log.Stop().find("dispose connection"), std::string::npos);
  }
  EXPECT_EQ(server.Requests(), 0);  // nothing opened before the first use
  EXPECT_EQ(w.GetFileSize(), 300000);
  std::vector<uint8_t> got(100000);
  EXPECT_EQ(w.Seek(5000, SEEK_SET), 5000);
  int32_t n = 0;
  while (n < 40000) n += w.Read(got.data() + n, 40000 - n);
  w.Dispose();
  const int requests = server.Requests();
  EXPECT_EQ(w.GetFileSize(), 300000);  // known: no reconnection
  EXPECT_EQ(server.Requests(), requests);
  test::LogCapture log;
  // The first call after the Dispose is a Read, so the wrapper has to move the new connection to
  // 45000 by itself, and it logs that.
  std::vector<uint8_t> rest = ReadToEnd(w, 30000);
  EXPECT_NE(log.Stop().find("Seek is not called first after reconnected"), std::string::npos);
  // Cuts the buffer to the 40000 bytes really read before the rest is appended, so the comparison
  // sees one run without a gap from 5000 on.
  got.resize(size_t(n));
  got.insert(got.end(), rest.begin(), rest.end());
  EXPECT_EQ(got, std::vector<uint8_t>(body.begin() + 5000, body.end()));
  // After a Dispose a Seek positions the new chain itself.
  w.Dispose();
  test::LogCapture log2;
  // The target is 300000 - 100 = 299900. Because the Seek sets the position itself, the wrapper
  // has nothing to restore and the log line must be missing.
  EXPECT_EQ(w.Seek(-100, SEEK_END), 299900);
  EXPECT_EQ(ReadToEnd(w, 1000), std::vector<uint8_t>(body.end() - 100, body.end()));
  EXPECT_EQ(log2.Stop().find("Seek is not called first"), std::string::npos);
  EXPECT_EQ(w.Write(got.data(), 1), AVERROR(EINVAL));
  w.Interrupt();
  EXPECT_EQ(w.Read(got.data(), 1), AVERROR_EXIT);
  EXPECT_EQ(w.Seek(0, SEEK_SET), AVERROR_EXIT);
  // After an interrupt even the size that was known before is reported as 0.
  EXPECT_EQ(w.GetFileSize(), 0);
  EXPECT_EQ(w.GetIOSourceState().bufferedSize, -1);
}

TEST(RebuildSourceWrapperTest, DisposeWaitsForABlockedReadThatInterruptEnds) {
  // The server stalls from its first request on, so the read below blocks until it is interrupted.
  test::LocalHttpServer server(test::Pattern(100000), 1);
  RebuildSourceWrapper w(Disposable(server.Url("/v.mp4")), nullptr);
  std::vector<uint8_t> buf(1000);
  auto reader = std::async(std::launch::async, [&] { return w.Read(buf.data(), 1000); });
  // Makes sure that the read is really under way; otherwise Dispose could come first and find
  // nothing to wait for.
  server.WaitForStall();
  auto disposer = std::async(std::launch::async, [&] { w.Dispose(); });
  // A timeout is the expected result: the disposing thread must not tear down a chain that another
  // thread is reading from.
  EXPECT_EQ(disposer.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);  // waits for the read
  // Started before the interrupt so that the message logged by it is caught.
  test::LogCapture log;
  w.Interrupt();
  ASSERT_EQ(reader.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  // The reader sees the interrupt and not an ordinary read error, although a Dispose is pending as
  // well.
  EXPECT_EQ(reader.get(), AVERROR_EXIT);
  ASSERT_EQ(disposer.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_NE(log.Stop().find("Interrupt source in disposing"), std::string::npos);
}

TEST(SourceFactoryTest, AReadAtTheEndOfAnHttpFileGivesTheEnd) {
  const std::vector<uint8_t> body = test::Pattern(200000);
  test::LocalHttpServer server(body, 0);
  // Four combinations, since both the reconnecting layer and partial reading affect how the end of
  // a file is reached.
  for (bool dispose : {false, true})
    for (bool partial : {false, true}) {
      SCOPED_TRACE(std::string(dispose ? "reconnecting" : "plain") + (partial ? ", partial reads" : ""));
      IOSourceParam p;
      p.uri = server.Url("/end.mp4");
      p.readPartial = partial;
      p.enableDispose = dispose;
      auto s = IOSourceFactory::Create(p);
      std::vector<uint8_t> buf(1000);
      // Seeking to the end first, straight after the connection is made (or made again after a Dispose).
      if (dispose) {
        // Connects, reads something and disposes, so the Seek to the end becomes the first call on
        // a newly built connection.
        ASSERT_EQ(s->Seek(0, SEEK_SET), 0);
        ASSERT_GT(s->Read(buf.data(), 1000), 0);
        s->Dispose();
      }
      ASSERT_EQ(s->Seek(200000, SEEK_SET), 200000);
      // A range that starts at the file size holds no bytes, and HTTP servers commonly answer it
      // with an error status. It has to come out as end of file and not as a failed read.
      EXPECT_EQ(s->Read(buf.data(), 1000), AVERROR_EOF);
      // Having met the end must not stick: after seeking back the last 1000 bytes are readable,
      // followed by the end again.
      ASSERT_EQ(s->Seek(199000, SEEK_SET), 199000);
      int32_t last = 0;
      EXPECT_EQ(ReadToEnd(*s, 1000, &last), std::vector<uint8_t>(body.end() - 1000, body.end()));
      EXPECT_EQ(last, AVERROR_EOF);
    }
}

TEST(SourceFactoryTest, EverySwitchBuildsItsLayer) {
  fftest::TempDir dir;
  auto memcache = std::make_shared<FormatMemcache>("http://h/v.mp4", "");
  auto proxy = std::make_shared<MemcacheProxy>(memcache, true);
  // The parse cache needs both its switch and a proxy: the row with the switch alone gives a bare
  // avio source. Dispose does not put the wrapper on top in each case either: the last row has it
  // set together with the file cache, without buffering and without the parse cache, and there the
  // disk-cached source is on top.
  struct Case {
    bool fileCache, dispose, buffering, parseCache, withCache;
    const char* top;
  } cases[] = {
      {false, false, false, false, false, "avio"},     {false, false, true, false, false, "buffered"},
      {true, false, true, false, false, "disk"},       {false, true, true, false, false, "wrapper"},
      {false, false, false, true, false, "avio"},      {false, false, true, true, true, "memory"},
      {true, false, false, true, true, "memory"},      {true, true, true, true, true, "wrapper"},
      {true, true, false, false, true, "disk"},
  };
  for (const Case& c : cases) {
    IOSourceParam p;
    // Nothing has to answer at this address, because the check looks at the type of the outermost
    // object and reads nothing.
    p.uri = "http://127.0.0.1:1/v.mp4";
    if (c.fileCache) p.EnableFileCache(DiskCacheSetting(dir.Path("r"), DiskCacheSetting::kDefaultFileCache));
    p.enableDispose = c.dispose;
    if (c.buffering) p.EnableBuffering(65536, 1024);
    p.enableFormatParseCache = c.parseCache;
    auto s = IOSourceFactory::Create(p, c.withCache ? proxy : nullptr);
    const std::string top = dynamic_cast<RebuildSourceWrapper*>(s.get()) ? "wrapper"
                            : dynamic_cast<CachedSource2*>(s.get()) ? "memory"
                            : dynamic_cast<CachedSource*>(s.get())  ? "disk"
                            : dynamic_cast<BufferedIOSource*>(s.get()) ? "buffered"
                            : dynamic_cast<AVIOSource*>(s.get())       ? "avio"
                                                                       : "?";
    EXPECT_EQ(top, c.top) << c.fileCache << c.dispose << c.buffering << c.parseCache << c.withCache;
  }
  {  // Every switch, second form: wrapper, memory-cached, disk-cached, read-ahead, FFmpeg-backed.
    IOSourceParam p;
    p.uri = "http://127.0.0.1:1/v.mp4";
    p.EnableFileCache(DiskCacheSetting(dir.Path("r"), DiskCacheSetting::kDefaultFileCache));
    p.enableFormatParseCache = true;
    p.enableDispose = true;
    p.EnableBuffering(65536, 1024);
    auto top = std::dynamic_pointer_cast<RebuildSourceWrapper>(IOSourceFactory::Create(p, proxy));
    ASSERT_TRUE(top);
    top->Seekable();  // connects the chain down to the failing size query
    // From here each cast goes one layer further in, so a missing layer or a changed order fails
    // at the exact place where the chain differs.
    auto memory = std::dynamic_pointer_cast<CachedSource2>(top->inner());
    ASSERT_TRUE(memory);
    auto disk = std::dynamic_pointer_cast<CachedSource>(memory->inner());
    ASSERT_TRUE(disk);
    auto buffered = std::dynamic_pointer_cast<BufferedIOSource>(disk->inner());
    ASSERT_TRUE(buffered);
    EXPECT_TRUE(std::dynamic_pointer_cast<AVIOSource>(buffered->inner()));
  }
  // The whole chain reads correctly and fills both caches.
  const std::vector<uint8_t> body = test::Pattern(150000);
  test::LocalHttpServer server(body, 0);
  IOSourceParam p;
  p.uri = server.Url("/all.mp4");
  p.EnableFileCache(DiskCacheSetting(dir.Path("all"), DiskCacheSetting::kDefaultFileCache));
  p.enableFormatParseCache = true;
  p.enableDispose = true;
  p.EnableBuffering(65536, 1024);
  {
    auto s = IOSourceFactory::Create(p, proxy);
    EXPECT_EQ(ReadToEnd(*s, 5000), body);
  }
  EXPECT_TRUE(brenk::IsFile(MetaPath(dir.Path("all"), p.uri)));
  std::vector<uint8_t> out(10);
  size_t n = 0;
  // The chains built earlier in this test reached no server, so bytes found at offset 0 must come
  // from the read just made.
  memcache->ReadData(0, ByteSpan(out.data(), 10), &n);
  EXPECT_EQ(n, 10u);
}

TEST(SourceFactoryTest, InterruptEndsAStalledReadInEveryChain) {
  fftest::TempDir dir;
  // Each layer is tried on its own and then all of them stacked, because an interrupt has to
  // travel through every layer to the connection that is blocked.
  struct Case {
    const char* name;
    bool fileCache, dispose, buffering, parseCache;
  } cases[] = {
      {"plain", false, false, false, false}, {"buffered", false, false, true, false},
      {"disk", true, false, false, false},   {"wrapper", false, true, false, false},
      {"memory", false, false, false, true}, {"all", true, true, true, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A new server for each case, stalling from its first request, so the cases do not influence
    // each other's request count.
    test::LocalHttpServer server(test::Pattern(100000), 1);
    IOSourceParam p;
    p.uri = server.Url("/stall.mp4");
    // A root of its own for each case with a file cache, so none can answer from what another one
    // stored.
    if (c.fileCache) p.EnableFileCache(DiskCacheSetting(dir.Path(std::to_string(n++)), DiskCacheSetting::kDefaultFileCache));
    p.enableDispose = c.dispose;
    if (c.buffering) p.EnableBuffering(65536, 1024);
    p.enableFormatParseCache = c.parseCache;
    // The proxy is passed in every case, but it has an effect just where enableFormatParseCache is
    // set.
    auto proxy = std::make_shared<MemcacheProxy>(std::make_shared<FormatMemcache>(p.uri, ""), true);
    auto s = IOSourceFactory::Create(p, proxy);
    std::vector<uint8_t> buf(1000);
    auto reader = std::async(std::launch::async, [&] { return s->Read(buf.data(), 1000); });
    server.WaitForStall();
    // WaitForStall reports on the server's side; the short pause gives the reading thread time to
    // be blocked waiting for the answer.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    s->Interrupt();
    ASSERT_EQ(reader.wait_for(std::chrono::seconds(20)), std::future_status::ready) << c.name;
    // The layers must pass the interrupt on as AVERROR_EXIT and not turn it into an end of file or
    // an error of their own.
    EXPECT_EQ(reader.get(), AVERROR_EXIT) << c.name;
  }
}

TEST(CachedSource2Test, KnownFileNeedsNoRequestAndMismatchMarksTheCache) {
  const std::vector<uint8_t> body = test::Pattern(50000);
  test::LocalHttpServer server(body, 0);
  IOSourceParam p;
  p.uri = server.Url("/v.mp4");
  p.enableFormatParseCache = true;
  // Shared by the four sources below, which makes it the state that carries over from one step to
  // the next.
  auto memcache = std::make_shared<FormatMemcache>(p.uri, "");
  {  // fill it
    auto proxy = std::make_shared<MemcacheProxy>(memcache, true);
    CachedSource2 s(p, proxy);
    std::vector<uint8_t> buf(2000);
    // Leaves the bytes 0 to 1999 and the file size of 50000 in the memory cache.
    ASSERT_EQ(s.Read(buf.data(), 2000), 2000);
  }
  const int requests = server.Requests();
  {
    auto proxy = std::make_shared<MemcacheProxy>(memcache, true);
    CachedSource2 s(p, proxy);
    EXPECT_EQ(s.GetFileSize(), 50000);
    EXPECT_TRUE(s.Seekable());
    std::vector<uint8_t> buf(3000);
    EXPECT_EQ(s.Read(buf.data(), 3000), 2000);  // partial: the cached run
    EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 2000, body.begin()));
    // Size, seekability and the cached run were all answered from memory, so the count has not
    // moved.
    EXPECT_EQ(server.Requests(), requests);
    EXPECT_EQ(s.Seek(0, 3), AVERROR(EINVAL));
    // The file size itself is a valid position; reading there gives the end of the file.
    EXPECT_EQ(s.Seek(50000, SEEK_SET), 50000);
    EXPECT_EQ(s.Read(buf.data(), 10), AVERROR_EOF);
    EXPECT_EQ(s.Write(buf.data(), 1), AVERROR(ENOSYS));
  }
  {  // switched off: the source alone, nothing written into the cache
    auto proxy = std::make_shared<MemcacheProxy>(memcache, true);
    proxy->Disable();
    CachedSource2 s(p, proxy);
    EXPECT_EQ(s.Seek(10000, SEEK_SET), 10000);
    std::vector<uint8_t> buf(100);
    EXPECT_EQ(s.Read(buf.data(), 100), 100);
    std::vector<uint8_t> out(10);
    // Starts at 1 so that the 0 expected below must have been set by ReadData.
    size_t n = 1;
    memcache->ReadData(10000, ByteSpan(out.data(), 10), &n);
    EXPECT_EQ(n, 0u);
  }
  // The server now has 60000 bytes while the memory cache still says 50000.
  server.SetBody(test::Pattern(60000));
  auto proxy = std::make_shared<MemcacheProxy>(memcache, true);
  CachedSource2 s(p, proxy);
  // Past the 2000 cached bytes, so the read below cannot be answered from memory and has to reach
  // the changed source.
  EXPECT_EQ(s.Seek(5000, SEEK_SET), 5000);
  std::vector<uint8_t> buf(100);
  EXPECT_EQ(s.Read(buf.data(), 100), kCacheMismatchError);
  // The error is also recorded on the shared cache, where the code that decides whether to store
  // it can see it.
  EXPECT_EQ(memcache->sourceError(), kCacheMismatchError);
  // The mismatch is reported once. After that the same source object goes on reading without the
  // cache.
  EXPECT_EQ(s.Read(buf.data(), 100), 100);  // goes on with the source
}

TEST(CachedSource2Test, SeekBeforeTheStartIsRefusedAndReadingGoesOn) {
  const std::vector<uint8_t> body = test::Pattern(50000);
  test::LocalHttpServer server(body, 0);
  IOSourceParam p;
  p.uri = server.Url("/v.mp4");
  auto memcache = std::make_shared<FormatMemcache>(p.uri, "");
  CachedSource2 s(p, std::make_shared<MemcacheProxy>(memcache, true));
  EXPECT_EQ(s.Seek(300, SEEK_SET), 300);
  // The three seeks all aim at byte -1: directly, as 300 - 301 and as 50000 - 50001. The make_pair
  // in the first element fixes the type of the list for the two braced ones.
  for (auto seek : {std::make_pair(int64_t(-1), SEEK_SET), {-301, SEEK_CUR}, {-50001, SEEK_END}})
    EXPECT_EQ(s.Seek(seek.first, seek.second), AVERROR(EINVAL)) << seek.first;
  std::vector<uint8_t> buf(100);
  // The refused seeks must leave the position at 300 and no error that would stop this read.
  ASSERT_EQ(s.Read(buf.data(), 100), 100);
  EXPECT_TRUE(std::equal(buf.begin(), buf.end(), body.begin() + 300));
  EXPECT_EQ(s.GetError(), 0);
}

std::string ProbeFile(const std::string& root, const std::string& baseUrl) {
  return root + "/formatparse/formatparse_" + Key(baseUrl);
}

bool Eventually(const std::function<bool()>& condition) {
  // At most 1000 sleeps of 10 ms, about ten seconds, with one more check after the last of them.
  for (int i = 0; i < 1000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

// The demuxer is destroyed on return, so what remains for the caller to examine is the result and
// whatever the cache stores under root. The file may appear a little later, so callers poll for
// it.
int OpenWithProbeCache(const std::string& url, const std::string& root) {
  AVDemuxer demuxer(url);
  IOSourceParam p;
  p.enableFormatParseCache = true;
  p.cacheSetting = DiskCacheSetting(root, DiskCacheSetting::kFormatParse);
  demuxer.SetIOSourceParam(p);
  return demuxer.Open(nullptr, nullptr);
}

TEST(DemuxerProbeCacheTest, SecondOpenProbesWithoutTheNetwork) {
  fftest::TempDir dir;
  const std::vector<uint8_t> recording = fftest::ReadAll(test::Fixtures().h264_mp4);
  test::LocalHttpServer server(recording, 0);
  const std::string url = server.Url("/cam/rec.mp4");
  const std::string first = dir.Path("first");
  ASSERT_EQ(OpenWithProbeCache(url + "?token=a", first), 0);
  ASSERT_TRUE(Eventually([&] { return brenk::IsFile(ProbeFile(first, url)); }));
  const std::vector<uint8_t> file = fftest::ReadAll(ProbeFile(first, url));
  const test::ProbeFile parsed = test::ReadProbeFile(file);
  ASSERT_TRUE(parsed.ok);
  EXPECT_EQ(parsed.version, 4);
  std::vector<std::string> keys;
  for (auto it = parsed.json.begin(); it != parsed.json.end(); ++it) keys.push_back(it.key());
  // The JSON library iterates objects in key order, so the expected names are listed
  // alphabetically.
  EXPECT_EQ(keys, (std::vector<std::string>{"createTime", "filesize", "hashKey", "seekable", "uri"}));
  ASSERT_FALSE(parsed.records.empty());
  // With -1 as the start a first record at offset 0 passes the strict comparison. After a record
  // of 0 to 99 the end is 100, and the next one has to start at 101 or later, since one at 100
  // should have been merged.
  int64_t end = -1;
  for (const auto& record : parsed.records) {
    EXPECT_GT(record.first, end);  // sorted, merged: no overlap, no touching
    end = record.first + int64_t(record.second.size());
    EXPECT_TRUE(std::equal(record.second.begin(), record.second.end(), recording.begin() + record.first));
  }
  auto cache = FormatMemcache::CreateFromMemory(ByteSpan(const_cast<uint8_t*>(file.data()), file.size()));
  ASSERT_TRUE(cache);
  EXPECT_EQ(cache->GetUrl(), brenk::Uri(url).BaseUrl());
  BasicSourceInfo info;
  cache->GetSourceInfo(&info);
  EXPECT_EQ(info.filesize, int64_t(recording.size()));

  // A fresh root holding only that file: the probe makes no request.
  const std::string fresh = dir.Path("fresh");
  ASSERT_TRUE(brenk::CreateDirectory2(fresh + "/formatparse"));
  ASSERT_TRUE(fftest::WriteAll(ProbeFile(fresh, url), file));
  const int requests = server.Requests();
  // Again a different token: the stored file is found through the base URL.
  EXPECT_EQ(OpenWithProbeCache(url + "?token=b", fresh), 0);
  EXPECT_EQ(server.Requests(), requests);

  // A corrupt file is removed and the next open starts a fresh one.
  const std::string corrupt = dir.Path("corrupt");
  ASSERT_TRUE(brenk::CreateDirectory2(corrupt + "/formatparse"));
  std::vector<uint8_t> damaged = file;
  // The middle of the file lies in the part covered by the CRC, so this single byte makes the load
  // fail.
  damaged[damaged.size() / 2] ^= 0xff;
  ASSERT_TRUE(fftest::WriteAll(ProbeFile(corrupt, url), damaged));
  EXPECT_EQ(OpenWithProbeCache(url, corrupt), 0);
  // Checking that the file exists would not do, as the damaged one is there from the start.
  // Waiting until it loads shows that a new one has taken its place.
  ASSERT_TRUE(Eventually([&] {
    std::vector<uint8_t> now = fftest::ReadAll(ProbeFile(corrupt, url));
    return !now.empty() && FormatMemcache::CreateFromMemory(ByteSpan(now.data(), now.size())) != nullptr;
  }));

  // The body grew while the cache holds only the head of the old one: the probe reaches the
  // source, meets the size mismatch, and the file goes instead of being committed.
  {
    auto head = std::make_shared<FormatMemcache>(url, "");
    // The head claims the old file size, which is what will clash with the grown body.
    head->SetSourceInfo(info);
    // Reads little-endian fields straight from the file bytes saved above.
    auto le = [&](size_t at, int bytes) {
      uint64_t v = 0;
      for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | file[at + size_t(i)];
      return v;
    };
    // The JSON length is stored at 12 and the records follow the 20-byte head and the JSON text.
    const size_t first_record = 20 + size_t(le(12, 4));
    const int64_t offset = int64_t(le(first_record, 8));
    // Keeping half of the first record makes the cached data run out during the probe, which
    // forces a read from the source.
    const size_t size = size_t(le(first_record + 8, 4)) / 2;
    // The data of a record starts after its 12-byte head of offset and size.
    head->WriteData(offset, ByteSpan(const_cast<uint8_t*>(file.data()) + first_record + 12, size));
    auto bytes = head->SerializeToMemory();
    ASSERT_TRUE(brenk::CreateDirectory2(dir.Path("grown/formatparse")));
    ASSERT_TRUE(fftest::WriteAll(ProbeFile(dir.Path("grown"), url), *bytes));
  }
  std::vector<uint8_t> grown = recording;
  // The old bytes stay where they were and 5000 zeros follow, so the size is the one thing that
  // tells the two files apart.
  grown.insert(grown.end(), 5000, 0);
  server.SetBody(grown);
  const std::string fresh2 = dir.Path("grown");
  test::LogCapture log;
  // The result is left unchecked, since the point here is the log line and what happens to the
  // file.
  OpenWithProbeCache(url, fresh2);
  EXPECT_NE(log.Stop().find("format parse cache met source error: 1"), std::string::npos);
  EXPECT_TRUE(Eventually([&] { return !brenk::IsFile(ProbeFile(fresh2, url)); }));
  // A removal followed by a late commit would bring the file back, so the check is repeated after
  // a pause.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(brenk::IsFile(ProbeFile(fresh2, url)));
}

// The probe of the replaced file is served whole from the cache; the first packet read that reaches
// the source meets the size mismatch, and the stale probe file goes.
TEST(DemuxerProbeCacheTest, FileReplacedAfterItsProbeWasCachedDropsTheCache) {
  fftest::TempDir dir;
  const std::vector<uint8_t> first = fftest::ReadAll(test::Fixtures().faststart_mp4);
  std::vector<uint8_t> second = first;
  // The header and media data stay the same and the length grows by 5000, so the old probe still
  // looks plausible until the sizes are compared.
  second.insert(second.end(), 5000, 0);
  test::LocalHttpServer server(first, 0);
  const std::string url = server.Url("/cam/rec.mp4");
  const std::string root = dir.Path("root");
  ASSERT_EQ(OpenWithProbeCache(url, root), 0);
  ASSERT_TRUE(Eventually([&] { return brenk::IsFile(ProbeFile(root, url)); }));
  server.SetBody(second);
  // Reads every packet; the result of the last read.
  auto readAll = [&](bool probeFromCache) {
    AVDemuxer demuxer(url);
    IOSourceParam p;
    p.enableFormatParseCache = true;
    p.cacheSetting = DiskCacheSetting(root, DiskCacheSetting::kFormatParse);
    demuxer.SetIOSourceParam(p);
    // Counted before Open, so that an unchanged count proves the probe was served from the cache
    // file alone.
    const int requests = server.Requests();
    EXPECT_EQ(demuxer.Open(nullptr, nullptr), 0);
    if (probeFromCache) EXPECT_EQ(server.Requests(), requests);
    std::shared_ptr<KOVPacket> packet;
    int r = 0;
    // Stops at the first negative result, which is either the end of the file or an error. The
    // bound keeps the loop finite.
    for (int i = 0; i < 100000 && r >= 0; ++i) r = demuxer.NextPacket(packet);
    return r;
  };
  EXPECT_NE(readAll(true), AVERROR_EOF);  // the old probe does not fit the new file
  EXPECT_TRUE(Eventually([&] { return !brenk::IsFile(ProbeFile(root, url)); }));
  // The stale file is gone, so this open probes the new body itself and the packets can be read to
  // the regular end.
  EXPECT_EQ(readAll(false), AVERROR_EOF);
}

TEST(DemuxerProbeCacheTest, LocalPathsGetNoProbeCache) {
  fftest::TempDir dir;
  EXPECT_EQ(OpenWithProbeCache(test::Fixtures().h264_mp4, dir.Path("r")), 0);
  // The list is empty because a file path, unlike the http URLs above, is opened without storing a
  // probe.
  EXPECT_TRUE(brenk::GetFileListInDirectory(dir.Path("r/formatparse")).empty());
}

}  // namespace
}  // namespace zor
