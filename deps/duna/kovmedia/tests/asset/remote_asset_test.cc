// Playlists over HTTP and HTTPS from servers on 127.0.0.1 started by the test.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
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
  // A non-empty certificate path selects TLS. The port is bound before the thread starts, so Url()
  // is valid as soon as the constructor returns.
  explicit FolderServer(const std::string& folder, const std::string& cert = "", const std::string& key = "") {
    if (cert.empty())
      server_ = std::make_unique<httplib::Server>();
    else
      server_ = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
    server_->set_mount_point("/", folder);
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // Waits at most 500 x 10 ms = 5 s for the accept loop to run.
    for (int i = 0; i < 500 && !server_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    https_ = !cert.empty();
  }
  ~FolderServer() {
    // Stopping must come before the join: it makes listen_after_bind return, and without that the
    // join would wait forever.
    server_->stop();
    thread_.join();
  }
  std::string Url(const std::string& path) const {
    return std::string(https_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + "/" + path;
  }
  // Connections to this server that the client has not closed: the kernel's server-side sockets that are
  // established or, once the server has sent all and closed, still wait for the client's close (FIN-WAIT).
  int OpenConnections() const {
    // Linux lists its IPv4 TCP sockets here, one per row after a heading row, which the first
    // getline drops.
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);
    int count = 0;
    while (std::getline(table, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      // Addresses are written in hex as ip:port, so a local field ending in :1F90 means port 8080.
      // Matching the local side counts the server's end of a connection once; the client's end has
      // this port in its remote field. The listening socket has another state and is not counted.
      const size_t colon = local.find(':');
      if (colon != std::string::npos && std::stoi(local.substr(colon + 1), nullptr, 16) == port_ &&
          (state == "01" || state == "04" || state == "05"))
        ++count;
    }
    return count;
  }
  // The open connections once they have settled at or below `most` (bounded wait).
  int OpenConnectionsSettled(int most) const {
    // Polls for at most 200 x 10 ms = 2 s and returns the last count even if it is still too high,
    // so the caller has to check it.
    int open = OpenConnections();
    for (int i = 0; i < 200 && open > most; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      open = OpenConnections();
    }
    return open;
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
  // The length is the sum of the durations declared in the list, 1000 + 1500 ms.
  EXPECT_DOUBLE_EQ(asset.GetDurationMs(), 2500);
  std::shared_ptr<MediaSample> sample;
  int frames = 0;
  int lastSegment = -1;
  std::shared_ptr<Error> end;
  while (!(end = asset.NextSample(sample))) {
    if (sample->packet->stream_index == asset.Tracks()[0]->streamIndex) ++frames;
    // Ends up as the segment of the last sample delivered; 1 proves that reading went on into the
    // second file.
    lastSegment = sample->meta->srcIdxTimed.segmentIndex;
  }
  const std::string text = log.Stop();
  EXPECT_EQ(end->code, AVERROR_EOF);
  EXPECT_EQ(frames, 76);
  EXPECT_EQ(lastSegment, 1);
  EXPECT_NE(text.find("!! EmPlaylist should be local file."), std::string::npos);

  EmuJsonDeserializer reader;
  test::LogCapture log2;
  // The server answers 404 for this name, which the reader reports as a failed open with the full
  // URL in the text.
  auto missing = reader.Deserialize(server.Url("none.json"));
  log2.Stop();
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->code, kErrorOpenJsonFile);
  EXPECT_EQ(missing->description, "open json file failed. " + server.Url("none.json"));
}

// Leaves `segment` alone when the read fails, so after the end it still names the last segment
// that gave a sample.
std::shared_ptr<Error> ReadSample(MediaAsset& asset, int& segment) {
  std::shared_ptr<MediaSample> sample;
  auto error = asset.NextSample(sample);
  if (!error) segment = sample->meta->srcIdxTimed.segmentIndex;
  return error;
}

TEST(RemoteAssetTest, OnlyCurrentAndNextRemoteSegmentKeepConnections) {
  fftest::TempDir dir;
  const auto plain = fftest::ReadAll(test::Fixtures().plain);
  const auto bframes = fftest::ReadAll(test::Fixtures().h264);
  ASSERT_TRUE(fftest::WriteAll(dir.Path("a.mp4"), plain));
  ASSERT_TRUE(fftest::WriteAll(dir.Path("b.mp4"), bframes));
  ASSERT_TRUE(fftest::WriteAll(dir.Path("c.mp4"), plain));
  ASSERT_TRUE(fftest::WriteAll(dir.Path("d.mp4"), bframes));
  // On the playlist's time line the segments start at 0, 700, 1200 and 1800 ms and the whole ends
  // at 2200 ms. The seek targets further down are chosen from these bounds.
  WriteText(dir.Path("list.json"),
            R"({"EmuVersion":1,"testRelativePath":1,"playlist":[{"url":"a.mp4","totalSrcDurationMs":700},
                {"url":"b.mp4","totalSrcDurationMs":500},{"url":"c.mp4","totalSrcDurationMs":600},
                {"url":"d.mp4","totalSrcDurationMs":400}]})");
  FolderServer server(dir.Path(""));

  test::LogCapture log;
  MediaAsset asset(server.Url("list.json"), 0);
  IOSourceParam param;
  param.enableDispose = true;
  asset.SetIOSourceParam(param);
  ASSERT_FALSE(asset.Load());

  // Across the seams only the segment being read stays connected.
  int segment = -1;
  int lastSegment = -1;
  int most = 0;
  std::shared_ptr<Error> end;
  while (!(end = ReadSample(asset, segment))) {
    if (segment != lastSegment) {
      // Segments must follow one another without a gap; starting from -1, the first one has to be
      // 0.
      ASSERT_EQ(segment, lastSegment + 1);
      lastSegment = segment;
      // Asking for 1 gives the segment just left time to disconnect before the count is taken.
      most = std::max(most, server.OpenConnectionsSettled(1));
    }
  }
  EXPECT_EQ(end->code, AVERROR_EOF);
  EXPECT_EQ(lastSegment, 3);
  EXPECT_EQ(most, 1);

  // Seeks back and forth: segments other than the current and the next one never stay connected.
  const int video = asset.Tracks()[0]->streamIndex;
  const AVRational timeBase = asset.Tracks()[0]->timeBase;
  // Converts playlist milliseconds to stream ticks by way of microseconds: 1400 ms is 1400000 us,
  // or 126000 ticks in a 1/90000 time base.
  auto clipTs = [&](double ms) { return av_rescale_q(int64_t(ms * 1000), AVRational{1, 1000000}, timeBase); };
  // 1400 ms lies in segment 2 (1200 to 1800), 900 in segment 1, 200 in segment 0 and 2000 in
  // segment 3. The last segment has no successor, so just one connection may remain there.
  const struct {
    double ms;
    int segment;
    int mostOpen;
  } seeks[] = {{1400, 2, 2}, {900, 1, 2}, {200, 0, 2}, {2000, 3, 1}};
  for (const auto& seek : seeks) {
    SCOPED_TRACE(seek.ms);
    ASSERT_FALSE(asset.Seek(video, clipTs(seek.ms), AVSEEK_FLAG_BACKWARD));
    // The sample read after the seek shows which segment it landed in.
    ASSERT_FALSE(ReadSample(asset, segment));
    EXPECT_EQ(segment, seek.segment);
    EXPECT_LE(server.OpenConnectionsSettled(seek.mostOpen), seek.mostOpen);
  }
  log.Stop();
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
  // No trust store knows the fresh certificate, so the handshake fails and comes back under the
  // same code as a missing file.
  EmuJsonDeserializer untrusted;
  auto refused = untrusted.Deserialize(server.Url("list.json"));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->code, kErrorOpenJsonFile);

  EmuJsonDeserializer trusted;
  // Being self-signed, the certificate serves as its own CA. It has to be set before Deserialize,
  // which makes the connection.
  trusted.SetCaFile(cert);
  ASSERT_FALSE(trusted.Deserialize(server.Url("list.json")));
  ASSERT_EQ(trusted.playlist_->SegmentCount(), 2);
  // The relative name is resolved against the address of the list, so the segment keeps the https
  // scheme and the port.
  EXPECT_EQ(trusted.playlist_->GetSegment(1).url, server.Url("b.mp4"));
  EXPECT_TRUE(trusted.playlist_->GetSegment(1).isRemote);
  log.Stop();
}

}  // namespace
}  // namespace zor
