/*
 * Tests how a sequence stabilizer turns gyro data into orientations for the renderer, and how it
 * handles a second sensor and the boundary check. Small concrete subclasses make the base classes
 * constructible, and the helpers build filters and two-sample stabilizers. Expected values start
 * as double-precision rotations in the library's axes and pass through the same axis change and
 * inverse before they are compared. The last test records the arguments that reach the projection,
 * so time and unit conversions can be checked directly.
 */
#include "sequence_stabilizer.h"

#include <gtest/gtest.h>

#include <cmath>

#include "stab_test_util.h"

namespace kovrender {
namespace {

using namespace zor::Stabilizer;

// Takes degrees, and normalizes the axis because AngleAxisd needs a unit vector; that lets callers
// write axes such as {1, 2, 3}.
Eigen::Quaterniond About(double degrees, const Eigen::Vector3d& axis) {
  return Eigen::Quaterniond(Eigen::AngleAxisd(degrees * M_PI / 180, axis.normalized()));
}

// Both constructors take w first, although Eigen stores its coefficients as x, y, z, w.
glm::quat Narrow(const Eigen::Quaterniond& q) { return glm::quat(float(q.w()), float(q.x()), float(q.y()), float(q.z())); }

// What the render objects receive for a library orientation.
glm::quat Expected(const Eigen::Quaterniond& q) { return glm::inverse(Stabilizer::QuatFromSteadyrig(Narrow(q))); }

::testing::AssertionResult Same(const glm::quat& a, const glm::quat& b, float tolerance = 1e-6f) {
  // The largest component difference decides. The comparison is of components, not rotations, so q
  // and -q count as different even though they turn a vector the same way.
  const float d = std::max({std::abs(a.x - b.x), std::abs(a.y - b.y), std::abs(a.z - b.z), std::abs(a.w - b.w)});
  if (d <= tolerance) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << a.x << " " << a.y << " " << a.z << " " << a.w << ") vs (" << b.x
                                       << " " << b.y << " " << b.z << " " << b.w << ")";
}

class Sequence : public SequenceStabilizer {
 public:
  using SequenceStabilizer::SequenceStabilizer;
  // Both overrides give identity, so a test sees only what the inherited methods compute.
  glm::quat StabilizationQuatAt(double) const override { return glm::quat(1, 0, 0, 0); }
  glm::quat DirectionalQuatAt(double) const override { return glm::quat(1, 0, 0, 0); }
};

class Single : public SingleGyroStabilizer {
 public:
  double GyroTimeMs(zor::IdxTimed, int) const override { return 0; }
  glm::quat StabilizationQuatAt(double) const override { return glm::quat(1, 0, 0, 0); }
  glm::quat DirectionalQuatAt(double) const override { return glm::quat(1, 0, 0, 0); }
};

// An offline filter with one video segment starting at 1000 ms of gyro time and a 30 ms sweep;
// only the stabilization type varies between tests.
std::shared_ptr<GyroFilter> Filter(STABTYPE type) {
  GyroFilterMembers m;
  m.category = GyroFilterOffline;
  m.stabType = type;
  m.sweepTimeMs = 30;
  m.timeConverter.segmentOffsetsMs = {1000};
  return std::make_shared<GyroFilter>(m);
}

// The orientation goes from q0 at t0 to q1 at t1, with times in seconds while the queries are in
// milliseconds: with 0 to 90 degrees over 0..1, a query at 250 gives 22.5 degrees.
std::shared_ptr<GyroStabilizer> Stabilizer2(double t0, double t1, const Eigen::Quaterniond& q0,
                                           const Eigen::Quaterniond& q1) {
  RotationRing r(2);
  TimestampRing t(2);
  r.push_back(q0), r.push_back(q1);
  t.push_back(t0), t.push_back(t1);
  return std::make_shared<GyroStabilizer>(r, t);
}

TEST(SequenceStabilizerTest, AxisChangeToTheRenderer) {
  EXPECT_TRUE(Same(Stabilizer::QuatFromSteadyrig(glm::quat(1, 0, 0, 0)), glm::quat(1, 0, 0, 0)));
  for (const Eigen::Quaterniond& e : {About(30, {1, 2, 3}), About(-100, {0, 1, 0}), About(170, {1, 0, -1})}) {
    const glm::quat q = Narrow(e);
    // The glm constructor takes w first, so the new x is -y, the new y is z and the new z is -x.
    // For -100 degrees about y, y is about -0.766 and the result has x of about 0.766.
    EXPECT_TRUE(Same(Stabilizer::QuatFromSteadyrig(q), glm::quat(q.w, -q.y, q.z, -q.x)));  // (-y, z, -x, w)
  }
}

TEST(SequenceStabilizerTest, RotationListsByPath) {
  const Eigen::Quaterniond fixed = About(25, {0, 0, 1});
  auto queue = std::make_shared<CircularQueue>("gyro", 16);
  // Ten records 100 ms apart, each turned 10 degrees further about x. Sharing one axis makes the
  // in-between values easy to predict: 250 ms lies halfway between 20 and 30 degrees, so 25 is
  // expected.
  for (int i = 0; i < 10; ++i) {
    GyroEntry e;
    e.timestampMs = 100 * i;
    const Eigen::Quaterniond q = About(10 * i, {1, 0, 0});
    // The record holds its quaternion as x, y, z, w, unlike the constructors above.
    e.first = {float(q.x()), float(q.y()), float(q.z()), float(q.w())};
    queue->Push(e);
  }
  // This source turns about y while the queue turns about x, so the axis of a result shows which
  // source answered.
  auto stabilizer = Stabilizer2(0, 1, Eigen::Quaterniond::Identity(), About(90, {0, 1, 0}));
  // The fractions tell the two paths apart: 100.9 becomes 100 ms and 10 degrees from the records,
  // but stays 0.1009 s and about 9.08 degrees from the library.
  const std::vector<double> times = {100.9, 250, 800.5};

  struct Case {
    const char* name;
    SequenceStabilizerMembers members;
    std::vector<Eigen::Quaterniond> expected;
  } cases[] = {
      {"off with a fixed orientation", {nullptr, {}, false, stabilizer, nullptr, Filter(kStabOff), fixed},
       {fixed, fixed, fixed}},
      {"off without one", {nullptr, {}, false, stabilizer, nullptr, Filter(kStabOff)},
       {Eigen::Quaterniond::Identity(), Eigen::Quaterniond::Identity(), Eigen::Quaterniond::Identity()}},
      // Times truncated to whole ms: 100, 250 (between records), 800.
      {"gyro records", {queue, {}, false, stabilizer, nullptr, Filter(kFullDirectional)},
       {About(10, {1, 0, 0}), About(25, {1, 0, 0}), About(80, {1, 0, 0})}},
      {"library", {nullptr, {}, false, stabilizer, nullptr, Filter(kFullDirectional)},
       {About(0.1009 * 90, {0, 1, 0}), About(22.5, {0, 1, 0}), About(0.8005 * 90, {0, 1, 0})}},
      // The time source reports 1001: the orientation at 500 s, the newest.
      {"single orientation", {queue, [] { return uint64_t(1001); }, true, stabilizer, nullptr, Filter(kStabOff)},
       {About(90, {0, 1, 0}), About(90, {0, 1, 0}), About(90, {0, 1, 0})}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sequence s(c.members);
    // An empty list of times must give an empty list whichever path the case selects.
    EXPECT_TRUE(s.GetMultipleStabilizerQuaternions({}).empty());
    const std::vector<glm::quat> out = s.GetMultipleStabilizerQuaternions(times);
    ASSERT_EQ(out.size(), c.expected.size());
    // The tolerance is wider than the default because the results have gone through interpolation
    // as well as narrowing to float.
    for (size_t i = 0; i < out.size(); ++i) EXPECT_TRUE(Same(out[i], Expected(c.expected[i]), 2e-6f)) << i;
  }
}

TEST(SequenceStabilizerTest, LibraryFailureGivesIdentities) {
  // Both rings have room for two samples but hold none, so the library has nothing to answer from.
  Sequence s({nullptr, {}, false, std::make_shared<GyroStabilizer>(RotationRing(2), TimestampRing(2)), nullptr,
              Filter(kFullDirectional)});
  test::Log log;
  const std::vector<glm::quat> out = s.GetMultipleStabilizerQuaternions({500, 600});
  ASSERT_EQ(out.size(), 2u);
  // Zero tolerance: the fallback has to be the exact identity, one for each requested time.
  for (const glm::quat& q : out) EXPECT_TRUE(Same(q, glm::quat(1, 0, 0, 0), 0));
  // The message reports the first requested time in seconds, 500 ms as 0.5s.
  EXPECT_TRUE(log.Has("failed get quaternions, gyro timestamp: 0.5s")) << log.Text();
}

TEST(SequenceStabilizerTest, MultiImuAndKinds) {
  auto main = Stabilizer2(0, 1, Eigen::Quaterniond::Identity(), Eigen::Quaterniond::Identity());
  Sequence one({nullptr, {}, false, main, nullptr, Filter(kFullDirectional)});
  // The list has two places even with one sensor; the second is then null.
  EXPECT_EQ(one.GetMultiZorStabilizer(), (std::vector<std::shared_ptr<GyroStabilizer>>{main, nullptr}));
  {
    test::Log log;
    // Both calls must come before the first Has, which ends the capture. The setter is refused and
    // the getter answers false, each with its own log line.
    one.SetMultiZorStabilizerAligned(true);
    EXPECT_FALSE(one.GetMultiZorStabilizerAligned());
    EXPECT_TRUE(log.Has("current stabilizer not has multi imu, set multi zor::stabilizer aligned fail"));
    EXPECT_TRUE(log.Has("current stabilizer not has multi imu, get multi zor::stabilizer aligned return false"));
  }
  auto second = Stabilizer2(0, 1, Eigen::Quaterniond::Identity(), Eigen::Quaterniond::Identity());
  SequenceStabilizerMembers m{nullptr, {}, false, main, second, Filter(kFullDirectional)};
  // The second stabilizer is supplied above and this flag is set as well; the aligned state then
  // starts false and can be changed.
  m.multiImu = true;
  Sequence two(m);
  EXPECT_FALSE(two.GetMultiZorStabilizerAligned());
  two.SetMultiZorStabilizerAligned(true);
  EXPECT_TRUE(two.GetMultiZorStabilizerAligned());
  EXPECT_EQ(two.GetMultiZorStabilizer()[1], second);

  // A sequence stabilizer returns itself from this query, and a single-gyro one returns null.
  EXPECT_EQ(two.AsSequenceStabilizer(), &two);
  Single single;
  EXPECT_EQ(single.AsSequenceStabilizer(), nullptr);
}

// A boundary that keeps the time and line time it was asked with.
class Recording : public zor::ProjectBoundry {
 public:
  Recording(std::shared_ptr<zor::LensModel> lens) : ProjectBoundry(std::move(lens), nullptr, 10, Eigen::Quaterniond::Identity()) {}
  // Mutable because the projection methods that record into them are const; -1 shows that no
  // projection was asked for yet.
  mutable double t = -1, lineTime = -1;

 protected:
  Eigen::Vector2i ViewSize() const override { return {10, 10}; }
  bool ProjectLens0(double at, double line, const Eigen::Vector2d&, zor::SweepMode, Eigen::Vector2d& p,
                    const Eigen::Quaterniond&, const Eigen::Quaterniond&, const zor::RotationFunc&) const override {
    t = at;
    lineTime = line;
    // The centre of the 10 x 10 view, so the projected point counts as inside.
    p = {5, 5};
    return true;
  }
  bool ProjectLens1(double, double, const Eigen::Vector2d&, zor::SweepMode, Eigen::Vector2d&, const Eigen::Quaterniond&,
                    const Eigen::Quaterniond&, const zor::RotationFunc&) const override {
    return false;
  }
};

struct Lens100 : zor::LensModel {
  Eigen::Vector2i ImageSize() const override { return {100, 100}; }
  Eigen::Vector2d ImageCenter() const override { return {5, 5}; }
};

TEST(SequenceStabilizerTest, BoundaryAtAVideoTime) {
  auto boundary = std::make_shared<Recording>(std::make_shared<Lens100>());
  GyroFilterMembers m;
  m.category = GyroFilterOffline;
  m.stabType = kFullDirectional;
  m.sweepTimeMs = 30;
  // Two segments, so that the index matters: 250 ms into segment 1 is 5000 + 250 = 5250 ms of gyro
  // time.
  m.timeConverter.segmentOffsetsMs = {1000, 5000};
  m.filter = std::make_shared<test::FixedFootageFilter>(Eigen::Quaterniond::Identity(), 0, boundary);
  auto filter = std::make_shared<GyroFilter>(m);
  // No queue and no stabilizers: the boundary check here needs only the filter.
  Sequence s({nullptr, {}, false, nullptr, nullptr, filter});
  EXPECT_DOUBLE_EQ(s.GetSweepTimeMs(), 30);
  EXPECT_DOUBLE_EQ(s.GyroTimeMs(zor::IdxTimed(1, 250), 0), 5250);
  EXPECT_FALSE(s.CheckIfOutofBoundry(zor::IdxTimed(1, 250), zor::SweepY));
  // The boundary is asked in seconds, so 5250 ms arrives as 5.25.
  EXPECT_DOUBLE_EQ(boundary->t, 5.25);
  // The time per line is the 30 ms sweep in seconds divided by the lens image's 100 lines, 0.0003
  // s.
  EXPECT_DOUBLE_EQ(boundary->lineTime, 0.03 / 100);
}

}  // namespace
}  // namespace kovrender
