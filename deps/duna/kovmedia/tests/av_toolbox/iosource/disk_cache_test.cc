// Block lists, meta files, slice map, file cacher and the disk cache manager.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "FileUtil.h"
#include "av_toolbox/iosource/cache_meta_file.h"
#include "av_toolbox/iosource/file_cacher.h"
#include "av_toolbox/iosource/file_cacher_manager.h"
#include "fixture.h"
#include "test_sources.h"

namespace zor {
namespace {

// A slice file is 1048576 bytes and ends in an 8-byte checksum, which leaves 1048568 for source
// data. Source offset n therefore lies in slice n / kData at n % kData, not at a multiple of 1
// MiB.
constexpr int64_t kData = kSliceFileSize - kSliceFileCheckSumLength;  // source bytes per slice
constexpr int64_t kMiB = 1048576;

// Flattens a list into offset and size pairs in list order, so one comparison checks positions,
// sizes, sorting and merging.
std::vector<std::pair<int64_t, int64_t>> Blocks(const SimpleEntryList& list) {
  std::vector<std::pair<int64_t, int64_t>> out;
  for (size_t i = 0; i < list.Size(); ++i) out.push_back({list.Get(int32_t(i)).offset, list.Get(int32_t(i)).dataSize});
  return out;
}

TEST(SimpleEntryListTest, WritesMergeAndReadsCutToTheCachedRun) {
  using B = std::vector<std::pair<int64_t, int64_t>>;
  // Touching or overlapping runs become one, and the list stays sorted by offset whatever the
  // write order. In the last case 30 to 35 and 0 to 10 stay apart until the write of 10 to 30
  // closes the gap and leaves one run of 35 bytes.
  struct Case {
    B writes;
    B expected;
  } cases[] = {
      {{{0, 100}, {100, 50}}, {{0, 150}}},
      {{{200, 10}, {0, 100}}, {{0, 100}, {200, 10}}},
      {{{0, 100}, {50, 100}}, {{0, 150}}},
      {{{0, 100}, {10, 20}}, {{0, 100}}},
      {{{30, 5}, {0, 10}, {10, 20}}, {{0, 35}}},
  };
  for (const Case& c : cases) {
    SimpleEntryList list;
    for (auto w : c.writes) list.WriteData(w.first, w.second);
    EXPECT_EQ(Blocks(list), c.expected);
  }
  SimpleEntryList list;
  list.WriteData(0, 150);
  list.WriteData(200, 10);
  // The size goes in as the wanted length and comes back as what the cached run can give: a read
  // of 1000 at 50 stops at 150 and yields 100. The end of a run is exclusive, so offset 150 is a
  // miss, and a miss sets the size to 0.
  struct Read {
    int64_t offset, size;
    bool hit;
    int64_t got;
  } reads[] = {{50, 1000, true, 100}, {150, 10, false, 0}, {0, 10, true, 10}, {205, 100, true, 5}, {300, 1, false, 0}};
  for (const Read& r : reads) {
    int64_t size = r.size;
    EXPECT_EQ(list.ReadData(r.offset, size), r.hit) << r.offset;
    EXPECT_EQ(size, r.got) << r.offset;
  }
}

TEST(SliceMapTest, MapsRangesOntoSlicesAndBack) {
  // The source is exactly ten slices long, so index 9 is the last valid one and offset 10 * kData
  // is already past the end.
  auto meta = std::make_shared<BasicMetaInfo>("http://h/a", 10 * kData, 1, "k");
  SimpleSliceCache map(meta);
  // A request is cut at slice borders and at the end of the source. For 20 bytes at 1048560, slice
  // 0 has 8 bytes left, and the other 12 start at offset 0 of slice 1.
  struct Case {
    int64_t offset, size;
    std::vector<std::vector<int64_t>> pieces;  // offsetInSlice, size, index
  } cases[] = {
      {1048560, 20, {{1048560, 8, 0}, {0, 12, 1}}},
      {3 * kData, 3 * kData, {{0, kData, 3}, {0, kData, 4}, {0, kData, 5}}},
      {10 * kData - 5, 100, {{kData - 5, 5, 9}}},  // clipped at the end
      {10 * kData, 10, {}},
      {5, 0, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::vector<int64_t>> got;
    for (const SlicePiece& p : map.MapOriginalOffsetToSlice(c.offset, c.size))
      got.push_back({p.offsetInSlice, p.size, p.sliceIndex});
    EXPECT_EQ(got, c.pieces) << c.offset << " " << c.size;
  }
  map.BuildOriginalList();
  EXPECT_EQ(map.originalList()->Size(), 0u);
  // These offsets are relative to their slices. The first block ends slice 0 and the second starts
  // slice 1, so in source offsets they meet at 1048568 and must join into one run of 20 bytes.
  map.GetOrCreateSliceEntryList(0)->PushBack({1048560, 8});
  map.GetOrCreateSliceEntryList(1)->PushBack({0, 12});
  // An empty list adds no cached bytes but still counts as a slice on disk, hence index 4 below.
  map.GetOrCreateSliceEntryList(4);
  map.BuildOriginalList();
  EXPECT_EQ(Blocks(*map.originalList()), (std::vector<std::pair<int64_t, int64_t>>{{1048560, 20}}));
  EXPECT_EQ(map.GetSliceIndexListOnDisk(), (std::vector<int32_t>{0, 1, 4}));

  auto tooLong = std::make_shared<SimpleEntryList>();
  tooLong->PushBack({0, 10});
  // This block ends at 10 * kData + 1, one byte past the source, and that is enough to refuse the
  // whole list.
  tooLong->PushBack({10 * kData - 9, 10});
  EXPECT_FALSE(SimpleSliceCache(meta).BuildSliceList(tooLong));
  auto outOfOrder = std::make_shared<SimpleEntryList>();
  outOfOrder->PushBack({100, 10});
  outOfOrder->PushBack({50, 10});
  SimpleSliceCache loaded(meta);
  test::LogCapture log;
  EXPECT_TRUE(loaded.BuildSliceList(outOfOrder));
  EXPECT_NE(log.Stop().find("!! block 1 out of order."), std::string::npos);
  EXPECT_EQ(loaded.FindSliceEntryList(0)->Size(), 2u);
}

// A meta document of a cache, as the cacher writes it.
nlohmann::json MetaDoc() {
  // The document is valid as it stands, so a test that edits one field knows which check refused
  // it. Its later block at 2000000 lies in slice 1, which fits the two slices of disk space.
  return {{"blockList", {{{"dataSize", 100}, {"offset", 0}}, {{"dataSize", 10}, {"offset", 2000000}}}},
          {"createTime", 1700000000}, {"diskSpaceSize", 2 * kMiB}, {"filesize", 3000000},
          {"hashKey", "abc"}, {"lastAccessTime", 1700000100}, {"seekable", 1},
          {"sliceFileSize", kSliceFileSize}, {"uri", "http://h/a.mp4"}, {"version", 7}};
}

bool WriteMeta(const std::string& path, const std::string& text) {
  std::string all = text + GenerateMD5HashKey(text);
  return brenk::WriteFile(path, all.data(), long(all.size()));
}

TEST(MetaFileTest, RoundTripsAndRefusesDamagedFiles) {
  fftest::TempDir dir;
  const std::string path = dir.Path("abc.json");
  auto meta = std::make_shared<BasicMetaInfo>("http://h/a.mp4", 3000000, 1, "abc");
  auto map = std::make_shared<SimpleSliceCache>(meta);
  map->GetOrCreateSliceEntryList(0)->PushBack({0, 100});
  map->GetOrCreateSliceEntryList(1)->PushBack({0, 12});
  map->BuildOriginalList();
  ASSERT_TRUE(MetaPersistentUtil::Serialize(path, map));
  EXPECT_GT(meta->createTime, 0);  // stamped when written
  std::string content;
  ASSERT_TRUE(brenk::ReadFileToString(path, &content));
  EXPECT_EQ(content.rfind("{\n \"blockList\": [", 0), 0u);
  const std::string text = content.substr(0, content.size() - 32);
  EXPECT_EQ(content.substr(content.size() - 32), GenerateMD5HashKey(text));
  EXPECT_EQ(nlohmann::json::parse(text).dump(1), text);  // sorted keys, indent 1
  auto back = MetaPersistentUtil::Load(path);
  ASSERT_TRUE(back);
  EXPECT_EQ(Blocks(*back->originalList()), (std::vector<std::pair<int64_t, int64_t>>{{0, 100}, {kData, 12}}));
  EXPECT_EQ(back->metaInfo()->uri, "http://h/a.mp4");
  EXPECT_EQ(back->metaInfo()->filesize.load(), 3000000);
  EXPECT_EQ(back->metaInfo()->createTime, meta->createTime);

  struct Case {
    const char* name;
    std::function<std::string()> content;  // whole file
    const char* log;                        // expected line, or "" for a silent load
    bool loads;
  };
  // Edits a valid document and then computes the digest anew. With a stale digest the load would
  // be refused for its md5, and the case would say nothing about the field under test.
  auto doc = [](std::function<void(nlohmann::json&)> edit) {
    nlohmann::json d = MetaDoc();
    edit(d);
    std::string t = d.dump(1);
    return t + GenerateMD5HashKey(t);
  };
  // The first entries have a stale digest or no text besides it; the others carry a good digest,
  // so the content itself is judged. A block of 11 at 2999990 ends at 3000001, one byte too far in
  // a file of 3000000. A document without a block list still loads.
  std::vector<Case> cases = {
      {"json altered", [&] { std::string c = content; c[5] ^= 1; return c; }, "json file md5 mismatch, path:", false},
      {"digest altered", [&] { std::string c = content; c.back() = c.back() == '0' ? '1' : '0'; return c; },
       "json file md5 mismatch, path:", false},
      {"short", [] { return std::string(32, 'a'); }, "json file size too small: ", false},
      {"version 6", [&] { return doc([](nlohmann::json& d) { d["version"] = 6; }); }, "cache version not match", false},
      {"slice 0", [&] { return doc([](nlohmann::json& d) { d["sliceFileSize"] = 0; }); }, "invalid sliceFileSize ", false},
      {"slice big", [&] { return doc([](nlohmann::json& d) { d["sliceFileSize"] = 104857601; }); },
       "invalid sliceFileSize ", false},
      {"size 0", [&] { return doc([](nlohmann::json& d) { d["filesize"] = 0; }); }, "invalid filesize ", false},
      {"no hash", [&] { return doc([](nlohmann::json& d) { d.erase("hashKey"); }); }, "load file cache database: ", false},
      {"not json", [] { std::string t = "{ nope"; return t + GenerateMD5HashKey(t); }, "load file cache database: ", false},
      {"negative offset",
       [&] { return doc([](nlohmann::json& d) { d["blockList"] = {{{"dataSize", 10}, {"offset", -5}}}; }); },
       "invalid block", false},
      {"negative size",
       [&] { return doc([](nlohmann::json& d) { d["blockList"] = {{{"dataSize", -10}, {"offset", 5}}}; }); },
       "invalid block", false},
      {"end past int64", [&] {
         // Offset plus size exceeds INT64_MAX here, so a check that simply adds them would
         // overflow, which is undefined for signed integers.
         return doc([](nlohmann::json& d) {
           d["blockList"] = {{{"dataSize", INT64_MAX}, {"offset", 100}}};
         });
       }, "invalid block", false},
      {"block past end",
       [&] { return doc([](nlohmann::json& d) { d["blockList"] = {{{"dataSize", 11}, {"offset", 2999990}}}; }); },
       "invalid block 0", false},
      {"no block list", [&] { return doc([](nlohmann::json& d) { d.erase("blockList"); }); }, "", true},
  };
  for (const Case& c : cases) {
    const std::string p = dir.Path(std::string(c.name) + ".json");
    const std::string bytes = c.content();
    ASSERT_TRUE(brenk::WriteFile(p, bytes.data(), long(bytes.size())));
    test::LogCapture log;
    auto loaded = MetaPersistentUtil::Load(p);
    const std::string out = log.Stop();
    EXPECT_EQ(bool(loaded), c.loads) << c.name;
    if (*c.log) EXPECT_NE(out.find(c.log), std::string::npos) << c.name << ": " << out;
  }
  EXPECT_FALSE(MetaPersistentUtil::Load(dir.Path("missing.json")));
}

// Builds the resource that cachers are opened from and creates the cache folder first. The same
// resource can open the cache again later, which the tests use to look at it after a cacher has
// gone.
std::shared_ptr<CacheUniqueResource> Resource(const DiskCacheSetting& setting, const std::string& url) {
  auto r = std::make_shared<CacheUniqueResource>();
  r->setting = setting;
  r->uri = url;
  CreateDiretoryIfNotExist(setting.dir);
  return r;
}

// The checksum is the last 8 bytes, least significant byte first. Reading from the last byte down
// shifts the earlier ones into the low end: 78 56 34 12 00 00 00 00 gives 0x12345678.
uint64_t StoredCrc(const std::vector<uint8_t>& slice) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | slice[slice.size() - 8 + size_t(i)];
  return v;
}

TEST(FileCacherTest, StoresSlicesWithChecksumsAndRecoversFromDamage) {
  fftest::TempDir dir;
  DiskCacheSetting setting(dir.Path("root"), DiskCacheSetting::kDefaultFileCache);
  const std::string url = "http://h/x.mp4";
  const int64_t size = 5 * kData + 100;
  const std::vector<uint8_t> data = test::Pattern(size_t(size));
  auto resource = Resource(setting, url);
  const std::string key = GenerateMD5HashKey(url);
  {
    // The cacher lives only in this block, so that it is gone before the meta and slice files are
    // read from disk.
    auto cacher = FileCacher::OpenOrCreate(resource, {size, 1});
    // One block into each of slices 0 to 4 in turn, then the run across slices 0 and 1.
    for (int k = 0; k < 5; ++k) EXPECT_EQ(cacher->WriteData(k * kData + 10, data.data() + k * kData + 10, 50), 0);
    // The run crosses a border: 8 bytes go to the end of slice 0 and 12 to the start of slice 1,
    // where they overlap the block at 10.
    EXPECT_EQ(cacher->WriteData(kData - 8, data.data() + kData - 8, 20), 0);
    std::vector<uint8_t> out(64);
    int64_t got = 20;
    EXPECT_EQ(cacher->ReadData(kData - 8, out.data(), &got), 0);
    EXPECT_EQ(got, 20);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 20, data.begin() + kData - 8));
    got = 64;
    // Slice 2 holds data from its offset 10 on, so its first byte is a miss. A miss is success
    // with a size of 0, which callers must tell apart from the end of file error below.
    EXPECT_EQ(cacher->ReadData(2 * kData, out.data(), &got), 0);  // not cached
    EXPECT_EQ(got, 0);
    got = 10;
    EXPECT_EQ(cacher->ReadData(size, out.data(), &got), kFileCacherErrorEOF);
    // Past the end only the part before it is kept.
    EXPECT_EQ(cacher->WriteData(size - 10, data.data(), 20), 0);
    EXPECT_EQ(cacher->WriteData(size, data.data(), 20), 0);
  }
  auto meta = MetaPersistentUtil::Load(dir.Path("root/defaultfilecache/" + key + ".json"));
  ASSERT_TRUE(meta);
  EXPECT_EQ(meta->GetSliceIndexListOnDisk(), (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
  // Disk space counts whole slice files, so slice 5 costs 1 MiB for the 10 bytes written to it.
  EXPECT_EQ(meta->metaInfo()->diskSpaceSize, 6 * kMiB);
  for (int k = 0; k <= 5; ++k) {
    const std::vector<uint8_t> slice = fftest::ReadAll(setting.dir + "/" + key + "_" + std::to_string(k));
    ASSERT_EQ(slice.size(), size_t(kSliceFileSize)) << k;
    EXPECT_EQ(StoredCrc(slice), uint64_t(crc32(0, slice.data(), uInt(kData)))) << k;
  }
  // An altered slice costs that slice only; the meta file is rewritten without it.
  const std::string slice1 = setting.dir + "/" + key + "_1";
  {
    std::vector<uint8_t> bytes = fftest::ReadAll(slice1);
    // Byte 100 is outside the cached bytes 0 to 60 of this slice. The read below still fails,
    // because the checksum covers the whole data area and not just the cached blocks.
    bytes[100] ^= 0xff;
    ASSERT_TRUE(fftest::WriteAll(slice1, bytes));
  }
  {
    auto cacher = FileCacher::OpenExist(resource);
    ASSERT_TRUE(cacher);
    std::vector<uint8_t> out(64);
    int64_t got = 50;
    EXPECT_EQ(cacher->ReadData(kData + 10, out.data(), &got), kFileCacherErrorCRCMisMatch);
    EXPECT_FALSE(brenk::IsFile(slice1));
    got = 50;
    EXPECT_EQ(cacher->ReadData(3 * kData + 10, out.data(), &got), 0);
    EXPECT_EQ(got, 50);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 50, data.begin() + 3 * kData + 10));
    // A negative size is a fault of the caller: the whole cache goes.
    got = -1;
    EXPECT_EQ(cacher->ReadData(0, out.data(), &got), kFileCacherErrorInvalidArg);
    EXPECT_FALSE(brenk::IsFile(setting.dir + "/" + key + ".json"));
    EXPECT_FALSE(brenk::IsFile(setting.dir + "/" + key + "_3"));
    // The cacher serves again from an empty cache.
    EXPECT_EQ(cacher->WriteData(0, data.data(), 100), 0);
  }
  auto after = MetaPersistentUtil::Load(setting.dir + "/" + key + ".json");
  ASSERT_TRUE(after);
  EXPECT_EQ(Blocks(*after->originalList()), (std::vector<std::pair<int64_t, int64_t>>{{0, 100}}));
  EXPECT_GE(after->metaInfo()->lastAccessTime, NowSeconds() - 5);
}

