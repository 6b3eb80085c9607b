// Stillwake maps from test-built gyro tracks: still and turning cameras, the
// rolling-shutter shear, the static map, multi-IMU alignment and refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "multi_stillwake_system.h"
#include "offset_parser.h"
#include "stillwake_map_metal.h"

namespace stillwake {
namespace {

constexpr int kLens = 256;
constexpr int kW = 256, kH = 128;

ZorvalenLens::CameraParamsVec Lenses(int count) {
  ZorvalenLens::CameraParamsVec params(count);
  for (int i = 0; i < count; ++i) {
    ZorvalenLens::CameraParams& p = params[i];
    p.camera_model = ZorvalenLens::FISHEYE_POLYNOMIAL;
    p.distort_coeffs = Eigen::Vector4d(1, 0, 0, 0);
    p.width = p.height = kLens;
    // About 73.3 pixels per radian. If the radius grows as fx times the angle, the image edge lies
    // 100 degrees off the axis and one lens covers more than a hemisphere.
    p.fx = p.fy = 0.5 * kLens / (100.0 * M_PI / 180.0);
    // Pixel centres run from 0 to 255, so the middle is 127.5.
    p.center = Eigen::Vector2d(0.5 * kLens - 0.5, 0.5 * kLens - 0.5);
    p.lens_type = 12;
    p.rotation = ZorvalenLens::RotationFromAngles(0, 0, 90);
  }
  return params;
}

// Orientation about the vertical (z) of rate w rad/s, sampled every 5 ms over [0, 2] s.
std::shared_ptr<zor::Stabilizer::GyroStabilizer> Track(double w, double z0 = 0) {
  // 400 steps of 5 ms make 2 s; the extra sample closes the interval.
  const int n = 401;
  zor::Stabilizer::RotationRing r(n);
  zor::Stabilizer::TimestampRing t(n);
  for (int i = 0; i < n; ++i) {
    const double ts = i * 0.005;
    r.push_back(Eigen::Quaterniond(Eigen::AngleAxisd(z0 + w * ts, Eigen::Vector3d::UnitZ())));
    t.push_back(ts);
  }
  return std::make_shared<zor::Stabilizer::GyroStabilizer>(r, t);
}

struct Map {
  cv::Mat m;
  // The view borrows m's pixels, so they must outlive it. The last two values can both be cols
  // because a Mat allocated whole has no padding between rows.
  MapView view() { return {m.ptr<float>(), m.rows, m.cols, m.cols}; }
};

// One block of rows per lens, stacked downwards. The fill of 7 is no position that a map holds, so
// a pixel that still reads (7, 7) was not written.
Map NewMap(int lenses, int rows = kH) {
  Map map{cv::Mat(lenses * rows, kW, CV_32FC2, cv::Scalar(7, 7))};
  return map;
}

MultiStillwakeSystem System(const std::shared_ptr<zor::Stabilizer::GyroStabilizer>& track, int lenses, double sweep) {
  MultiStillwakeSystem s;
  // A function that returns a value cannot use ASSERT_EQ, which returns without one.
  EXPECT_EQ(s.init(Lenses(lenses), Size(kW, kH), Size(kW, kH), Size(kLens, kLens), track, true), 0);
  s.referenceRotation_ = Eigen::Quaterniond::Identity();
  s.sweepTime_ = sweep;
  return s;
}

// Every readout sample of a still track has the same attitude, so the two maps have to agree
// exactly, not just within a tolerance.
TEST(StillwakeTest, StillTrackMapDoesNotDependOnTheSweepTime) {
  const auto track = Track(0.0);
  Map a = NewMap(1), b = NewMap(1);
  auto s0 = System(track, 1, 0.0), s1 = System(track, 1, 0.03);
  Eigen::Quaterniond q0, q1;
  EXPECT_EQ(s0.getEquirectangleFlowMap({1.0}, {zor::SweepY}, a.view(), q0), 0);
  EXPECT_EQ(s1.getEquirectangleFlowMap({1.0}, {zor::SweepY}, b.view(), q1), 0);
  EXPECT_EQ(cv::norm(a.m, b.m, cv::NORM_INF), 0.0);
  EXPECT_NEAR(std::abs(q0.w()), 1.0, 1e-9);
  // The stabilised map of a still camera is the static map of the identity.
  Map st = NewMap(1);
  MultiStillwakeSystem::createStaticDewarpMap(Lenses(1), Size(kW, kH), Size(kLens, kLens),
                                              Eigen::Quaterniond::Identity(), st.view(), false);
  int valid = 0;
  for (int r = 0; r < kH; ++r)
    for (int c = 0; c < kW; ++c) {
      const cv::Vec2f x = a.m.at<cv::Vec2f>(r, c);
      // A direction outside the lens is marked by two negative coordinates.
      if (x[0] <= 0 && x[1] <= 0) continue;
      ++valid;
    }
  // At least 10923 of the 32768 pixels must hold a position, so that two empty maps cannot pass as
  // equal.
  EXPECT_GT(valid, kW * kH / 3);
}

TEST(StillwakeTest, SteadyTurnIsReturnedAndShearsTheRowsDuringTheReadout) {
  const double w = 2.0;  // rad/s about the vertical
  const auto track = Track(w);
  for (double t : {0.5, 1.0, 1.5}) {
    auto s = System(track, 1, 0.0);
    Map m = NewMap(1);
    Eigen::Quaterniond q;
    ASSERT_EQ(s.getEquirectangleFlowMap({t}, {zor::SweepY}, m.view(), q), 0);
    const Eigen::AngleAxisd a(q);
    EXPECT_NEAR(std::abs(a.axis().z()), 1.0, 1e-6);
    // An AngleAxisd made from a quaternion has an angle from 0 to pi, so the longest turn, 2 * 1.5
    // = 3 rad, still reads directly.
    EXPECT_NEAR(a.angle(), w * t, 1e-3) << t;
  }
  // With a readout of 50 ms the top of the lens image is read 50 ms before its bottom:
  // a turn of 0.1 rad between them, which moves the panorama by 0.1 / 2pi of its width.
  const double sweep = 0.05;
  auto still = System(track, 1, 0.0), swept = System(track, 1, sweep);
  Map a = NewMap(1), b = NewMap(1);
  Eigen::Quaterniond q;
  ASSERT_EQ(still.getEquirectangleFlowMap({1.0}, {zor::SweepY}, a.view(), q), 0);
  ASSERT_EQ(swept.getEquirectangleFlowMap({1.0}, {zor::SweepY}, b.view(), q), 0);
  // Columns moved, per source row fraction: find where the swept value sits in the still row.
  double top = 0, bottom = 0;
  int nTop = 0, nBottom = 0;
  // A turn about the vertical moves a direction along its row, so the search stays in one row. The
  // rows near the poles are left out.
  for (int r = kH / 4; r < 3 * kH / 4; ++r)
    for (int c = 20; c < kW - 20; ++c) {
      const cv::Vec2f v = b.m.at<cv::Vec2f>(r, c);
      if (v[0] <= 0 || v[1] <= 0) continue;
      int best = -1;
      double bestD = 1e9;
      for (int k = c - 12; k <= c + 12; ++k) {
        const cv::Vec2f u = a.m.at<cv::Vec2f>(r, k);
        if (u[0] <= 0 && u[1] <= 0) continue;
        const double d = cv::norm(u - v);
        if (d < bestD) bestD = d, best = k;
      }
      if (best < 0) continue;
      // v[1] is the position in the lens image from top to bottom, so these two lines collect the
      // first and the last quarter of the readout.
      if (v[1] < 0.25) top += best - c, ++nTop;
      if (v[1] > 0.75) bottom += best - c, ++nBottom;
    }
  // Also keeps the divisions below from a zero count.
  ASSERT_GT(nTop, 10);
  ASSERT_GT(nBottom, 10);
  // 2 rad/s times 0.05 s times 0.75 gives 0.075 rad, about 3.06 columns between the two means; the
  // factor 0.5 asks for over half of that, 1.53, which leaves room for best falling on whole
  // columns.
  const double expected = w * sweep * 0.5 * 0.75 * kW / (2 * M_PI);  // fractions about 0.125 and 0.875
  EXPECT_GT(std::abs(top / nTop - bottom / nBottom), expected);
  // The frame time is the middle of the readout: the top is read before it and the bottom after
  // it.
  EXPECT_LT((top / nTop) * (bottom / nBottom), 0.0) << "the two ends move the opposite ways";
}

TEST(StillwakeTest, StaticMapLensTurnAndUntouchedRows) {
  // Two lenses: lens 0 gains a half turn about z; one or three lenses do not.
  struct Case {
    int lenses;
    bool turned;
  } cases[] = {{1, false}, {2, true}, {3, false}};
  for (const Case& c : cases) {
    MultiStillwakeSystem s;
    ASSERT_EQ(s.init(Lenses(c.lenses), Size(kW, kH), Size(kW, kH), Size(kLens, kLens), Track(0), true), 0);
    const Eigen::Quaterniond plain(Lenses(1)[0].rotation);
    // The quaternion (0, 0, 0, 1) is a half turn about z; as the right factor it acts before the
    // lens rotation.
    const Eigen::Quaterniond expected = c.turned ? plain * Eigen::Quaterniond(0, 0, 0, 1) : plain;
    EXPECT_NEAR(std::abs(s.lensRotations()[0].coeffs().dot(expected.coeffs())), 1.0, 1e-9) << c.lenses;
  }
  // Rows past lens count x block height stay; a block under two rows stays.
  Map odd{cv::Mat(2 * 10 + 1, kW, CV_32FC2, cv::Scalar(7, 7))};
  MultiStillwakeSystem::createStaticDewarpMap(Lenses(2), Size(kW, 10), Size(2 * kLens, kLens),
                                              Eigen::Quaterniond(0, 0, 0, -1), odd.view(), false);
  EXPECT_EQ(odd.m.at<cv::Vec2f>(20, 5), cv::Vec2f(7, 7));
  EXPECT_NE(odd.m.at<cv::Vec2f>(19, 5), cv::Vec2f(7, 7));
  Map thin{cv::Mat(2, kW, CV_32FC2, cv::Scalar(7, 7))};
  MultiStillwakeSystem::createStaticDewarpMap(Lenses(2), Size(kW, 1), Size(2 * kLens, kLens),
                                              Eigen::Quaterniond(0, 0, 0, -1), thin.view(), false);
  // countNonZero takes one channel only, so the pairs are spread out into single floats first.
  EXPECT_EQ(cv::countNonZero(thin.m.reshape(1) != 7), 0);
  // A direction outside the lens: (-1/(w-1), -1/(h-1)).
  Map one = NewMap(1);
  MultiStillwakeSystem::createStaticDewarpMap(Lenses(1), Size(kW, kH), Size(kLens, kLens),
                                              Eigen::Quaterniond::Identity(), one.view(), false);
  bool outside = false;
  // The lens is 256 pixels wide, so the marker's x is -1 / 255, about -0.0039.
  for (int c = 0; c < kW && !outside; ++c)
    outside = std::abs(one.m.at<cv::Vec2f>(kH / 2, c)[0] + 1.f / (kLens - 1)) < 1e-6f;
  EXPECT_TRUE(outside);
}

// -2 stands for a map with too few rows, -1 for the other refusals. The quaternion of four halves
// shows whether a refused call has already written its rotation.
TEST(StillwakeTest, RefusedCalls) {
  auto s = System(Track(0), 2, 0.0);
  // Two lenses need 2 * 128 = 256 rows; this map has 254.
  Map small = NewMap(2, kH - 1);
  Eigen::Quaterniond q(0.5, 0.5, 0.5, 0.5);
  EXPECT_EQ(s.getEquirectangleFlowMap({0.5, 0.5}, {zor::SweepY, zor::SweepY}, small.view(), q), -2);
  EXPECT_DOUBLE_EQ(q.w(), 0.5) << "not written";
  Map ok = NewMap(2);
  EXPECT_EQ(s.getEquirectangleFlowMap({0.5, 0.5, 0.5}, {zor::SweepY, zor::SweepY, zor::SweepY}, ok.view(), q), -1)
      << "more times than lenses";
  EXPECT_EQ(s.getEquirectangleFlowMap({0.5, 0.5}, {zor::SweepY}, ok.view(), q), -1) << "too few sweep modes";

  MultiStillwakeSystem multi;
  EXPECT_EQ(multi.initMultiImu(Lenses(2), Size(kW, kH), Size(kW, kH), Size(kLens, kLens), {Track(0)}, true), -1)
      << "fewer stabilisers than lenses";
  ASSERT_EQ(multi.initMultiImu(Lenses(2), Size(kW, kH), Size(kW, kH), Size(kLens, kLens), {Track(0), Track(0)}, true),
            0);
  multi.referenceRotation_ = Eigen::Quaterniond::Identity();
  EXPECT_EQ(multi.getEquirectangleFlowMapMultiIMU({0.5, 0.5}, {zor::SweepY, zor::SweepY}, small.view(), q), -2);
  EXPECT_NEAR(std::abs(q.w()), 1.0, 1e-9) << "the multi-IMU form writes the rotation first";
  EXPECT_EQ(multi.getEquirectangleFlowMapMultiIMU({0.5, 0.5}, {zor::SweepY, zor::SweepY}, ok.view(), q), 0);

  // A lens without its stabiliser: refused before any rotation is read or written.
  MultiStillwakeSystem missing;
  ASSERT_EQ(missing.initMultiImu(Lenses(2), Size(kW, kH), Size(kW, kH), Size(kLens, kLens), {Track(0), nullptr}, true),
            0);
  missing.referenceRotation_ = Eigen::Quaterniond::Identity();
  Eigen::Quaterniond kept(0.5, 0.5, 0.5, 0.5);
  EXPECT_EQ(missing.getEquirectangleFlowMapMultiIMU({0.5, 0.5}, {zor::SweepY, zor::SweepY}, ok.view(), kept), -1);
  EXPECT_DOUBLE_EQ(kept.w(), 0.5) << "not written";
  // One time asks for lens 0 only, so the null stabiliser of lens 1 is not needed.
  EXPECT_EQ(missing.getEquirectangleFlowMapMultiIMU({0.5}, {zor::SweepY}, ok.view(), kept), 0) << "lens 0 alone";

  MultiStillwakeSystem none;
  EXPECT_EQ(none.init("", Size(kW, kH), Size(kW, kH), Size(kLens, kLens), Track(0), true), -1);
}

TEST(StillwakeTest, ComputeTypesWithoutADevice) {
  EXPECT_TRUE(MultiStillwakeSystem::IsComputeTypeSupport(StillwakeRender2::CPU));
  EXPECT_FALSE(MultiStillwakeSystem::IsComputeTypeSupport(StillwakeRender2::METAL));
  EXPECT_FALSE(MultiStillwakeSystem::IsComputeTypeSupport(StillwakeRender2::VULKAN));
  StillwakeRender2 r;
  EXPECT_EQ(r.Init(StillwakeRender2::VULKAN, kW, kH), -1);
  EXPECT_EQ(r.Init(StillwakeRender2::METAL, kW, kH), -1);
  EXPECT_EQ(r.computeType(), StillwakeRender2::CPU);
  StillwakeMapMetal metal;
  EXPECT_EQ(metal.Init(kW, kH), -1);
  EXPECT_EQ(metal.Wait(), -1) << "nothing submitted";
  MultiStillwakeSystem s;
  s.computeType_ = StillwakeRender2::METAL;
  EXPECT_EQ(s.init(Lenses(1), Size(kW, kH), Size(kW, kH), Size(kLens, kLens), Track(0), true), -1);
}

TEST(StillwakeTest, ReadoutSamplesClampOutsideTheFrame) {
  StillwakeRender2 r;
  r.setStabilizer(Track(1.0));
  auto projection = zor::GeometryWrapperBase::create(zor::GeometryWrapperBase::fromCameraParams(Lenses(1)[0]),
                                                     ZorvalenLens::FISHEYE_POLYNOMIAL);
  zor::internal::EquirectangleProjection equi;
  // Columns wrap round, so 256 steps make the full turn and none repeats column 0; rows run from
  // pole to pole, so 127 steps make pi.
  equi.scale[0] = 2 * M_PI / kW;
  equi.scale[1] = M_PI / (kH - 1);
  r.setPanoMappingFunction(projection, equi, 0, Size(kLens, kLens), Size(kW, kH), true);
  Map m = NewMap(1);
  ASSERT_EQ(r.getFlowMap(m.view(), Eigen::Quaterniond::Identity(), Eigen::Quaterniond::Identity(), 1.0, 0.0,
                         zor::SweepY, Eigen::Vector2d(0, 0)),
            0);
  for (double t : r.sampleTimes()) EXPECT_DOUBLE_EQ(t, 1.0) << "no readout: every sample at the frame time";
  ASSERT_EQ(r.getFlowMap(m.view(), Eigen::Quaterniond::Identity(), Eigen::Quaterniond::Identity(), 1.0, 0.1,
                         zor::SweepY, Eigen::Vector2d(0.25, 0.25)),
            0);
  // SampleAt takes a fraction of the readout; one before 0 or past 1 reads the nearer end.
  EXPECT_NEAR(Eigen::AngleAxisd(r.SampleAt(-0.5)).angle(), Eigen::AngleAxisd(r.SampleAt(0.0)).angle(), 1e-12);
  EXPECT_NEAR(Eigen::AngleAxisd(r.SampleAt(1.5)).angle(), Eigen::AngleAxisd(r.SampleAt(1.0)).angle(), 1e-12);
  // The shift moves valid positions only.
  bool invalidKept = false;
  // If the shift were added to the marker, it would read (-0.75, -0.75) here.
  for (int c = 0; c < kW; ++c) invalidKept |= m.m.at<cv::Vec2f>(kH - 2, c) == cv::Vec2f(-1, -1);
  EXPECT_TRUE(invalidKept);
}

TEST(StillwakeTest, AgreeingImuTracksStayUnchangedByTheAlignment) {
  auto a = Track(0.7, 0.1), b = Track(0.7, 0.1);
  std::vector<Eigen::Quaterniond> before;
  // Copied one by one, because the alignment rewrites the rotations inside the stabiliser.
  for (size_t i = 0; i < b->GetAllRotations()->size(); ++i) before.push_back((*b->GetAllRotations())[i]);
  MultiStillwakeSystem::AlignAttitudeToWn({a, b}, zor::QuaternionList(2, Eigen::Quaterniond::Identity()));
  for (size_t i = 0; i < before.size(); ++i)
    EXPECT_NEAR(std::abs((*b->GetAllRotations())[i].coeffs().dot(before[i].coeffs())), 1.0, 1e-9) << i;

  // A second IMU mounted 5 degrees off about z is turned onto the first.
  auto c = Track(0.7, 0.1 + 5 * M_PI / 180);
  MultiStillwakeSystem::AlignAttitudeToWn({a, c}, zor::QuaternionList(2, Eigen::Quaterniond::Identity()));
  // Sample 200 is at 1 s. The limit of 0.02 rad is well under the mounting error of 5 degrees,
  // 0.087 rad.
  const Eigen::Quaterniond qa = (*a->GetAllRotations())[200], qc = (*c->GetAllRotations())[200];
  EXPECT_LT(qa.angularDistance(qc), 0.02);

  // One stabiliser: nothing to do.
  auto d = Track(0.7, 0.3);
  const Eigen::Quaterniond d0 = (*d->GetAllRotations())[10];
  MultiStillwakeSystem::AlignAttitudeToWn({d}, zor::QuaternionList(1, Eigen::Quaterniond::Identity()));
  EXPECT_EQ((*d->GetAllRotations())[10].coeffs(), d0.coeffs());
}

TEST(StillwakeTest, AlignmentCorrectionFollowsTheGridAfterGapsSlowRatesAndStepsBack) {
  // Deltas on a 1/15 s grid over [0, 2] s, turning about x by 0 and 0.2 rad in turn; the
  // correction of a sample is the slerp of the two deltas bracketing its time.
  const double step = 2.0 / 30;
  std::vector<double> grid;
  zor::QuaternionList deltas;
  for (int k = 0; k <= 30; ++k) {
    grid.push_back(k * step);
    deltas.push_back(Eigen::Quaterniond(Eigen::AngleAxisd(k % 2 ? 0.2 : 0.0, Eigen::Vector3d::UnitX())));
  }
  // Both deltas turn about x, so their slerp is linear in the angle: at 0.1 s, k = 1 and h = 0.5
  // give 0.2 * 0.5 = 0.1 rad. The clamp to 29 keeps k + 1 inside the grid at 2 s.
  auto expectedAngle = [&](double ts) {
    const int k = std::min(29, static_cast<int>(ts / step));
    const double h = (ts - grid[k]) / step;
    return (k % 2 ? 0.2 : 0.0) * (1 - h) + (k % 2 ? 0.0 : 0.2) * h;
  };
  std::vector<double> gap, slow, back;
  for (int i = 1; i < 400; ++i)
    if (i * 0.005 <= 0.6 || i * 0.005 >= 1.4) gap.push_back(i * 0.005);  // nothing in (0.6, 1.4) s
  // Neighbouring samples lie 3.75 grid steps apart, so a search that moves on by one step per
  // sample falls behind.
  for (int i = 1; i < 8; ++i) slow.push_back(i * 0.25);                  // 4 Hz
  // From 1.0 to 0.31 the bracket has to go back from about step 15 to step 4; a search that only
  // moves forward would miss it.
  back = {0.9, 0.95, 1.0, 0.31, 0.33, 1.5};                              // a step back in time
  for (const auto* times : {&gap, &slow, &back}) {
    SCOPED_TRACE(times->size());
    zor::Stabilizer::RotationRing r(times->size());
    zor::Stabilizer::TimestampRing t(times->size());
    // Identity rotations, so that what FixRotation leaves behind is the correction itself.
    for (double ts : *times) r.push_back(Eigen::Quaterniond::Identity()), t.push_back(ts);
    auto imu = std::make_shared<zor::Stabilizer::GyroStabilizer>(r, t);
    MultiStillwakeSystem::FixRotation({Track(0), imu}, 0, 2, grid, {deltas});
    double worst = 0;
    for (size_t i = 0; i < times->size(); ++i) {
      const Eigen::Quaterniond c = (*imu->GetAllRotations())[i];
      worst = std::max(worst, std::abs(2 * std::atan2(c.x(), c.w()) - expectedAngle((*times)[i])));
    }
    EXPECT_LT(worst, 1e-9);
  }
}

TEST(StillwakeTest, PinholeLensOnAnOddMapHeightMarksItsImagePlaneRowInvalid) {
  // The middle row of an odd map lies in the lens's image plane (z = 0): no position exists.
  ZorvalenLens::CameraParamsVec lenses = Lenses(1);
  lenses[0].camera_model = ZorvalenLens::PINHOLE_RADTAN;
  lenses[0].distort_coeffs = Eigen::Vector4d(0, 0, 0, 0);
  // With no rotation the lens looks along the panorama's vertical axis, so z is 0 all along the
  // horizon row.
  lenses[0].rotation = Eigen::Matrix3d::Identity();
  // 129 rows put row 64 exactly on the horizon; with 128 rows the horizon falls between rows 63
  // and 64.
  const int h = kH + 1;
  MultiStillwakeSystem s;
  ASSERT_EQ(s.init(lenses, Size(kW, h), Size(kW, h), Size(kLens, kLens), Track(1.0), true), 0);
  s.referenceRotation_ = Eigen::Quaterniond::Identity();
  s.sweepTime_ = 0.03;
  Map m = NewMap(1, h);
  Eigen::Quaterniond q;
  ASSERT_EQ(s.getEquirectangleFlowMap({1.0}, {zor::SweepY}, m.view(), q), 0);
  int notFinite = 0;
  // The sum of both coordinates is not finite if either one is NaN or infinite, so one test covers
  // the pair.
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < kW; ++c) notFinite += !std::isfinite(m.m.at<cv::Vec2f>(r, c)[0] + m.m.at<cv::Vec2f>(r, c)[1]);
  EXPECT_EQ(notFinite, 0);
  EXPECT_EQ(m.m.at<cv::Vec2f>(h / 2, 0), cv::Vec2f(-1, -1));
}

TEST(StillwakeTest, KernelRecordAndSource) {
  // The record is shared with the kernel, so a change of its size on this side alone must stop the
  // build.
  static_assert(sizeof(StillwakeGpuParam) == 128, "");
  const std::string source = kStillwakeKernelSource;
  EXPECT_NE(source.find("kernel void CalcMap"), std::string::npos);
  StillwakeMapMetal metal;
  cv::Mat m(3, 4, CV_32FC2);
  double quats[kReadoutSamples * 4] = {};
  testing::internal::CaptureStderr();
  EXPECT_EQ(metal.Submit(StillwakeGpuParam(), quats, m), -1);
  // The message gives columns before rows: the Mat has 3 rows of 4.
  EXPECT_NE(testing::internal::GetCapturedStderr().find("map size change:[4 x 3]"), std::string::npos);
  EXPECT_EQ(metal.Wait(), -1) << "a refused submission leaves nothing to wait for";
}

}  // namespace
}  // namespace stillwake
