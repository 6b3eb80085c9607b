// Stillwake maps in the stitcher, with sequence stabilisers built by the test.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "gyro_filter.h"
#include "multi_stillwake_system.h"
#include "sequence_stabilizer.h"
#include "stitch_rig.h"
#include "stitcher_impl.h"

namespace kovrender {
namespace {

using namespace stitch_rig;

// Inherits the constructors so that Sequence() can pass its filled members. Both orientation
// overrides return the identity (glm::quat takes w first), so a rotation seen by a test comes from
// the gyro track, not from here.
class TestSequence : public SequenceStabilizer {
 public:
  using SequenceStabilizer::SequenceStabilizer;
  glm::quat StabilizationQuatAt(double) const override { return glm::quat(1, 0, 0, 0); }
  glm::quat DirectionalQuatAt(double) const override { return glm::quat(1, 0, 0, 0); }
};

// A stabiliser of the other family, not a SequenceStabilizer. The attach and detach test uses it
// to make the stitcher drop its stillwake system.
class TestSingle : public SingleGyroStabilizer {
 public:
  double GyroTimeMs(zor::IdxTimed, int) const override { return 0; }
  glm::quat StabilizationQuatAt(double) const override { return glm::quat(1, 0, 0, 0); }
  glm::quat DirectionalQuatAt(double) const override { return glm::quat(1, 0, 0, 0); }
};

// A turn of w rad/s about the gyro's vertical, sampled every 5 ms over 2 s.
std::shared_ptr<zor::Stabilizer::GyroStabilizer> Track(double w) {
  // i runs from 0 to 400, so the last sample lies at 400 * 0.005 = 2.0 s. The latest frame in
  // these tests is at 1200 ms, well inside the track.
  zor::Stabilizer::RotationRing r(401);
  zor::Stabilizer::TimestampRing t(401);
  for (int i = 0; i < 401; ++i) {
    // The angle is w times the time in seconds: with w = 1, sample 80 lies at 0.4 s and holds 0.4
    // rad, the turn expected of the frame at 400 ms.
    r.push_back(Eigen::Quaterniond(Eigen::AngleAxisd(w * i * 0.005, Eigen::Vector3d::UnitZ())));
    t.push_back(i * 0.005);
  }
  return std::make_shared<zor::Stabilizer::GyroStabilizer>(r, t);
}

// Wraps the track in an offline, fully directional filter. The only segment has offset zero, so
// frame times in ms and gyro times in s share one origin, and the turning test can expect w * ms *
// 0.001.
std::shared_ptr<SequenceStabilizer> Sequence(double w, double sweepMs = 0) {
  GyroFilterMembers m;
  m.category = GyroFilterOffline;
  m.stabType = zor::Stabilizer::kFullDirectional;
  m.sweepTimeMs = sweepMs;
  m.timeConverter.segmentOffsetsMs = {0};
  SequenceStabilizerMembers s;
  s.mainStabilizer = Track(w);
  s.gyroFilter = std::make_shared<GyroFilter>(m);
  return std::make_shared<TestSequence>(s);
}

std::unique_ptr<DynamicStitcher> Stitcher(DynamicStitchType type, const std::shared_ptr<Stabilizer>& stab) {
  auto s = std::make_unique<DynamicStitcher>(LensPairOffset(), kMapWidth, kMapHeight, kBlendAngle, 15);
  s->SetStitchType(type);
  s->SetEnableStillwake(true);
  s->SetStabilizer(stab);
  return s;
}

TEST(StitcherStillwakeTest, StillCameraGivesTheTemplateMapsAndAnIdentityRotation) {
  auto s = Stitcher(DynamicStitchType::TEMPLATE, Sequence(0.0, 30));
  const Material& m = MaterialOf(Pattern::kNoise);
  DynamicStitcher::Result r;
  ASSERT_TRUE(s->Process(MakeFrame(m.fisheye, AV_PIX_FMT_YUV420P, 1, 500), TimeOf(500), r));
  ASSERT_TRUE(r.stabQuatFromStillwake);
  // q and -q are the same rotation, so the identity may come back with w = 1 or w = -1.
  EXPECT_NEAR(std::abs(r.stabQuatFromStillwake->w), 1.f, 1e-5f);
  EXPECT_EQ(s->impl()->stillwakeMap_.rows, 2 * kMapHeight);
  EXPECT_EQ(s->impl()->stillwakeMap_.cols, kMapWidth);
  EXPECT_TRUE(s->IsInited());
  const cv::Mat pano = Render(r, m.fisheye);
  // A floor in dB, not equality: resampling through the maps cannot reproduce the reference
  // picture exactly.
  EXPECT_GE(PsnrOffSeam(pano, m.equirect, r), 27.0);
}

TEST(StitcherStillwakeTest, TurningCameraRotationFollowsTheTurn) {
  const double w = 1.0;
  auto s = Stitcher(DynamicStitchType::TEMPLATE, Sequence(w));
  const cv::Mat& rgb = MaterialOf(Pattern::kNoise).fisheye;
  for (int k = 1; k <= 3; ++k) {
    DynamicStitcher::Result r;
    const double ms = 400.0 * k;
    ASSERT_TRUE(s->Process(MakeFrame(rgb, AV_PIX_FMT_YUV420P, k, ms), TimeOf(ms), r));
    ASSERT_TRUE(r.stabQuatFromStillwake);
    const glm::quat q = *r.stabQuatFromStillwake;
    // A unit quaternion turning by a has |w| = |cos(a / 2)|, so 2 * acos(|w|) gives the angle
    // back: 0.4, 0.8 and 1.2 rad for the three frames. The min keeps a w rounded to just above 1
    // from making acos return NaN. Only the size of the turn is checked, not its axis or sign.
    EXPECT_NEAR(2 * std::acos(std::min(1.f, std::abs(q.w))), w * ms * 0.001, 2e-3) << ms;
  }
}

// One stitcher passes through a chain of states: attached, attached again, new frame size, other
// kind of stabiliser, attached once more, switched off. Each step starts from what the one before
// left behind, so the steps cannot be reordered.
TEST(StitcherStillwakeTest, StabiliserAttachAndDetach) {
  auto seq = Sequence(0.0);
  auto s = Stitcher(DynamicStitchType::TEMPLATE, seq);
  const cv::Mat& rgb = MaterialOf(Pattern::kNoise).fisheye;
  DynamicStitcher::Result r;
  ASSERT_TRUE(s->Process(MakeFrame(rgb, AV_PIX_FMT_YUV420P, 1, 100), TimeOf(100), r));
  const auto system = s->impl()->stillwake_;
  ASSERT_TRUE(system);
  s->SetStabilizer(seq);
  EXPECT_EQ(s->impl()->stillwake_, system) << "the same stabiliser keeps the system";
  EXPECT_TRUE(s->impl()->lastResult_.uvMap);

  // A frame of another size sets the system up again.
  const cv::Mat half = rgb(cv::Rect(0, 0, rgb.cols, rgb.rows / 2)).clone();
  // Halving the rows of the 768x384 fixture picture gives 768x192, the sizes named in the message.
  // The test looks at the log only, not at the value Process returns.
  std::string log = Captured([&] { s->Process(MakeFrame(half, AV_PIX_FMT_YUV420P, 2, 133), TimeOf(133), r); });
  EXPECT_NE(log.find("stillwake dst size changed: 768x384->768x192"), std::string::npos) << log;

  log = Captured([&] { s->SetStabilizer(std::make_shared<TestSingle>()); });
  EXPECT_NE(log.find("Not sequence stabilizer, stillwake will disable"), std::string::npos);
  EXPECT_FALSE(s->impl()->stabilizer_);
  EXPECT_TRUE(s->impl()->singleStabilizer_);
  EXPECT_FALSE(s->impl()->stillwake_) << "another stabiliser releases the system";
  // The cached result goes with the system, whereas attaching the same stabiliser again kept it.
  EXPECT_FALSE(s->impl()->lastResult_.uvMap);
  ASSERT_TRUE(s->Process(MakeFrame(rgb, AV_PIX_FMT_YUV420P, 3, 166), TimeOf(166), r));
  EXPECT_FALSE(r.stabQuatFromStillwake);

  // With the system on, switching stillwake off turns it off at the next frame.
  s->SetStabilizer(seq);
  ASSERT_TRUE(s->Process(MakeFrame(rgb, AV_PIX_FMT_YUV420P, 4, 200), TimeOf(200), r));
  ASSERT_TRUE(s->impl()->stillwake_);
  s->SetEnableStillwake(false);
  // An ASSERT inside the lambda leaves only the lambda: after a failure the checks below still
  // run.
  log = Captured([&] { ASSERT_TRUE(s->Process(MakeFrame(rgb, AV_PIX_FMT_YUV420P, 5, 233), TimeOf(233), r)); });
  EXPECT_NE(log.find("stillwake turn to OFF"), std::string::npos);
  EXPECT_FALSE(r.stabQuatFromStillwake);
}

TEST(StitcherStillwakeTest, AsynchronousFramesGetTheSeamFlowOnTheirOwnStillwakeMap) {
  auto s = Stitcher(DynamicStitchType::VIDEO, Sequence(0.5));
  s->SetAsyncStitch(true);
  const Material& m = MaterialOf(Pattern::kNoise);
  for (int k = 1; k <= 4; ++k) {
    DynamicStitcher::Result r;
    const double ms = 300.0 + 33.0 * k;
    ASSERT_TRUE(s->Process(MakeFrame(m.fisheye, AV_PIX_FMT_YUV420P, k, ms), TimeOf(ms), r)) << k;
    ASSERT_TRUE(r.stabQuatFromStillwake);
    ASSERT_TRUE(r.uvMap);
    EXPECT_EQ(r.uvMap->GetWidth(), kMapWidth);
    // Gives the background stitch time to finish, so that a later frame can meet its flow.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}


// Asynchronously the newest result may be a seam flow measured for stillwake maps; with the
// stabiliser detached there is no stillwake map of this frame to apply it to.
TEST(StitcherStillwakeTest, AsynchronousFrameAfterADetachWaitsForMapsOfItsOwn) {
  auto s = Stitcher(DynamicStitchType::VIDEO, Sequence(0.5));
  s->SetAsyncStitch(true);
  // Every second frame posts a task: the frame after the detach finds the flow still the newest result.
  s->SetStitchInterval(2);
  const Material& m = MaterialOf(Pattern::kNoise);
  StitcherImpl& impl = *s->impl();
  // n counts all tasks finished since the stitcher was made, so the second wait asks for 2, not
  // for one more.
  auto finished = [&](int n) {
    while (impl.tasksFinished_ < n) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  DynamicStitcher::Result r;
  ASSERT_TRUE(s->Process(MakeFrame(m.fisheye, AV_PIX_FMT_YUV420P, 1, 333), TimeOf(333), r));
  finished(1);
  {
    // The worker shares asyncResult_, hence the lock. The block ends before the next stitcher
    // call, so the lock is not held while the stitcher works.
    std::lock_guard<std::mutex> lock(impl.resultMutex_);
    ASSERT_TRUE(impl.asyncResult_ && impl.asyncResult_->valid);
    ASSERT_TRUE(impl.asyncResult_->leftMap.empty()) << "the flow of a stillwake frame";
  }
  s->SetStabilizer(nullptr);
  // r is passed in again below. The copy lets the test show that a frame without usable maps
  // returns false and leaves the caller's uvMap as it was.
  const DynamicStitcher::Result before = r;
  bool ok = true;
  const std::string log =
      Captured([&] { ok = s->Process(MakeFrame(m.fisheye, AV_PIX_FMT_YUV420P, 2, 366), TimeOf(366), r); });
  EXPECT_FALSE(ok);
  EXPECT_EQ(r.uvMap, before.uvMap);
  EXPECT_NE(log.find("stillwake turn to OFF"), std::string::npos) << log;
  EXPECT_NE(log.find("seam flow"), std::string::npos) << log;

  // The next posted frame is stitched without stillwake; the frame after it gets those maps.
  s->Process(MakeFrame(m.fisheye, AV_PIX_FMT_YUV420P, 3, 400), TimeOf(400), r);
  // With interval 2, frames 1 and 3 post tasks, so the second finished task is that of frame 3.
  // Waiting for it ensures that frame 4 finds maps made without stillwake.
  finished(2);
  ASSERT_TRUE(s->Process(MakeFrame(m.fisheye, AV_PIX_FMT_YUV420P, 4, 433), TimeOf(433), r));
  ASSERT_TRUE(r.uvMap);
  // A different object shows that the maps left from frame 1 are not handed out again.
  EXPECT_NE(r.uvMap, before.uvMap);
  EXPECT_FALSE(r.stabQuatFromStillwake);
}

}  // namespace
}  // namespace kovrender
