/*
 * The tests drive the view filter, the projection boundary, the bullet view and the camera swing
 * with small inputs whose results can be worked out by hand. Where a result depends on smoothing
 * or lens projection, a subclass overrides that step with a fixed result, so only the surrounding
 * logic is tested. Helper functions build the input tracks, a test constructs its object from
 * them, queries it at chosen times and compares the answer with values from slerp, lookAt or plain
 * arithmetic. Apart from the constant axes and rotation functions, the tests share no state.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "adaptive_viewport_filter.h"
#include "bullet_viewport.h"
#include "camera_swing_motion.h"
#include "project_boundary.h"
#include "quat_test_util.h"
#include "view_math.h"

namespace zor {
namespace {

using test::AboutAxis;
using test::SameRotation;

const Eigen::Vector3d kX = Eigen::Vector3d::UnitX(), kY = Eigen::Vector3d::UnitY(), kZ = Eigen::Vector3d::UnitZ();

class ViewPortFilter : public AdaptiveViewPortFilter {
 public:
  using AdaptiveViewPortFilter::AdaptiveViewPortFilter;
  // Identity for every time, so no smoothing result can find its way into the expected angles.
  int getSmoothedFootageOrient(Eigen::Quaterniond& q, double) override {
    q.setIdentity();
    return 0;
  }
};

// Sample i gets time i, so a time such as 3.5 lies between samples 3 and 4.
ViewPortFilter Filter(const QuaternionList& orientations) {
  std::vector<double> times;
  for (size_t i = 0; i < orientations.size(); ++i) times.push_back(double(i));
  return ViewPortFilter(orientations, times, {}, nullptr, Eigen::Quaterniond::Identity());
}

TEST(ViewPortTest, ResetOnAStillCameraGivesEverySampleTheAngles) {
  ViewPortFilter f = Filter(QuaternionList(6, AboutAxis(20, Eigen::Vector3d(1, 2, 0))));
  f.ResetEulerAngle(3.5, 0.3, -0.5);
  ASSERT_EQ(f.ViewAngles().size(), 6u);
  // Time 3.5 anchors the reset at sample 3, which must hold the given angles exactly. The other
  // samples are re-derived from their orientations, hence the tolerances below.
  EXPECT_EQ(f.ViewAngles()[3], Eigen::Vector2d(0.3, -0.5));
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(f.ViewAngles()[i][0], 0.3, 1e-9);
    // Adding 0.5 subtracts the expected yaw of -0.5; the remainder accepts a yaw that is off by
    // whole turns.
    EXPECT_NEAR(std::remainder(f.ViewAngles()[i][1] + 0.5, 2 * M_PI), 0, 1e-9);
  }
  // The comparison is exact: 3.9 is still read from sample 3, though sample 4 is nearer.
  EXPECT_EQ(f.GetEulerAngle(3.9), Eigen::Vector2d(0.3, -0.5));
}

TEST(ViewPortTest, ResetKeepsYawContinuousPastPi) {
  // The orientation turns 0.4 rad about z per sample, so the re-derived yaw
  // grows by 0.4 per sample, through pi.
  QuaternionList turning;
  // AboutAxis takes degrees, so the 0.4 rad steps are converted.
  for (int i = 0; i < 8; ++i) turning.push_back(AboutAxis(0.4 * i * 180 / M_PI, kZ));
  struct Case {
    double t;
    int anchor;
  } cases[] = {{0.2, 0}, {7, 7}, {3.5, 3}};
  // The anchor is the sample at or before t: 0.2 gives 0 and 3.5 gives 3, while 7 is the last
  // sample itself.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.anchor);
    ViewPortFilter f = Filter(turning);
    // The yaw given at the anchor already includes its 0.4 rad steps, so all three cases expect
    // the same sequence. Anchor 3, for example, is given 2.9 + 1.2 = 4.1, and sample 0 must come
    // back to 2.9.
    f.ResetEulerAngle(c.t, 0.2, 2.9 + 0.4 * c.anchor);
    for (int i = 0; i < 8; ++i) {
      EXPECT_NEAR(f.ViewAngles()[i][0], 0.2, 1e-9) << i;
      // Compared without a remainder on purpose: the yaw passes pi between sample 0 (2.9) and
      // sample 1 (3.3), and a jump of a full turn there has to fail.
      EXPECT_NEAR(f.ViewAngles()[i][1], 2.9 + 0.4 * i, 1e-9) << i;
    }
  }
}

TEST(ViewPortTest, EmptyFilterIgnoresAReset) {
  // With no samples there is nothing to anchor to: the reset must not add any, and a read must
  // give zero instead of indexing an empty list.
  ViewPortFilter f = Filter({});
  f.ResetEulerAngle(1, 0.1, 0.2);
  EXPECT_TRUE(f.ViewAngles().empty());
  EXPECT_EQ(f.GetEulerAngle(1), Eigen::Vector2d::Zero());
}

// Size and centre are set separately, so a test can put the image circle off the middle of the
// image.
struct Lens : LensModel {
  Eigen::Vector2i size;
  Eigen::Vector2d center;
  Lens(int w, int h, double cx, double cy) : size(w, h), center(cx, cy) {}
  Eigen::Vector2i ImageSize() const override { return size; }
  Eigen::Vector2d ImageCenter() const override { return center; }
};

// A 100 x 50 view whose projections are given per lens; calls are recorded.
class Boundary : public ProjectBoundry {
 public:
  using Projection = std::function<bool(const Eigen::Vector2d&, Eigen::Vector2d&)>;
  // The 40 is the lens circle radius that the fallback cases below count with.
  Boundary(std::shared_ptr<LensModel> lens0, std::shared_ptr<LensModel> lens1, Projection p0, Projection p1)
      : ProjectBoundry(std::move(lens0), std::move(lens1), 40, Eigen::Quaterniond::Identity()), p0_(p0), p1_(p1) {}

  // Mutable because the projection overrides that fill these lists are const.
  mutable std::vector<Eigen::Vector2d> asked0;
  mutable std::vector<double> lineTimes;
  // Eigen's fixed-size quaternion of doubles can need stricter alignment than the default
  // allocator gives before C++17.
  mutable std::vector<Eigen::Quaterniond, Eigen::aligned_allocator<Eigen::Quaterniond>> combined, second;

 protected:
  Eigen::Vector2i ViewSize() const override { return {100, 50}; }
  // Records its arguments before delegating, so points that miss are counted too. The lens 1
  // override records nothing.
  bool ProjectLens0(double, double lineTime, const Eigen::Vector2d& v, SweepMode, Eigen::Vector2d& p,
                    const Eigen::Quaterniond& q, const Eigen::Quaterniond& qb, const RotationFunc&) const override {
    asked0.push_back(v);
    lineTimes.push_back(lineTime);
    combined.push_back(q);
    second.push_back(qb);
    return p0_(v, p);
  }
  bool ProjectLens1(double, double, const Eigen::Vector2d& v, SweepMode, Eigen::Vector2d& p,
                    const Eigen::Quaterniond&, const Eigen::Quaterniond&, const RotationFunc&) const override {
    return p1_(v, p);
  }

 private:
  Projection p0_, p1_;
};

// Projects every view point to the same pixel. x and y are captured by value because the lambda
// outlives this call.
Boundary::Projection To(double x, double y) {
  return [x, y](const Eigen::Vector2d&, Eigen::Vector2d& p) {
    p = {x, y};
    return true;
  };
}
Boundary::Projection Miss() {
  return [](const Eigen::Vector2d&, Eigen::Vector2d&) { return false; };
}

// The two rotations turn about different axes, so multiplying them in the wrong order gives a
// different result. At time 2 they are 20 degrees about x and 10 degrees about y.
const RotationFunc kRotA = [](double t) { return AboutAxis(10 * t, kX); };
const RotationFunc kRotB = [](double t) { return AboutAxis(5 * t, kY); };

TEST(ViewPortTest, BoundaryTestsEightEdgePointsInOrder) {
  auto lens0 = std::make_shared<Lens>(200, 100, 100, 50);
  // Every point lands on the centre of lens 0, so no early exit cuts the list of tested points
  // short.
  Boundary b(lens0, nullptr, To(100, 50), Miss());
  EXPECT_FALSE(b.checkIfOutOfBoundry(2, 0.03, SweepY, kRotA, kRotB));
  // The points sit one pixel inside the 100 x 50 view: x is 1 or 98, y is 1 or 48, and the
  // midpoints are 49.5 and 24.5. They run row by row, and the middle of the view is left out.
  const std::vector<Eigen::Vector2d> expected = {{1, 1},  {49.5, 1}, {98, 1},   {1, 24.5},
                                                 {98, 24.5}, {1, 48}, {49.5, 48}, {98, 48}};
  ASSERT_EQ(b.asked0.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(b.asked0[i], expected[i]) << i;
  EXPECT_DOUBLE_EQ(b.lineTimes[0], 0.03 / 100);  // sweep along y: per row of lens 0
  EXPECT_TRUE(SameRotation(b.combined[0], kRotA(2) * kRotB(2), 1e-15));
  EXPECT_TRUE(SameRotation(b.second[0], kRotB(2), 1e-15));

  Boundary alongX(lens0, nullptr, To(100, 50), Miss());
  alongX.checkIfOutOfBoundry(2, 0.03, SweepX, kRotA, kRotB);
  // A sweep along x divides the same readout time by the 200 columns of the lens image instead of
  // its 100 rows.
  EXPECT_DOUBLE_EQ(alongX.lineTimes[0], 0.03 / 200);
  // Calling an empty std::function throws, and the boundary test must let that exception through.
  EXPECT_THROW(alongX.checkIfOutOfBoundry(2, 0.03, SweepX, RotationFunc(), kRotB), std::bad_function_call);
}

TEST(ViewPortTest, BoundaryFallsBackToTheSecondLens) {
  auto lens0 = std::make_shared<Lens>(200, 100, 100, 50);
  auto lens1 = std::make_shared<Lens>(200, 100, 60, 50);
  auto edge = std::make_shared<Lens>(200, 100, 0, 50);  // circle centred on the left edge
  // Lens 1 has its centre at (60, 50), so x = 106 is 46 away and outside 40 + 5, while x = 104 is
  // 44 away and inside. For the edge lens, x = -5 is well within the circle, so the image border
  // alone decides: exactly 5 beyond it is already out, 4.5 is not.
  struct Case {
    const char* name;
    std::shared_ptr<LensModel> lens0, lens1;
    Boundary::Projection p0, p1;
    bool out;
  } cases[] = {
      {"lens 0 misses, lens 1 inside its circle", lens0, lens1, Miss(), To(60, 60), false},
      {"no lens 1", lens0, nullptr, Miss(), To(60, 60), true},
      {"lens 1 outside its circle (radius 40 + 5)", lens0, lens1, Miss(), To(106, 50), true},
      {"lens 1 inside its circle by the slack", lens0, lens1, Miss(), To(104, 50), false},
      {"lens 0 beyond its image by the slack", edge, nullptr, To(-5, 50), Miss(), true},
      {"lens 0 within the slack", edge, nullptr, To(-4.5, 50), Miss(), false},
      {"lens 0 projects but is absent", nullptr, lens1, To(60, 50), Miss(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Boundary b(c.lens0, c.lens1, c.p0, c.p1);
    EXPECT_EQ(b.checkIfOutOfBoundry(0, 0.03, SweepY, kRotA, kRotB), c.out);
  }
  // Only the fourth point misses both: the test stops there.
  int calls = 0;
  // Captures calls by reference, so the count carries over from one edge point to the next. The
  // first three points hit the lens centre.
  Boundary::Projection fourthMisses = [&](const Eigen::Vector2d&, Eigen::Vector2d& p) {
    p = {100, 50};
    return ++calls != 4;
  };
  Boundary b(lens0, nullptr, fourthMisses, Miss());
  EXPECT_TRUE(b.checkIfOutOfBoundry(0, 0.03, SweepY, kRotA, kRotB));
  EXPECT_EQ(b.asked0.size(), 4u);
}

// The ray stays on x throughout while the axis moves from z through x to y. The segment bounds are
// indices into axisTimes, not times.
BulletViewportAlys::Tracks BulletTracks() {
  BulletViewportAlys::Tracks t;
  t.axisTrack.resize(3, 3);
  t.axisTrack << 0, 1, 0,  //
      0, 0, 1,             //
      1, 0, 0;             // axes z, x, y at times 0, 10, 20
  t.axisTimes = {0, 10, 20};
  t.useAxisTrack = true;
  t.rays = {kX, kX};
  t.rayTimes = {0, 20};
  t.hasSegment = true;
  t.segmentStart = 1;  // time 10
  t.segmentEnd = 2;    // time 20
  return t;
}

TEST(ViewPortTest, BulletAxisTrack) {
  BulletViewportAlys bullet(BulletTracks());
  // Despite its name, quarter is the midpoint between z and x, expected at time 5. Times before 0
  // or after 20 take the first or last axis.
  Eigen::Vector3d half, quarter;
  slerp(kX, kY, half, 0.5);  // inside the last interval: interpolated too
  slerp(kZ, kX, quarter, 0.5);
  struct Case {
    double t;
    Eigen::Vector3d axis;
  } cases[] = {{-1, kZ}, {0, kZ}, {5, quarter}, {10, kX}, {15, half}, {20, kY}, {30, kY}};
  for (const Case& c : cases) EXPECT_TRUE(bullet.GetGlobalRotateAxis(c.t).isApprox(c.axis, 1e-12)) << c.t;

  BulletViewportAlys::Tracks fixed = BulletTracks();
  fixed.useAxisTrack = false;
  fixed.fixedAxis = Eigen::Vector3d(1, 1, 0);
  // The fixed axis comes back as given, without being normalized.
  EXPECT_EQ(BulletViewportAlys(fixed).GetGlobalRotateAxis(15), Eigen::Vector3d(1, 1, 0));
}

TEST(ViewPortTest, BulletUpVectorFadesAroundTheSegment) {
  BulletViewportAlys bullet(BulletTracks());
  // Inside the segment, up is the ray crossed with the axis. At 15 the axis lies between x and y,
  // which gives z; at 8.5 it lies between z and x, which gives -y.
  auto inside = [&](double t) { return Eigen::Vector3d(kX.cross(bullet.GetGlobalRotateAxis(t)).normalized()); };
  EXPECT_TRUE(bullet.GetRotateAxisLeftUpRay(15).isApprox(inside(15), 1e-12));
  Eigen::Vector3d expected;
  // Time 8.5 is 1.5 before the segment starts at 10, and 21.5 is 1.5 after it ends at 20; both are
  // half faded. At 6 and 24, 4 away from the segment, up is exactly z.
  slerp(kZ, inside(8.5), expected, 0.5);
  EXPECT_TRUE(bullet.GetRotateAxisLeftUpRay(8.5).isApprox(expected, 1e-12));
  slerp(kZ, inside(21.5), expected, 0.5);
  EXPECT_TRUE(bullet.GetRotateAxisLeftUpRay(21.5).isApprox(expected, 1e-12));
  EXPECT_EQ(bullet.GetRotateAxisLeftUpRay(6), kZ);
  EXPECT_EQ(bullet.GetRotateAxisLeftUpRay(24), kZ);

  BulletViewportAlys::Tracks none = BulletTracks();
  none.hasSegment = false;
  EXPECT_EQ(BulletViewportAlys(none).GetRotateAxisLeftUpRay(15), kZ);
  none.hasSegment = true;
  // Valid indices are 0 to 2, so an end of 3 must disable the segment instead of reading past the
  // times.
  none.segmentEnd = 3;  // past the axis times
  EXPECT_EQ(BulletViewportAlys(none).GetRotateAxisLeftUpRay(15), kZ);

  // Ray x axis pointing straight down: the fades turn the up vector over, and the view stays a rotation.
  BulletViewportAlys::Tracks down = BulletTracks();
  // x crossed with -y is -z, the exact opposite of the default up. A plain linear blend would be
  // the zero vector half way and could not be normalized.
  down.useAxisTrack = false;
  down.fixedAxis = -kY;
  const BulletViewportAlys flipped(down);
  EXPECT_TRUE(flipped.GetRotateAxisLeftUpRay(15).isApprox(-kZ, 1e-12));
  for (double t : {8.5, 21.5}) {
    SCOPED_TRACE(t);
    ASSERT_TRUE(flipped.GetRotateAxisLeftUpRay(t).allFinite());
    EXPECT_NEAR(flipped.GetRotateAxisLeftUpRay(t).dot(kZ), 0.0, 1e-12);  // half way over
    // The half-way up vector is only known to be perpendicular to z, so it may lie along the ray;
    // the rotation has to stay finite even then.
    const Eigen::Quaterniond q = flipped.GetBulletRotation(t);
    ASSERT_TRUE(q.coeffs().allFinite());
    EXPECT_NEAR(q.norm(), 1.0, 1e-12);
  }
}

// Without a segment, up is z. Mode 0 leaves the ray on x, while modes 1 and 2 turn it 45 degrees
// towards z, giving (1, 0, 1) normalized. The first column of the view is the negated ray.
TEST(ViewPortTest, BulletRotationRaisesTheRay) {
  BulletViewportAlys::Tracks t = BulletTracks();
  t.hasSegment = false;
  t.useAxisTrack = false;
  t.fixedAxis = kZ;
  t.elevation = M_PI / 4;
  const Eigen::Vector3d raised = Eigen::Vector3d(1, 0, 1).normalized();
  for (int mode : {0, 1, 2}) {
    SCOPED_TRACE(mode);
    t.mode = mode;
    const Eigen::Matrix3d m = BulletViewportAlys(t).GetBulletRotation(5).toRotationMatrix();
    EXPECT_TRUE(m.col(0).isApprox(mode == 0 ? Eigen::Vector3d(-kX) : Eigen::Vector3d(-raised), 1e-12));
    // The first column alone leaves the roll about the ray open; comparing the whole rotation
    // fixes that as well.
    EXPECT_TRUE(SameRotation(Eigen::Quaterniond(m),
                             Eigen::Quaterniond(lookAt(mode == 0 ? kX : raised, {}, kZ)), 1e-12));
  }
}

// The direction is the same at times 0 and 100, so differences between query times come only from
// the segments and the angles.
CameraSwingMotion::Trail Trail(const Eigen::Vector3d& direction, std::vector<std::pair<int, int>> segments,
                               Vector3List axes) {
  return {{direction, direction}, {0, 100}, std::move(segments), std::move(axes)};
}

TEST(ViewPortTest, SwingPicksTrailSegmentAndAngle) {
  const Eigen::Vector3d d1 = Eigen::Vector3d(1, 0, 1).normalized(), d2 = Eigen::Vector3d(0, 1, 0.5).normalized();
  const std::vector<double> times = {0, 1, 2, 3, 4, 5};
  const Eigen::Vector3d axisA(0, 0, 1), axisB(1, 0, 0);
  // Segments over times 0-1 and 4-5, whose axes swing the up vector opposite ways.
  auto make = [&](std::vector<double> angles, const Eigen::Vector3d& reference) {
    return CameraSwingMotion(times, std::move(angles), reference, Trail(d1, {{0, 1}, {4, 5}}, {axisA, axisB}),
                             Trail(d2, {{0, 5}}, {axisA}));
  };
  const std::vector<double> constant(6, 0.5);
  CameraSwingMotion swing = make(constant, Eigen::Vector3d(1, 0, 1));

  // The flag picks the trail: true uses the first one, false the second.
  EXPECT_TRUE(swing.getViewPortRotation(0.5, true).toRotationMatrix().col(0).isApprox(-d1, 1e-12));
  EXPECT_TRUE(swing.getViewPortRotation(0.5, false).toRotationMatrix().col(0).isApprox(-d2, 1e-12));

  // Outside every segment: the nearest segment's axis.
  EXPECT_TRUE(SameRotation(swing.getViewPortRotation(1.9, true), swing.getViewPortRotation(0.5, true)));
  // Time 3.1 is 2.1 after the first segment ends and 0.9 before the second starts, so it takes the
  // second axis; 1.9 is the mirror case.
  EXPECT_TRUE(SameRotation(swing.getViewPortRotation(3.1, true), swing.getViewPortRotation(4.5, true)));
  // Shows that the two axes really give different views; otherwise the two checks above would pass
  // whichever segment was chosen.
  EXPECT_FALSE(SameRotation(swing.getViewPortRotation(0.5, true), swing.getViewPortRotation(4.5, true), 1e-6));

  // The angle flips with the side of the reference axis, and is interpolated.
  CameraSwingMotion negated = make(std::vector<double>(6, -0.5), Eigen::Vector3d(-1, 0, -1));
  // Reversing the reference and negating the angle cancel each other out.
  EXPECT_TRUE(SameRotation(swing.getViewPortRotation(0.5, true), negated.getViewPortRotation(0.5, true)));
  CameraSwingMotion zero = make(std::vector<double>(6, 0.0), Eigen::Vector3d(1, 0, 1));
  // Guards the check above: if the angle had no effect, that one would pass too.
  EXPECT_FALSE(SameRotation(swing.getViewPortRotation(0.5, true), zero.getViewPortRotation(0.5, true), 1e-6));
  // Half way between the angles 0 and 1 is 0.5, the constant angle of the first swing.
  CameraSwingMotion ramp = make({0, 1, 1, 1, 1, 1}, Eigen::Vector3d(1, 0, 1));
  EXPECT_TRUE(SameRotation(ramp.getViewPortRotation(0.5, true), swing.getViewPortRotation(0.5, true)));
}

TEST(ViewPortTest, SwingWithoutSegmentsOrWithEqualTimesStaysFinite) {
  const Eigen::Vector3d a = kX, b = Eigen::Vector3d(0, 1, 1).normalized();
  // The first two samples share time 0, so an interpolation weight between them would divide by
  // zero.
  CameraSwingMotion::Trail trail{{a, b, b}, {0, 0, 1}, {}, {}};
  CameraSwingMotion swing({0, 1}, {0.3, 0.3}, kZ, trail, trail);
  const Eigen::Quaterniond q = swing.getViewPortRotation(-1, true);
  ASSERT_TRUE(q.coeffs().allFinite());
  EXPECT_TRUE(q.toRotationMatrix().col(0).isApprox(-a, 1e-12));  // weight 0 between equal times
}

}  // namespace
}  // namespace zor
