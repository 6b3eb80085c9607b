// The frame sources on the tests' X server: a decoded clip through the
// sequence source in both queue modes, and photos through the image source
// and the asset texture function.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Gfx/private/gl/gfxLoader.h"
#include "av_toolbox/frame_util.h"
#include "fixture.h"
#include "image_asset_source.h"
#include "image_utils.h"
#include "llog.h"
#include "media_texture.h"
#include "media_texture_group.h"
#include "offscreen_engine.h"
#include "sequence_source.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace kovrender {
namespace {

// Passed as the second constructor argument of each ImageAsset in this file; the LL suffix makes
// the literal 64-bit before the minus is applied.
constexpr int64_t kNoNetwork = -2147483648LL;

// Path only joins the names and does not look at the disk, so it also serves for none.jpg, a file
// that no step below makes.
struct Files {
  std::string dir;
  std::string Path(const std::string& name) const { return dir + "/" + name; }
};

// Made once per build folder: an H.264 clip, photos with EXIF orientations,
// a 16-bit PNG and a file that is no picture.
const Files& Fixtures() {
  // The lambda runs on the first call in the process, and later calls get the same object, so the
  // tools are not started again for each test.
  static const Files files = [] {
    std::error_code ec;
    // This text is written by hand and not derived from the commands below. Whoever changes a
    // command has to change it here too, or the recipe stays equal for different files.
    std::string recipe = "clip testsrc 64x48 8 libx264; jpg 64x48 orient 3 6; png rgb48be; garbage 300 ";
    for (const char* tool : {"/usr/bin/ffmpeg", "/usr/bin/exiv2"}) {
      // With the error code argument file_size does not throw when a tool is absent; it returns
      // the largest uintmax_t, and the recipe is still a valid string.
      recipe += std::to_string(std::filesystem::file_size(tool, ec)) + " ";
    }
    Files out;
    out.dir = fftest::SharedFixtureDir("frame-source", recipe, [](const std::string& dir) {
      // Eight frames at 25 per second are 40 ms apart, the step GroupOf uses for its times. The
      // B-frames let the decoder receive frames in another order than it shows them, so Decode has
      // to cope with held-back output.
      if (!fftest::RunFfmpegTool({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-frames:v", "8", "-c:v",
                                  "libx264", "-pix_fmt", "yuv420p", "-bf", "2", dir + "/clip.mp4"}) ||
          !fftest::RunFfmpegTool({"-f", "lavfi", "-i", "testsrc=size=64x48", "-frames:v", "1", dir + "/plain.jpg"}) ||
          !fftest::RunFfmpegTool({"-f", "lavfi", "-i", "testsrc=size=64x48", "-frames:v", "1", "-pix_fmt", "rgb48be",
                                  dir + "/deep.png"})) {
        return false;
      }
      for (const char* o : {"3", "6"}) {
        const std::string name = dir + "/orient" + o + ".jpg";
        // exiv2 edits a file in place, so each orientation gets its own copy and plain.jpg stays
        // untagged for the cases that expect no rotation.
        std::filesystem::copy_file(dir + "/plain.jpg", name, std::filesystem::copy_options::overwrite_existing);
        // For "6" the shell sees exiv2 -q -M"set Exif.Image.Orientation 6" followed by the quoted
        // path. The inner quotes keep the three words one argument.
        const std::string command = std::string("exiv2 -q -M\"set Exif.Image.Orientation ") + o + "\" '" + name + "'";
        if (std::system(command.c_str()) != 0) return false;
      }
      // No JPEG starts with 0x5A bytes, so the name promises a picture that the content cannot
      // give.
      return fftest::WriteAll(dir + "/garbage.jpg", std::vector<uint8_t>(300, 0x5A));
    });
    return out;
  }();
  return files;
}

// Every frame of the clip, decoded, with its index as the source identity.
std::vector<std::shared_ptr<AVFrame>> Decode(const std::string& path) {
  std::vector<std::shared_ptr<AVFrame>> frames;
  AVFormatContext* format = nullptr;
  // A clip that cannot be opened gives an empty list, which the size assertions in the tests turn
  // into a failure before any frame is used.
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return frames;
  avformat_find_stream_info(format, nullptr);
  const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  const AVCodec* codec = avcodec_find_decoder(format->streams[stream]->codecpar->codec_id);
  AVCodecContext* decoder = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(decoder, format->streams[stream]->codecpar);
  avcodec_open2(decoder, codec, nullptr);
  AVPacket* packet = av_packet_alloc();
  // Takes all frames the decoder has ready. Any negative result ends the loop, both "needs more
  // input" and "end of stream", and the frame allocated for that last try is freed here because
  // nobody else owns it.
  auto drain = [&] {
    for (;;) {
      AVFrame* frame = av_frame_alloc();
      if (avcodec_receive_frame(decoder, frame) < 0) {
        av_frame_free(&frame);
        return;
      }
      // The shared pointer takes over the frame. av_frame_free wants the address of a pointer,
      // hence the lambda instead of the bare function.
      frames.emplace_back(frame, [](AVFrame* f) { av_frame_free(&f); });
    }
  };
  while (av_read_frame(format, packet) >= 0) {
    // The decoder takes its own reference to the packet data, so the packet can be unreferenced
    // right after and used again. Draining after each packet keeps the decoder's output from
    // filling up and blocking the next send.
    if (packet->stream_index == stream) avcodec_send_packet(decoder, packet);
    av_packet_unref(packet);
    drain();
  }
  // A null packet starts flushing. Frames held back for reordering come out only after it, and
  // without this step the list could end short of the eight frames the test asserts.
  avcodec_send_packet(decoder, nullptr);
  drain();
  av_packet_free(&packet);
  avcodec_free_context(&decoder);
  avformat_close_input(&format);
  return frames;
}

// Wraps one decoded frame as a group with a single main sample. The index is stored where IndexOf
// reads it back, and both times follow from it: frame 3 is at 120 ms.
std::shared_ptr<zor::VideoSampleGroup> GroupOf(const std::shared_ptr<AVFrame>& frame, int index) {
  auto sample = std::make_shared<zor::MediaSample>(frame);
  sample->meta->repeatKeyC = index;
  sample->meta->cutsceneClipIndex = 0;
  sample->meta->srcTimeMs = index * 40.0;
  sample->meta->mediaTimeMs = index * 40.0;
  auto group = std::make_shared<zor::VideoSampleGroup>();
  group->mainSamples.push_back(sample);
  return group;
}

// Gives -1 for no group, so the expected notifications can be written as plain pairs of numbers. A
// group that is passed in must have at least one main sample.
int IndexOf(const std::shared_ptr<zor::VideoSampleGroup>& group) {
  return group ? group->mainSamples[0]->meta->repeatKeyC : -1;
}

// Members are initialised in the order they are declared, so engine must stay above g, which is
// taken from it. A failed assertion in SetUp keeps the test body from running without a context or
// files.
struct FrameSources : testing::Test {
  Torvik::test::OffscreenEngine engine;
  Torvik::Gfx* g = engine.gfx();
  void SetUp() override {
    ASSERT_TRUE(g->IsValid());
    ASSERT_FALSE(Fixtures().dir.empty());
  }
  // The first plane of a media texture as 8-bit rows of the given width.
  std::vector<uint8_t> firstPlane(const MediaTexture& media, int w, int h, GLenum format, int channels) {
    std::vector<uint8_t> out(size_t(w) * h * channels);
    // With alignment 1 the rows come back without padding, which is what the size of out assumes.
    // At the default of 4 a row whose byte count is no multiple of 4 would be padded, and the read
    // would run past the buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glBindTexture(GL_TEXTURE_2D, engine.texture(media.GetTexture())->glTextures[0]);
    // This reads the whole level whatever w and h say, so they must be the true size of the plane,
    // or the data will not fit out.
    glGetTexImage(GL_TEXTURE_2D, 0, format, GL_UNSIGNED_BYTE, out.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return out;
  }
  // Drops the padding that linesize may add behind each row, so the result can be compared byte
  // for byte with the tight rows of firstPlane.
  static std::vector<uint8_t> Rows(const AVFrame* frame, int plane, int bytesPerRow, int rows) {
    std::vector<uint8_t> out;
    for (int y = 0; y < rows; ++y) {
      const uint8_t* row = frame->data[plane] + y * frame->linesize[plane];
      out.insert(out.end(), row, row + bytesPerRow);
    }
    return out;
  }
};

// Each round puts one sample and presents it before the next is put. The queue thus has no second
// sample to choose from, and both modes must give the same order.
TEST_F(FrameSources, AClipComesThroughTheSequenceSourceInOrderInBothModes) {
  const auto frames = Decode(Fixtures().Path("clip.mp4"));
  ASSERT_EQ(frames.size(), 8u);
  for (auto mode : {GLVideoTexture::MAILBOX, GLVideoTexture::FIFO}) {
    SCOPED_TRACE(mode);
    SequenceSource source(false);
    source.appContext_ = engine.ctx();
    source.SetVideoQueueMode(mode);
    if (mode == GLVideoTexture::FIFO) source.SetEnableStageFrame(false);
    ASSERT_TRUE(source.Init());
    std::vector<std::pair<int, int>> notified;
    // The callback writes to locals of this loop pass by reference, so source must not call it
    // after the pass ends; notified is declared after source and is destroyed before it.
    source.onUpdateCallback_ = [&](SequenceSource* from, const std::shared_ptr<zor::VideoSampleGroup>& previous,
                                   const std::shared_ptr<zor::VideoSampleGroup>& current) {
      EXPECT_EQ(from, &source);
      notified.emplace_back(IndexOf(previous), IndexOf(current));
    };
    for (int i = 0; i < 8; ++i) {
      source.PutSample(GroupOf(frames[i], i));
      ASSERT_TRUE(source.PrepareAndCheckUpdate(nullptr));
      source.Update();
      auto shown = source.GetPresentingFrameGroup();
      ASSERT_NE(shown, nullptr);
      EXPECT_EQ(IndexOf(shown->GetSampleGroup()), i);
      EXPECT_DOUBLE_EQ(shown->GetMediaTimeMs(), i * 40.0);
      ASSERT_EQ(shown->GetMediaTextures().size(), 1u);
      const MediaTexture& media = *shown->GetMediaTextures()[0];
      EXPECT_EQ(media.GetLayoutFormat(), "YUV");
      // Only luma is compared: the Y plane has one byte per pixel and is read as the red channel.
      EXPECT_EQ(firstPlane(media, 64, 48, GL_RED, 1), Rows(frames[i].get(), 0, 64, 48)) << "frame " << i;
      media.BackendFrame()->SignalConsumed(g);
    }
    ASSERT_EQ(notified.size(), 8u);
    // Nothing was presented before the first sample, so the pairs run from (-1, 0) to (6, 7).
    for (int i = 0; i < 8; ++i) EXPECT_EQ(notified[i], std::make_pair(i - 1, i));

    // Nothing ready: Update presents no group, and says so.
    EXPECT_FALSE(source.PrepareAndCheckUpdate(nullptr));
    source.Update();
    EXPECT_EQ(source.GetPresentingFrameGroup(), nullptr);
    EXPECT_EQ(notified.back(), std::make_pair(7, -1));
    source.Destroy();
    EXPECT_EQ(source.GetPresentingFrameGroup(), nullptr);
    source.PutSample(GroupOf(frames[0], 0));  // aborted: ignored
    EXPECT_FALSE(source.PrepareAndCheckUpdate(nullptr));
  }
}

TEST_F(FrameSources, TheListenerHearsWhenNoCallbackIsSet) {
  // Records only the new group's index. onUpdateCallback_ stays unset in this test, which leaves
  // the listener as the one to be told.
  struct Listener : FrameGroupListener {
    std::vector<int> current;
    void OnFrameGroupUpdated(SequenceSource*, const std::shared_ptr<zor::VideoSampleGroup>&,
                             const std::shared_ptr<zor::VideoSampleGroup>& now) override {
      current.push_back(IndexOf(now));
    }
  };
  const auto frames = Decode(Fixtures().Path("clip.mp4"));
  ASSERT_GE(frames.size(), 2u);
  SequenceSource source(false);
  source.appContext_ = engine.ctx();
  ASSERT_TRUE(source.Init());
  auto listener = std::make_shared<Listener>();
  source.listener_ = listener;
  source.PutSample(GroupOf(frames[0], 0));
  ASSERT_TRUE(source.PrepareAndCheckUpdate(nullptr));
  source.Update();
  EXPECT_EQ(listener->current, std::vector<int>{0});
  listener.reset();  // gone: nobody is told
  source.PutSample(GroupOf(frames[1], 1));
  ASSERT_TRUE(source.PrepareAndCheckUpdate(nullptr));
  // The recorded list went away with the listener, so this round has nothing to compare; it shows
  // that Update gets through without one.
  source.Update();
  source.Destroy();
}

// Orientation 6 still expects a 64x48 texture: the pixels are uploaded unturned and the angle
// travels beside them. A width of 32 marks the case whose file does not decode, and the branches
// below test for it.
TEST_F(FrameSources, ThePhotoSourcePresentsOneTurnedTextureOnce) {
  struct Case {
    const char* file;
    double rotation;
    int width, height;  // of the texture
  } cases[] = {{"orient6.jpg", 90, 64, 48}, {"orient3.jpg", 180, 64, 48}, {"plain.jpg", 0, 64, 48},
               {"deep.png", 0, 64, 48}, {"garbage.jpg", 0, 32, 32}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto asset = std::make_shared<ImageAsset>(Fixtures().Path(c.file), kNoNetwork);
    ImageAssetSource source(asset);
    source.appContext_ = engine.ctx();
    EXPECT_FALSE(source.PrepareAndCheckUpdate(nullptr));
    ASSERT_TRUE(source.Init());
    EXPECT_TRUE(source.PrepareAndCheckUpdate(nullptr));
    int called = 0;
    // By the time the callback runs, the new group must already be the presenting one, so a
    // receiver may ask the source for it.
    source.updateCallback_ = [&](const std::shared_ptr<MediaTextureGroup>& group) {
      ++called;
      EXPECT_EQ(group, source.GetPresentingFrameGroup());
    };
    if (c.width == 32) {
      // The stand-in picture's memory held bright pixels before.
      std::shared_ptr<AVFrame> used = zor::NewAVFrame(32, 32, AV_PIX_FMT_RGB24, 1);
      ASSERT_NE(used, nullptr);
      std::fill_n(used->data[0], used->linesize[0] * 32, uint8_t(0xFF));
    }
    zor::log_to_stderr = true;
    testing::internal::CaptureStderr();
    source.Update();
    const std::string log = testing::internal::GetCapturedStderr();
    zor::log_to_stderr = false;
    // Both sides are truth values, so this also checks that the error line is absent for the
    // photos that do decode.
    EXPECT_EQ(log.find("failed update image to texture: ") != std::string::npos, c.width == 32) << log;
    EXPECT_EQ(called, 1);
    // A photo has one picture to offer, so after one Update there is nothing new to fetch.
    EXPECT_FALSE(source.PrepareAndCheckUpdate(nullptr));
    auto group = source.GetPresentingFrameGroup();
    ASSERT_NE(group, nullptr);
    const auto& sample = group->GetSampleGroup()->mainSamples.at(0);
    EXPECT_EQ(sample->meta->rotation, c.rotation);
    EXPECT_EQ(sample->meta->cutsceneClipIndex, 0);
    EXPECT_EQ(sample->meta->srcIdxTimed.clipTimeMs, 0);
    const MediaTexture& media = *group->GetMediaTextures().at(0);
    EXPECT_EQ(media.GetWidth(), c.width);
    EXPECT_EQ(media.GetHeight(), c.height);
    EXPECT_TRUE(media.IsUpsideDown());
    EXPECT_EQ(media.GetRotation(), float(c.rotation));  // the renderers turn the picture by it
    // This holds for deep.png too, whose 16-bit channels have to come down to 8 bits on the way.
    EXPECT_EQ(engine.texture(media.GetTexture())->Setup.ColorFormat, Torvik::PixelFormat::RGB8);
    if (c.width == 64) {
      // Rows as decoded: the upload keeps them.
      std::shared_ptr<AVFrame> decoded;
      // Decodes the asset's own bytes a second time, apart from the source, to get a reference; a
      // row is 64 * 3 = 192 bytes.
      ASSERT_TRUE(ImageUtils::DecodeToFrame(asset->Data().data(), int(asset->Data().size()), {AV_PIX_FMT_RGB24},
                                            decoded));
      EXPECT_EQ(firstPlane(media, 64, 48, GL_RGB, 3), Rows(decoded.get(), 0, 64 * 3, 48));
    }
    // A file that does not decode shows black, not whatever its memory held.
    if (c.width == 32) EXPECT_EQ(firstPlane(media, 32, 32, GL_RGB, 3), std::vector<uint8_t>(32 * 32 * 3, 0));
    source.Destroy();
    EXPECT_EQ(source.GetPresentingFrameGroup(), nullptr);
    EXPECT_FALSE(source.PrepareAndCheckUpdate(nullptr));
  }
  // A missing file already fails in Init, here even with no context set, and an Update after that
  // failure must leave no group behind.
  ImageAssetSource missing(std::make_shared<ImageAsset>(Fixtures().Path("none.jpg"), kNoNetwork));
  EXPECT_FALSE(missing.Init());
  missing.Update();
  EXPECT_EQ(missing.GetPresentingFrameGroup(), nullptr);
}

// 2, 4, 5 and 7 are the mirrored EXIF orientations and count as unturned, like a value out of
// range, a letter or an empty text. A blank after the digit does no harm: "6 " still gives 90.
TEST(ExifOrientation, TurnsOnlyThreeSixAndEight) {
  const std::pair<const char*, double> cases[] = {{"1", 0}, {"2", 0}, {"3", 180}, {"4", 0}, {"5", 0}, {"6", 90},
                                                   {"7", 0}, {"8", 270}, {"9", 0}, {"x", 0}, {"", 0}, {"6 ", 90}};
  for (const auto& c : cases) EXPECT_EQ(RotationOfExifOrientation(c.first), c.second) << c.first;
}

// The assets are not loaded beforehand, so the first call has to fetch the bytes itself. The
// readable files log a line about it and still get a texture, while the other two log their own
// error and get an invalid id.
TEST_F(FrameSources, AssetTexturesLoadTheBytesAndFollowTheHint) {
  struct Case {
    const char* file;
    Torvik::PixelFormat::Code format;
    bool valid;
    const char* line;
  } cases[] = {{"plain.jpg", Torvik::PixelFormat::RGBA8, true, "image asset use to create texture must be loaded."},
               {"deep.png", Torvik::PixelFormat::RGB8, true, "image asset use to create texture must be loaded."},
               {"garbage.jpg", Torvik::PixelFormat::RGBA8, false, "failed to load image with error: "},
               {"none.jpg", Torvik::PixelFormat::RGBA8, false, "failed load data"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ImageAsset asset(Fixtures().Path(c.file), kNoNetwork);
    // The 1x1 size in the hint must not reach the result; only the colour format is expected back,
    // next to the photo's own 64x48.
    Torvik::TextureSetup hint = Torvik::TextureSetup::FromPixelData2D(1, 1, 1, c.format);
    Torvik::TextureSetup out;
    zor::log_to_stderr = true;
    testing::internal::CaptureStderr();
    const Torvik::Id id = CreateTextureWithAsset(*g, &asset, hint, out, KEEP);
    const std::string log = testing::internal::GetCapturedStderr();
    zor::log_to_stderr = false;
    EXPECT_EQ(id.IsValid(), c.valid);
    EXPECT_NE(log.find(c.line), std::string::npos) << log;
    // The failing files have no texture setup worth checking and no loaded picture to try a second
    // time.
    if (!c.valid) continue;
    EXPECT_EQ(out.Width, 64);
    EXPECT_EQ(out.Height, 48);
    EXPECT_EQ(out.ColorFormat, c.format);
    // Loaded now: a second texture logs nothing.
    testing::internal::CaptureStderr();
    zor::log_to_stderr = true;
    EXPECT_TRUE(CreateTextureWithAsset(*g, &asset, hint, out, REVERSE).IsValid());
    zor::log_to_stderr = false;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
  Torvik::TextureSetup out;
  // A null asset must give an invalid id and not be followed.
  EXPECT_FALSE(CreateTextureWithAsset(*g, nullptr, Torvik::TextureSetup(), out, KEEP).IsValid());
}

}  // namespace
}  // namespace kovrender
