// Format-probe memory cache, its file form and the manager that stores it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "FileUtil.h"
#include "av_toolbox/iosource/format_cache_manager.h"
#include "fixture.h"
#include "iosource/probe_file_reader.h"
#include "test_sources.h"

namespace zor {
namespace {

// The view does not own the bytes: the vector has to stay alive and keep its size while the span
// is in use. The non-const reference also keeps callers from passing a temporary.
ByteSpan Span(std::vector<uint8_t>& v) { return ByteSpan(v.data(), v.size()); }

std::vector<uint8_t> Bytes(uint8_t value, size_t n) { return std::vector<uint8_t>(n, value); }

TEST(FormatMemcacheTest, MergesOnSerialisationAndReadsOneEntry) {
  using W = std::vector<std::tuple<int64_t, size_t, uint8_t>>;  // offset, size, value
  using R = std::vector<std::tuple<int64_t, size_t, uint8_t, uint8_t>>;  // offset, size, first, last
  // Each write is filled with one repeated value, so the first and last byte of a merged record
  // show whose bytes ended up at its two edges. In the first case bytes 0 to 99 are 1 and bytes
  // 100 to 149 are 2, which gives 150 bytes with edges 1 and 2. In the fourth case the run 10 to
  // 29 lies wholly inside 0 to 99 and adds nothing.
  struct Case {
    W writes;
    R records;
  } cases[] = {
      {{{0, 100, 1}, {50, 100, 2}}, {{0, 150, 1, 2}}},  // the first write wins where they overlap
      {{{0, 100, 1}, {100, 100, 2}}, {{0, 200, 1, 2}}},
      {{{0, 100, 1}, {101, 99, 2}}, {{0, 100, 1, 1}, {101, 99, 2, 2}}},
      {{{300, 10, 3}, {0, 100, 1}, {10, 20, 2}}, {{0, 100, 1, 1}, {300, 10, 3, 3}}},
      {{{-5, 10, 1}, {0, 0, 1}}, {}},  // ignored
  };
  for (const Case& c : cases) {
    FormatMemcache cache("https://h.example/v.mp4?sig=secret", "");
    // The file size lies well above the highest end written below (310), so no record can be taken
    // for one past the end of the source.
    cache.SetSourceInfo({5000, 1});
    for (auto& w : c.writes) {
      auto bytes = Bytes(std::get<2>(w), std::get<1>(w));
      cache.WriteData(std::get<0>(w), Span(bytes));
    }
    // The bytes are decoded by the separate test reader and not by FormatMemcache itself, so a
    // mistake shared by its writer and loader would still show here.
    test::ProbeFile f = test::ReadProbeFile(*cache.SerializeToMemory());
    ASSERT_TRUE(f.ok);
    EXPECT_EQ(f.version, 4);
    ASSERT_EQ(f.records.size(), c.records.size());
    for (size_t i = 0; i < f.records.size(); ++i) {
      EXPECT_EQ(f.records[i].first, std::get<0>(c.records[i]));
      ASSERT_EQ(f.records[i].second.size(), std::get<1>(c.records[i]));
      EXPECT_EQ(f.records[i].second.front(), std::get<2>(c.records[i]));
      EXPECT_EQ(f.records[i].second.back(), std::get<3>(c.records[i]));
    }
  }
  FormatMemcache cache("http://h/v.mp4?x=1", "");
  EXPECT_EQ(cache.GetUrl(), "http://h/v.mp4");
  EXPECT_EQ(cache.GetHashKey(), GenerateMD5HashKey("http://h/v.mp4"));
  auto a = Bytes(1, 100), b = Bytes(2, 100);
  cache.WriteData(0, Span(a));
  cache.WriteData(100, Span(b));
  std::vector<uint8_t> out(300);
  // Starts at a value that neither read below should give, so a count left untouched would be
  // noticed.
  size_t n = 99;
  // The two writes touch at 100 but are still separate entries in memory; merging happens on
  // serialisation. A read at 50 with room for 300 bytes therefore stops after the 50 bytes left in
  // the first entry.
  cache.ReadData(50, Span(out), &n);
  EXPECT_EQ(n, 50u);  // one entry only
  cache.ReadData(200, Span(out), &n);
  EXPECT_EQ(n, 0u);
  EXPECT_FALSE(cache.IsEnabled());
}

// The limit is tested against the total held before a write, not the total after it. With 3145728
// bytes stored the next byte is still accepted; at 3145729 the following write is refused.
TEST(FormatMemcacheTest, StopsCachingPastThreeMiB) {
  FormatMemcache cache("http://h/v.mp4", "");
  auto big = Bytes(1, 3145728);
  auto one = Bytes(2, 1);
  cache.WriteData(0, Span(big));
  cache.WriteData(3145728, Span(one));  // still kept: the total was not above the limit
  std::vector<uint8_t> out(1);
  size_t n = 0;
  cache.ReadData(3145728, Span(out), &n);
  EXPECT_EQ(n, 1u);
  test::LogCapture log;
  cache.WriteData(0, Span(one));
  EXPECT_NE(log.Stop().find("memcached too much data"), std::string::npos);
  // Going past the limit costs more than the refused write: the bytes stored at offset 0 earlier
  // can no longer be read either.
  cache.ReadData(0, Span(out), &n);
  EXPECT_EQ(n, 0u);
}

// Builds a probe file by hand so that single fields can be wrong while the rest stays valid. The
// layout is little-endian: an 8-byte CRC, then the version at 8, the JSON length at 12 and the
// record count at 16, then the JSON text at 20 and the records. A record is an 8-byte offset, a
// 4-byte size and its data. Records are written as given, with no check against the file size.
std::vector<uint8_t> FileOf(const std::string& url, const nlohmann::json& patch,
                            std::vector<std::pair<int64_t, std::vector<uint8_t>>> records, int32_t version = 4) {
  FormatMemcache cache(url, "");
  cache.SetSourceInfo({1000, 1});
  // Starting from the cache's own JSON keeps the fields that depend on the URL consistent, so a
  // refused file is refused for the patched field.
  nlohmann::json doc = nlohmann::json::parse(cache.SerializeToJson());
  for (auto it = patch.begin(); it != patch.end(); ++it) {
    // A null in the patch means that the key is removed, not that it is stored as null.
    if (it->is_null())
      doc.erase(it.key());
    else
      doc[it.key()] = *it;
  }
  const std::string text = doc.dump(1);
  // Room for the fixed head, which is filled in at the end when the lengths are known.
  std::vector<uint8_t> b(20);
  b.insert(b.end(), text.begin(), text.end());
  for (auto& r : records) {
    // Lowest byte first: offset 1001 (0x3E9) is stored as E9 03 followed by six zero bytes.
    for (int i = 0; i < 8; ++i) b.push_back(uint8_t(uint64_t(r.first) >> (8 * i)));
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(r.second.size() >> (8 * i)));
    b.insert(b.end(), r.second.begin(), r.second.end());
  }
  auto put32 = [&](size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(uint32_t(v) >> (8 * i));
  };
  put32(8, version);
  put32(12, int32_t(text.size()));
  put32(16, int32_t(records.size()));
  // This has to come last, since the sum covers everything from byte 8 on, including the version
  // and the two counts set just above. It has 32 bits, so the upper four bytes of its 8-byte field
  // become zero.
  const uint64_t crc = crc32(0, b.data() + 8, uInt(b.size() - 8));
  for (int i = 0; i < 8; ++i) b[size_t(i)] = uint8_t(crc >> (8 * i));
  return b;
}

TEST(FormatMemcacheTest, LoadsItsFileFormAndRefusesBadOnes) {
  FormatMemcache cache("https://h/v.mp4?token=abc", "");
  cache.SetSourceInfo({1000, 1});
  auto data = test::Pattern(300);
  // Stored at file offset 100, so the byte at file offset 150 is data[50]; the read after loading
  // relies on this shift.
  cache.WriteData(100, ByteSpan(data.data(), 300));
  auto bytes = cache.SerializeToMemory();
  test::ProbeFile f = test::ReadProbeFile(*bytes);
  const std::string uri = f.json["uri"];
  // The stored uri ends in a NUL character that belongs to the JSON string and is dumped as an
  // escape. Loading has to drop it again, or the URL compared below would be one character longer.
  EXPECT_EQ(uri.back(), '\0');
  EXPECT_NE(f.json.dump().find("\\u0000"), std::string::npos);
  auto back = FormatMemcache::CreateFromMemory(ByteSpan(bytes->data(), bytes->size()));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->GetUrl(), "https://h/v.mp4");
  EXPECT_EQ(back->GetHashKey(), cache.GetHashKey());
  BasicSourceInfo info;
  back->GetSourceInfo(&info);
  EXPECT_EQ(info.filesize, 1000);
  EXPECT_EQ(info.seekable, 1);
  std::vector<uint8_t> out(50);
  size_t n = 0;
  back->ReadData(150, ByteSpan(out.data(), 50), &n);
  EXPECT_EQ(n, 50u);
  EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin() + 50));
  EXPECT_FALSE(back->dirty());  // loading is no change

  const std::string https = "https://h/v.mp4";
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    const char* log;  // empty: loads
  };
  std::vector<uint8_t> highCrc = *bytes;
  // Byte 5 lies in the upper half of the 8-byte CRC field. The lower 32 bits still match, so the
  // loader has to compare the full width to refuse this file.
  highCrc[5] = 1;
  std::vector<uint8_t> shortRecord = FileOf(https, {}, {{0, Bytes(1, 10)}});
  // The record head still announces 10 data bytes while 5 are left in the buffer.
  shortRecord.resize(shortRecord.size() - 5);
  {  // re-seal the CRC so only the record is wrong
    const uint64_t crc = crc32(0, shortRecord.data() + 8, uInt(shortRecord.size() - 8));
    for (int i = 0; i < 8; ++i) shortRecord[size_t(i)] = uint8_t(crc >> (8 * i));
  }
  // The fixture's file size is 1000, which puts the border between the two offset cases: a record
  // starting at 1000 loads and one at 1001 is refused. A size of 0 is refused for an https URL but
  // accepted for a local path.
  std::vector<Case> cases = {
      {"crc upper half", highCrc, "crc32 check failed"},
      {"head only", std::vector<uint8_t>(10), "invalid head"},
      {"version 3", FileOf(https, {}, {}, 3), "cache version not match, expect: 4, current: 3"},
      {"version 5", FileOf(https, {}, {}, 5), "cache version not match, expect: 4, current: 5"},
      {"no seekable", FileOf(https, {{"seekable", nullptr}}, {}), "parse json failed, error: "},
      {"https size 0", FileOf(https, {{"filesize", 0}}, {}), "invalid filesize:0"},
      {"local size 0", FileOf("/data/v.mp4", {{"filesize", 0}}, {}), ""},
      {"no records", FileOf(https, {}, {}), ""},
      {"record at the end", FileOf(https, {}, {{1000, Bytes(1, 1)}}), ""},
      {"record past the end", FileOf(https, {}, {{1001, Bytes(1, 1)}}), "invalid offset:1001"},
      {"record cut short", shortRecord, "invalid size of buffer"},
  };
  for (const Case& c : cases) {
    test::LogCapture log;
    auto loaded = FormatMemcache::CreateFromMemory(ByteSpan(const_cast<uint8_t*>(c.file.data()), c.file.size()));
    const std::string text = log.Stop();
    EXPECT_EQ(bool(loaded), !*c.log) << c.name << ": " << text;
    if (*c.log) EXPECT_NE(text.find(c.log), std::string::npos) << c.name << ": " << text;
  }
}

