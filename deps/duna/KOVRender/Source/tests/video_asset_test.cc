/*
 * Checks what a video asset reports about recordings, from stream facts to the chosen render
 * model. Short clips are rendered once with the ffmpeg tool and shared; a test opens one directly,
 * or copies it to a temporary directory where a metadata trailer can be appended, then parses it
 * and compares the answers with ffprobe output or fixed values. Camera metadata, an offset text
 * and a spherical tag are the ingredients that turn the same clips into different kinds of
 * recording. The shared clips must stay unchanged, so tests that append to, truncate or overwrite
 * a file work on their own copy.
 */
#include "video_asset.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "av_toolbox/muxer.h"
#include "asset_util.h"
#include "fixture.h"
#include "plane_rotation.h"
#include "metadata/metadata_keys.h"
#include "source.h"
#include "trailer_builder.h"
#include "zorva_camera.h"

namespace kovrender {
namespace {

namespace mk = extra_info::metadata;

// Collects what a shell command writes to standard output. A command that cannot be started gives
// an empty string, and the exit status is not passed on, so a caller has to judge by the text.
std::string Run(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buf[4096];
    // Holds the byte count of each read, needed because buf is not null-terminated. A count of 0,
    // at the end of the output or on a read error, ends the loop.
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    pclose(pipe);
  }
  return out;
}

// The last argument of parse() turns exceptions off: output that is not JSON, such as the empty
// string from a failed run, gives a discarded value for which is_object() is false. The single
// quotes keep a path with spaces together as one shell argument.
nlohmann::json Probe(const std::string& args, const std::string& file) {
  return nlohmann::json::parse(Run("ffprobe -v error -of json " + args + " '" + file + "'"), nullptr, false);
}

// The frame size in this offset is square, 1920 by 1920, while the clips are 64 by 48. The
// veko30-square.mp4 case of the render model test depends on that mismatch.
const std::string kOffset = "1_960.000_960.000_960.000_0.000_0.000_0.000_1920_1920_30";

struct Recordings {
  std::string dir;
  std::string Path(const std::string& name) const { return dir + "/" + name; }
};

// Made once per build folder, keyed by the recipes and the tool.
const Recordings& Fixtures() {
  // The initializer runs on the first call and the object then lives until the process ends, so
  // the tests of one run share a single set of clips and may keep references into it.
  static const Recordings r = [] {
    const std::vector<std::string> video = {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=30,noise=alls=20:allf=t"};
    // The last element of each list must be a bare file name, because the build step puts the
    // directory in front of it. The clips differ in what the tests need: h264.mp4 has sound and 30
    // frames per second, fast.mp4 runs at 100, clip.avi is Motion JPEG at 25, and the two desc
    // files carry kOffset in their description tag, once as plain text and once in Base64.
    const std::vector<std::vector<std::string>> recipes = {
        {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=30,noise=alls=20:allf=t", "-f", "lavfi", "-i",
         "anoisesrc=r=44100:a=0.3:seed=7", "-t", "1", "-pix_fmt", "yuv420p", "-c:v", "libx264", "-bf", "2", "-g", "15",
         "-c:a", "aac", "-ac", "1", "h264.mp4"},
        {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=100", "-t", "0.5", "-pix_fmt", "yuv420p", "-c:v", "libx264",
         "fast.mp4"},
        {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-t", "1.2", "-c:v", "mjpeg", "-q:v", "8", "clip.avi"},
        {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=30", "-t", "0.3", "-pix_fmt", "yuv420p", "-c:v", "libx264",
         "-metadata", "description=" + kOffset, "desc_plain.mp4"},
        {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=30", "-t", "0.3", "-pix_fmt", "yuv420p", "-c:v", "libx264",
         "-metadata", "description=" + test::Base64(kOffset), "desc_b64.mp4"},
    };
    // The tool's identity without starting it: size and time of its binary.
    std::error_code ec;
    const std::filesystem::path tool = "/usr/bin/ffmpeg";
    // Passing ec keeps both calls from throwing. If the tool is not at this path they return their
    // error values, and a key can still be formed from those.
    std::string recipe = std::to_string(std::filesystem::file_size(tool, ec)) + " " +
                         std::to_string(std::filesystem::last_write_time(tool, ec).time_since_epoch().count()) + " ";
    for (const auto& args : recipes)
      for (const auto& a : args) recipe += a + " ";
    // First subtitle packets of 159 and 160 bytes (2-byte length + text); the
    // byte 0x02 lands on the old record's lens count.
    auto srt = [](size_t length) {
      // The text is 24 letters, the byte 0x02 and length - 25 more letters, so 157 gives 24 + 1 +
      // 132. The length must be at least 25, or the unsigned subtraction wraps. Behind the two
      // length bytes of the packet, 0x02 sits at packet index 26.
      return "1\n00:00:00,000 --> 00:00:00,300\n" + std::string(24, 'A') + "\x02" + std::string(length - 25, 'B') +
             "\n\n";
    };
    // The subtitle texts are part of the key as well, so clips built from an earlier text are not
    // taken for the present ones.
    for (size_t length : {157, 158}) recipe += srt(length);
    Recordings out;
    out.dir = fftest::SharedFixtureDir("video-asset", recipe, [&](const std::string& dir) {
      for (size_t length : {157, 158}) {
        // The file is named after the packet size, not the text size: 157 bytes of text and the 2
        // length bytes that mov_text puts in front make sub159.
        std::string text = srt(length), name = dir + "/sub" + std::to_string(length + 2);
        if (!fftest::WriteAll(name + ".srt", std::vector<uint8_t>(text.begin(), text.end()))) return false;
        if (!fftest::RunFfmpegTool({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=30", "-i", name + ".srt", "-t", "0.3",
                                    "-pix_fmt", "yuv420p", "-c:v", "libx264", "-c:s", "mov_text", name + ".mp4"}))
          return false;
      }
      // Each list is taken by value because its last element is rewritten to a full path, while
      // the recipes themselves are const and already went into the key.
      for (auto args : recipes) {
        args.back() = dir + "/" + args.back();
        if (!fftest::RunFfmpegTool(args)) return false;
      }
      return true;
    });
    return out;
  }();
  return r;
}

// Returns the path of a private copy of a clip. With empty metadata no trailer is written and the
// copy equals its source. The name must be new within the temporary directory, since copy_file()
// throws when the target exists. The check is an EXPECT because the ASSERT macros need a function
// that returns void.
std::string CopyWithTrailer(const fftest::TempDir& tmp, const std::string& from, const std::string& name,
                            const extra_info::MetadataMap& meta) {
  std::string path = tmp.Path(name);
  std::filesystem::copy_file(from, path);
  if (!meta.empty()) EXPECT_TRUE(test::AppendTrailer(path, 3, {{1, 1, test::PbMetadata(meta)}}));
  return path;
}

// Metadata of a camera recording without an offset. Tests that need one add kOffset themselves,
// and several expectations depend on whether it is there.
extra_info::MetadataMap Camera(const std::string& name) {
  extra_info::MetadataMap m;
  m[mk::kCameraType] = test::Text(name);
  m[mk::kFirstFrameTimestamp] = test::Of<int64_t>(1);
  m[mk::kGyro] = test::Text(std::string(56, 'g'));
  return m;
}

TEST(VideoAssetTest, StreamFactsEqualTheProbe) {
  ASSERT_FALSE(Fixtures().dir.empty());
  fftest::TempDir tmp;
  std::string path = CopyWithTrailer(tmp, Fixtures().Path("h264.mp4"), "rec.mp4", Camera("Zorvalen TARN"));
  VideoAsset asset(path, -2147483648LL);
  ASSERT_TRUE(asset.Parse(0x1021D));
  AssetInfo info;
  ASSERT_TRUE(asset.GetAssetInfo(info));
  auto p = Probe("-show_streams -show_format", path);
  ASSERT_TRUE(p.is_object());
  // Picks the streams by their type instead of by index, so the order in which the two were
  // written does not matter.
  const auto& v = p["streams"][0]["codec_type"] == "video" ? p["streams"][0] : p["streams"][1];
  const auto& a = p["streams"][0]["codec_type"] == "audio" ? p["streams"][0] : p["streams"][1];
  EXPECT_EQ(info.width.value(), v["width"].get<int>());
  EXPECT_EQ(info.height.value(), v["height"].get<int>());
  EXPECT_NEAR(info.frameRate.value(), 30.0, 1e-9);
  // ffprobe prints durations, bit rates and sample rates as JSON strings but width, height and
  // channels as numbers, hence the conversions on some fields and a direct get<int>() on others.
  EXPECT_NEAR(info.durationS.value(), std::stod(v["duration"].get<std::string>()), 1e-6);
  EXPECT_EQ(info.videoCodecName.value(), v["codec_name"].get<std::string>());
  EXPECT_EQ(info.audioCodecName.value(), a["codec_name"].get<std::string>());
  EXPECT_DOUBLE_EQ(info.videoBitrate.value(), std::stod(v["bit_rate"].get<std::string>()));
  EXPECT_DOUBLE_EQ(info.audioBitrate.value(), std::stod(a["bit_rate"].get<std::string>()));
  EXPECT_DOUBLE_EQ(info.bitrate.value(), std::stod(p["format"]["bit_rate"].get<std::string>()));
  EXPECT_NEAR(info.audioDurationS.value(), std::stod(a["duration"].get<std::string>()), 1e-6);
  EXPECT_EQ(info.audioSampleRate.value(), std::stoi(a["sample_rate"].get<std::string>()));
  EXPECT_EQ(info.audioChannels.value(), a["channels"].get<int>());
  EXPECT_EQ(info.audioChannelLayout.value(), 4);  // mono
  EXPECT_TRUE(info.hasVideoStream.value());
  EXPECT_TRUE(info.hasAudioStream.value());
  EXPECT_EQ(info.cameraName.value(), "Zorvalen TARN");
  // The trailer names a camera but holds no offset, and the asset is not counted as this format.
  // KindsFromNameRateAndCamera adds the offset to the same kind of metadata and expects true.
  EXPECT_TRUE(info.isZorFormat.value() == false);
  EXPECT_FALSE(info.sphereMappingTypeName.has_value());
  EXPECT_FALSE(info.slowMotionPlaneRotationDegree.has_value());
  EXPECT_EQ(asset.CaptureCamera(), ZorvaCamera::Tarn);
  // The same key is found under one source flag and not under the other: major_brand is a tag of
  // the container, not an entry of the appended trailer.
  EXPECT_TRUE(asset.HasMetadata("major_brand", Desc));
  EXPECT_FALSE(asset.HasMetadata("major_brand", ExtraInfo));
  // Kept as a reference on purpose: the lookup of another key below must neither move nor
  // overwrite the value it refers to.
  const auto& brand = asset.GetExtraMetadata("major_brand");
  EXPECT_EQ(brand.ToString(), "isom");
  asset.GetExtraMetadata("encoder");
  EXPECT_EQ(brand.ToString(), "isom");  // still valid after later lookups
}

// Runs clips through combinations of file name, frame rate and camera. The first two rows use the
// same clip without a trailer, so the .ZORV extension alone makes the difference between them.
TEST(VideoAssetTest, KindsFromNameRateAndCamera) {
  ASSERT_FALSE(Fixtures().dir.empty());
  fftest::TempDir tmp;
  struct Case {
    const char* name;
    const char* source;
    std::string camera;
    bool zor, normalPlane, bullet;
    double rate;
  } cases[] = {
      {"plain.mp4", "h264.mp4", "", false, true, false, 30},
      {"upper.ZORV", "h264.mp4", "", true, false, false, 30},
      {"veko3.mp4", "fast.mp4", "Zorvalen VEKO 3", false, false, false, 100},
      {"tarn.mp4", "fast.mp4", "Zorvalen TARN", false, false, false, 100},
      {"veko3_30.mp4", "h264.mp4", "Zorvalen VEKO 3", false, false, false, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    extra_info::MetadataMap meta = c.camera.empty() ? extra_info::MetadataMap() : Camera(c.camera);
    if (!c.camera.empty()) meta[mk::kOffset] = test::Text(kOffset);  // a camera file carries an offset
    std::string path = CopyWithTrailer(tmp, Fixtures().Path(c.source), c.name, meta);
    VideoAsset asset(path, -2147483648LL);
    ASSERT_TRUE(asset.Parse(0x1021D));
    // Either the file extension or a camera trailer that includes an offset is enough for the
    // format.
    bool zor = c.zor || !c.camera.empty();
    EXPECT_EQ(asset.IsZorFormat(), zor);
    EXPECT_DOUBLE_EQ(asset.VideoFramerate(), c.rate);
    // Without a camera the table gives the answer; with one, camera and rate do. VEKO 3 at 100
    // frames per second is a plane because 100 >= 90, at 30 it is not, and TARN at 100 counts as
    // bullet time instead.
    bool plane = c.camera.empty() ? c.normalPlane : (c.camera == "Zorvalen VEKO 3" && c.rate >= 90);
    EXPECT_EQ(asset.IsNormalPlane(), plane);
    EXPECT_EQ(asset.IsBulletTimeVideo(), c.camera == "Zorvalen TARN" && c.rate >= 90);
    EXPECT_FALSE(asset.IsPanoramaFormat());
  }
}

// Rewrites the video stream of `from` with the project's muxer, tagged as an
// equirectangular mono panorama.
bool WritePanorama(const std::string& from, const std::string& to) {
  // The coded packets are copied without decoding, so the result has the same pictures as the
  // source and differs in its container tags. Sound is dropped, as just the best video stream is
  // taken over.
  AVFormatContext* in = nullptr;
  if (avformat_open_input(&in, from.c_str(), nullptr, nullptr) < 0) return false;
  // From here on each return closes the input through this pointer. The raw pointer stays in use
  // below and is valid for as long as input lives.
  std::shared_ptr<AVFormatContext> input(in, [](AVFormatContext* c) { avformat_close_input(&c); });
  if (avformat_find_stream_info(in, nullptr) < 0) return false;
  int index = av_find_best_stream(in, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (index < 0) return false;
  zor::Muxer muxer(zor::NewOutputAVFormatContext("mp4", to));
  std::shared_ptr<AVStream> st = muxer.AddStream();
  avcodec_parameters_copy(st->codecpar, in->streams[index]->codecpar);
  // The tag belongs to the source container. Zero lets the muxer choose one that fits the output
  // format.
  st->codecpar->codec_tag = 0;
  st->time_base = in->streams[index]->time_base;
  muxer.set_panorama_video_metadata(st, "equirectangular", "mono");
  if (muxer.Open(nullptr) != 0) return false;
  AVPacket* packet = av_packet_alloc();
  while (av_read_frame(in, packet) >= 0) {
    if (packet->stream_index == index) {
      // The muxer gets a reference of its own, because packet is unreferenced and filled again on
      // the next round.
      std::shared_ptr<AVPacket> copy(av_packet_clone(packet), [](AVPacket* p) { av_packet_free(&p); });
      // The output has a single stream, so its index is 0 whatever the position of the video in
      // the source.
      copy->stream_index = 0;
      if (muxer.WritePacket(copy, in->streams[index]->time_base) != 0) break;
    }
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  return muxer.Close() == 0;
}

// Parses the same pictures twice, first with the spherical tag alone and then with a camera
// trailer added.
TEST(VideoAssetTest, SphericalTagMakesAPanoramaUnlessACameraFile) {
  ASSERT_FALSE(Fixtures().dir.empty());
  fftest::TempDir tmp;
  const std::string pano = tmp.Path("pano.mp4");
  ASSERT_TRUE(WritePanorama(Fixtures().Path("fast.mp4"), pano));
  VideoAsset asset(pano, -2147483648LL);
  ASSERT_TRUE(asset.Parse(0x1021D));
  EXPECT_TRUE(asset.IsPanoramaFormat());
  EXPECT_FALSE(asset.IsNormalPlane());
  AssetInfo info;
  ASSERT_TRUE(asset.GetAssetInfo(info));
  EXPECT_EQ(info.sphereMappingTypeName.value(), "equirectangular");
  EXPECT_EQ(info.stereo3dTypeName.value(), "mono");
  // Starts with a value other than the expected one, so a call that returned true without writing
  // the type would be noticed.
  AVStereo3DType type = AV_STEREO3D_TOPBOTTOM;
  EXPECT_TRUE(asset.GetStereo3dType(&type));
  EXPECT_EQ(type, AV_STEREO3D_2D);

  // The copy made from this metadata still carries the spherical tag, so the different answer
  // comes from the trailer with its offset.
  extra_info::MetadataMap meta = Camera("Zorvalen TARN");
  meta[mk::kOffset] = test::Text(kOffset);
  std::string camera = CopyWithTrailer(tmp, pano, "camera.mp4", meta);
  VideoAsset cameraFile(camera, -2147483648LL);
  ASSERT_TRUE(cameraFile.Parse(0x1021D));
  EXPECT_FALSE(cameraFile.IsPanoramaFormat());
  EXPECT_TRUE(cameraFile.IsZorFormat());
}

// Neither clip has a trailer; the offset text sits in the description tag. The Base64 form must
// come back decoded, equal to the plain one.
TEST(VideoAssetTest, OffsetsFromTheDescriptionText) {
  ASSERT_FALSE(Fixtures().dir.empty());
  for (const char* name : {"desc_plain.mp4", "desc_b64.mp4"}) {
    SCOPED_TRACE(name);
    VideoAsset asset(Fixtures().Path(name), -2147483648LL);
    ASSERT_TRUE(asset.Parse(0x1021D));
    EXPECT_EQ(asset.GetOffset(), kOffset);
    EXPECT_TRUE(asset.IsZorFormat());
    // Although it was read from a container tag, the offset is found under the flag that also
    // covers trailer entries.
    EXPECT_TRUE(asset.HasMetadata(mk::kOffset, ExtraInfo));
    AssetInfo info;
    ASSERT_TRUE(asset.GetAssetInfo(info));
    EXPECT_EQ(info.offset.value(), kOffset);
    // Lens type and lens count equal the last and first fields of the offset text, 30 and 1.
    EXPECT_EQ(info.lensType.value(), 30);
    EXPECT_EQ(info.lensCount.value(), 1);
    EXPECT_FALSE(info.lensVersion.has_value());
  }
}

TEST(VideoAssetTest, WithoutTrailerOrOffsetLensFactsStayAbsent) {
  ASSERT_FALSE(Fixtures().dir.empty());
  VideoAsset asset(Fixtures().Path("h264.mp4"), -2147483648LL);
  // The clip has no trailer, so parsing for extra info alone fails and leaves the asset without
  // facts: no asset info and a frame rate of 0. The failure is not final, as the same object
  // parses the container tags next.
  EXPECT_FALSE(asset.Parse(ExtraInfo));
  AssetInfo none;
  EXPECT_FALSE(asset.GetAssetInfo(none));
  EXPECT_DOUBLE_EQ(asset.VideoFramerate(), 0.0);
  ASSERT_TRUE(asset.Parse(Desc));
  AssetInfo info;
  ASSERT_TRUE(asset.GetAssetInfo(info));
  // Facts that depend on an offset or a trailer are absent optionals, not zeros, so a caller can
  // tell unknown from a real value. The getters below answer with 0 or a null pointer instead.
  EXPECT_FALSE(info.lensType.has_value());
  EXPECT_FALSE(info.lensCount.has_value());
  EXPECT_FALSE(info.offset.has_value());
  EXPECT_FALSE(info.totalFrames.has_value());
  EXPECT_EQ(asset.BatteryType(), 0);
  EXPECT_EQ(asset.CopyGyroRawData(false), nullptr);
  EXPECT_EQ(asset.GetEmPlayList(), nullptr);

  // A path that cannot be opened makes Parse() return false and leaves nothing to report.
  VideoAsset missing("/nonexistent/file.mp4", -2147483648LL);
  EXPECT_FALSE(missing.Parse(0x1021D));
  AssetInfo nothing;
  EXPECT_FALSE(missing.GetAssetInfo(nothing));
}

// The oldest cameras put their record in the first subtitle packet.
TEST(VideoAssetTest, FirstSubtitlePacketRecord) {
  ASSERT_FALSE(Fixtures().dir.empty());
  // The two clips lie on either side of the size limit: a packet of 159 bytes is too short to be
  // taken as a record, one of 160 is accepted.
  struct Case {
    const char* name;
    int probedSize;
    bool record;
  } cases[] = {{"sub159.mp4", 159, false}, {"sub160.mp4", 160, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Confirms the packet size in the finished file first. Without this, a change in how the
    // subtitle is written could move both clips to one side of the limit.
    auto p = Probe("-select_streams s -show_entries packet=size", Fixtures().Path(c.name));
    ASSERT_EQ(std::stoi(p["packets"][0]["size"].get<std::string>()), c.probedSize);
    VideoAsset asset(Fixtures().Path(c.name), -2147483648LL);
    // Parsing succeeds for both clips, since the container is readable with or without a record in
    // it.
    ASSERT_TRUE(asset.Parse(0x1021D));
    EXPECT_EQ(asset.HasMetadata(mk::kGps, ExtraInfo), c.record);
    EXPECT_EQ(asset.HasMetadata(mk::kSerialNumber, ExtraInfo), c.record);
    if (c.record) {
      // Record bytes 158 to 191 lie beyond the packet: zeros, so the serial number is empty.
      EXPECT_TRUE(asset.GetExtraMetadata(mk::kSerialNumber).empty());
      EXPECT_TRUE(asset.HasMetadata(mk::kOffset, ExtraInfo));
    }
  }
}

// Works on a copy because the file is cut short halfway through the test.
TEST(VideoAssetTest, MjpegCountIsReadOnce) {
  ASSERT_FALSE(Fixtures().dir.empty());
  fftest::TempDir tmp;
  std::string path = tmp.Path("clip.avi");
  std::filesystem::copy_file(Fixtures().Path("clip.avi"), path);
  // With -count_frames ffprobe decodes the stream and counts, giving a number that does not rest
  // on the header.
  auto p = Probe("-count_frames -select_streams v:0 -show_entries stream=nb_read_frames", path);
  int frames = std::stoi(p["streams"][0]["nb_read_frames"].get<std::string>());
  VideoAsset asset(path, -2147483648LL);
  ASSERT_TRUE(asset.Parse(Desc));
  EXPECT_EQ(asset.ParseMjpegFrameCount(), frames);
  // The duration is the frame count divided by 30, not by the 25 the clip was made with: 1.2
  // seconds at 25 gives 30 frames, reported as 1.0 second.
  EXPECT_DOUBLE_EQ(asset.VideoDurationS(), frames / 30.0);
  std::filesystem::resize_file(path, 100);  // a second count would see fewer frames
  EXPECT_DOUBLE_EQ(asset.VideoDurationS(), frames / 30.0);
  // Reset() drops the stored count, so the next call counts again and finds fewer frames in the
  // 100 bytes that are left.
  asset.Reset();
  EXPECT_LT(asset.VideoDurationS(), frames / 30.0);
}

// Reuses one asset object for two different files under the same path. Anything kept from the
// first would show up as extra info or as a rate of 100.
TEST(VideoAssetTest, ResetThenParseReloads) {
  ASSERT_FALSE(Fixtures().dir.empty());
  fftest::TempDir tmp;
  std::string path = CopyWithTrailer(tmp, Fixtures().Path("fast.mp4"), "r.mp4", Camera("Zorvalen VEKO 3"));
  VideoAsset asset(path, -2147483648LL);
  ASSERT_TRUE(asset.Parse(0x1021D));
  ASSERT_NE(asset.GetExtraInfoAsset(), nullptr);
  asset.Reset();
  EXPECT_EQ(asset.GetExtraInfoAsset(), nullptr);
  EXPECT_EQ(asset.CaptureCamera(), nullptr);
  // This clip has no trailer and runs at 30 frames per second. The option is required, since the
  // path exists and copy_file() would throw without it.
  std::filesystem::copy_file(Fixtures().Path("h264.mp4"), path, std::filesystem::copy_options::overwrite_existing);
  ASSERT_TRUE(asset.Parse(0x1021D));
  EXPECT_EQ(asset.GetExtraInfoAsset(), nullptr);
  EXPECT_DOUBLE_EQ(asset.VideoFramerate(), 30.0);
}

// The render configuration the renderer picks for recordings of each kind.
TEST(VideoAssetTest, RenderModelTypeOfRecordings) {
  ASSERT_FALSE(Fixtures().dir.empty());
  fftest::TempDir tmp;
  const std::string pano = tmp.Path("pano.mp4");
  ASSERT_TRUE(WritePanorama(Fixtures().Path("fast.mp4"), pano));
  // Lens frames of the recordings' 4:3 shape; a 2:1 pair does not fit them.
  const std::string pair =
      "2_740.000_760.000_760.000_0.500_-1.250_2.000_742.000_2280.000_761.000_179.000_0.750_-0.500_3040_2280_13";
  // Differs from pair in the height alone: 3040 by 1520 is 2:1, while 3040 by 2280 is 4:3 like the
  // 64 by 48 clips. With this text the same camera falls back from stitching to a plane.
  const std::string wide =
      "2_740.000_760.000_760.000_0.500_-1.250_2.000_742.000_2280.000_761.000_179.000_0.750_-0.500_3040_1520_13";
  // One lens with a 4:3 frame, 1920 by 1440. It fits the clips where the square kOffset does not,
  // which separates veko30.mp4 from veko30-square.mp4.
  const std::string one = "1_960.000_960.000_720.000_0.000_0.000_0.000_1920_1440_30";
  const std::string three = "3_740_760_760_0_0_0_740_2280_760_0_0_0_740_3800_760_0_0_0_4560_1520_13";
  // An empty offset leaves the key out altogether, which is what nooffset.mp4 tests; it does not
  // store an empty text.
  auto camera = [](const std::string& name, const std::string& offset) {
    extra_info::MetadataMap m = Camera(name);
    if (!offset.empty()) m[mk::kOffset] = test::Text(offset);
    return m;
  };
  // Same camera and offset as dual.mp4. The one added entry turns the expected model from
  // stitching into fisheye dewarp.
  extra_info::MetadataMap fisheye3D = camera("Zorvalen TARN", pair);
  fisheye3D[mk::kQuorStatusMode] = test::Of<int32_t>(1);

  struct Case {
    // Doubles as the file name in a shared temporary directory, so each row needs a different one.
    const char* name;
    std::string source;
    extra_info::MetadataMap meta;
    RenderModelType::Type type;
  } cases[] = {
      {"equirectangular.mp4", pano, {}, RenderModelType::SPHERE_EQUIRECTANGULAR},
      {"plain.mp4", Fixtures().Path("h264.mp4"), {}, RenderModelType::PLANE},
      {"dual.mp4", Fixtures().Path("h264.mp4"), camera("Zorvalen TARN", pair), RenderModelType::SPHERE_STITCHING},
      {"fisheye3d.mp4", Fixtures().Path("h264.mp4"), fisheye3D, RenderModelType::SPHERE_FISHEYE_DEWARP},
      {"wide.mp4", Fixtures().Path("h264.mp4"), camera("Zorvalen TARN", wide), RenderModelType::PLANE},
      {"veko.mp4", Fixtures().Path("fast.mp4"), camera("Zorvalen VEKO 3", one), RenderModelType::PLANE},
      {"veko30.mp4", Fixtures().Path("h264.mp4"), camera("Zorvalen VEKO 3", one), RenderModelType::SPHERE_FISHEYE_DEWARP},
      {"veko30-square.mp4", Fixtures().Path("h264.mp4"), camera("Zorvalen VEKO 3", kOffset), RenderModelType::PLANE},
      {"three.mp4", Fixtures().Path("h264.mp4"), camera("Zorvalen TARN", three), RenderModelType::PLANE},
      {"nooffset.mp4", Fixtures().Path("h264.mp4"), camera("Zorvalen TARN", ""), RenderModelType::PLANE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = CopyWithTrailer(tmp, c.source, c.name, c.meta);
    VideoAsset asset(path, -2147483648LL);
    ASSERT_TRUE(asset.Parse(0x1021D));
    AssetInfo info;
    ASSERT_TRUE(asset.GetAssetInfo(info));
    // AUTO leaves the choice to the resolver, so the result follows from the parsed facts.
    RenderModelType resolved =
        Source::ResolveRenderModelType(info, OffsetConvertOptions(), RenderModelType(RenderModelType::AUTO));
    EXPECT_EQ(resolved.GetType(), c.type) << resolved.ToString();
    // A model that needs an offset must carry the one OffsetUtil works out from the same facts.
    // info.offset is dereferenced just in this case, because some of the recordings have none.
    if (resolved.RequireOffset()) EXPECT_EQ(resolved.GetOffset(), OffsetUtil::ResolveRenderOffset(info, *info.offset, {}));
  }
}

// 56-byte gyro items: time stamp, acceleration, angular rate.
std::vector<uint8_t> GravityItems(const std::vector<std::array<double, 3>>& gravity) {
  // Builds items with the time at byte 0, three doubles of acceleration at 8 and three of angular
  // rate at 32, so 8 + 24 + 24 fills the 56 bytes. Times start at 1000 and rise by 10; the rate is
  // the same throughout, so the items differ in time and gravity alone.
  std::vector<uint8_t> out;
  for (size_t i = 0; i < gravity.size(); ++i) {
    uint8_t item[56] = {};
    const int64_t ts = 1000 + 10 * int64_t(i);
    const double rate[3] = {0.01, -0.02, 0.03};
    std::memcpy(item, &ts, 8);
    std::memcpy(item + 8, gravity[i].data(), 24);
    std::memcpy(item + 32, rate, 24);
    out.insert(out.end(), item, item + 56);
  }
  return out;
}

TEST(VideoAssetTest, SlowMotionPlaneTurnFromTheMiddleGyroItem) {
  ASSERT_FALSE(Fixtures().dir.empty());
  fftest::TempDir tmp;
  // The lens looks along the IMU's z axis; the first and last items disagree
  // with the middle one, which decides.
  const std::array<double, 3> noise = {0, 0, 9.8};
  // Gravity along -y, -x, +y and +x stands for turns of 0, 90, 180 and 270 degrees. In the tilted
  // row it points almost along the lens axis, so no turn can be derived: the answer is 0 with a
  // logged message. The last two rows are not planes and get no value at all.
  struct Case {
    const char* name;
    std::string camera;
    const char* source;
    std::array<double, 3> gravity;
    std::optional<int> degrees;
    const char* log;
  } cases[] = {
      {"down -y", "Zorvalen VEKO 3", "fast.mp4", {0, -9.8, 0}, 0, "Plane Video, rotation angle:"},
      {"down -x", "Zorvalen VEKO 3", "fast.mp4", {-9.8, 0, 0}, 90, "Plane Video, rotation angle:"},
      {"down +y", "Zorvalen Veko", "fast.mp4", {0, 9.8, 0}, 180, "Plane Video, rotation angle:"},
      {"down +x", "Zorvalen VEKO 3", "fast.mp4", {9.8, 0.5, 1}, 270, "Plane Video, rotation angle:"},
      {"tilted", "Zorvalen VEKO 3", "fast.mp4", {1, 0, -9.8}, 0, "invalid radians:inf"},
      {"30 fps is no plane", "Zorvalen VEKO 3", "h264.mp4", {0, 9.8, 0}, std::nullopt, nullptr},
      {"bullet-time camera", "Zorvalen TARN", "fast.mp4", {0, 9.8, 0}, std::nullopt, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    extra_info::MetadataMap meta = Camera(c.camera);
    meta[mk::kOffset] = test::Text(kOffset);
    std::string path = tmp.Path(std::string(c.name) + ".mp4");
    std::filesystem::copy_file(Fixtures().Path(c.source), path);
    // Five gyro items are written and the gravity of the row is at index 2, the middle. The noise
    // items around it point along z and would not give the expected turns.
    ASSERT_TRUE(test::AppendTrailer(
        path, 3, {{1, 1, test::PbMetadata(meta)}, {3, 1, GravityItems({noise, noise, c.gravity, noise, noise})}}));
    VideoAsset asset(path, -2147483648LL);
    ASSERT_TRUE(asset.Parse(0x1021D));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    AssetInfo info;
    ASSERT_TRUE(asset.GetAssetInfo(info));
    std::string log = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    // Compares optionals, so a row with nullopt demands an absent value; a turn of 0 would fail
    // there.
    EXPECT_EQ(info.slowMotionPlaneRotationDegree, c.degrees);
    if (c.log) EXPECT_NE(log.find(c.log), std::string::npos) << log;
    if (c.degrees) EXPECT_NE(log.find("[ResolveVEKOCameraSlowMotionVideoPlaneRotationDegree] in ["), std::string::npos);
  }
}

// Calls the resolver directly on plane recordings whose gyro data gives no direction.
TEST(VideoAssetTest, SlowMotionPlaneTurnWithoutUsableGyroIsZero) {
  ASSERT_FALSE(Fixtures().dir.empty());
  fftest::TempDir tmp;
  struct Case {
    const char* name;
    bool raw;
    std::vector<uint8_t> gyro;
    const char* log;
  } cases[] = {
      {"raw items", true, test::Items(20, test::Ramp(0, 5, 4)), "carry no acceleration"},
      {"no gyro record", false, {}, "GyroRawData is not FixGyroData type!"},
      // A zero-filled item (a cut recording's unwritten tail) has no gravity to turn by.
      {"zero middle item", false, GravityItems({{0, -9.8, 0}, {0, 0, 0}, {0, 9.8, 0}}), "carries no gravity"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    extra_info::MetadataMap meta = Camera("Zorvalen VEKO 3");
    meta[mk::kOffset] = test::Text(kOffset);
    if (c.raw) meta[mk::kIsRawGyro] = test::Of<bool>(true);
    std::vector<test::Record> records{{1, 1, test::PbMetadata(meta)}};
    // An empty vector adds no gyro record at all, which is the case of the second row.
    if (!c.gyro.empty()) records.push_back({3, 1, c.gyro});
    std::string path = tmp.Path(std::string(c.name) + ".mp4");
    std::filesystem::copy_file(Fixtures().Path("fast.mp4"), path);
    ASSERT_TRUE(test::AppendTrailer(path, 3, records));
    VideoAsset asset(path, -2147483648LL);
    ASSERT_TRUE(asset.Parse(0x1021D));
    testing::internal::CaptureStderr();
    EXPECT_EQ(AssetUtil::ResolveVEKOCameraSlowMotionVideoPlaneRotationDegree(&asset), 0);
    std::string log = testing::internal::GetCapturedStderr();
    // Zero is also the answer for an upright recording, so the logged text is what proves that the
    // intended path was taken.
    EXPECT_NE(log.find(c.log), std::string::npos) << log;
  }
  // A null asset is accepted and gives 0 as well.
  EXPECT_EQ(AssetUtil::ResolveVEKOCameraSlowMotionVideoPlaneRotationDegree(nullptr), 0);
}

TEST(VideoAssetTest, PlaneTurnFromRadians) {
  struct Case {
    double radians;
    int degrees;
    bool invalid;
  } cases[] = {
      {3.0, 180, false},        {-0.5, 0, false},          {-1.6, 0, true},
      {M_PI / 4, 0, true},      {M_PI / 2, 90, false},     {4.7, 270, false},
      {2 * M_PI - 0.1, 0, false}, {8.0, 90, false},        {-7.0, 0, false},
      {INFINITY, 0, true},      {NAN, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.radians);
    // Capturing starts anew for each row, so a message from one angle cannot count for the next.
    testing::internal::CaptureStderr();
    EXPECT_EQ(PlaneRotationDegree(c.radians), c.degrees);
    const bool invalid = testing::internal::GetCapturedStderr().find("invalid radians:") != std::string::npos;
    EXPECT_EQ(invalid, c.invalid);
  }
}

}  // namespace
}  // namespace kovrender
