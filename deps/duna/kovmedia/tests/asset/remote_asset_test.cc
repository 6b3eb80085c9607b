// Playlists over HTTP and HTTPS from servers on 127.0.0.1 started by the test.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "asset/emu_json.h"
#include "asset/media_asset.h"
#include "asset_fixtures.h"
#include "fixture.h"
#include "test_sources.h"

namespace zor {
namespace {

// Serves the files of a folder (with ranges); unknown paths get 404.
class FolderServer {
 public:
  explicit FolderServer(const std::string& folder, const std::string& cert = "", const std::string& key = "") {
    if (cert.empty())
      server_ = std::make_unique<httplib::Server>();
    else
      server_ = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
    server_->set_mount_point("/", folder);
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    for (int i = 0; i < 500 && !server_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    https_ = !cert.empty();
  }
  ~FolderServer() {
    server_->stop();
    thread_.join();
  }
  std::string Url(const std::string& path) const {
    return std::string(https_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + "/" + path;
  }

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  bool https_ = false;
};

void WriteText(const std::string& path, const std::string& text) {
  ASSERT_TRUE(fftest::WriteAll(path, std::vector<uint8_t>(text.begin(), text.end())));
}

const char* const kRelativeList =
    R"({"EmuVersion":1,"testRelativePath":1,"playlist":[{"url":"a.mp4","totalSrcDurationMs":1000},
        {"url":"b.mp4","totalSrcDurationMs":1500}]})";

TEST(RemoteAssetTest, HttpPlaylistWithRelativeSegments) {
  fftest::TempDir dir;
  const auto bytes = fftest::ReadAll(test::Fixtures().plain);
  ASSERT_TRUE(fftest::WriteAll(dir.Path("a.mp4"), bytes));
  ASSERT_TRUE(fftest::WriteAll(dir.Path("b.mp4"), bytes));
  WriteText(dir.Path("list.json"), kRelativeList);
  FolderServer server(dir.Path(""));

  test::LogCapture log;
  MediaAsset asset(server.Url("list.json"), 0);
  EXPECT_TRUE(AUri(asset.GetUrl(), 0).IsRemote());
  ASSERT_FALSE(asset.Load());
  EXPECT_DOUBLE_EQ(asset.GetDurationMs(), 2500);
  std::shared_ptr<MediaSample> sample;
  int frames = 0;
  int lastSegment = -1;
  std::shared_ptr<Error> end;
  while (!(end = asset.NextSample(sample))) {
    if (sample->packet->stream_index == asset.Tracks()[0]->streamIndex) ++frames;
    lastSegment = sample->meta->srcIdxTimed.segmentIndex;
  }
  const std::string text = log.Stop();
  EXPECT_EQ(end->code, AVERROR_EOF);
  EXPECT_EQ(frames, 76);
  EXPECT_EQ(lastSegment, 1);
  EXPECT_NE(text.find("!! EmPlaylist should be local file."), std::string::npos);

  EmuJsonDeserializer reader;
  test::LogCapture log2;
  auto missing = reader.Deserialize(server.Url("none.json"));
  log2.Stop();
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->code, kErrorOpenJsonFile);
  EXPECT_EQ(missing->description, "open json file failed. " + server.Url("none.json"));
}

TEST(RemoteAssetTest, HttpsPlaylistIsVerified) {
  fftest::TempDir dir;
  WriteText(dir.Path("list.json"), kRelativeList);
  const std::string cert = dir.Path("cert.pem");
  const std::string key = dir.Path("key.pem");
  const std::string make = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 "
                           "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" + key + "' -out '" +
                           cert + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(make.c_str()), 0);
  FolderServer server(dir.Path(""), cert, key);

  test::LogCapture log;
  EmuJsonDeserializer untrusted;
  auto refused = untrusted.Deserialize(server.Url("list.json"));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->code, kErrorOpenJsonFile);

  EmuJsonDeserializer trusted;
  trusted.SetCaFile(cert);
  ASSERT_FALSE(trusted.Deserialize(server.Url("list.json")));
  ASSERT_EQ(trusted.playlist_->SegmentCount(), 2);
  EXPECT_EQ(trusted.playlist_->GetSegment(1).url, server.Url("b.mp4"));
  EXPECT_TRUE(trusted.playlist_->GetSegment(1).isRemote);
  log.Stop();
}

}  // namespace
}  // namespace zor