// Waits (bounded) until the condition holds.
bool Eventually(const std::function<bool()>& condition) {
  // At most 500 sleeps of 10 ms, about five seconds. The check after the loop covers a condition
  // that came true during the last sleep.
  for (int i = 0; i < 500; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

TEST(FormatCacheManagerTest, CommitsRemovesAndSharesByBaseUrl) {
  fftest::TempDir dir;
  const std::string root = dir.Path("root");
  std::string file;
  {
    FormatCacheManager manager(root);
    // The pointer is held to the end of the block, so a later cache cannot get the same address
    // and the pointer comparisons below are meaningful.
    auto a = manager.GetOrCreateCache("https://h/v.mp4?sig=1");
    EXPECT_EQ(manager.GetCache("https://h/v.mp4?sig=2"), nullptr);  // not committed yet
    a->SetSourceInfo({1000, 1});
    auto data = Bytes(9, 64);
    a->WriteData(0, Span(data));
    manager.Commit(a);
    // A different signature leads to the same base URL, so the committed object itself comes back
    // and not a copy.
    EXPECT_EQ(manager.GetOrCreateCache("https://h/v.mp4?sig=2"), a);
    file = root + "/formatparse/formatparse_" + a->GetHashKey();
    // Commit hands the write to the background, so the file appears some time after the call.
    ASSERT_TRUE(Eventually([&] { return brenk::IsFile(file); }));
    // Removing wins over the file and the listed cache.
    manager.Remove("https://h/v.mp4?sig=3", "");
    EXPECT_NE(manager.GetOrCreateCache("https://h/v.mp4"), a);
    ASSERT_TRUE(Eventually([&] { return !brenk::IsFile(file); }));
  }
  // Seven caches: the first one leaves memory, its file stays and loads again unchanged.
  std::vector<std::string> urls;
  {
    FormatCacheManager manager(root);
    std::shared_ptr<FormatMemcache> first;
    for (int i = 0; i < 7; ++i) {
      urls.push_back("http://h/" + std::to_string(i) + ".mp4");
      auto c = manager.GetOrCreateCache(urls.back());
      c->SetSourceInfo({100 + i, 1});
      manager.Commit(c);
      // Keeping the first cache alive keeps its address taken; otherwise the object loaded later
      // could land there and look like the same one.
      if (i == 0) first = c;
    }
    // Waiting for the seven files matters here: the first cache has left memory, so the lookup
    // below can succeed from its file alone.
    ASSERT_TRUE(Eventually([&] { return brenk::GetFileListInDirectory(root + "/formatparse").size() == 7; }));
    auto loaded = manager.GetCache(urls[0]);
    ASSERT_TRUE(loaded);
    EXPECT_NE(loaded, first);
    EXPECT_FALSE(loaded->dirty());
  }
  // A corrupt file is removed in the background; the URL starts afresh.
  const std::string corrupt = root + "/formatparse/formatparse_" + GenerateMD5HashKey(urls[1]);
  // 100 bytes are more than the 20-byte head, so the length check passes and the CRC check is what
  // refuses the file.
  ASSERT_TRUE(fftest::WriteAll(corrupt, Bytes(0x55, 100)));
  {
    FormatCacheManager manager(root);
    test::LogCapture log;
    auto fresh = manager.GetOrCreateCache(urls[1]);
    EXPECT_NE(log.Stop().find("crc32 check failed"), std::string::npos);
    BasicSourceInfo info;
    fresh->GetSourceInfo(&info);
    // The stored file of this URL carried size 101 (100 + 1), so 0 shows that nothing was taken
    // over from it.
    EXPECT_EQ(info.filesize, 0);
  }
  // No polling is needed, because the manager's destructor has already waited for its background
  // work.
  EXPECT_FALSE(brenk::IsFile(corrupt));
}

TEST(FormatCacheManagerTest, WriteFailingOnAFullDiskLeavesNoPartFile) {
  fftest::TempDir dir;
  const std::string root = dir.Path("root");
  // Runs in a child process so that the mount does not touch the test process. The exit code tells
  // which step failed: 10 and 11 for the setup, 77 for no mount, 12 for files left behind.
  const int code = test::ExitCodeInChild([&] {
    if (mkdir(root.c_str(), 0700) != 0) return 10;
    if (!test::MountSmallTmpfs(root, 256 * 1024)) return 77;
    // The filler takes 200 of the 256 KiB, so the 128 KiB of cache data below cannot fit.
    std::vector<uint8_t> filler(200 * 1024, 1);
    if (!brenk::WriteFile(root + "/filler", filler.data(), long(filler.size()))) return 11;
    {
      FormatCacheManager manager(root);
      auto cache = manager.GetOrCreateCache("https://h/big.mp4");
      cache->SetSourceInfo({1 << 20, 1});
      auto data = Bytes(7, 128 * 1024);
      cache->WriteData(0, Span(data));
      manager.Commit(cache);
    }  // waits for the write
    // An empty list means that neither a finished file nor a partly written one was left in the
    // folder.
    return brenk::GetFileListInDirectory(root + "/formatparse").empty() ? 0 : 12;
  });
  if (code == 77) GTEST_SKIP() << "no private mount namespace for a small tmpfs";
  EXPECT_EQ(code, 0);
}

void SetAccessTime(const std::string& path, int64_t seconds) {
  // UTIME_OMIT leaves the modification time as it is, so the age order set up by the tests rests
  // on the access time.
  timespec times[2] = {{seconds, 0}, {0, UTIME_OMIT}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(FormatCacheManagerTest, CleanUpTrimsTheFolderOldestFirst) {
  // Reaching a limit is enough to trigger trimming. 199 files stay, while 200 lose one. Three
  // files of 1 KiB plus the big one add up to exactly 104857600 bytes, and one of the four goes.
  // With the stray file there are 200 entries at the start and 198 at the end: the stray goes, and
  // one probe file with it.
  struct Case {
    const char* name;
    int files;            // probe files of 1 KiB, access times 1000 + i
    size_t bigFile;       // one more probe file of that size, newest (0: none)
    bool strayFirst;      // a foreign file older than every probe file
    size_t expectedLeft;  // files left
  } cases[] = {
      {"199 files", 199, 0, false, 199},
      {"200 files", 200, 0, false, 199},
      {"stray first", 199, 0, true, 198},
      {"100 MiB", 3, 104857600 - 3 * 1024, false, 3},
  };
  for (const Case& c : cases) {
    fftest::TempDir dir;
    const std::string folder = dir.Path("root/formatparse");
    ASSERT_TRUE(brenk::CreateDirectory2(folder));
    for (int i = 0; i < c.files; ++i) {
      const std::string p = folder + "/formatparse_" + std::to_string(i);
      ASSERT_TRUE(fftest::WriteAll(p, Bytes(1, 1024)));
      SetAccessTime(p, 1000 + i);
    }
    if (c.bigFile) {
      const std::string p = folder + "/formatparse_big";
      ASSERT_EQ(brenk::CreateEmptyFile(p, int64_t(c.bigFile)), 0);
      SetAccessTime(p, 5000);
    }
    if (c.strayFirst) {
      ASSERT_TRUE(fftest::WriteAll(folder + "/stray.txt", Bytes(1, 10)));
      SetAccessTime(folder + "/stray.txt", 10);
    }
    { FormatCacheManager manager(dir.Path("root")); }  // cleans at start and at exit, waits for both
    const auto left = brenk::GetFileListInDirectory(folder);
    EXPECT_EQ(left.size(), c.expectedLeft) << c.name;
    EXPECT_FALSE(brenk::IsFile(folder + "/stray.txt")) << c.name;
    // File 0 has the lowest access time, 1000, so it is the one to go.
    if (c.files == 200) EXPECT_FALSE(brenk::IsFile(folder + "/formatparse_0"));
  }
}

}  // namespace
}  // namespace zor
