/*
 * Checks the clip before other tests rely on it: the lens offset must survive writing and parsing,
 * and each encoded video must give back the rotations it was rendered with. The second test
 * renders and encodes the clip if needed, then compares measured orientations with truth_cw frame
 * by frame.
 */
#include "fisheye_clip.h"

#include <gtest/gtest.h>

#include <Eigen/Geometry>

#include "offset_parser.h"

namespace zor {
namespace visionstab {
namespace test {
namespace {

TEST(FisheyeClip, TheOffsetDescribesTheRenderedLens) {
  const ClipLens lens = LensAt(1920, 1080);
  ZorvalenLens::CameraParamsVec params;
  ASSERT_EQ(ZorvalenLens::OffsetParser::Parse(LensOffset(lens), params), 0);
  ASSERT_EQ(params.rows(), 1);
  EXPECT_EQ(params[0].camera_model, ZorvalenLens::FISHEYE_POLYNOMIAL);
  EXPECT_NEAR(params[0].fx, lens.focal, 1e-3);
  EXPECT_NEAR(params[0].center[0], lens.cx, 1e-3);
  EXPECT_NEAR(params[0].center[1], lens.cy, 1e-3);
  EXPECT_EQ(params[0].width, 1920);
  EXPECT_EQ(params[0].distort_coeffs, Eigen::Vector4d(1, 0, 0, 0).cast<double>().eval());
}

TEST(FisheyeClip, BothEncodingsCarryTheDiscsAndTheShake) {
  const FisheyeClip& clip = ShakyPanClip();
  ASSERT_FALSE(clip.ffmpeg_mp4.empty());
  const ClipLens lens = clip.lens;
  // Inverts radius = focal * theta. Past 90 degrees cos(theta) turns negative, so the rim of the
  // 190-degree lens gives rays pointing backwards.
  auto ray_of = [&](double x, double y) {
    const double dx = x - lens.cx, dy = y - lens.cy;
    const double theta = std::hypot(dx, dy) / lens.focal, phi = std::atan2(dy, dx);
    return Eigen::Vector3d(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta));
  };
  for (const std::string& path : {clip.ffmpeg_mp4, clip.gstreamer_mp4}) {
    SCOPED_TRACE(path);
    const Rotations measured = MeasureOrientations(path, ray_of);
    ASSERT_EQ(int(measured.size()), clip.frames);
    // The limit is in radians, about 0.29 degree. The size check above keeps the index within both
    // lists.
    for (int i = 0; i < clip.frames; ++i)
      EXPECT_LT(Eigen::AngleAxisd(measured[size_t(i)] * clip.truth_cw[size_t(i)].transpose()).angle(), 0.005) << i;
    const double jitter = Jitter(measured);
    // Small errors per frame could still hide lost or added shake, so the jitter must also be
    // within 10 percent of the truth.
    EXPECT_NEAR(jitter, Jitter(clip.truth_cw), 0.1 * Jitter(clip.truth_cw));
    std::printf("input jitter %.4f deg/frame (truth %.4f)\n", jitter, Jitter(clip.truth_cw));
  }
}

}  // namespace
}  // namespace test
}  // namespace visionstab
}  // namespace zor
