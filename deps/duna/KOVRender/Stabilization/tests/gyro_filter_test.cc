/*
 * Checks which orientation a gyro filter returns for each category and stabilisation type, what a
 * sliding window is fed, and when the boundary test and the camera track are refused. Each
 * behaviour is set up by filling a members struct and building a filter from it. A recording
 * filter and a recording boundary keep the arguments they get, and a captured log shows which path
 * ran. Operations that take a lock get one that holds the filter's mutex, except in the death
 * test.
 */
#include "gyro_filter.h"

#include <gtest/gtest.h>

#include <cmath>

#include "stab_test_util.h"
#include "stab_type_name.h"

namespace kovrender {
namespace {

using namespace zor::Stabilizer;
using test::FixedFootageFilter;

// The axis may have any nonzero length: AngleAxis needs a unit vector, so it is normalised here.
Eigen::Quaterniond About(double degrees, const Eigen::Vector3d& axis) {
  return Eigen::Quaterniond(Eigen::AngleAxisd(degrees * M_PI / 180, axis.normalized()));
}

// The library-to-view step written out: (x, y, z, w) -> (y, -x, w, -z).
Eigen::Quaterniond Converted(const Eigen::Quaterniond& q) { return Eigen::Quaterniond(-q.z(), q.y(), -q.x(), q.w()); }

::testing::AssertionResult Same(const Eigen::Quaterniond& a, const Eigen::Quaterniond& b) {
  // Compares coefficient by coefficient, so q and -q count as different although they are the same
  // rotation. The sign of the conversion is therefore tested too.
  if ((a.coeffs() - b.coeffs()).cwiseAbs().maxCoeff() < 1e-12) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << a.coeffs().transpose() << " vs " << b.coeffs().transpose();
}

const Eigen::Quaterniond kFixed = About(33, Eigen::Vector3d(1, 1, 0));
const Eigen::Quaterniond kFiltered = About(20, Eigen::Vector3d(0, 1, 2));

std::shared_ptr<zor::BulletViewportAlys> Bullet() {
  zor::BulletViewportAlys::Tracks t;
  t.rays = {Eigen::Vector3d(1, 0, 0), Eigen::Vector3d(0, 1, 0)};
  t.rayTimes = {0, 10};
  return std::make_shared<zor::BulletViewportAlys>(t);
}

// The two trails are given different vectors, so that the first-trail flag can matter to the
// rotation.
std::shared_ptr<zor::CameraSwingMotion> Swing() {
  zor::CameraSwingMotion::Trail one{{Eigen::Vector3d(1, 0, 1).normalized()}, {0}, {{0, 1}}, {{0, 0, 1}}};
  zor::CameraSwingMotion::Trail two{{Eigen::Vector3d(0, 1, 0.5).normalized()}, {0}, {{0, 1}}, {{1, 0, 0}}};
  return std::make_shared<zor::CameraSwingMotion>(std::vector<double>{0, 10}, std::vector<double>{0.3, 0.3},
                                                  Eigen::Vector3d(1, 1, 1), one, two);
}

TEST(GyroFilterTest, StabTypeNames) {
  EXPECT_EQ(StabTypeName(kStabOff), "kStabOff");
  EXPECT_EQ(StabTypeName(kStabSwingMotion), "kStabSwingMotion");
  EXPECT_EQ(StabTypeName(ZOR_ABSOLUTE_HORIZON_LINE_REFINE), "ZOR_ABSOLUTE_HORIZON_LINE_REFINE");
  // The cast lets values without a table entry, a negative one included, reach the fallback text.
  for (int v : {3, 10, 11, 16, -2}) EXPECT_EQ(StabTypeName(STABTYPE(v)), "Not named(" + std::to_string(v) + ")");
}

// Each case asks at 1.5 s with the same analysers and periods, so only category, type and filter
// choose the result. That time lies in the first trail's period, 0 to 2. A missing filter or a bad
// category gives a plain identity, without the conversion.
TEST(GyroFilterTest, OrientationByCategoryAndType) {
  auto filtering = std::make_shared<FixedFootageFilter>(kFiltered, 0);
  // Status 7 must appear in the error line, while the orientation that comes with it is still
  // converted and returned.
  auto failing = std::make_shared<FixedFootageFilter>(kFiltered, 7);
  // An identity from the filter does not stay one: the conversion moves w = 1 into z, a half turn
  // about z.
  auto identity = std::make_shared<FixedFootageFilter>(Eigen::Quaterniond::Identity(), 0);
  auto bullet = Bullet();
  auto swing = Swing();
  std::vector<MotionTrailPeriod> periods = {{0, 2, true}, {2, 5, false}};
  struct Case {
    const char* name;
    int category;
    int type;
    std::shared_ptr<zor::FilterInterf> filter;
    Eigen::Quaterniond expected;
    const char* log;  // nullptr: no line at all
  } cases[] = {
      {"fixed category whatever the type", 10, kBulletTime, filtering, kFixed, nullptr},
      {"stabilisation off", 0, kStabOff, filtering, kFixed, nullptr},
      {"still", 0, kStill, filtering, Eigen::Quaterniond::Identity(), nullptr},
      {"bullet time", 0, kBulletTime_Offline, nullptr, Converted(bullet->GetBulletRotation(1.5)), nullptr},
      {"swing, first trail", 1, kStabSwingMotion, nullptr, Converted(swing->getViewPortRotation(1.5, true)), nullptr},
      {"unnamed type decides by category", 0, 3, filtering, Converted(kFiltered), nullptr},
      {"identity filter", 0, kFullDirectional, identity, Eigen::Quaterniond(0, 0, 0, 1), nullptr},
      {"failing filter still converted", 0, kFreeFootage, failing, Converted(kFiltered),
       "getSmoothedFootageOrient error. ErrorStatus:7 timestampInS:1.5"},
      {"offline without a filter", 0, kFreeFootage, nullptr, Eigen::Quaterniond::Identity(), "GetOrient fail"},
      {"bad category", 5, 10, filtering, Eigen::Quaterniond::Identity(),
       "GetOrient fail, return Identity, stab type:Not named(10)category:5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GyroFilterMembers m;
    m.category = c.category;
    m.stabType = STABTYPE(c.type);
    m.filter = c.filter;
    m.fixedOrientation = kFixed;
    m.bulletAlys = bullet;
    m.swingMotion = swing;
    m.motionTrailPeriods = periods;
    GyroFilter f(m);
    // Declared after the filter, so the text holds what GetOrient printed and not what
    // construction did.
    test::Log log;
    EXPECT_TRUE(Same(f.GetOrient(1.5), c.expected));
    if (c.log)
      EXPECT_TRUE(log.Has(c.log)) << log.Text();
    else
      EXPECT_EQ(log.Text(), "");
  }
}

// Bullet time and swing without usable data give the fixed orientation, unconverted, and log the
// reason. The last block has an analyser but asks at 3 s, outside the only period, 0 to 1, and
// expects two lines: the unmatched period and the invalid trail.
TEST(GyroFilterTest, MissingAnalysersGiveTheFixedOrientation) {
  GyroFilterMembers m;
  m.category = 0;
  m.fixedOrientation = kFixed;
  m.stabType = kBulletTime;
  {
    test::Log log;
    EXPECT_TRUE(Same(GyroFilter(m).GetOrient(1), kFixed));
    EXPECT_TRUE(log.Has("bulletTime Alys is empty."));
  }
  m.stabType = kStabSwingMotion;
  {
    test::Log log;
    EXPECT_TRUE(Same(GyroFilter(m).GetOrient(1), kFixed));
    EXPECT_TRUE(log.Has("cameraSwingMotion_ is empty"));
  }
  m.swingMotion = Swing();
  m.motionTrailPeriods = {{0, 1, true}};
  {
    test::Log log;
    EXPECT_TRUE(Same(GyroFilter(m).GetOrient(3), kFixed));
    EXPECT_TRUE(log.Has("gyroTimeStamp:3s, not match any periods"));
    EXPECT_TRUE(log.Has("timestamp:3s get invaild motion trail"));
  }
}

// Both ends of a period belong to it and the first match in list order wins. Time 2 lies in all
// three periods yet gives trail 1, while 3.5 lies only in the third and gives 2.
TEST(GyroFilterTest, MotionTrailPeriods) {
  GyroFilterMembers m;
  m.swingMotion = Swing();
  m.motionTrailPeriods = {{1, 2, true}, {2, 3, false}, {1.5, 4, false}};
  GyroFilter f(m);
  struct Case {
    double t;
    int trail;
  } cases[] = {{1, 1}, {2, 1}, {2.5, 2}, {3, 2}, {3.5, 2}, {4, 2}, {0.9, 0}, {4.1, 0}};
  for (const Case& c : cases) EXPECT_EQ(f.GetMotionTrail(c.t), c.trail) << c.t;
  test::Log log;
  EXPECT_EQ(GyroFilter(GyroFilterMembers()).GetMotionTrail(1), 0);
  EXPECT_TRUE(log.Has("cameraSwingMotion_ is empty"));
}

// Records what it is fed; answers with the last fed orientation.
class RecordingOnlineFilter : public zor::SlidingWindowFilterBase {
 public:
  RecordingOnlineFilter() : SlidingWindowFilterBase(nullptr, Eigen::Quaterniond::Identity()) {}
  void feedQuaternion(const Eigen::Quaterniond& q, double t, double extra) override {
    fedTimes.push_back(t);
    extras.push_back(extra);
    last = q;
  }
  // Ignores the asked time, so the answer shows how far the feeding got; status lets a test force
  // a failure.
  int getSmoothedFootageOrient(Eigen::Quaterniond& q, double) override {
    q = last;
    return status;
  }
  std::vector<double> fedTimes, extras;
  Eigen::Quaterniond last = Eigen::Quaterniond::Identity();
  int status = 0;
};

// A gyro filter wired to the recording filter. Record i is turned by i degrees, so the record at
// 0.5 s reads as 50 degrees.
struct Sliding {
  std::shared_ptr<RecordingOnlineFilter> filter = std::make_shared<RecordingOnlineFilter>();
  // Shared with the filter, so a test can move the end of the gyro data after construction.
  std::shared_ptr<std::vector<double>> times = std::make_shared<std::vector<double>>();
  std::unique_ptr<GyroFilter> gyro;

  Sliding() {
    auto queue = std::make_shared<CircularQueue>("gyro", 200);
    for (int i = 0; i <= 100; ++i) {  // 0 .. 1 s every 10 ms, turning about z
      GyroEntry e;
      e.timestampMs = 10 * i;
      const Eigen::Quaterniond q = About(i, Eigen::Vector3d::UnitZ());
      e.first = {float(q.x()), float(q.y()), float(q.z()), float(q.w())};
      queue->Push(e);
    }
    GyroFilterMembers m;
    m.category = GyroFilterOnline;
    m.stabType = kFullDirectional;
    m.filter = filter;
    m.gyroQueue = queue;
    m.videoFps = 50;  // 20 ms frames
    m.gyroTimestampsS = times;
    m.lastSlidingOrientation = kFixed;
    gyro = std::make_unique<GyroFilter>(m);
  }
};

// Feeding starts at the first asked time and goes to the end in frame steps: 0.4 to 0.5 s at 20 ms
// is six records. An end at 0.51 is short of the next step, 0.52; an end at 0.56 then adds 0.52,
// 0.54 and 0.56.
TEST(GyroFilterTest, SlidingWindowFeedsEachFrameOnce) {
  Sliding s;
  *s.times = {0.0, 0.5};
  Eigen::Quaterniond first = s.gyro->GetOrient(0.4);
  ASSERT_EQ(s.filter->fedTimes.size(), 6u);
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(s.filter->fedTimes[i], 0.4 + 0.02 * i, 1e-12);
  EXPECT_EQ(s.filter->extras, std::vector<double>(6, -1.0));
  // The last record fed is the one at 0.5 s, 50 degrees. The queue stores floats, which limits how
  // closely it can match.
  EXPECT_TRUE(first.isApprox(Converted(About(50, Eigen::Vector3d::UnitZ())), 1e-6));

  s.gyro->GetOrient(0.4);  // the end has not moved: nothing new
  EXPECT_EQ(s.filter->fedTimes.size(), 6u);
  s.times->push_back(0.51);  // less than a frame more
  // Asking for an earlier time must not rewind the feeding.
  s.gyro->GetOrient(0.2);
  EXPECT_EQ(s.filter->fedTimes.size(), 6u);
  s.times->push_back(0.56);
  s.gyro->GetOrient(0.2);
  ASSERT_EQ(s.filter->fedTimes.size(), 9u);
  EXPECT_NEAR(s.filter->fedTimes.back(), 0.56, 1e-12);
}

TEST(GyroFilterTest, SlidingWindowStartAndFailures) {
  {
    Sliding s;  // no gyro data yet
    test::Log log;
    // An answer from the recording filter would have been converted to a half turn, so a plain
    // identity shows that it was not used.
    EXPECT_TRUE(Same(s.gyro->GetOrient(0.1), Eigen::Quaterniond::Identity()));
    EXPECT_TRUE(log.Has("MUST feed before get orient"));
  }
  {
    // Feeding would begin at 0.4 s, past the end at 0.3 s, so no record is due yet.
    Sliding s;
    *s.times = {0.0, 0.3};  // ends before the first asked time
    s.gyro->GetOrient(0.4);
    EXPECT_TRUE(s.filter->fedTimes.empty());
  }
  {
    Sliding s;
    *s.times = {0.0, 0.5};
    const Eigen::Quaterniond good = s.gyro->GetOrient(0.48);
    // Moving the end to 0.6 s lets newer records in, up to 60 degrees, so equality with the
    // earlier answer shows that the failing result is dropped.
    s.filter->status = 3;
    s.times->push_back(0.6);
    test::Log log;
    EXPECT_TRUE(Same(s.gyro->GetOrient(0.5), good));  // the last good one
    EXPECT_TRUE(log.Has("getSmoothedFootageOrient error, code:3 current frame time:500.000000ms, "
                        "gyro timestamp begin:0.000000ms, gyro timestamp end:600.000000ms,"))
        << log.Text();
    // The members set no window size, so 5 is what an unset one prints as; the 20 ms follow from
    // 50 frames per second.
    EXPECT_TRUE(log.Has(" window size:5.000000 frame duration:20.000000ms,")) << log.Text();
  }
}

TEST(GyroFilterDeathTest, WrongFilterKindAndUnheldLock) {
  // This style runs the test binary again for each death statement, so the setup above the
  // statement is executed afresh in the child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  GyroFilterMembers m;
  m.category = GyroFilterOnline;
  m.stabType = kFullDirectional;
  // A negative end would count as no gyro data; 1 lets the call get as far as the filter, which is
  // of the wrong kind for the online category.
  m.gyroEndTimeS = 1;
  m.filter = std::make_shared<FixedFootageFilter>(kFiltered, 0);
  GyroFilter f(m);
  EXPECT_DEATH(f.GetOrient(0.5), "CHECK_NE\\(p , nullptr\\)");
  // Names the right mutex without taking it, so only the ownership check can fail.
  GyroFilter::Lock unheld(f.Mutex(), std::defer_lock);
  EXPECT_DEATH(f.GetStabType(unheld), "lock.owns_lock\\(\\)");
}

// A boundary that no point passes; it keeps the orientations it was given.
class RecordingBoundary : public zor::ProjectBoundry {
 public:
  RecordingBoundary(const Eigen::Quaterniond& reference)
      : ProjectBoundry(nullptr, nullptr, 10, reference) {}
  // Mutable because the projection hook that records them is const.
  mutable Eigen::Quaterniond raw, view;

 protected:
  Eigen::Vector2i ViewSize() const override { return {10, 10}; }
  bool ProjectLens0(double, double, const Eigen::Vector2d&, zor::SweepMode, Eigen::Vector2d&,
                    const Eigen::Quaterniond& combined, const Eigen::Quaterniond& second,
                    const zor::RotationFunc&) const override {
    view = second;
    // Multiplying by the conjugate undoes the second factor of the combined rotation and leaves
    // the raw orientation.
    raw = combined * second.conjugate();
    return false;
  }
  bool ProjectLens1(double, double, const Eigen::Vector2d&, zor::SweepMode, Eigen::Vector2d&, const Eigen::Quaterniond&,
                    const Eigen::Quaterniond&, const zor::RotationFunc&) const override {
    return false;
  }
};

// A missing filter or boundary counts as out of bounds, while the fixed category returns false
// even with a boundary present. The orientations checked after the loop come from the last case.
// Its time, 0.5, is halfway between stabiliser rotations of 0 and 90 degrees about z, hence 45.
TEST(GyroFilterTest, BoundaryTest) {
  // Turns about different axes do not commute, so a swapped or missing factor would change the
  // expected view.
  const Eigen::Quaterniond rf = About(10, Eigen::Vector3d::UnitX()), rb = About(15, Eigen::Vector3d::UnitY());
  auto boundary = std::make_shared<RecordingBoundary>(rb);
  zor::Stabilizer::RotationRing rotations(2);
  zor::Stabilizer::TimestampRing times(2);
  rotations.push_back(Eigen::Quaterniond::Identity()), rotations.push_back(About(90, Eigen::Vector3d::UnitZ()));
  times.push_back(0), times.push_back(1);
  auto stabilizer = std::make_shared<GyroStabilizer>(rotations, times);
  struct Case {
    const char* name;
    int category, type, footageType;
    std::shared_ptr<zor::FilterInterf> filter;
    bool out;
  } cases[] = {
      {"fixed category", 10, kFullDirectional, 0, std::make_shared<FixedFootageFilter>(kFiltered, 0, boundary, rf),
       false},
      {"stabilisation off", 0, kStabOff, 0, nullptr, false},
      {"still", 0, kStill, 0, nullptr, false},
      {"footage type 4", 0, kFullDirectional, 4, nullptr, false},
      {"no filter", 0, kFullDirectional, 0, nullptr, true},
      {"filter without boundary", 0, kFullDirectional, 0, std::make_shared<FixedFootageFilter>(kFiltered, 0), true},
      {"boundary asked", 0, kFullDirectional, 0, std::make_shared<FixedFootageFilter>(kFiltered, 0, boundary, rf),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GyroFilterMembers m;
    m.category = c.category;
    m.stabType = STABTYPE(c.type);
    m.footageFilterType = c.footageType;
    m.filter = c.filter;
    m.gyroStabilizer = stabilizer;
    GyroFilter f(m);
    GyroFilter::Lock lock(f.Mutex());
    EXPECT_EQ(f.CheckIfOutofBoundry(0.5, 0.02, zor::SweepY, lock), c.out);
  }
  EXPECT_TRUE(boundary->raw.isApprox(About(45, Eigen::Vector3d::UnitZ()), 1e-9));
  // The filter's orientation with rf, and then the boundary's reference rb, undone on the right.
  EXPECT_TRUE(boundary->view.isApprox(kFiltered * rf.conjugate() * rb.conjugate(), 1e-9));
}

using test::ViewPort;

// The camera track needs the offline category, kFullDirectional, footage type 2 and an adaptive
// viewport filter. Each refused case breaks exactly one of these.
TEST(GyroFilterTest, CameraTrackOrientation) {
  auto viewPort = std::make_shared<ViewPort>();
  GyroFilterMembers m;
  m.category = GyroFilterOffline;
  m.stabType = kFullDirectional;
  m.footageFilterType = 2;
  m.filter = viewPort;
  m.lensOffset = "offset text";
  GyroFilter f(m);
  GyroFilter::Lock lock(f.Mutex());
  EXPECT_TRUE(f.SupportTrackCameraOrientation(lock));
  EXPECT_EQ(f.GetLensOffset(lock), "offset text");
  EXPECT_EQ(f.GetAdaptiveViewPortFilter(lock), viewPort.get());
  // The update at 2.5 lands in entry 2, and reading at 2.1 gives the same angles back.
  f.UpdateCameraTrackOrientation(2.5, 0.1, 0.2, lock);
  EXPECT_EQ(viewPort->ViewAngles()[2], Eigen::Vector2d(0.2, 0.1));  // (pitch, yaw)
  double yaw = 0, pitch = 0;
  EXPECT_TRUE(f.GetCameraTrackOrientation(2.1, &yaw, &pitch, lock));
  EXPECT_DOUBLE_EQ(yaw, 0.1);
  EXPECT_DOUBLE_EQ(pitch, 0.2);

  struct Case {
    const char* name;
    int category, type, footageType;
    std::shared_ptr<zor::FilterInterf> filter;
    const char* log;
  } cases[] = {
      {"other footage type", 0, kFullDirectional, 3, viewPort, "current footage filter type: 3"},
      {"other type", 0, kZDirectional, 2, viewPort, "current footage filter type: 2"},
      {"online category", 1, kFullDirectional, 2, viewPort, "current footage filter type: 2"},
      {"no filter", 0, kFullDirectional, 2, nullptr, "filter not init yet"},
      {"footage filter of another kind", 0, kFullDirectional, 2, std::make_shared<FixedFootageFilter>(kFiltered, 0),
       "bad filter type, filter ptr: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GyroFilterMembers other;
    other.category = c.category;
    other.stabType = STABTYPE(c.type);
    other.footageFilterType = c.footageType;
    other.filter = c.filter;
    GyroFilter g(other);
    GyroFilter::Lock held(g.Mutex());
    test::Log log;
    EXPECT_EQ(g.GetAdaptiveViewPortFilter(held), nullptr);
    g.UpdateCameraTrackOrientation(1, 0.5, 0.5, held);
    // Distinct starting values show that a refused read leaves its outputs alone.
    double y = 7, p = 8;
    EXPECT_FALSE(g.GetCameraTrackOrientation(1, &y, &p, held));
    EXPECT_EQ(y, 7);
    EXPECT_EQ(p, 8);
    EXPECT_TRUE(log.Has(c.log)) << log.Text();
    EXPECT_TRUE(log.Has("failed update camera track orientation"));
    EXPECT_TRUE(log.Has("failed get camera track orientation"));
  }
  EXPECT_EQ(viewPort->ViewAngles()[2], Eigen::Vector2d(0.2, 0.1));  // untouched by the refused updates
}

// Segment 1 has offset 2000, so 2000 + 500 + 4 = 2504 ms, returned in seconds.
TEST(GyroFilterTest, VideoTimeToGyroTime) {
  GyroFilterMembers m;
  m.timeConverter.segmentOffsetsMs = {1000, 2000};
  m.timeConverter.timeShiftMs = 4;
  GyroFilter f(m);
  EXPECT_DOUBLE_EQ(f.VideoTimeToGyroTimeS(zor::IdxTimed(1, 500)), 2.504);
}

}  // namespace
}  // namespace kovrender
