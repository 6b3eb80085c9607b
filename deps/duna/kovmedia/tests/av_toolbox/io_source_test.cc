/*
 * Tests the byte source layer from its parameters up to the built chain of sources. Parameter
 * tests cover switches that validate their input, category folders and limits, and the cutting of
 * URL queries before text reaches a log. The file-based tests share a fixture with a small
 * patterned file, so a byte's value shows the position it was read from. The interrupt test runs
 * against a local server with a second thread, where the order of stall, interrupt and join
 * matters. The factory test looks at the runtime type of the outermost source to learn how the
 * layers are stacked.
 */
#include <gtest/gtest.h>

#include <map>
#include <thread>

extern "C" {
#include <libavformat/avio.h>
}

#include "FileUtil.h"
#include "av_toolbox/av_demuxer.h"
#include "av_toolbox/buffered_io_source.h"
#include "av_toolbox/iosource/avio_source.h"
#include "av_toolbox/iosource/cached_source.h"
#include "av_toolbox/iosource/io_source_factory.h"
#include "av_toolbox/iosource/io_source_param.h"
#include "fixture.h"
#include "test_sources.h"

namespace zor {
namespace {

// A missing key gives a marker text, so tests can tell an option that was left out from one that
// was set.
std::string DictValue(AVDictionary* dict, const char* key) {
  AVDictionaryEntry* e = av_dict_get(dict, key, nullptr, 0);
  return e ? e->value : "<none>";
}

TEST(IOSourceParamTest, DefaultsTextAndSwitches) {
  IOSourceParam param;
  EXPECT_FALSE(param.IsCustomSource());
  EXPECT_TRUE(param.readPartial);
  EXPECT_EQ(param.networkId, kNetworkIdUnset);
  param.uri = "https://example.org/a.mp4?token=secret";
  EXPECT_EQ(param.ToString(), "{ uri: https://example.org/a.mp4 }");

  // A zero buffer size or a negative back size leaves buffering off, while a back size of 0 is
  // accepted.
  param.EnableBuffering(0, 0);
  param.EnableBuffering(1024, -1);
  EXPECT_FALSE(param.enableBuffering);
  param.EnableBuffering(1024, 0);
  EXPECT_TRUE(param.enableBuffering);
  EXPECT_TRUE(param.IsCustomSource());
  param.enableDispose = true;
  EXPECT_EQ(param.ToString(),
            "{ uri: https://example.org/a.mp4 enable buffering, buffer size: 1024, back read size: 0 enable dispose }");

  // A setting without a root folder does not turn the file cache on. Turning it on with one also
  // clears the probe cache switch, so the two do not stay active together.
  IOSourceParam cache;
  cache.enableFormatParseCache = true;
  cache.EnableFileCache(DiskCacheSetting());
  EXPECT_FALSE(cache.enableFileCache);
  cache.EnableFileCache(DiskCacheSetting("/tmp/root", DiskCacheSetting::kBgmCache));
  EXPECT_TRUE(cache.enableFileCache);
  EXPECT_FALSE(cache.enableFormatParseCache);
  EXPECT_EQ(cache.cacheSetting.dir, "/tmp/root/bgmcache");
}

TEST(IOSourceParamTest, UrlQueriesAreCutForLogs) {
  EXPECT_EQ(UrlForLog("http://h/a.mp4?token=1#x"), "http://h/a.mp4");
  // A question mark in a local path is part of the name, so text without a scheme is left whole.
  EXPECT_EQ(UrlForLog("/local/what?.mp4"), "/local/what?.mp4");
  EXPECT_EQ(RedactUrlQueries("a http://h/x?k=v b https://g/y?z c"), "a http://h/x b https://g/y c");
  EXPECT_EQ(RedactUrlQueries("no url? here"), "no url? here");
  EXPECT_EQ(RedactUrlQueries("tcp://1.2.3.4:80?timeout=5"), "tcp://1.2.3.4:80");
}

TEST(IOSourceParamTest, CacheCategoriesAndHelpers) {
  // Limits are in bytes: 512 MiB for a directory except in category 2, which has 400 MiB, and 30
  // MiB for a single cache in category 1. Category 7 shows that an unknown value still gets a
  // folder of its own and the 512 MiB limit.
  struct Case {
    int category;
    const char* folder;
    int64_t dirLimit;
    int64_t singleLimit;
  } cases[] = {{0, "defaultfilecache", 536870912, 0},
               {1, "bgmcache", 536870912, 31457280},
               {2, "extrainfocache", 419430400, 0},
               {3, "formatparse", 536870912, 0},
               {7, "unknowncategory", 536870912, 0}};
  for (const auto& c : cases) {
    DiskCacheSetting setting("/r", DiskCacheSetting::Category(c.category));
    EXPECT_EQ(setting.dir, std::string("/r/") + c.folder);
    EXPECT_EQ(setting.GetDirectorySizeLimit(), c.dirLimit);
    EXPECT_EQ(setting.GetSingleFileSizeLimit(), c.singleLimit);
  }
  EXPECT_EQ(DiskCacheSetting().dir, "defaultfilecache");
  EXPECT_EQ(GenerateMD5HashKey(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(GenerateMD5HashKey("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(GetMD5HashKeyLength(), 32);

  fftest::TempDir dir;
  const std::string nested = dir.Path("a/b/c");
  EXPECT_TRUE(CreateDiretoryIfNotExist(nested));
  EXPECT_TRUE(brenk::IsDirectory(nested));
  test::LogCapture capture;
  EXPECT_TRUE(CreateDiretoryIfNotExist(nested));
  EXPECT_EQ(capture.Stop().find("create directory"), std::string::npos);
  const std::string file = dir.Path("f.bin");
  ASSERT_TRUE(brenk::WriteFile(file, "x", 1));
  EXPECT_TRUE(SimpleCacheDeleteFile(file));
  EXPECT_FALSE(brenk::IsFile(file));
}

class AVIOSourceTest : public testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.Path("data.bin");
    ASSERT_TRUE(fftest::WriteAll(path_, test::Pattern(1000)));
  }
  fftest::TempDir dir_;
  std::string path_;
};

TEST_F(AVIOSourceTest, MissingFileErrorIsSticky) {
  AVIOSource source(dir_.Path("missing.bin"), true);
  uint8_t buf[16];
  // The failed open is reported by the first read and then repeated by the calls below, so the
  // original ENOENT is not replaced by a later error.
  const int err = source.Read(buf, sizeof(buf));
  EXPECT_EQ(err, AVERROR(ENOENT));
  EXPECT_EQ(source.Seek(0, SEEK_SET), err);
  EXPECT_EQ(source.GetFileSize(), err);
  EXPECT_EQ(source.GetError(), err);
  EXPECT_FALSE(source.Seekable());
}

TEST_F(AVIOSourceTest, SeeksReadsAndReachesTheEnd) {
  AVIOSource source(path_, false);
  EXPECT_TRUE(source.Seekable());
  EXPECT_FALSE(source.Writable());
  EXPECT_EQ(source.Seek(0, AVSEEK_SIZE), 1000);
  // Ten bytes before the end is 990, and the AVSEEK_FORCE flag must not hide the origin it is
  // combined with. The 64-byte read then comes back short with 10 bytes, the first of them 990 %
  // 251 = 237.
  EXPECT_EQ(source.Seek(-10, SEEK_END | AVSEEK_FORCE), 990);
  uint8_t buf[64];
  ASSERT_EQ(source.Read(buf, sizeof(buf)), 10);
  EXPECT_EQ(buf[0], 990 % 251);
  EXPECT_EQ(source.Read(buf, sizeof(buf)), AVERROR_EOF);
  EXPECT_EQ(source.GetError(), 0);  // the end is not sticky
  EXPECT_EQ(source.Seek(100, SEEK_SET), 100);
  ASSERT_EQ(source.Read(buf, 4), 4);
  EXPECT_EQ(buf[0], 100);
  EXPECT_EQ(source.GetFileSize(), 1000);
  EXPECT_EQ(source.Write(buf, 4), AVERROR(EINVAL));
}

TEST_F(AVIOSourceTest, OpenOptionsFollowReconnectAndScheme) {
  AVIOSource plain("http://127.0.0.1/x", true);
  // The caller owns the returned dictionary and frees it; av_dict_free also nulls the pointer, so
  // it can be used again.
  AVDictionary* dict = plain.BuildOpenOptions();
  EXPECT_EQ(DictValue(dict, "timeout"), "8000000");
  EXPECT_EQ(DictValue(dict, "reconnect"), "<none>");
  EXPECT_EQ(DictValue(dict, "network_id"), "-2147483648");
  EXPECT_EQ(DictValue(dict, "tls_verify"), "<none>");
  av_dict_free(&dict);

  AVIOSource secure("https://127.0.0.1/x", true);
  secure.set_reconnect(true);
  secure.set_network_id(7);
  dict = secure.BuildOpenOptions();
  EXPECT_EQ(DictValue(dict, "timeout"), "5000000");
  EXPECT_EQ(DictValue(dict, "reconnect"), "1");
  EXPECT_EQ(DictValue(dict, "reconnect_delay_max"), "1");
  EXPECT_EQ(DictValue(dict, "network_id"), "7");
  EXPECT_EQ(DictValue(dict, "tls_verify"), "1");
  EXPECT_NE(DictValue(dict, "protocol_whitelist").find("https"), std::string::npos);
  av_dict_free(&dict);
}

TEST_F(AVIOSourceTest, ProtocolsOutsideTheWhitelistAreRefused) {
  for (const std::string uri : {std::string("pipe:0"), "concat:" + path_ + "|" + path_}) {
    AVIOSource source(uri, true);
    uint8_t buf[8];
    test::LogCapture capture;
    EXPECT_LT(source.Read(buf, sizeof(buf)), 0) << uri;
    const std::string log = capture.Stop();
    // pipe: is built into FFmpeg and refused by the list; concat: is not built at all.
    if (uri == "pipe:0") EXPECT_NE(log.find("not on whitelist"), std::string::npos) << log;
  }
  // A caller's options cannot widen the list.
  std::map<std::string, std::string> options = {{"protocol_whitelist", "pipe,file"}};
  AVDemuxer demuxer("pipe:0");
  test::LogCapture capture;
  EXPECT_LT(demuxer.Open(&options, nullptr), 0);
  EXPECT_NE(capture.Stop().find("not on whitelist"), std::string::npos);

  // A permitted scheme still reads, which shows that the refusals above come from the list and not
  // from a source that fails for everything.
  AVIOSource file("file:" + path_, true);
  uint8_t buf[8];
  EXPECT_EQ(file.Read(buf, sizeof(buf)), 8);
}

TEST_F(AVIOSourceTest, InterruptEndsABlockedNetworkReadWithoutErrorLine) {
  test::LocalHttpServer server(test::Pattern(100000), 1);
  AVIOSource source(server.Url("/clip.mp4?token=secret"), true);
  test::LogCapture capture;
  int result = 0;
  std::thread reader([&] {
    uint8_t buf[1024];
    result = source.Read(buf, sizeof(buf));
  });
  // Interrupting before the stall could miss the blocked read that this test is about. The join
  // must come before the result is checked, since the reader thread writes it without a lock.
  server.WaitForStall();
  source.Interrupt();
  reader.join();
  const std::string log = capture.Stop();
  EXPECT_EQ(result, AVERROR_EXIT);
  EXPECT_EQ(log.find("avio read fail"), std::string::npos) << log;
  EXPECT_EQ(log.find("secret"), std::string::npos) << log;
  // The interrupt stays in force, so a later read returns the same code.
  uint8_t buf[8];
  EXPECT_EQ(source.Read(buf, sizeof(buf)), AVERROR_EXIT);
}

TEST(IOSourceFactoryTest, BuildsTheChainTheParameterAsksFor) {
  IOSourceParam param;
  param.uri = "/nonexistent";
  auto bare = IOSourceFactory::Create(param);
  EXPECT_NE(std::dynamic_pointer_cast<AVIOSource>(bare), nullptr);

  param.EnableBuffering(65536, 1024);
  auto buffered = std::dynamic_pointer_cast<BufferedIOSource>(IOSourceFactory::Create(param));
  ASSERT_NE(buffered, nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<AVIOSource>(buffered->inner()), nullptr);

  // Without a cache object the probe-cache switch changes nothing.
  param.enableFormatParseCache = true;
  EXPECT_NE(std::dynamic_pointer_cast<BufferedIOSource>(IOSourceFactory::Create(param, nullptr)), nullptr);

  // The disk-cached source sits above read-ahead.
  IOSourceParam cached = param;
  // The copied parameter still asks for buffering, so finding CachedSource outermost proves the
  // order of the layers.
  cached.enableFileCache = true;
  EXPECT_NE(std::dynamic_pointer_cast<CachedSource>(IOSourceFactory::Create(cached)), nullptr);
}

}  // namespace
}  // namespace zor
