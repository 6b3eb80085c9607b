/*
 * Runs the transition cache against real temporary folders and real MJPEG files. Frames get
 * predictable times and tags, so the tests can tell which meta came back with which picture.
 * Several tests pop once before looking at the folder, because that closes the writer and
 * completes the files. Log capture checks the messages that accompany errors and leftovers.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>

#include "chain_test_support.h"
#include "cutscene_cache_mgr.h"
#include "fixture.h"
#include "test_sources.h"

namespace wrex {
namespace {

using zor::test::LogCapture;
namespace fs = std::filesystem;

// Looks at one level only and skips folders; the bool from is_regular_file adds 0 or 1.
size_t FilesIn(const std::string& dir) {
  size_t n = 0;
  for (const auto& entry : fs::directory_iterator(dir)) n += entry.is_regular_file();
  return n;
}

// Media times are 33 ms apart from 1000, so Frame(2) has 1066. The tag shows whether extras
// survive the cache, and the set colour space keeps CutsceneWriter from logging its warning.
std::shared_ptr<zor::MediaSample> Frame(size_t i) {
  auto sample = test::Reshare(test::AvFrames().at(i));
  sample->frame->colorspace = AVCOL_SPC_BT709;
  sample->meta->cutsceneClipIndex = 1;
  sample->meta->mediaTimeMs = 1000 + 33.0 * i;
  sample->meta->SetExtra("tag", int(i));
  return sample;
}

// The order of directory entries is unspecified, so callers may rely on an index only when there
// is a single file.
std::vector<std::string> Paths(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(dir)) out.push_back(entry.path());
  return out;
}

TEST(CutsceneCacheMgr2, CacheFolder) {
  fftest::TempDir dir;
  const std::string root = dir.Path("exports");
  CutsceneCacheMgr2 cache("file://" + root);
  EXPECT_EQ(cache.CacheDir(), root + "/cscache2");
  EXPECT_TRUE(fs::is_directory(root + "/cscache2"));

  // The working directory belongs to the whole process, so it is saved here and put back for the
  // tests that follow.
  const auto cwd = fs::current_path();
  fs::current_path(dir.Path(""));
  {
    CutsceneCacheMgr2 here("");
    EXPECT_EQ(fs::path(here.CacheDir()), fs::current_path() / "cscache2");
    EXPECT_TRUE(fs::is_directory(here.CacheDir()));
  }
  fs::current_path(cwd);
}

TEST(CutsceneCacheMgr2, PopsInPushOrderWithTheirMetas) {
  fftest::TempDir dir;
  CutsceneCacheMgr2 cache(dir.Path(""));
  std::shared_ptr<zor::MediaSample> none;
  // This pop already creates a reader and sends it EOF. The pushes below drop that reader, so the
  // later pops work with a fresh one.
  EXPECT_EQ(cache.PopCutPrev(none), kWrexNoError);  // before any push
  EXPECT_FALSE(none);
  for (size_t i = 0; i < 3; ++i) ASSERT_EQ(cache.PushCutPrev(Frame(i)), kWrexNoError);
  EXPECT_EQ(cache.CacheSize(), 3);
  // The last of three frames: 1000 + 33 * 2 = 1066.
  EXPECT_DOUBLE_EQ(cache.GetLastMediaTime(), 1066);
  for (size_t i = 0; i < 3; ++i) {
    std::shared_ptr<zor::MediaSample> out;
    ASSERT_EQ(cache.PopCutPrev(out), kWrexNoError);
    ASSERT_TRUE(out && out->frame) << i;
    EXPECT_EQ(out->meta->mediaTimeMs, 1000 + 33.0 * i);
    EXPECT_EQ(out->meta->cutsceneClipIndex, 1);
    EXPECT_EQ(zor::any_cast<int>(out->meta->extras.at("tag")), int(i));
    // The width added for decoding must not reach the caller, since the pushed meta replaces the
    // decoded one entirely.
    EXPECT_EQ(out->meta->extras.count("width"), 0u);
    // MJPEG is lossy, so the picture is compared by likeness and not byte by byte.
    EXPECT_GE(test::LumaPsnr(*out->frame, *test::AvFrames()[i]->frame), 35.0);
  }
  // The second round shows that popping an exhausted cache can be repeated without an error.
  for (int i = 0; i < 2; ++i) {
    std::shared_ptr<zor::MediaSample> out;
    EXPECT_EQ(cache.PopCutPrev(out), kWrexNoError);
    EXPECT_FALSE(out);
  }
  EXPECT_TRUE(cache.CacheEmpty());
  EXPECT_EQ(FilesIn(cache.CacheDir()), 0u);
}

// Each case damages a file in another way, yet all must end in the same code, domain and text.
TEST(CutsceneCacheMgr2, UnreadableFilesGiveCode2) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> spoil;
  };
  const Case cases[] = {
      {"deleted", [](const std::string& path) { fs::remove(path); }},
      {"shorter than the head", [](const std::string& path) { fs::resize_file(path, 1000); }},
      {"extradata count out of range",
       [](const std::string& path) {
         // Overwrites the low two bytes of the extradata count: 0x01 + 0x10 * 256 = 4097, above
         // the limit of 1024.
         auto bytes = fftest::ReadAll(path);
         bytes[1041] = 0x01;
         bytes[1042] = 0x10;  // 4097
         fftest::WriteAll(path, bytes);
       }},
  };
  for (const auto& c : cases) {
    fftest::TempDir dir;
    CutsceneCacheMgr2 cache(dir.Path(""));
    ASSERT_EQ(cache.PushCutPrev(Frame(0)), kWrexNoError);
    ASSERT_EQ(cache.PushCutPrev(Frame(1)), kWrexNoError);
    std::shared_ptr<zor::MediaSample> out;
    // The first pop closes the writer, so both files are complete; spoil the second.
    ASSERT_EQ(cache.PopCutPrev(out), kWrexNoError);
    ASSERT_TRUE(out);
    auto paths = Paths(cache.CacheDir());
    // The first frame's file was deleted when it was read, so the one left belongs to Frame(1).
    ASSERT_EQ(paths.size(), 1u) << c.name;
    c.spoil(paths[0]);
    // PopCutPrev insists on an empty output pointer.
    out.reset();
    LogCapture log;
    auto error = cache.PopCutPrev(out);
    const std::string text = log.Stop();
    ASSERT_NE(error, kWrexNoError) << c.name;
    EXPECT_EQ(error->code, 2);
    EXPECT_EQ(error->domain, "CutsceneCache");
    EXPECT_EQ(error->description, "read file to vector error");
    EXPECT_NE(text.find("cutscene cache read file to vector error, maybe no cache at path:"), std::string::npos);
    // The file's entry is gone, but the meta of the frame that was never handed out still counts.
    EXPECT_EQ(cache.CacheSize(), 1) << c.name;
    // An unreadable file is deleted too.
    EXPECT_EQ(FilesIn(cache.CacheDir()), 0u) << c.name;
  }
}

// A folder that cannot be made: the cache is built, its pushes fail.
TEST(CutsceneCacheMgr2, FailedWriteRecordsNothing) {
  fftest::TempDir dir;
  // An ordinary file stands where a parent folder is needed, so the cache folder cannot be
  // created.
  ASSERT_TRUE(fftest::WriteAll(dir.Path("blocker"), {1}));
  LogCapture log;
  CutsceneCacheMgr2 cache(dir.Path("blocker/exports"));
  EXPECT_NE(log.Stop().find("failed create cache directory: " + dir.Path("blocker/exports/cscache2") + ", err: "),
            std::string::npos);
  // The encoder writes a file once its packet is out, so the failure shows on a later push.
  FErrorPtr error;
  int pushed = 0;
  // Stops at the first error, and five frames must be enough to bring it out.
  for (size_t i = 0; i < 5 && !error; ++i) {
    LogCapture push;
    error = cache.PushCutPrev(Frame(i));
    if (error) EXPECT_NE(push.Stop().find("cutscene cache encode error"), std::string::npos);
    pushed += error ? 0 : 1;
  }
  ASSERT_NE(error, kWrexNoError);
  EXPECT_EQ(error->code, 1);
  EXPECT_EQ(error->domain, "CutsceneCache");
  EXPECT_NE(error->description.find("can't open file for writing"), std::string::npos) << error->description;
  // Pushes that were accepted before the error stay counted; the failing one adds nothing.
  EXPECT_EQ(cache.CacheSize(), pushed);
}

TEST(CutsceneCacheMgr2, WaitUntilNotified) {
  fftest::TempDir dir;
  CutsceneCacheMgr2 cache(dir.Path(""));
  cache.WaitCutFinish();  // nothing pushed: returns at once
  ASSERT_EQ(cache.PushCutPrev(Frame(0)), kWrexNoError);
  auto waiting = std::async(std::launch::async, [&] { cache.WaitCutFinish(); });
  // A timeout is the wanted result here: it shows that the waiter is still blocked after 100 ms.
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  cache.NotifyCutFinish();
  // The long limit only keeps a failure from hanging; a notified waiter returns much sooner.
  EXPECT_EQ(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  cache.WaitCutFinish();  // notified before: returns at once
}

TEST(CutsceneCacheMgr2, ClearErrorCacheEmpty) {
  fftest::TempDir dir;
  CutsceneCacheMgr2 cache(dir.Path(""));
  LogCapture empty;
  cache.ClearErrorCacheEmpty();
  const std::string text = empty.Stop();
  EXPECT_NE(text.find(" ClearErrorCacheEmpty but meta cache empty"), std::string::npos);
  EXPECT_NE(text.find(" ClearErrorCacheEmpty but prev cache empty"), std::string::npos);
  for (size_t i = 0; i < 2; ++i) ASSERT_EQ(cache.PushCutPrev(Frame(i)), kWrexNoError);
  std::shared_ptr<zor::MediaSample> out;
  // Takes one of the two frames, so one meta and one finished file are left to clear.
  ASSERT_EQ(cache.PopCutPrev(out), kWrexNoError);  // flushes the writer
  cache.ClearErrorCacheEmpty();
  EXPECT_TRUE(cache.CacheEmpty());
  EXPECT_EQ(FilesIn(cache.CacheDir()), 0u);
  EXPECT_TRUE(fs::is_directory(cache.CacheDir()));
}

// Pushes again before the cache is empty. The older frames must still come out first, each with
// its own meta.
TEST(CutsceneCacheMgr2, LeftoversComeFirstInTheNextPopPhase) {
  fftest::TempDir dir;
  std::string folder;
  {
    CutsceneCacheMgr2 cache(dir.Path(""));
    folder = cache.CacheDir();
    for (size_t i = 0; i < 3; ++i) ASSERT_EQ(cache.PushCutPrev(Frame(i)), kWrexNoError);
    std::shared_ptr<zor::MediaSample> out;
    ASSERT_EQ(cache.PopCutPrev(out), kWrexNoError);
    LogCapture log;
    // Frames 1 and 2 are still waiting, which is why both messages report 2.
    ASSERT_EQ(cache.PushCutPrev(Frame(5)), kWrexNoError);
    const std::string text = log.Stop();
    EXPECT_NE(text.find(" init writer prev cache not empty but 2"), std::string::npos);
    EXPECT_NE(text.find(" init writer meta cache not empty but 2"), std::string::npos);
    std::vector<double> times;
    for (int i = 0; i < 3; ++i) {
      std::shared_ptr<zor::MediaSample> next;
      ASSERT_EQ(cache.PopCutPrev(next), kWrexNoError);
      ASSERT_TRUE(next);
      times.push_back(next->meta->mediaTimeMs);
    }
    // Frames 1, 2 and 5: 1000 + 33, 1000 + 66 and 1000 + 165.
    EXPECT_EQ(times, (std::vector<double>{1033, 1066, 1165}));
    // Leaves the writer open with one frame recorded, so the destructor has to close it before it
    // deletes the file.
    ASSERT_EQ(cache.PushCutPrev(Frame(6)), kWrexNoError);
  }
  // Files left at destruction are deleted; the folder stays.
  EXPECT_EQ(FilesIn(folder), 0u);
  EXPECT_TRUE(fs::is_directory(folder));
}

}  // namespace
}  // namespace wrex