// Run in a child that has few file descriptors to spare: a slice open for each slice read would run out.
TEST(FileCacherTest, ReadingAWholeCacheKeepsFewSlicesOpen) {
  fftest::TempDir dir;
  DiskCacheSetting setting(dir.Path("root"), DiskCacheSetting::kDefaultFileCache);
  const std::string url = "http://h/long.mp4";
  constexpr int kSlices = 24;
  const int64_t size = kSlices * kData;
  const std::vector<uint8_t> data = test::Pattern(size_t(size));
  auto resource = Resource(setting, url);
  {
    auto cacher = FileCacher::OpenOrCreate(resource, {size, 1});
    for (int64_t off = 0; off < size; off += kData) ASSERT_EQ(cacher->WriteData(off, data.data() + off, kData), 0);
  }
  const std::string meta = setting.dir + "/" + GenerateMD5HashKey(url) + ".json";
  ASSERT_TRUE(brenk::IsFile(meta));
  const int code = test::ExitCodeInChild([&] {
    int open = 0;
    // The limit applies to descriptor numbers, so the count of those in use plus 8 leaves room for
    // about eight more, against 24 slices.
    for (int fd = 0; fd < 4096; ++fd) open += fcntl(fd, F_GETFD) != -1;
    const rlimit limit{rlim_t(open + 8), rlim_t(open + 8)};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return 77;
    auto cacher = FileCacher::OpenExist(resource);
    if (!cacher) return 2;
    std::vector<uint8_t> out(65536);
    for (int64_t off = 0; off < size;) {
      // The size is in and out: a read may give less than asked, so the offset moves by what came
      // back. Zero bytes counts as a failure, which also keeps the loop from running forever.
      int64_t got = std::min<int64_t>(65536, size - off);
      // The exit code names the slice: 100 to 123, clear of the other codes and within the 8 bits
      // of an exit status.
      if (cacher->ReadData(off, out.data(), &got) != 0 || got <= 0) return int(100 + off / kData);
      if (!std::equal(out.begin(), out.begin() + got, data.begin() + off)) return 3;
      off += got;
    }
    return 0;
  });
  if (code == 77) GTEST_SKIP() << "no file descriptor limit to be set";
  EXPECT_EQ(code, 0);
  auto kept = MetaPersistentUtil::Load(meta);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->GetSliceIndexListOnDisk().size(), size_t(kSlices));
  EXPECT_TRUE(brenk::IsFile(setting.dir + "/" + GenerateMD5HashKey(url) + "_" + std::to_string(kSlices - 1)));
}

