/*
 * Tests the output unit's checks, the typed metadata cast, and the two mappers that carry frames
 * between AVFrame, cv::Mat and VideoToolbox pixel buffers. Most mapper tests decode the first
 * frame of a fixture, convert it one way and back, and compare pixels by luma PSNR or against a
 * computed reference. Log text is captured where the log is part of the expected behaviour, and
 * death tests cover the fatal checks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

extern "C" {
#include <libswscale/swscale.h>
}

#include "av_toolbox/frame_util.h"
#include "chain_test_support.h"
#include "default_cache_mapper.h"
#include "default_frame_mapper.h"
#include "ex_mat_color_type.h"
#include "render_output_base.h"
#include "test_sources.h"
#include "wrex_frame_util.h"

namespace wrex {
namespace {

using zor::test::LogCapture;

// Null when nothing decodes, so callers assert on it first. The returned pointer keeps the frame
// alive after the decoded list is gone.
std::shared_ptr<AVFrame> FirstFrame(const std::string& path) {
  auto frames = test::DecodeVideo(path, 1);
  return frames.empty() ? nullptr : frames.front()->frame;
}

TEST(OutputUnit, CountsAndKinds) {
  auto video = std::make_shared<zor::MediaSample>(zor::NewAVFrame(16, 8, AV_PIX_FMT_YUV420P, 32));
  auto audio = std::make_shared<zor::MediaSample>(zor::NewAudioFrame(3, 48000, 1024, AV_SAMPLE_FMT_FLTP));
  OutputUnit unit(video, false);
  EXPECT_TRUE(unit.IsVideo());
  EXPECT_FALSE(OutputUnit(audio, false).IsVideo());
  EXPECT_FALSE(unit.HasFrameInsert());
  EXPECT_EQ(unit.frameInsertCnt_, -1);
  // A fresh InsertInfo holds -1, so its mere presence does not count as frame insertion; the
  // number must be above 0.
  unit.insertInfo_ = std::make_shared<InsertInfo>();
  EXPECT_FALSE(unit.HasFrameInsert());
  unit.insertInfo_->frameInsertNum = 4;
  EXPECT_EQ(unit.GetFrameInsertNum(), 4);
  auto frameless = std::make_shared<zor::MediaSample>(std::shared_ptr<AVFrame>());
  // The null sample has to be caught before its frame is read. Each death statement runs in a
  // child process, so the unit here is unaffected.
  EXPECT_DEATH(OutputUnit(nullptr, false), "output unit sample null");
  EXPECT_DEATH(OutputUnit(frameless, true), "output unit frame null");
  unit.insertInfo_->frameInsertNum = -1;
  EXPECT_DEATH(unit.GetFrameInsertNum(), "error GetFrameInsertNum -1");
}

TEST(AnyCast, WrongTypeLogsAndThrows) {
  zor::MediaSampleMeta meta;
  // Stores an int under a key that IsVideo and similar readers expect to hold a bool.
  meta.SetExtra("isVideoSample", 3);
  LogCapture log;
  EXPECT_THROW(zor::any_cast<bool>(meta.extras.at("isVideoSample")), std::bad_cast);
  // The letters are the mangled type names of bool and int: requested type first, stored type
  // second.
  EXPECT_NE(log.Stop().find("any_cast badcast. name: b, i"), std::string::npos);
  EXPECT_THROW(zor::any_cast<int>(zor::any()), std::bad_cast);
}

TEST(DefaultFrameMapper, RemembersTheLastFrameAndLogsChanges) {
  auto frame = FirstFrame(test::Fixtures().av);
  ASSERT_TRUE(frame);
  auto mapper = test::Mapper(EX_MAT_COLOR_I420, "FrameInsertMapper");
  // Must run before any frame is mapped: the way back relies on the remembered format, still -1
  // here.
  EXPECT_DEATH(mapper->MapCVMat2AVFrame(cv::Mat(24, 16, CV_8UC1)), "lastAVFrameFormat_ -1");
  LogCapture first;
  cv::Mat mat = mapper->MapAVFrame2CVMat(frame);
  EXPECT_EQ(first.Stop().find("mismatch"), std::string::npos);
  // I420 puts the luma rows and both quarter-size chroma planes in one single-channel matrix,
  // hence one and a half times the height.
  EXPECT_EQ(mat.rows, frame->height * 3 / 2);

  // The range is changed on a clone, so the original still carries the value expected in the log.
  auto full = zor::CloneAVFrame(frame);
  full->color_range = AVCOL_RANGE_JPEG;
  LogCapture second;
  mapper->MapAVFrame2CVMat(full);
  EXPECT_NE(second.Stop().find(" frame colorrange mismatch(" + std::to_string(frame->color_range) + " != 2"),
            std::string::npos);
  // The matrix came from the first frame, yet the result takes its range from the frame mapped
  // last.
  auto back = mapper->MapCVMat2AVFrame(mat);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->color_range, AVCOL_RANGE_JPEG);
  EXPECT_EQ(back->format, frame->format);
  EXPECT_EQ(test::LumaPsnr(*back, *frame), 99.0);

  // I420 rows * 2 / 3, whole rows only.
  for (int rows : {1620, 1621}) {
    // 1620 * 2 / 3 is 1080; 1621 gives 1080.67, which is cut to 1080.
    cv::Mat tall(rows, 64, CV_8UC1, cv::Scalar(90));
    auto made = mapper->MapCVMat2AVFrame(tall);
    ASSERT_TRUE(made) << rows;
    EXPECT_EQ(made->height, 1080) << rows;
    EXPECT_EQ(made->width, 64);
  }
}

TEST(DefaultFrameMapper, FailedConversionGivesAnEmptyImage) {
  auto odd = FirstFrame(test::Fixtures().odd);
  ASSERT_TRUE(odd);
  auto mapper = test::Mapper(EX_MAT_COLOR_I420);
  LogCapture log;
  // A failed conversion is reported by an empty matrix and a log line, whereas an unknown colour
  // type ends the process.
  EXPECT_TRUE(mapper->MapAVFrame2CVMat(odd).empty());
  EXPECT_NE(log.Stop().find("AVFrameToCVMatI420 error"), std::string::npos);
  EXPECT_DEATH(test::Mapper(7)->MapAVFrame2CVMat(odd), "DefaultFrameMapper MapAVFrame2CVMat error type 7");
}

// swscale's unscaled yuv420p -> RGBA path is itself up to 3 levels off the
// BT.601 matrix, so the mapper is held to the matrix (within 1) and to swscale (within 3).
TEST(DefaultFrameMapper, RgbaAgainstTheMatrixAndSwscale) {
  auto frame = FirstFrame(test::Fixtures().av);
  ASSERT_TRUE(frame);
  auto mapper = test::Mapper(EX_MAT_COLOR_RGBA);
  cv::Mat mat = mapper->MapAVFrame2CVMat(frame);
  ASSERT_EQ(mat.type(), CV_8UC4);

  cv::Mat reference(frame->height, frame->width, CV_8UC4);
  SwsContext* sws = sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                                   frame->height, AV_PIX_FMT_RGBA, SWS_POINT, nullptr, nullptr, nullptr);
  ASSERT_TRUE(sws);
  uint8_t* dst[4] = {reference.data};
  int dstStride[4] = {int(reference.step[0])};
  sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, dstStride);
  sws_freeContext(sws);

  int maxToMatrix = 0, maxToSwscale = 0;
  for (int y = 0; y < frame->height; ++y)
    for (int x = 0; x < frame->width; ++x) {
      // Limited-range luma starts at 16 and chroma is centred on 128. White, 235 with neutral
      // chroma, gives 219 * 1.164383, which rounds to 255. Halved coordinates let each 2x2 block
      // share one chroma pair.
      const double l = frame->data[0][y * frame->linesize[0] + x] - 16.0;
      const double u = frame->data[1][(y / 2) * frame->linesize[1] + x / 2] - 128.0;
      const double v = frame->data[2][(y / 2) * frame->linesize[2] + x / 2] - 128.0;
      const double rgb[3] = {1.164383 * l + 1.596027 * v, 1.164383 * l - 0.391762 * u - 0.812968 * v,
                             1.164383 * l + 2.017232 * u};
      for (int k = 0; k < 3; ++k) {
        // Clamping matters for colours outside RGB: luma 16, u 128 and v 240 give green about -91,
        // which becomes 0.
        const int exact = int(std::lround(std::clamp(rgb[k], 0.0, 255.0)));
        const int got = mat.at<cv::Vec4b>(y, x)[k];
        maxToMatrix = std::max(maxToMatrix, std::abs(got - exact));
        maxToSwscale = std::max(maxToSwscale, std::abs(got - int(reference.at<cv::Vec4b>(y, x)[k])));
      }
    }
  EXPECT_LE(maxToMatrix, 1);
  EXPECT_LE(maxToSwscale, 3);

  auto back = mapper->MapCVMat2AVFrame(mat);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->format, frame->format);
  // Rounding and chroma resampling lose a little, so closeness is required here, not equality.
  EXPECT_GT(test::LumaPsnr(*back, *frame), 40.0);
}

TEST(DefaultCacheMapper, PlainFramesAreClonedInAndPixelBuffersOut) {
  auto frame = FirstFrame(test::Fixtures().av);
  ASSERT_TRUE(frame);
  DefaultCacheMapper mapper("DefaultCacheMapper");
  LogCapture push;
  auto cached = mapper.MapAVFrameCachePush(frame);
  // The push logs an error for a plain frame but still returns one, and the equal plane pointers
  // show that the pixels are shared.
  EXPECT_NE(push.Stop().find(" error push cache fmt yuv420p"), std::string::npos);
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->data[0], frame->data[0]);
  auto popped = mapper.MapAVFrameCachePop(cached);
  ASSERT_TRUE(popped);
  EXPECT_EQ(popped->format, AV_PIX_FMT_VIDEOTOOLBOX);
  // A VideoToolbox frame has no readable planes, so it is copied to memory before comparing.
  auto copy = CVPixelBufferToAVFrame(popped);
  ASSERT_TRUE(copy);
  EXPECT_GT(test::LumaPsnr(*copy, *frame), 45.0);

  LogCapture pop;
  // Popping a frame that is already a pixel buffer is refused with null; pushing it yields a
  // memory frame.
  EXPECT_EQ(mapper.MapAVFrameCachePop(popped), nullptr);
  EXPECT_NE(pop.Stop().find(" ios error pop cache fmt videotoolbox_vld"), std::string::npos);
  auto memory = mapper.MapAVFrameCachePush(popped);
  ASSERT_TRUE(memory);
  EXPECT_NE(memory->format, AV_PIX_FMT_VIDEOTOOLBOX);
}

}  // namespace
}  // namespace wrex
