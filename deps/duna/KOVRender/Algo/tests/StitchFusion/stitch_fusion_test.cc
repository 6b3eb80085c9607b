// Colour fusion maps over the stitcher's maps of the v360 fixture.
#include "stitch_fusion.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "av_toolbox/frame_util.h"
#include "stitch_fusion_impl.h"
#include "stitch_rig.h"

namespace kovrender {
namespace {

using namespace stitch_rig;

struct Maps {
  cv::Mat left, right;
};

// The stitcher's template maps of the fixture, unpacked as the stitching objects do.
const Maps& FixtureMaps() {
  // Computed on the first call and then shared by the tests of the process, so a test that wants
  // other values must clone the maps first. If the stitch fails, both maps stay empty, which the
  // caching test rules out before it goes on.
  static const Maps maps = [] {
    Maps m;
    DynamicStitcher s(LensPairOffset(), kMapWidth, kMapHeight, kBlendAngle, 15);
    s.SetStitchType(DynamicStitchType::TEMPLATE);
    DynamicStitcher::Result r;
    if (s.Process(MakeFrame(MaterialOf(Pattern::kNoise).fisheye, AV_PIX_FMT_YUV420P, 1, 0), zor::IdxTimed(0.0), r))
      DynamicStitcher::StitchMapFromImageCPUData(r.uvMap.get(), false, m.left, m.right);
    return m;
  }();
  return maps;
}

// The frame is null, so a clean refusal with the map message shows that the maps are checked
// first.
TEST(StitchFusionTest, EmptyMapsAreRefusedBeforeTheFrameIsLookedAt) {
  StitchFusion fusion(15);
  StitchFusion::Result r;
  const cv::Mat ok(4, 4, CV_32FC2, cv::Scalar(0.5, 0.5));
  // Two kinds of empty: a matrix without data, and a typed one with 3 rows but no columns.
  // cv::Mat::empty() is true for both, since 3 * 0 elements is none.
  for (const cv::Mat& bad : {cv::Mat(), cv::Mat(3, 0, CV_32FC2)}) {
    const std::string log = Captured([&] { EXPECT_FALSE(fusion.Process(nullptr, bad, ok, r)); });
    EXPECT_NE(log.find("image fusion fail, because left/right fisheye to sphere map is empty"), std::string::npos);
  }
  EXPECT_FALSE(r.leftFusionMapData);
}

// One fusion object handles four calls. Picture, frame number and time stay the same throughout,
// so only the maps decide between the cached result and a new computation.
TEST(StitchFusionTest, ComputedMapsAreCachedForRepeatedFramesWithUnchangedMaps) {
  const Maps& maps = FixtureMaps();
  ASSERT_FALSE(maps.left.empty());
  const cv::Mat& rgb = MaterialOf(Pattern::kNoise).fisheye;
  StitchFusion fusion(15);
  fusion.SetDebug(10, "");
  StitchFusion::Result a, b, c, d;
  std::string log = Captured([&] { ASSERT_TRUE(fusion.Process(MakeFrame(rgb, AV_PIX_FMT_YUV420P, 1, 0), maps.left, maps.right, a)); });
  for (const char* line : {"[stitch fusion] performance trace ==>", "[stitch fusion] until Init: ",
                           "[stitch fusion] until SetFish2SphereMap: ", "[stitch fusion] until GetFusionMap: ",
                           "[stitch fusion]    performance trace ==<< total:"})
    EXPECT_NE(log.find(line), std::string::npos) << line;
  ASSERT_TRUE(a.leftFusionMapData && a.rightFusionMapData);
  EXPECT_EQ(a.leftFusionMapData->GetUsage(), ImageCPUData::kFusionLeftMap);
  EXPECT_EQ(a.rightFusionMapData->GetUsage(), ImageCPUData::kFusionRightMap);
  // 16 bytes a pixel are four 32-bit floats, so f[3] below is the fourth float of the first pixel.
  EXPECT_EQ(a.leftFusionMapData->GetData().Size(), a.leftFusionMapData->GetWidth() * a.leftFusionMapData->GetHeight() * 16);
  // Factors near 1 and a zero fourth float.
  const float* f = reinterpret_cast<const float*>(a.leftFusionMapData->GetData().Data());
  EXPECT_FLOAT_EQ(f[3], 0.f);
  EXPECT_GT(f[0], 0.5f);
  EXPECT_LT(f[0], 2.f);

  log = Captured([&] { ASSERT_TRUE(fusion.Process(MakeFrame(rgb, AV_PIX_FMT_YUV420P, 1, 0), maps.left, maps.right, b)); });
  // Compares the objects, not their contents: a cached frame gets the very same map back.
  EXPECT_EQ(b.leftFusionMapData, a.leftFusionMapData);
  EXPECT_EQ(log.find("[stitch fusion]"), std::string::npos) << "no trace for a cached frame";

  // A plain cv::Mat copy shares its pixels, so without clone() the edit would change the fixture
  // for the other tests.
  cv::Mat tiny = maps.left.clone();
  // A shift of 1e-6 still counts as the same map, while 1e-4 further down does not: the tolerance
  // lies between the two.
  tiny.at<cv::Vec2f>(10, 10)[0] += 1e-6f;
  ASSERT_TRUE(fusion.Process(MakeFrame(rgb, AV_PIX_FMT_YUV420P, 1, 0), tiny, maps.right, c));
  EXPECT_EQ(c.leftFusionMapData, a.leftFusionMapData);

  cv::Mat moved = maps.left.clone();
  // One coordinate of one pixel is enough to reset the fusion, so a small local change of the map
  // is noticed too.
  moved.at<cv::Vec2f>(10, 10)[0] += 1e-4f;
  log = Captured([&] { ASSERT_TRUE(fusion.Process(MakeFrame(rgb, AV_PIX_FMT_YUV420P, 1, 0), moved, maps.right, d)); });
  EXPECT_NE(log.find("work around image fusion bug, reset fusion."), std::string::npos);
  EXPECT_NE(d.leftFusionMapData, a.leftFusionMapData);
}

TEST(StitchFusionTest, TwoLensImagesOfDisagreeingFormatsGetNeutralMaps) {
  const Maps& maps = FixtureMaps();
  const cv::Mat rgb(64, 128, CV_8UC3, cv::Scalar(80, 90, 100));
  auto frame = MakeFrame(rgb, AV_PIX_FMT_YUV420P, 1, 0, true);
  // The 128 pixel wide picture is split into two 64x64 lens images. Only the first gets an NV12
  // frame for the GPU, so one lens has such a frame and the other has none, and the formats
  // disagree with the second still YUV420P.
  frame->GetTextureData(0).sample->SetGpuFriendlyFrame(zor::NewAVFrame(64, 64, AV_PIX_FMT_NV12, 32));
  StitchFusion fusion(15);
  StitchFusion::Result r;
  const std::string log = Captured([&] { ASSERT_TRUE(fusion.Process(frame, maps.left, maps.right, r)); });
  EXPECT_NE(log.find("Unexpected: just have one nullptr between stageFrame0 and stageFrame1!"), std::string::npos);
  EXPECT_NE(log.find("5.7k input 2 frame format not equal, image fusion disable"), std::string::npos);
  ASSERT_TRUE(r.leftFusionMapData);
  // The neutral map takes its size from the stitcher's maps, not from the 64x64 frames.
  EXPECT_EQ(r.leftFusionMapData->GetWidth(), maps.left.cols);
  EXPECT_EQ(r.leftFusionMapData->GetHeight(), maps.left.rows);
  const float* f = reinterpret_cast<const float*>(r.rightFusionMapData->GetData().Data());
  // Eight floats are the first two pixels. The fourth float is 1 here as well, unlike the 0 of a
  // computed map.
  for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(f[i], 1.f);
  EXPECT_FALSE(fusion.impl()->lastResult_.leftFusionMapData) << "the neutral result is not cached";
}

// The table fixes the rules: YUV without a range counts as limited, YUVJ420P is full even when
// tagged limited, and RGB is full whatever its tag. A format without a counterpart gives pixel
// type -1 with full range instead of an error.
TEST(StitchFusionTest, FusionTypeByFrameFormatAndRange) {
  using P = lumo::ePixelFormat;
  using R = lumo::eColorRange;
  struct Case {
    AVPixelFormat format;
    AVColorRange range;
    P pixel;
    R expected;
  } cases[] = {{AV_PIX_FMT_YUV420P, AVCOL_RANGE_JPEG, P::YUV420, R::FULL},
               {AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, P::YUV420, R::LIMITED},
               {AV_PIX_FMT_YUV420P, AVCOL_RANGE_UNSPECIFIED, P::YUV420, R::LIMITED},
               {AV_PIX_FMT_YUVJ420P, AVCOL_RANGE_MPEG, P::YUV420, R::FULL},
               {AV_PIX_FMT_NV12, AVCOL_RANGE_JPEG, P::NV12, R::FULL},
               {AV_PIX_FMT_NV12, AVCOL_RANGE_MPEG, P::NV12, R::LIMITED},
               {AV_PIX_FMT_RGB24, AVCOL_RANGE_MPEG, P::RGB24, R::FULL},
               {AV_PIX_FMT_RGBA, AVCOL_RANGE_MPEG, P::RGBA32, R::FULL},
               {AV_PIX_FMT_YUV444P, AVCOL_RANGE_MPEG, static_cast<P>(-1), R::FULL}};
  StitchFusionImpl impl(15);
  for (const Case& c : cases) {
    // No picture is filled in, as the choice depends on the format and the range alone.
    auto frame = zor::NewAVFrame(16, 16, c.format, 32);
    frame->color_range = c.range;
    const auto t = impl.ChooseFusionType(std::make_shared<zor::MediaSample>(frame));
    EXPECT_EQ(std::get<0>(t), lumo::eComputeType::CPU);
    EXPECT_EQ(std::get<1>(t), c.pixel) << c.format;
    EXPECT_EQ(std::get<2>(t), c.expected) << c.format << " " << c.range;
  }
}

// An unknown layout such as YUV444P makes Process return false and leaves the result without maps.
// Disagreeing lens formats and odd sides, by contrast, succeed with neutral maps.
TEST(StitchFusionTest, FramesAreOpenedWithTheirDescriptionAndUnknownLayoutsRefused) {
  const Maps& maps = FixtureMaps();
  const cv::Mat& rgb = MaterialOf(Pattern::kNoise).fisheye;
  struct Case {
    AVPixelFormat format;
    bool split;
    bool ok;
  } cases[] = {{AV_PIX_FMT_NV12, false, true},  {AV_PIX_FMT_RGB24, false, true}, {AV_PIX_FMT_RGBA, true, true},
               {AV_PIX_FMT_YUV420P, true, true}, {AV_PIX_FMT_YUV444P, false, false}};
  for (const Case& c : cases) {
    StitchFusion fusion(15);
    StitchFusion::Result r;
    auto frame = MakeFrame(rgb, c.format, 1, 0, c.split, AVCOL_RANGE_MPEG);
    // Tagged on the frame of each lens, since a split input carries two. The BT709 check below
    // holds for the RGB cases as well.
    for (const auto& td : frame->GetTextureDatas()) td.sample->GetFrame()->colorspace = AVCOL_SPC_BT709;
    const std::string log = Captured([&] { EXPECT_EQ(fusion.Process(frame, maps.left, maps.right, r), c.ok); });
    if (!c.ok) {
      EXPECT_NE(log.find("unsupport format:yuv444p"), std::string::npos) << log;
      EXPECT_FALSE(r.leftFusionMapData);
      continue;
    }
    EXPECT_EQ(fusion.impl()->yuvEncode_, lumo::eYuvEnc::BT709);
    ASSERT_TRUE(r.leftFusionMapData) << c.format;
  }
}


// The fusion takes 4:2:0 planes whose chroma is half the luma exactly: a side of odd length
// draws the frame without fusion.
TEST(StitchFusionTest, FourTwoZeroFramesOfAnOddSideGetNeutralMaps) {
  const Maps& maps = FixtureMaps();
  const cv::Mat& rgb = MaterialOf(Pattern::kNoise).fisheye;
  struct Case {
    // For a split case the width covers both lenses: 1538 gives 769 each, so the odd side appears
    // only after the split.
    int width, height;
    AVPixelFormat format;
    bool split;
  } cases[] = {{767, 383, AV_PIX_FMT_YUV420P, false},
               {770, 385, AV_PIX_FMT_NV12, false},
               {1538, 384, AV_PIX_FMT_YUV420P, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    cv::Mat resized;
    cv::resize(rgb, resized, cv::Size(c.width, c.height), 0, 0, cv::INTER_AREA);
    // Even sides for the colour conversion, then the frames cropped to the odd ones.
    cv::Mat even;
    // 767x383 grows by one column and one row to 768x384, and 770x385 by one row to 770x386. The
    // split 1538x384 has odd halves of 769, so it gets two columns: 1540 gives two even lens
    // images of 770.
    cv::copyMakeBorder(resized, even, 0, c.height % 2, 0, c.width % 2 + (c.split ? (c.width / 2) % 2 * 2 : 0),
                       cv::BORDER_REPLICATE);
    auto frame = MakeFrame(even, c.format, 1, 0, c.split);
    for (const auto& td : frame->GetTextureDatas()) {
      // Only the stated size shrinks. Planes and line sizes stay as allocated, so this crops the
      // right column or bottom row without moving a pixel, for example 770 to 769 for each split
      // lens.
      td.sample->GetFrame()->width = c.split ? c.width / 2 : c.width;
      td.sample->GetFrame()->height = c.height;
    }
    StitchFusion fusion(15);
    StitchFusion::Result r;
    bool ok = false;
    const std::string log = Captured([&] { ok = fusion.Process(frame, maps.left, maps.right, r); });
    // An odd side is not an error: the call succeeds, so the frame can still be drawn.
    EXPECT_TRUE(ok) << log;
    EXPECT_NE(log.find("image fusion disable"), std::string::npos) << log;
    ASSERT_TRUE(r.leftFusionMapData && r.rightFusionMapData);
    EXPECT_EQ(r.leftFusionMapData->GetWidth(), maps.left.cols);
    EXPECT_EQ(r.leftFusionMapData->GetHeight(), maps.left.rows);
    const float* f = reinterpret_cast<const float*>(r.leftFusionMapData->GetData().Data());
    for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(f[i], 1.f);
  }
}

}  // namespace
}  // namespace kovrender
