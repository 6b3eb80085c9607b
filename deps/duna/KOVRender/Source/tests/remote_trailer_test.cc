// Trailers read over HTTP from a server on 127.0.0.1 started by the test.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "extra_info_asset.h"
#include "extra_info_source.h"
#include "fixture.h"
#include "gyro_raw_data.h"
#include "image_asset.h"
#include "llog.h"
#include "metadata/metadata_keys.h"
#include "raw_items.h"
#include "trailer/file_source.h"
#include "trailer/http_source.h"
#include "trailer_builder.h"
#include "zorva_camera.h"

namespace kovrender {
namespace {

namespace mk = extra_info::metadata;

// Serves one body at /file (ranges honoured), and at /cut a body that stops
// half-way through the file, whatever length it announced.
class BodyServer {
 public:
  // The order matters: the handlers are registered before listening begins, and the port is bound
  // before the thread uses it. The wait, at most 500 x 10 ms = 5 s, keeps a test's first request
  // from racing the server's start.
  explicit BodyServer(std::string body) : body_(std::move(body)) {
    server_.Get("/file", [this](const httplib::Request&, httplib::Response& res) {
      ++requests_;
      res.set_content(body_, "application/octet-stream");
    });
    server_.Get("/cut", [this](const httplib::Request&, httplib::Response& res) {
      ++requests_;
      // The full length is announced, but the provider sends bytes only up to the middle and then
      // returns false, which aborts the transfer. A range that begins in the second half gets no
      // data at all.
      res.set_content_provider(body_.size(), "application/octet-stream",
                               [this](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset >= body_.size() / 2) return false;
                                 sink.write(body_.data() + offset, body_.size() / 2 - offset);
                                 return true;
                               });
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    for (int i = 0; i < 500 && !server_.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // stop() makes listen_after_bind return so that join() can finish. Destroying the thread while
  // it is still joinable would terminate the program.
  ~BodyServer() {
    server_.stop();
    thread_.join();
  }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  int requests() const { return requests_; }

 private:
  std::string body_;
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<int> requests_{0};
};

class RemoteTrailerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    extra_info::MetadataMap m;
    m[mk::kCameraType] = test::Text("Zorvalen TARN");
    m[mk::kFirstFrameTimestamp] = test::Of<int64_t>(1000);
    m[mk::kGyro] = test::Text(std::string(56, 'g'));
    gyro_ = test::Items(56, test::Ramp(1000, 5, 4000));  // 20 s at 200 Hz
    path_ = dir_.Path("rec.mp4");
    // Plain filler stands where the video would be, since these tests read only the trailer behind
    // it. With 4000 gyro items of 56 bytes the file comes to a little over 524000 bytes.
    ASSERT_TRUE(test::WriteFile(path_, std::vector<uint8_t>(300000, 3)));
    ASSERT_TRUE(test::AppendTrailer(path_, 3, {{1, 1, test::PbMetadata(m)}, {3, 1, gyro_}}));
    // Read back after the trailer is appended, so the server holds the finished file in memory.
    auto bytes = test::ReadFile(path_);
    server_ = std::make_unique<BodyServer>(std::string(bytes.begin(), bytes.end()));
  }

  fftest::TempDir dir_;
  std::string path_;
  std::vector<uint8_t> gyro_;
  std::unique_ptr<BodyServer> server_;
};

TEST_F(RemoteTrailerTest, TrailerAndStreamedGyroReadByRanges) {
  const std::string logPath = dir_.Path("log.txt");
  zor::LLog::Instance().DupLogToFile(logPath, false);
  for (bool cached : {false, true}) {
    SCOPED_TRACE(cached ? "cached" : "http");
    std::string cache = cached ? dir_.Path("cache") : "";
    if (cached) std::filesystem::create_directories(cache);
    ExtraInfoAsset asset(server_->Url("/file?token=secret"), cache);
    ASSERT_TRUE(asset.Parse(ExtraInfo));
    EXPECT_EQ(asset.GetGyroDataSize(), int(gyro_.size()));
    // One second at one item every 5 ms is 200 items.
    auto range = std::dynamic_pointer_cast<FixGyroData>(asset.CopyGyroRawDataInTimestampRange({10, 1}));
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(range->Size(), 200u);
    auto stream = std::dynamic_pointer_cast<FixGyroData>(asset.CopyGyroRawData(true));
    ASSERT_NE(stream, nullptr);
    EXPECT_TRUE(stream->IsStream());
    std::vector<uint8_t> read;
    // The callback gets a count of items, not bytes, hence n * 56. Comparing the joined batches
    // with gyro_ shows that none is lost, repeated or out of order.
    EXPECT_TRUE(stream->Consume(1000, [&](const uint8_t* p, size_t n, int, bool&) { read.insert(read.end(), p, p + n * 56); }));
    EXPECT_EQ(read, gyro_);
    // Writes are refused and change nothing.
    asset.SetExtraMetadata(mk::kSerialNumber, test::Text("x"));
    EXPECT_FALSE(asset.Save());
    // A fresh asset with the same cache directory has to read the trailer anew, so a refused write
    // that had still reached the cache would show up here.
    ExtraInfoAsset again(server_->Url("/file"), cache);
    ASSERT_TRUE(again.Parse(ExtraInfo));
    EXPECT_FALSE(again.HasMetadata(mk::kSerialNumber, ExtraInfo));
  }
  const auto log = test::ReadFile(logPath);
  const std::string text(log.begin(), log.end());
  EXPECT_NE(text.find("create extra_info source, uri:http://127.0.0.1"), std::string::npos);
  EXPECT_EQ(text.find("secret"), std::string::npos);  // queries stay out of the log
  auto bytes = test::ReadFile(path_);
  ExtraInfoCachedSource source({server_->Url("/file"), dir_.Path("cache"), -2147483648LL});
  int64_t size = 0;
  ASSERT_EQ(source.GetSize(&size), 0);
  EXPECT_EQ(size, int64_t(bytes.size()));
  std::vector<uint8_t> tail(100);
  EXPECT_EQ(source.Read(tail.data(), 40, size - 40), 0);
  EXPECT_TRUE(std::equal(tail.begin(), tail.begin() + 40, bytes.end() - 40));
  // Only 40 bytes remain at this offset. A read that cannot be filled is an error, not a short
  // count.
  EXPECT_EQ(source.Read(tail.data(), 100, size - 40), -1);  // the data ends first
  EXPECT_EQ(source.Write(tail.data(), 10, 0), -1);
  EXPECT_EQ(source.Truncate(10), -1);
}

TEST_F(RemoteTrailerTest, CutBodyFails) {
  ExtraInfoCachedSource cut({server_->Url("/cut"), "", -2147483648LL});
  std::vector<uint8_t> buffer(1000);
  // The cut lies at half the file, slightly beyond byte 262000, so these 1000 bytes start before
  // it and end after it.
  EXPECT_NE(cut.Read(buffer.data(), int(buffer.size()), 262000), 0);
  RawDataFileBuffer file(server_->Url("/cut"), 0, 300000, 56, "");
  std::vector<uint8_t> big(56 * 1000);
  // Items 0 to 999 end at byte 56000, well before the cut. Items 4000 to 4999 span bytes 224000 to
  // 280000, so the same buffer can serve the first batch and fail the second.
  EXPECT_TRUE(file.ReadBatch(0, 1000, big.data()));
  EXPECT_FALSE(file.ReadBatch(4000, 1000, big.data()));  // crosses the cut
  ExtraInfoAsset asset(server_->Url("/cut"), "");
  EXPECT_FALSE(asset.Parse(ExtraInfo));
}

// A photo on a server: its trailer by range reads, its EXIF from the loaded bytes.
TEST(RemotePhotoTest, TrailerAndExifOverHttp) {
  fftest::TempDir dir;
  const std::string path = dir.Path("photo.jpg");
  ASSERT_TRUE(fftest::RunFfmpegTool({"-f", "lavfi", "-i", "testsrc=size=64x48", "-frames:v", "1", path}));
  // Orientation 6 means a quarter turn, so the 64x48 picture must report 48 by 64 below. The tag
  // is written before the trailer is appended, so exiv2 never rewrites a file that already carries
  // one.
  ASSERT_EQ(std::system(("exiv2 -q -M\"set Exif.Image.Orientation 6\" '" + path + "'").c_str()), 0);
  extra_info::MetadataMap m;
  m[mk::kCameraType] = test::Text("Zorvalen VEKO 3");
  ASSERT_TRUE(test::AppendTrailer(path, 3, {{1, 1, test::PbMetadata(m)}}));
  const std::vector<uint8_t> bytes = test::ReadFile(path);
  BodyServer server(std::string(bytes.begin(), bytes.end()));

  ImageAsset photo(server.Url("/file"), -2147483648LL);
  ASSERT_TRUE(photo.Parse(kMetadataOptionAll));
  EXPECT_EQ(photo.CaptureCamera(), ZorvaCamera::VEKO3);
  EXPECT_EQ(photo.GetWidth(), 48);
  EXPECT_EQ(photo.GetHeight(), 64);
  EXPECT_EQ(photo.Data(), bytes);

  // A body cut short loads nothing, so no later step reads zeros as the photo.
  ImageAsset cut(server.Url("/cut"), -2147483648LL);
  EXPECT_FALSE(cut.LoadData());
  EXPECT_TRUE(cut.Data().empty());
  // Asked again to show that a failed load is not remembered as done.
  EXPECT_FALSE(cut.LoadData());
  EXPECT_FALSE(cut.Parse(kMetadataOptionAll));
}

TEST(ExtraInfoSourceTest, SourceByScheme) {
  // A local file at the path of every URL: only paths and file URLs may read it.
  const std::string local = ::testing::TempDir() + "extra_info_source_by_scheme.bin";
  { std::ofstream(local, std::ios::binary) << "12345678"; }
  // A cache directory matters only for HTTP: the file URL with "/c" is still read directly. The
  // scheme is matched without regard to case, as the "HTTP" row shows.
  struct Case {
    std::string url, cache;
    const char* kind;
  } cases[] = {
      {local, "", "file"},
      {"file://" + local, "/c", "file"},
      {"ftp://h" + local, "", "refused"},
      {"smb://h" + local, "/c", "refused"},
      {"https://h/a.mp4", "", "http"},
      {"HTTP://h/a.mp4", "", "http"},
      {"http://h/a.mp4", "/c", "cached"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<extra_info::IOSource> source(CreateExtraInfoSource(Url(c.url), c.cache, -2147483648LL));
    // A refused scheme still yields an object, one whose calls fail, so callers get an error
    // rather than a null pointer.
    ASSERT_NE(source, nullptr) << c.url;
    std::string kind = dynamic_cast<ExtraInfoCachedSource*>(source.get())  ? "cached"
                       : dynamic_cast<extra_info::FileSource*>(source.get()) ? "file"
                       : dynamic_cast<extra_info::HttpSource*>(source.get()) ? "http"
                                                                              : "refused";
    EXPECT_EQ(kind, c.kind) << c.url;
    // The HTTP kinds stop here, because going on would send requests to the made-up host h.
    if (kind != "file" && kind != "refused") continue;
    int64_t size = -1;
    char bytes[8] = {};
    // Eight bytes are the whole local file. A source that dropped the scheme and host would open
    // that path and succeed, which the ftp and smb rows rule out.
    const bool read = source->GetSize(&size) == 0 && source->Read(bytes, 8, 0) == 0;
    EXPECT_EQ(read, kind == "file") << c.url;
    if (kind == "refused") {
      EXPECT_NE(source->Write("x", 1, 0), 0) << c.url;
      EXPECT_NE(source->Truncate(0), 0) << c.url;
    }
  }
  // The writes and truncations tried above must have left the file as it was.
  std::ifstream check(local, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(check), {}), "12345678");
  std::remove(local.c_str());
  zor::IOSourceParam param;
  // A default setting names no directory, so caching stays off. With "/c" it is turned on, in a
  // subdirectory chosen by the kind of cache.
  EnableFileCache(param, zor::DiskCacheSetting());
  EXPECT_FALSE(param.enableFileCache);
  EnableFileCache(param, zor::DiskCacheSetting("/c", zor::DiskCacheSetting::kExtraInfoCache));
  EXPECT_TRUE(param.enableFileCache);
  EXPECT_EQ(param.cacheSetting.dir, "/c/extrainfocache");
}

}  // namespace
}  // namespace kovrender
