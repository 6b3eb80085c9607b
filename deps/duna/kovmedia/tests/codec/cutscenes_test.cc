/*
 * Tests the encoder that stores single pictures as cache files and the decoder that reads them
 * back, along with the RGB to I420 conversion. FrameSample makes the input, ReadCache splits a
 * written file into its head and packet, and DecodeCache feeds both to a decoder the way a reader
 * of the file would. Errors come back as pointers, with null for success. An encoder is closed
 * before its files are checked, and a decoder gets SendEOF before its pictures are counted.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <thread>

extern "C" {
#include <libswscale/swscale.h>
}

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "av_toolbox/frame_util.h"
#include "codec/cutscenes_decoder.h"
#include "codec/cutscenes_encoder.h"
#include "codec/rgb_to_i420_bt709.h"
#include "coding_helpers.h"
#include "fixture.h"

namespace zor {
namespace {

std::shared_ptr<MediaSample> FrameSample(int w, int h, AVPixelFormat format, AVColorSpace space, AVColorRange range,
                                         int index) {
  std::shared_ptr<AVFrame> frame;
  // These formats are converted from a YUV420P test picture by swscale; the others come from
  // TestVideoFrame directly.
  if (format == AV_PIX_FMT_RGBA || format == AV_PIX_FMT_BGRA || format == AV_PIX_FMT_NV12 ||
      format == AV_PIX_FMT_YUV422P || format == AV_PIX_FMT_YUV440P) {
    auto src = test::TestVideoFrame(w, h, AV_PIX_FMT_YUV420P, index);
    frame = NewAVFrame(w, h, format, 32);
    SwsContext* sws = sws_getContext(w, h, AV_PIX_FMT_YUV420P, w, h, format, SWS_POINT, nullptr, nullptr, nullptr);
    sws_scale(sws, src->data, src->linesize, 0, h, frame->data, frame->linesize);
    sws_freeContext(sws);
  } else {
    frame = test::TestVideoFrame(w, h, format, index);
  }
  // The tags are set after the pixels are made and do not change them, so a case can pair any
  // colour label with the same picture.
  frame->colorspace = space;
  frame->color_range = range;
  auto sample = std::make_shared<MediaSample>(frame);
  sample->meta->srcTimeMs = 100.0 * index;
  return sample;
}

// Temporary files of the writes of name left beside it.
bool TempLeft(const std::string& name) {
  // The name must include a folder, because directory_iterator throws on an empty parent path.
  const std::filesystem::path path(name);
  for (const auto& entry : std::filesystem::directory_iterator(path.parent_path())) {
    // rfind at position 0 is a prefix test: for "frame.cache" it matches every entry that starts
    // with "frame.cache.temp".
    if (entry.path().filename().string().rfind(path.filename().string() + ".temp", 0) == 0) return true;
  }
  return false;
}

// A cache file taken apart: the fixed head, the bytes after it, and the length of the whole file.
struct CacheFile {
  CutscenesFileHead head;
  std::vector<uint8_t> packet;
  size_t size = 0;
};

CacheFile ReadCache(const std::string& path) {
  CacheFile f;
  auto data = fftest::ReadAll(path);
  f.size = data.size();
  // A missing or short file keeps an empty packet and a size below the head's, so callers check
  // size before they trust the head.
  if (data.size() < sizeof(CutscenesFileHead)) return f;
  memcpy(&f.head, data.data(), sizeof(CutscenesFileHead));
  // Takes everything after the head. That equals the coded picture only while no extradata is
  // stored, as in these tests.
  f.packet.assign(data.begin() + sizeof(CutscenesFileHead), data.end());
  return f;
}

// Decodes one cache file using only what its head says. Pictures are appended to out, possibly not
// before a later call or SendEOF.
std::shared_ptr<MediaSample> DecodeCache(CutscenesDecoder& decoder, const CacheFile& f,
                                         std::vector<std::shared_ptr<MediaSample>>& out) {
  auto packet = NewPacketFromBuf(f.packet.data(), int(f.packet.size()), 0, 0, true, 0);
  auto sample = std::make_shared<MediaSample>(packet);
  // Differs from the times FrameSample gives (0, 100, 200), so finding it on the output proves it
  // came from the sample passed to the decoder.
  sample->meta->srcTimeMs = 4242.0;
  EXPECT_EQ(decoder.Decode(sample, f.head.width, f.head.height, f.head.isFullRange != 0, f.head.colorSpace,
                           f.head.extradata, f.head.extradataSize, out),
            nullptr);
  return sample;
}

TEST(CutscenesTest, HeadAndRoundTrip) {
  // ew and eh are the size expected in the file, and storedSpace is the AVColorSpace number
  // expected in the head. Without keepSourceSize both 1920x1080 and 1080x1920 shrink to three
  // quarters, 1440x810 and 810x1440, while 96x64 stays as it is. The RGB cases are tagged full
  // range but must be stored as limited.
  struct Case {
    const char* label;
    int w, h;
    AVPixelFormat format;
    AVColorSpace space;
    AVColorRange range;
    bool keepSourceSize;
    int ew, eh;
    int fullRange;
    int storedSpace;
    AVPixelFormat decoded;
  } cases[] = {
      {"1080p kept", 1920, 1080, AV_PIX_FMT_YUV420P, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, true, 1920, 1080, 0, 1,
       AV_PIX_FMT_YUV420P},
      {"1080p scaled", 1920, 1080, AV_PIX_FMT_YUV420P, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, false, 1440, 810, 0, 1,
       AV_PIX_FMT_YUV420P},
      {"portrait scaled", 1080, 1920, AV_PIX_FMT_YUV420P, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, false, 810, 1440, 0, 1,
       AV_PIX_FMT_YUV420P},
      {"full range", 96, 64, AV_PIX_FMT_YUVJ420P, AVCOL_SPC_BT470BG, AVCOL_RANGE_JPEG, false, 96, 64, 1, 5,
       AV_PIX_FMT_YUVJ420P},
      {"unspecified space", 96, 64, AV_PIX_FMT_YUV420P, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_MPEG, false, 96, 64, 0, 6,
       AV_PIX_FMT_YUV420P},
      // The decoder hands out 4:2:2 JPEG pictures as 4:2:0.
      {"4:2:2", 96, 64, AV_PIX_FMT_YUV422P, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, true, 96, 64, 0, 1,
       AV_PIX_FMT_YUV420P},
      {"4:4:4", 96, 64, AV_PIX_FMT_YUVJ444P, AVCOL_SPC_BT709, AVCOL_RANGE_JPEG, true, 96, 64, 1, 1,
       AV_PIX_FMT_YUVJ444P},
      {"4:4:0 has no jpeg layout", 96, 64, AV_PIX_FMT_YUV440P, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, true, 96, 64, 0, 1,
       AV_PIX_FMT_YUV420P},
      {"nv12 limited", 96, 64, AV_PIX_FMT_NV12, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, true, 96, 64, 0, 1,
       AV_PIX_FMT_YUV420P},
      {"rgba 601", 96, 64, AV_PIX_FMT_RGBA, AVCOL_SPC_SMPTE170M, AVCOL_RANGE_JPEG, true, 96, 64, 0, 6,
       AV_PIX_FMT_YUV420P},
      {"bgra 709", 96, 64, AV_PIX_FMT_BGRA, AVCOL_SPC_BT709, AVCOL_RANGE_JPEG, true, 96, 64, 0, 1,
       AV_PIX_FMT_YUV420P},
      {"other formats through swscale", 96, 64, AV_PIX_FMT_YUV420P10LE, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, true, 96,
       64, 0, 1, AV_PIX_FMT_YUV420P},
  };
  fftest::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The same path serves every case, so from the second one on the write also has to replace an
    // existing file.
    const std::string path = dir.Path("frame.cache");
    CutscenesEncoder encoder("mjpeg", c.keepSourceSize, false);
    encoder.SetQScale(2);
    auto source = FrameSample(c.w, c.h, c.format, c.space, c.range, 1);
    ASSERT_EQ(encoder.Encode(source, path), nullptr);
    // The file is read only after closing, since a picture may still be on its way to disk when
    // Encode returns.
    ASSERT_EQ(encoder.CloseEncoder(), nullptr);
    CacheFile f = ReadCache(path);
    ASSERT_GT(f.size, sizeof(CutscenesFileHead));
    // Packed fields are copied out before comparing.
    EXPECT_EQ(int(f.head.headVersion), 2);
    EXPECT_EQ(int(f.head.width), c.ew);
    EXPECT_EQ(int(f.head.height), c.eh);
    EXPECT_EQ(int(f.head.isFullRange), c.fullRange);
    // totalSize counts the head too, so it must equal the length of the file.
    EXPECT_EQ(size_t(f.head.totalSize), f.size);
    EXPECT_EQ(int(f.head.extradataSize), 0);
    EXPECT_EQ(int(f.head.colorSpace), c.storedSpace);
    EXPECT_FALSE(TempLeft(path));

    CutscenesDecoder decoder("mjpeg", "test");
    std::vector<std::shared_ptr<MediaSample>> out;
    DecodeCache(decoder, f, out);
    ASSERT_EQ(decoder.SendEOF(out), nullptr);
    ASSERT_EQ(out.size(), 1u);
    const AVFrame* frame = out[0]->frame.get();
    EXPECT_EQ(frame->format, c.decoded);
    EXPECT_EQ(frame->width, c.ew);
    EXPECT_EQ(frame->height, c.eh);
    EXPECT_EQ(frame->color_range, c.fullRange ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG);
    // The frame's colour space has to come from the head, compared here as the plain number.
    EXPECT_EQ(frame->colorspace, c.storedSpace);
    EXPECT_DOUBLE_EQ(out[0]->meta->srcTimeMs, 4242.0);
    // Planar 8-bit sources keep their colours: the first chroma plane, row by row.
    const AVPixFmtDescriptor* sd = av_pix_fmt_desc_get(c.format);
    const AVPixFmtDescriptor* dd = av_pix_fmt_desc_get(AVPixelFormat(frame->format));
    // Leaves out cases where a sample-by-sample comparison makes no sense: scaled pictures, packed
    // RGB, 10-bit samples, NV12 with its interleaved chroma (step 2), and 4:4:0, whose chroma
    // width differs from the decoded 4:2:0.
    if (c.w == c.ew && (sd->flags & AV_PIX_FMT_FLAG_PLANAR) && sd->comp[0].depth == 8 && sd->comp[1].step == 1 &&
        sd->log2_chroma_w == dd->log2_chroma_w) {
      const AVFrame* src = source->frame.get();
      // Chroma sizes round up; for 96x64 in 4:2:0 this gives 48 columns and 32 rows.
      const int rows = AV_CEIL_RSHIFT(c.eh, dd->log2_chroma_h), cols = AV_CEIL_RSHIFT(c.ew, dd->log2_chroma_w);
      // Source rows per decoded row. A 4:2:2 source read back as 4:2:0 gives 1 << (1 - 0) = 2, so
      // decoded row 3 is compared with source row 6.
      const int step = 1 << (dd->log2_chroma_h - sd->log2_chroma_h);
      double diff = 0;
      for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
          diff += std::abs(frame->data[1][y * frame->linesize[1] + x] - src->data[1][y * step * src->linesize[1] + x]);
      // JPEG is lossy, so the mean difference per sample is bounded instead of asking for equal
      // bytes.
      EXPECT_LT(diff / (rows * cols), 6.0);
    }
  }
}

TEST(CutscenesTest, SizeChangesReopen) {
  fftest::TempDir dir;
  // One encoder takes both sizes in turn, with no close in between; keeping the source size makes
  // each head show the size that was sent.
  CutscenesEncoder encoder("mjpeg", true, false);
  ASSERT_EQ(encoder.Encode(FrameSample(96, 64, AV_PIX_FMT_YUV420P, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, 0),
                           dir.Path("a")), nullptr);
  ASSERT_EQ(encoder.Encode(FrameSample(64, 48, AV_PIX_FMT_YUV420P, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, 1),
                           dir.Path("b")), nullptr);
  ASSERT_EQ(encoder.Encode(FrameSample(64, 48, AV_PIX_FMT_YUV420P, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, 2),
                           dir.Path("c")), nullptr);
  ASSERT_EQ(encoder.CloseEncoder(), nullptr);
  CacheFile a = ReadCache(dir.Path("a")), b = ReadCache(dir.Path("b")), c = ReadCache(dir.Path("c"));
  EXPECT_EQ(int(a.head.width), 96);
  EXPECT_EQ(int(b.head.width), 64);
  EXPECT_EQ(int(c.head.height), 48);

  // Same size and extradata: one open; a change drains the old decoder first.
  CutscenesDecoder decoder("mjpeg", "test");
  std::vector<std::shared_ptr<MediaSample>> out;
  // b and c share a size and a comes last, so exactly one change of size happens while decoding.
  DecodeCache(decoder, b, out);
  DecodeCache(decoder, c, out);
  EXPECT_EQ(decoder.OpenCount(), 1);
  DecodeCache(decoder, a, out);
  EXPECT_EQ(decoder.OpenCount(), 2);
  ASSERT_EQ(decoder.SendEOF(out), nullptr);
  // All three pictures arrive, in the order sent: reopening for a must not lose what the first
  // decoder still held.
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0]->frame->width, 64);
  EXPECT_EQ(out[1]->frame->width, 64);
  EXPECT_EQ(out[2]->frame->width, 96);
}

// True when a write under a 2000-byte file size limit failed with -57020004 and left no file. The
// limit is the process's soft one, put back after: no child is forked beside the encoders' threads.
bool WriteWithSizeLimitLeavesNothing(const std::string& name) {
  struct rlimit before {};
  if (getrlimit(RLIMIT_FSIZE, &before) != 0) return false;
  struct rlimit limit = before;
  // Only the soft limit is lowered, because an ordinary process can raise it again up to the hard
  // one. A limit already below 2000 is kept.
  limit.rlim_cur = std::min<rlim_t>(before.rlim_cur, 2000);
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
  // Writing past the limit raises SIGXFSZ, which ends the process by default. When it is ignored,
  // the write fails with an error instead.
  const auto handler = signal(SIGXFSZ, SIG_IGN);
  // 8192 bytes cannot fit under the limit, so the write must break off part way.
  auto packet = NewPacket(8192);
  memset(packet->data, 7, 8192);
  auto e = WriteCutscenesFile(packet.get(), nullptr, 0, name, 8, 8, false, 6);
  // The limit goes back before the signal handler, so that no write can meet the default action
  // while the limit is low.
  setrlimit(RLIMIT_FSIZE, &before);
  signal(SIGXFSZ, handler);
  const bool clean = !std::filesystem::exists(name) && !TempLeft(name);
  return e && e->code == -57020004 && clean;
}

TEST(CutscenesTest, WriteFailuresLeaveNothing) {
  fftest::TempDir dir;
  auto sample = FrameSample(96, 64, AV_PIX_FMT_YUV420P, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, 0);
  {
    CutscenesEncoder encoder("mjpeg", true, false);
    auto err = encoder.Encode(sample, "");
    // The error may come from Encode or only from closing, so either place is accepted; the other
    // failure cases here do the same.
    if (!err) err = encoder.CloseEncoder();
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->code, -57020006);
    // The failure lasts.
    EXPECT_EQ(encoder.Encode(sample, dir.Path("later")), err);
    EXPECT_FALSE(std::filesystem::exists(dir.Path("later")));
  }
  {
    // Samples without a picture are refused; the encoder still writes the next one.
    CutscenesEncoder encoder("mjpeg", true, false);
    // A packet sample carries no picture; a frame of no size has none either.
    auto empty = std::make_shared<MediaSample>(std::shared_ptr<KOVPacket>());
    auto sized0 = std::make_shared<MediaSample>(std::shared_ptr<AVFrame>(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); }));
    // Three kinds of missing picture: no sample, a sample holding a packet, and a frame of size 0.
    // Unlike the failed write above, these refusals must not stay with the encoder.
    for (const auto& bad : {std::shared_ptr<MediaSample>(), empty, sized0}) {
      auto e = encoder.Encode(bad, dir.Path("none"));
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(e->code, -57020006);
    }
    EXPECT_FALSE(std::filesystem::exists(dir.Path("none")));
    ASSERT_EQ(encoder.Encode(sample, dir.Path("after")), nullptr);
    ASSERT_EQ(encoder.CloseEncoder(), nullptr);
    EXPECT_TRUE(std::filesystem::exists(dir.Path("after")));
  }
  const std::string locked = dir.Path("locked");
  // Mode 0500 allows listing and entering the folder but not creating files in it.
  ASSERT_EQ(mkdir(locked.c_str(), 0500), 0);
  // Root is not held back by folder permissions, so the case would not fail there.
  if (geteuid() != 0) {
    CutscenesEncoder encoder("mjpeg", true, false);
    auto err = encoder.Encode(sample, locked + "/f");
    if (!err) err = encoder.CloseEncoder();
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->code, -57020004);
  }
  // A name that is a folder: the move fails and the temporary file goes.
  const std::string folder = dir.Path("folder");
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  // The inner folder keeps the target from being empty, so it cannot be replaced or removed like
  // an empty one.
  ASSERT_EQ(mkdir((folder + "/x").c_str(), 0700), 0);
  CutscenesEncoder encoder("mjpeg", true, false);
  auto err = encoder.Encode(sample, folder);
  if (!err) err = encoder.CloseEncoder();
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->code, -57020004);
  EXPECT_FALSE(TempLeft(folder));
  // A write cut short (file size limit, as on a full disk): no temporary file is left and nothing is reported done.
  const std::string cut = dir.Path("cut");
  EXPECT_TRUE(WriteWithSizeLimitLeavesNothing(cut));
}

// Writers of one name at once: every write that reports success leaves a
// whole file of one of them under the name, and no temporary file stays.
TEST(CutscenesTest, ConcurrentWritersOfOneNameEachLeaveAWholeFile) {
  fftest::TempDir dir;
  const std::string name = dir.Path("shared");
  constexpr int kWriters = 4;
  constexpr int kRounds = 40;
  std::vector<std::shared_ptr<AVPacket>> packets;
  for (int w = 0; w < kWriters; ++w) {
    // Size and fill byte both identify the writer: writer 2 has 202000 bytes of 'c'. A file mixed
    // from two writers fails the length or the content check.
    packets.push_back(NewPacket(200000 + w * 1000));
    memset(packets.back()->data, 'a' + w, size_t(packets.back()->size));
  }
  std::atomic<int> failures{0};
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      for (int r = 0; r < kRounds; ++r) {
        // A returned error counts as a failure, and that round has nothing to check.
        if (WriteCutscenesFile(packets[size_t(w)].get(), nullptr, 0, name, 8, 8, false, 6)) {
          ++failures;
          continue;
        }
        // Whatever writer came last, the name holds one complete file.
        const CacheFile f = ReadCache(name);
        // Stays false when the file's length matches none of the writers.
        bool whole = false;
        if (f.size > sizeof(CutscenesFileHead) && size_t(f.head.totalSize) == f.size) {
          for (int k = 0; k < kWriters; ++k)
            if (f.packet.size() == size_t(packets[size_t(k)]->size))
              whole = std::all_of(f.packet.begin(), f.packet.end(), [&](uint8_t b) { return b == 'a' + k; });
        }
        if (!whole) ++failures;
      }
    });
  }
  // Temporary files are normal while writes are running, so the search for leftovers has to wait
  // until all threads are done.
  for (auto& t : writers) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_FALSE(TempLeft(name));
}

TEST(CutscenesTest, ConstructionErrorsAndHardwareFallback) {
  const auto sample = FrameSample(1000, 1000, AV_PIX_FMT_YUV420P, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, 0);
  fftest::TempDir dir;
  // Both a software codec asked for as hardware and an unknown codec name must give the same code.
  struct Case {
    const char* codec;
    bool hardware;
    int code;
  } cases[] = {{"libx264", true, -57020003}, {"no-such-codec", false, -57020003}};
  for (const auto& c : cases) {
    CutscenesEncoder encoder(c.codec, false, c.hardware);
    // The constructor returns no error itself, so a codec that cannot be set up is reported by the
    // first Encode.
    auto err = encoder.Encode(sample, dir.Path("x"));
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->code, c.code);
  }
  CutscenesDecoder missing("no-such-codec", "t");
  std::vector<std::shared_ptr<MediaSample>> out;
  EXPECT_NE(missing.Decode(sample, 8, 8, false, 6, nullptr, 0, out), nullptr);

  // 1000 is no multiple of 16: the hardware encoder is given up, software encodes.
  CutscenesEncoder encoder("mjpeg", true, true);
  // 1000 / 16 is 62.5. Falling back is no error for the caller: Encode succeeds, and Hardware()
  // tells afterwards which encoder was used.
  ASSERT_EQ(encoder.Encode(sample, dir.Path("hw")), nullptr);
  EXPECT_FALSE(encoder.Hardware());
  ASSERT_EQ(encoder.CloseEncoder(), nullptr);
  EXPECT_EQ(int(ReadCache(dir.Path("hw")).head.width), 1000);
}

// Converts one gradient with ArgbToI420Bt709 and with swscale, in limited and full range, and
// compares the planes sample by sample.
TEST(RgbToI420Bt709Test, MatchesSwscaleWithinOne) {
  const int w = 64, h = 48;
  for (bool full : {false, true}) {
    SCOPED_TRACE(full);
    auto bgra = NewAVFrame(w, h, AV_PIX_FMT_BGRA, 32);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint8_t* p = bgra->data[0] + y * bgra->linesize[0] + 4 * x;
        // Bytes lie in memory as blue, green, red, alpha. The gradients stay within a byte, with
        // at most 63 * 4 = 252 and 47 * 5 = 235 and red no lower than 82, so nothing wraps.
        p[0] = uint8_t(x * 4);
        p[1] = uint8_t(y * 5);
        p[2] = uint8_t(255 - x * 2 - y);
        p[3] = 255;
      }
    auto ours = NewAVFrame(w, h, AV_PIX_FMT_YUV420P, 32);
    ASSERT_EQ(ArgbToI420Bt709(bgra->data[0], bgra->linesize[0], ours->data[0], ours->linesize[0], ours->data[1],
                              ours->linesize[1], ours->data[2], ours->linesize[2], w, h, full),
              0);
    auto ref = NewAVFrame(w, h, AV_PIX_FMT_YUV420P, 32);
    // Accurate rounding and full horizontal chroma input make swscale precise enough to serve as
    // the reference.
    SwsContext* sws = sws_getContext(w, h, AV_PIX_FMT_BGRA, w, h, AV_PIX_FMT_YUV420P,
                                     SWS_AREA | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP, nullptr, nullptr, nullptr);
    const int* coeffs = sws_getCoefficients(SWS_CS_ITU709);
    // Without this call swscale would use its default BT.601 matrix. The RGB input is full range,
    // the output follows the case, and 1 << 16 is 1.0 for contrast and saturation.
    sws_setColorspaceDetails(sws, coeffs, 1, coeffs, full ? 1 : 0, 0, 1 << 16, 1 << 16);
    sws_scale(sws, bgra->data, bgra->linesize, 0, h, ref->data, ref->linesize);
    sws_freeContext(sws);
    int worst[3] = {0, 0, 0};
    for (int plane = 0; plane < 3; ++plane) {
      // Both chroma planes are halved each way, 32x24 for this picture.
      const int pw = plane ? w / 2 : w, ph = plane ? h / 2 : h;
      for (int y = 0; y < ph; ++y)
        for (int x = 0; x < pw; ++x)
          worst[plane] = std::max(worst[plane], std::abs(ours->data[plane][y * ours->linesize[plane] + x] -
                                                         ref->data[plane][y * ref->linesize[plane] + x]));
    }
    // One step is allowed, since two correct conversions may round differently.
    EXPECT_LE(worst[0], 1);
    EXPECT_LE(worst[1], 1);
    EXPECT_LE(worst[2], 1);
  }
}

}  // namespace
}  // namespace zor