// Each case runs in a child, where a SIGBUS ends only the child. Exit 0: the
// cache failed cleanly and the bytes come from the source; 77: no tmpfs.
TEST(FileCacherTest, FullDiskOrCutSliceIsAnErrorNotASignal) {
  // Touching a mapped page that its file no longer backs raises SIGBUS, so the cases take away the
  // backing in three ways: no room on the disk, a cut while the cacher is open, and a cut between
  // two openings.
  enum What { kFullDisk, kCutUnderLiveCache, kCutOnDisk };
  const struct {
    const char* name;
    What what;
  } cases[] = {{"full disk", kFullDisk}, {"slice cut under a live cache", kCutUnderLiveCache},
               {"slice cut on disk", kCutOnDisk}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fftest::TempDir dir;
    const std::string root = dir.Path("root");
    ASSERT_EQ(mkdir(root.c_str(), 0700), 0);
    // The child leaves by _exit on each path, so it runs no destructors and the temporary folder
    // stays the parent's to remove. The distinct codes tell which step failed.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (c.what == kFullDisk) {
        if (!test::MountSmallTmpfs(root, 2 * kMiB)) _exit(77);
        // Leave less room than one slice.
        std::vector<uint8_t> filler(size_t(2 * kMiB - 256 * 1024), 1);
        // Real bytes are written so that the space is taken: 256 KiB of the 2 MiB remain at most,
        // while a slice needs 1 MiB.
        if (!brenk::WriteFile(root + "/filler", filler.data(), long(filler.size()))) _exit(10);
      }
      DiskCacheSetting setting(root, DiskCacheSetting::kDefaultFileCache);
      const std::string url = "http://h/cut.mp4";
      const std::string slice0 = setting.dir + "/" + GenerateMD5HashKey(url) + "_0";
      const std::vector<uint8_t> data = test::Pattern(size_t(3 * kData));
      auto resource = Resource(setting, url);
      std::vector<uint8_t> out(static_cast<size_t>(kData), 0);
      int64_t got = 0;
      if (c.what == kFullDisk) {
        auto cacher = FileCacher::OpenOrCreate(resource, {3 * kData, 1});
        if (cacher->WriteData(0, data.data(), kData) == 0) _exit(11);
        if (brenk::IsFile(slice0)) _exit(12);
        got = 100;
        // An error and an empty result are both fine here; what must not happen is a success that
        // returns bytes that were not stored.
        if (cacher->ReadData(0, out.data(), &got) == 0 && got > 0) _exit(13);
        _exit(0);
      }
      {
        auto cacher = FileCacher::OpenOrCreate(resource, {3 * kData, 1});
        if (cacher->WriteData(0, data.data(), 1000) != 0) _exit(20);
        if (cacher->WriteData(2 * kData, data.data() + 2 * kData, 1000) != 0) _exit(21);
        if (c.what == kCutUnderLiveCache) {
          if (truncate(slice0.c_str(), 0) != 0) _exit(22);
          got = 1000;
          if (cacher->ReadData(0, out.data(), &got) != kFileCacherErrorSliceShort) _exit(23);
          _exit(brenk::IsFile(slice0) ? 24 : 0);
        }
      }
      if (truncate(slice0.c_str(), kSliceFileSize / 2) != 0) _exit(30);
      auto cacher = FileCacher::OpenExist(resource);
      if (!cacher) _exit(31);
      got = 1000;
      if (cacher->ReadData(0, out.data(), &got) != kFileCacherErrorSliceShort) _exit(32);
      // Only the cut slice goes; the other still serves.
      got = 1000;
      if (cacher->ReadData(2 * kData, out.data(), &got) != 0 || got != 1000) _exit(33);
      if (!std::equal(out.begin(), out.begin() + 1000, data.begin() + 2 * kData)) _exit(34);
      _exit(brenk::IsFile(slice0) ? 35 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) {
      printf("skipped \"%s\": no private mount namespace for a small tmpfs\n", c.name);
      continue;
    }
    // WEXITSTATUS means something only after a normal exit, so a signal has to be ruled out first.
    ASSERT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

TEST(FileCacherTest, SingleCacheLimitRefusesNewSlicesOnly) {
  fftest::TempDir dir;
  DiskCacheSetting setting(dir.Path("root"), DiskCacheSetting::kBgmCache);
  // The file could fill 40 slices, so the refusal below comes from the 30 MiB limit of this
  // category and not from the end of the file. The 16 bytes of a write take a whole 1 MiB slice:
  // 30 fit and the 31st is refused, while slice 29 exists already and accepts more.
  const int64_t size = 40 * kData;
  auto cacher = FileCacher::OpenOrCreate(Resource(setting, "https://h/song.m4a"), {size, 1});
  const std::vector<uint8_t> bytes(16, 7);
  for (int k = 0; k < 30; ++k) ASSERT_EQ(cacher->WriteData(k * kData, bytes.data(), 16), 0) << k;
  EXPECT_EQ(cacher->WriteData(30 * kData, bytes.data(), 16), kFileCacherErrorReachCacheLimit);
  EXPECT_EQ(cacher->WriteData(29 * kData + 100, bytes.data(), 16), 0);
}

// A cache whose meta file declares its size and times, without slice files.
void DeclareCache(const DiskCacheSetting& setting, const std::string& url, int64_t diskSize, int64_t accessTime,
                  int64_t createTime) {
  // Sizes and ages are only claimed in the meta file, so a test can set up hundreds of MiB without
  // using the disk.
  const std::string key = GenerateMD5HashKey(url);
  auto meta = std::make_shared<BasicMetaInfo>(url, 1000, 1, key);
  meta->diskSpaceSize = diskSize;
  meta->lastAccessTime = accessTime;
  meta->createTime = createTime;
  CreateDiretoryIfNotExist(setting.dir);
  ASSERT_TRUE(MetaPersistentUtil::Serialize(brenk::AppendPath(setting.dir, key + ".json"),
                                            std::make_shared<SimpleSliceCache>(meta)));
}

// A cache counts as present when its meta file is there; the key is taken from the URL as given,
// so pass it without a query.
bool HasCache(const DiskCacheSetting& setting, const std::string& url) {
  return brenk::IsFile(brenk::AppendPath(setting.dir, GenerateMD5HashKey(url) + ".json"));
}

TEST(FileCacherManagerTest, SetupEvictsExpiresAndRemovesStrays) {
  const int64_t now = NowSeconds();
  // The first row declares 600 MiB against a limit of 512 MiB: the cache accessed longest ago
  // goes, and the 300 MiB left are within it. In the expiry row both have the same access age, so
  // the creation age of 31 against 29 days decides, and the same 31 days do no harm in the default
  // category.
  struct Case {
    const char* name;
    DiskCacheSetting::Category category;
    std::vector<std::tuple<const char*, int64_t, int64_t, int64_t>> caches;  // url, MiB, access age, create age
    std::vector<bool> kept;
  } cases[] = {
      {"budget", DiskCacheSetting::kDefaultFileCache,
       {{"http://h/300", 300, 300, 300}, {"http://h/200", 200, 200, 200}, {"http://h/100", 100, 100, 100}},
       {false, true, true}},
      {"under budget", DiskCacheSetting::kDefaultFileCache, {{"http://h/a", 300, 10, 10}, {"http://h/b", 200, 5, 5}},
       {true, true}},
      {"extra info expiry", DiskCacheSetting::kExtraInfoCache,
       {{"http://h/old", 1, 10, 31 * 86400}, {"http://h/new", 1, 10, 29 * 86400}}, {false, true}},
      {"no expiry for others", DiskCacheSetting::kDefaultFileCache, {{"http://h/old", 1, 10, 31 * 86400}}, {true}},
  };
  for (const Case& c : cases) {
    fftest::TempDir dir;
    DiskCacheSetting setting(dir.Path("root"), c.category);
    for (auto& cache : c.caches)
      DeclareCache(setting, std::get<0>(cache), std::get<1>(cache) * kMiB, now - std::get<2>(cache),
                   now - std::get<3>(cache));
    FileCacherMananger manager(setting);
    for (size_t i = 0; i < c.caches.size(); ++i)
      EXPECT_EQ(HasCache(setting, std::get<0>(c.caches[i])), c.kept[i]) << c.name << " " << i;
  }

  fftest::TempDir dir;
  DiskCacheSetting setting(dir.Path("root"), DiskCacheSetting::kDefaultFileCache);
  // This cache declares no blocks, so a slice file beside it belongs to nothing and must go.
  DeclareCache(setting, "http://h/good", 10, now, now);
  const std::string good = GenerateMD5HashKey("http://h/good");
  ASSERT_TRUE(fftest::WriteAll(setting.dir + "/" + good + "_0", std::vector<uint8_t>(10)));  // orphan slice
  ASSERT_TRUE(fftest::WriteAll(setting.dir + "/notes.txt", std::vector<uint8_t>(3, 'x')));
  ASSERT_TRUE(fftest::WriteAll(setting.dir + "/ffff_2", std::vector<uint8_t>(3)));
  DeclareCache(setting, "http://h/moved", 10, now, now);
  // The file name no longer matches the hash key inside, so the content is well formed but not a
  // cache that could be found by its URL.
  ASSERT_EQ(rename((setting.dir + "/" + GenerateMD5HashKey("http://h/moved") + ".json").c_str(),
                   (setting.dir + "/misnamed.json").c_str()), 0);
  test::LogCapture log;
  { FileCacherMananger manager(setting); }
  const std::string out = log.Stop();
  EXPECT_NE(out.find("delete invalid json: " + setting.dir + "/misnamed.json"), std::string::npos) << out;
  EXPECT_EQ(brenk::GetFileListInDirectory(setting.dir), std::vector<std::string>{good + ".json"});
}

TEST(FileCacherManagerTest, CachesInUseAreKeptAndRemovalWaitsForThem) {
  fftest::TempDir dir;
  DiskCacheSetting setting(dir.Path("root"), DiskCacheSetting::kDefaultFileCache);
  const int64_t now = NowSeconds();
  DeclareCache(setting, "http://h/30", 30 * kMiB, now - 30, now);
  DeclareCache(setting, "http://h/20", 20 * kMiB, now - 20, now);
  std::string out;
  {
    auto manager = std::make_unique<FileCacherMananger>(setting);
    auto held = manager->GetOrCreateCache("http://h/big", {1000, 1});
    ASSERT_TRUE(held);
    // The total becomes 600 MiB. Removing the two idle caches leaves 550, still 38 over the limit
    // of 512, but the remaining cache is held and must survive.
    held->metaInfo()->diskSpaceSize = 550 * kMiB;  // as if it had grown that large
    test::LogCapture log;
    manager.reset();  // clean-up at exit
    out = log.Stop();
  }
  EXPECT_FALSE(HasCache(setting, "http://h/30"));
  EXPECT_FALSE(HasCache(setting, "http://h/20"));
  EXPECT_TRUE(HasCache(setting, "http://h/big"));
  EXPECT_NE(out.find("can't clean cache now, all item are in use, clean hint size: 536870912, current cache size: " +
                     std::to_string(550 * kMiB) + ", delta: " + std::to_string(38 * kMiB)),
            std::string::npos)
      << out;

  fftest::TempDir dir2;
  DiskCacheSetting setting2(dir2.Path("root"), DiskCacheSetting::kDefaultFileCache);
  FileCacherMananger manager(setting2);
  EXPECT_EQ(manager.GetOrCreateCache("file:///x.mp4", {10, 1}), nullptr);
  EXPECT_EQ(manager.GetCache("/local/x.mp4"), nullptr);
  auto a = manager.GetOrCreateCache("https://h/v.mp4?token=1", {1000, 1});
  auto b = manager.GetOrCreateCache("https://h/v.mp4?token=2", {1000, 1});
  ASSERT_TRUE(a);
  EXPECT_EQ(a, b);  // one cache for URLs that differ only in their query
  const std::vector<uint8_t> bytes = test::Pattern(100);
  EXPECT_EQ(a->WriteData(0, bytes.data(), 100), 0);
  // Now a is the one handle the test still holds, and it alone keeps the cache from being deleted.
  b.reset();
  test::LogCapture log;
  manager.RemoveCache("https://h/v.mp4", false);  // held: only marked
  out = log.Stop();
  EXPECT_NE(out.find("should delete later as other cacher still holds it."), std::string::npos);
  EXPECT_EQ(out.find("token"), std::string::npos);
  a.reset();
  // Releasing the handle does not delete anything by itself; the cache goes with the next removal
  // request.
  EXPECT_TRUE(HasCache(setting2, "https://h/v.mp4"));
  manager.RemoveCache("https://h/v.mp4", false);  // released: deleted now
  EXPECT_FALSE(HasCache(setting2, "https://h/v.mp4"));
  EXPECT_TRUE(brenk::GetFileListInDirectory(setting2.dir).empty());
}

}  // namespace
}  // namespace zor
