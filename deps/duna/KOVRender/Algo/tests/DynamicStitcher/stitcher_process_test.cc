// Whole frames through the stitcher: the template maps give the pattern back,
// the seam search mends a misplaced lens, repeated frames reuse their maps.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "stitch_rig.h"
#include "stitcher_impl.h"

namespace kovrender {
namespace {

using namespace stitch_rig;

// Sends whole frames through Process and judges the maps by drawing a panorama with them and
// comparing it with the equirectangular picture of the same pattern. Stitch does this for one
// frame and returns the result with three figures in dB: off the seam, on it, and how well the two
// lenses agree there. It makes a new stitcher on each call, so no last result carries over. Tests
// about reuse or exact equality call Process themselves and compare map pointers or bytes.
struct Stitched {
  bool ok = false;
  DynamicStitcher::Result result;
  double offSeam = 0, onSeam = 0, agreement = 0;
};

// With split set the two lenses are handed over as two images instead of one. If Process fails the
// figures stay 0, so a caller must check ok before it reads them.
Stitched Stitch(const Material& m, DynamicStitchType type, AVPixelFormat format, const std::string& offset,
                bool split = false) {
  DynamicStitcher s(offset, kMapWidth, kMapHeight, kBlendAngle, 15);
  s.SetStitchType(type);
  Stitched out;
  out.ok = s.Process(MakeFrame(m.fisheye, format, 1, 0, split), zor::IdxTimed(0.0), out.result);
  if (!out.ok) return out;
  const cv::Mat pano = Render(out.result, m.fisheye);
  out.offSeam = PsnrOffSeam(pano, m.equirect, out.result);
  out.onSeam = PsnrOnSeam(pano, m.equirect, out.result);
  out.agreement = SeamAgreement(out.result, m.fisheye);
  return out;
}

TEST(StitcherProcessTest, TemplateMapsGiveThePatternBack) {
  // First bound, set once from the first runs (30.1 and 27.4 dB).
  constexpr double kBound = 27.0;
  for (Pattern p : {Pattern::kTestSrc2, Pattern::kNoise}) {
    const Material& m = MaterialOf(p);
    ASSERT_FALSE(m.fisheye.empty());
    for (AVPixelFormat f : {AV_PIX_FMT_YUV420P, AV_PIX_FMT_RGB24}) {
      const Stitched s = Stitch(m, DynamicStitchType::TEMPLATE, f, LensPairOffset());
      ASSERT_TRUE(s.ok);
      EXPECT_EQ(s.result.uvMap->GetWidth(), kMapWidth);
      EXPECT_EQ(s.result.uvMap->GetHeight(), kMapHeight);
      EXPECT_EQ(s.result.uvMap->GetUsage(), ImageCPUData::kStitchUvMap);
      // Each map point has 16 bytes, four floats: the u and v of the left lens, then those of the
      // right. The alpha map has one float for each point.
      EXPECT_EQ(s.result.uvMap->GetData().Size(), kMapWidth * kMapHeight * 16);
      EXPECT_EQ(s.result.alphaMap->GetUsage(), ImageCPUData::kStitchAlphaMap);
      EXPECT_EQ(s.result.alphaMap->GetData().Size(), kMapWidth * kMapHeight * 4);
      EXPECT_FALSE(s.result.stabQuatFromStillwake);
      std::printf("template pattern %d format %d: off seam %.2f dB, seam %.2f dB\n", int(p), int(f), s.offSeam,
                  s.onSeam);
      EXPECT_GE(s.offSeam, kBound);
    }
  }
}

TEST(StitcherProcessTest, TwoLensImagesGiveTheMapsOfOneImage) {
  const Material& m = MaterialOf(Pattern::kNoise);
  const Stitched one = Stitch(m, DynamicStitchType::TEMPLATE, AV_PIX_FMT_YUV420P, LensPairOffset());
  const Stitched two = Stitch(m, DynamicStitchType::TEMPLATE, AV_PIX_FMT_YUV420P, LensPairOffset(), true);
  ASSERT_TRUE(one.ok && two.ok);
  // The figures are compared, not the maps byte by byte, so small differences between the two ways
  // of input are allowed.
  EXPECT_NEAR(two.offSeam, one.offSeam, 0.5);
}

TEST(StitcherProcessTest, SeamSearchMendsAMisplacedLens) {
  const Material& m = MaterialOf(Pattern::kNoise);
  // The offset describes lens 1 as 4 pixels away from where the picture has it, so maps made from
  // the offset alone draw the two lenses apart at the seam.
  const std::string shifted = LensPairOffset(4.0);
  const Stitched tmpl = Stitch(m, DynamicStitchType::TEMPLATE, AV_PIX_FMT_RGB24, shifted);
  const Stitched dyn = Stitch(m, DynamicStitchType::IMAGE, AV_PIX_FMT_RGB24, shifted);
  ASSERT_TRUE(tmpl.ok && dyn.ok);
  std::printf("lens 1 shifted 4 px: the lenses agree on the seam at %.2f dB (template), %.2f dB (dynamic)\n",
              tmpl.agreement, dyn.agreement);
  // The agreement sets one lens against the other on the seam, which is what the search improves;
  // it must beat the template by more than 0.5 dB.
  EXPECT_GT(dyn.agreement, tmpl.agreement + 0.5);
}

TEST(StitcherProcessTest, RepeatedFramesReuseTheirMaps) {
  const Material& m = MaterialOf(Pattern::kTestSrc2);
  DynamicStitcher s(LensPairOffset(), kMapWidth, kMapHeight, kBlendAngle, 15);
  s.SetStitchType(DynamicStitchType::TEMPLATE);
  DynamicStitcher::Result a, b, c;
  ASSERT_TRUE(s.Process(MakeFrame(m.fisheye, AV_PIX_FMT_NV12, 1, 40.0), zor::IdxTimed(0.04), a));
  ASSERT_TRUE(s.Process(MakeFrame(m.fisheye, AV_PIX_FMT_NV12, 1, 40.0), zor::IdxTimed(0.04), b));
  // Equal pointers prove the reuse, which equal contents would not, since stitching the frame
  // again could give the same values.
  EXPECT_EQ(b.uvMap, a.uvMap) << "the same source frame is not stitched again";
  EXPECT_EQ(b.alphaMap, a.alphaMap);
  // The serial id is still 1 and only the time moves from 40 to 80 ms, so the id alone does not
  // make a frame a repeat.
  ASSERT_TRUE(s.Process(MakeFrame(m.fisheye, AV_PIX_FMT_NV12, 1, 80.0), zor::IdxTimed(0.08), c));
  EXPECT_NE(c.uvMap, a.uvMap);
  // A stillwake toggle empties the cache: the repeated frame is stitched anew.
  s.SetEnableStillwake(true);
  DynamicStitcher::Result d;
  ASSERT_TRUE(s.Process(MakeFrame(m.fisheye, AV_PIX_FMT_NV12, 1, 80.0), zor::IdxTimed(0.08), d));
  // The earlier results still hold their maps, so a new map cannot have got the address of an old
  // one and the pointers can be compared.
  EXPECT_NE(d.uvMap, c.uvMap);
  // Without a serial id a frame is never a repeat.
  DynamicStitcher::Result e, f;
  ASSERT_TRUE(s.Process(MakeFrame(m.fisheye, AV_PIX_FMT_NV12, -1, 80.0), zor::IdxTimed(0.08), e));
  ASSERT_TRUE(s.Process(MakeFrame(m.fisheye, AV_PIX_FMT_NV12, -1, 80.0), zor::IdxTimed(0.08), f));
  EXPECT_NE(e.uvMap, f.uvMap);
}

// The police-camera rule weighs the seam alpha by the lenses' fisheye masks; the weighed alpha covers the
// whole map, whatever its size, so off the seam the panorama is the plain stitch's.
TEST(StitcherProcessTest, FisheyeMaskedAlphaCoversTheWholeMap) {
  const Material& m = MaterialOf(Pattern::kNoise);
  // Both flow types are tried, each with a new stitcher per setting, so that the flag is in place
  // before the first frame.
  for (OpticalFlowType flow : {OpticalFlowType::DYNAMICSTITCH, OpticalFlowType::DISFLOW}) {
    double offSeam[2] = {0, 0};
    for (bool police : {false, true}) {
      DynamicStitcher s(LensPairOffset(), kMapWidth, kMapHeight, kBlendAngle, 15);
      s.SetStitchType(DynamicStitchType::VIDEO);
      s.SetOpticalFlowType(flow);
      s.SetPoliceCameraFlag(police);
      DynamicStitcher::Result r;
      ASSERT_TRUE(s.Process(MakeFrame(m.fisheye, AV_PIX_FMT_YUV420P, 1, 0), zor::IdxTimed(0.0), r));
      ASSERT_EQ(r.alphaMap->GetWidth(), kMapWidth);
      ASSERT_EQ(r.alphaMap->GetHeight(), kMapHeight);
      // The flag serves as the index: element 0 is the plain stitch and element 1 the one with the
      // fisheye masks.
      offSeam[police] = PsnrOffSeam(Render(r, m.fisheye), m.equirect, r);
    }
    std::printf("flow type %d: off the seam %.2f dB plain, %.2f dB with the fisheye masks\n", int(flow), offSeam[0],
                offSeam[1]);
    // Measured 28.0 and 28.2 dB both ways (20.4 with the masks' alpha on its first 200 x 100 only).
    EXPECT_NEAR(offSeam[1], offSeam[0], 0.5);
  }
}

// The seam blender reads a software frame's luma plane in place: rows with
// padding after them give the maps of tightly packed ones.
TEST(StitcherProcessTest, LumaRowsWithPaddingStitchAsPackedOnes) {
  const Material& m = MaterialOf(Pattern::kNoise);
  DynamicStitcher packed(LensPairOffset(), kMapWidth, kMapHeight, kBlendAngle, 15),
      padded(LensPairOffset(), kMapWidth, kMapHeight, kBlendAngle, 15);
  packed.SetStitchType(DynamicStitchType::VIDEO);
  padded.SetStitchType(DynamicStitchType::VIDEO);
  DynamicStitcher::Result a, b;
  ASSERT_TRUE(packed.Process(MakeFrame(m.fisheye, AV_PIX_FMT_YUV420P, 1, 0), zor::IdxTimed(0.0), a));
  // The input is kept in a variable so that the luma plane of its frame can be exchanged before
  // Process sees it.
  const auto input = MakeFrame(m.fisheye, AV_PIX_FMT_YUV420P, 1, 0);
  AVFrame& f = *input->GetTextureDatas()[0].sample->GetFrame();
  const int stride = f.linesize[0] + 40;
  // The padding is filled with 0xAB, so code that ignored the row length would read these bytes as
  // picture and give other maps.
  std::vector<uint8_t> rows(size_t(stride) * f.height, 0xAB);
  // Only the visible width of each row is copied, from the old row length to the new one; the
  // chroma planes stay as they were.
  for (int r = 0; r < f.height; ++r)
    std::memcpy(rows.data() + size_t(r) * stride, f.data[0] + r * f.linesize[0], f.width);
  // The frame does not own this memory, so the vector has to outlive the call of Process.
  f.data[0] = rows.data();
  f.linesize[0] = stride;
  ASSERT_TRUE(padded.Process(input, zor::IdxTimed(0.0), b));
  ASSERT_TRUE(a.uvMap && b.uvMap && a.alphaMap && b.alphaMap);
  // The sizes must be equal before memcmp runs, as it reads the length of the first map from both.
  ASSERT_EQ(a.uvMap->GetData().Size(), b.uvMap->GetData().Size());
  EXPECT_EQ(std::memcmp(a.uvMap->GetData().Data(), b.uvMap->GetData().Data(), a.uvMap->GetData().Size()), 0);
  EXPECT_EQ(std::memcmp(a.alphaMap->GetData().Data(), b.alphaMap->GetData().Data(), a.alphaMap->GetData().Size()), 0);
}

TEST(StitcherProcessTest, FailedStepsLeaveTheResultAndCacheUnchanged) {
  const Material& m = MaterialOf(Pattern::kTestSrc2);
  DynamicStitcher s(LensPairOffset(), kMapWidth, kMapHeight, kBlendAngle, 15);
  s.SetStitchType(DynamicStitchType::VIDEO);
  DynamicStitcher::Result r;
  ASSERT_TRUE(s.Process(MakeFrame(m.fisheye, AV_PIX_FMT_YUV420P, 1, 0), zor::IdxTimed(0.0), r));
  // This copy keeps the first map alive, so an equal pointer later means the same map and not a
  // new one at a reused address.
  const auto kept = r.uvMap;
  // yuv444p has no blender layout: false, result and last result as they were.
  testing::internal::CaptureStderr();
  // The result passed in still holds the maps of the first frame, which shows that a failed call
  // neither clears nor replaces them.
  EXPECT_FALSE(s.Process(MakeFrame(m.fisheye, AV_PIX_FMT_YUV444P, 2, 33), zor::IdxTimed(0.033), r));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("hwframe have software format not support"), std::string::npos) << log;
  EXPECT_EQ(r.uvMap, kept);
  EXPECT_EQ(s.impl()->lastResult_.uvMap, kept);
}

}  // namespace
}  // namespace kovrender
