/*
 * Runs FMotionEstimator on frames rendered or decoded from a fisheye clip whose rotations are
 * known, and on pixel pairs made by turning lens rays by a chosen rotation. MakeEstimator supplies
 * the lens, focal and resolution that estimation depends on. From there a test either enters
 * through the images, with Estimate or with GetGrayMat followed by ImageProcess, or skips them by
 * storing pairs with SetPairs and calling CheckStatic or EstimateMotion. Several tests preset the
 * flag to the opposite of the expected value, so that a flag left unwritten fails.
 */
#include "motion_estimator.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <Eigen/Geometry>
#include <opencv2/imgproc.hpp>

#include "fisheye_clip.h"
#include "offset_parser.h"
#include "synthetic_rays.h"
#include "video_io/video_file_reader.h"

namespace zor {
namespace visionstab {
namespace {

// Width in x and height in y, so a cv::Mat of this size takes y first. It is 1920 by 1080 scaled
// by 0.375, which keeps the aspect ratio of the full frame.
const cv::Point kWorking(720, 405);

// The offset describes the lens at 1920 by 1080; the resize then moves it to the working size, so
// that its pixels match those of the images and pairs used here.
std::shared_ptr<GeometryWrapperBase> ClipLensAtWorkingSize() {
  ZorvalenLens::CameraParamsVec params;
  // EXPECT and not ASSERT, because a fatal assertion returns void and does not compile in a
  // function that returns a value.
  EXPECT_EQ(ZorvalenLens::OffsetParser::Parse(test::LensOffset(test::LensAt(1920, 1080)), params), 0);
  auto lens = GeometryWrapperBase::create(GeometryWrapperBase::fromCameraParams(params[0]),
                                          ZorvalenLens::CAMERAMODLETYPE(params[0].camera_model));
  lens->resize(kWorking.x, kWorking.y);
  return lens;
}

// minMatches keeps its default here; the gate test raises it above maxCorners to force a failure.
FMotionEstimator::Options DriverOptions() {
  FMotionEstimator::Options o;
  o.maxCorners = 500;
  o.sweepTime = 0;
  o.frameRate = 30;
  return o;
}

// A new estimator per call, so no pairs or flags carry over between cases. With sized false the
// resolution is left unset, which is one of the failures the gate test provokes.
std::unique_ptr<FMotionEstimator> MakeEstimator(FMotionEstimator::Options o = DriverOptions(), bool sized = true) {
  auto e = std::make_unique<FMotionEstimator>(o);
  e->SetProjection(ClipLensAtWorkingSize());
  e->SetFocal(100);
  if (sized) e->SetResolution(kWorking);
  return e;
}

cv::Mat WorkingFrame(int i) { return test::RenderClipFrame(i, kWorking.x, kWorking.y); }

// The transpose is the inverse of a rotation, so this undoes the rotation of frame i and then
// applies that of frame j. For i equal to j it is the identity.
Eigen::Matrix3d TruthBetween(int i, int j) { return test::ClipRotation(j) * test::ClipRotation(i).transpose(); }

TEST(MotionEstimator, FixturePairsGiveTheRotationBetweenFrames) {
  const test::FisheyeClip& clip = test::ShakyPanClip();
  ASSERT_FALSE(clip.ffmpeg_mp4.empty());
  VideoFileReader reader;
  ASSERT_TRUE(reader.Open(clip.ffmpeg_mp4));
  auto e = MakeEstimator();
  cv::Mat frame, previous, current;
  std::vector<double> errors;
  int failed = 0;
  for (int i = 0; reader.Read(frame); ++i) {
    // Area averaging brings the decoded frame to the size the lens was set up for; pixels of
    // another size would give wrong rays.
    cv::resize(frame, current, cv::Size(kWorking.x, kWorking.y), 0, 0, cv::INTER_AREA);
    if (!previous.empty()) {
      // Starts as true because a static pair leaves the flag as it was. Such a pair then counts as
      // a success and its identity is measured against the truth.
      bool flag = true;
      const cv::Mat R = e->Estimate(previous, current, &flag);
      if (!flag) {
        ++failed;
      } else {
        errors.push_back(test::RotationErrorDeg(test::ToEigen(R), TruthBetween(i - 1, i)));
      }
    }
    // A plain assignment would share pixels with current, and the next resize writes into that
    // same buffer, so both images of the next pair would be equal.
    previous = current.clone();
  }
  // Also guards the indexing below, since the median and back() need a non-empty list.
  ASSERT_GE(errors.size(), 50u);
  EXPECT_LE(failed, 2);
  std::sort(errors.begin(), errors.end());
  const double median = errors[errors.size() / 2];
  // The index is rounded down: with 60 errors, 0.95 * 59 = 56.05 gives element 56 of the sorted
  // list.
  const double p95 = errors[size_t(0.95 * double(errors.size() - 1))];
  std::printf("rotation error over %zu pairs: median %.4f deg, p95 %.4f deg, max %.4f deg\n", errors.size(), median,
              p95, errors.back());
  EXPECT_LE(median, 0.05);
  EXPECT_LE(p95, 0.2);
}

// Each failing case breaks one condition of the moving pair, which itself passes, so a failure can
// be put down to that condition.
TEST(MotionEstimator, GatesOfTheImageStages) {
  const cv::Mat a = WorkingFrame(10), b = WorkingFrame(11);
  // A uniform image has no gradients, so the corner detector finds nothing to track.
  const cv::Mat flat(kWorking.y, kWorking.x, CV_8UC3, cv::Scalar(90, 90, 90));
  FMotionEstimator::Options few = DriverOptions();
  few.minMatches = 501;  // more pairs than corners
  struct Case {
    const char* name;
    cv::Mat previous, current;
    FMotionEstimator::Options options;
    bool sized;
    bool lens;
    bool flag_after;
  } cases[] = {
      {"moving pair", a, b, DriverOptions(), true, true, true},
      {"corners under 50", flat, flat, DriverOptions(), true, true, false},
      {"pairs under minMatches", a, b, few, true, true, false},
      {"no resolution", a, b, DriverOptions(), false, true, false},
      {"no lens", a, b, DriverOptions(), true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto e = MakeEstimator(c.options, c.sized);
    // Takes away the lens that MakeEstimator has just set; the resolution stays, so the lens is
    // the sole thing lacking.
    if (!c.lens) e->SetProjection(nullptr);
    // The opposite of the expected value, so both outcomes require Estimate to write the flag.
    bool flag = !c.flag_after;
    const cv::Mat R = e->Estimate(c.previous, c.current, &flag);
    EXPECT_EQ(flag, c.flag_after);
    EXPECT_EQ(R.type(), CV_32F);
    // A maximum difference of 0 means the failed estimate is the exact identity, which a caller
    // can chain without changing the path.
    if (!c.flag_after) EXPECT_EQ(cv::norm(R, cv::Mat::eye(3, 3, CV_32F), cv::NORM_INF), 0);
  }
}

// Unlike the failures above, a static pair does not write the flag. Running with both presets
// tells this apart from a fixed value that happens to match one of them.
TEST(MotionEstimator, IdenticalFramesAreStaticAndKeepTheFlag) {
  const cv::Mat a = WorkingFrame(5);
  for (const bool preset : {true, false}) {
    auto e = MakeEstimator();
    bool flag = preset;
    testing::internal::CaptureStdout();
    const cv::Mat R = e->Estimate(a, a, &flag);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Camera static: Condition 1.\n");
    EXPECT_EQ(flag, preset);
    EXPECT_EQ(cv::norm(R, cv::Mat::eye(3, 3, CV_32F), cv::NORM_INF), 0);
  }
}

// The first count must be strictly above 1.1 times the second: 12 passes against 10, while 100
// against 100 would have to exceed 110. A false first argument overrides the counts, so even 0
// against 50 is accepted.
TEST(MotionEstimator, TheEssentialSolutionNeedsATenthMoreInliers) {
  EXPECT_FALSE(FMotionEstimator::PrefersEssential(true, 11, 10));  // exactly 1.1 times
  EXPECT_TRUE(FMotionEstimator::PrefersEssential(true, 12, 10));
  EXPECT_FALSE(FMotionEstimator::PrefersEssential(true, 100, 100));
  EXPECT_TRUE(FMotionEstimator::PrefersEssential(false, 0, 50));
}

// Three sets of shifts separate the two conditions. A shift of 0.05 pixel is small enough for the
// first. The jiggle and the drift both move points by 0.15 pixel, but the jiggle alternates in
// sign and its 50 positive and 50 negative shifts cancel, while the drift has a mean of 0.15 and
// counts as motion.
TEST(MotionEstimator, StaticConditions) {
  auto e = MakeEstimator();
  std::vector<cv::Point2f> p, c_still, c_jiggle, c_drift;
  for (int i = 0; i < 100; ++i) {
    const cv::Point2f q(100.f + 3 * i, 200.f);
    p.push_back(q);
    c_still.push_back(q + cv::Point2f(0.05f, 0));
    c_jiggle.push_back(q + cv::Point2f(i % 2 ? 0.15f : -0.15f, 0));
    c_drift.push_back(q + cv::Point2f(0.15f, 0));
  }
  const struct {
    const std::vector<cv::Point2f>* current;
    bool still;
    const char* line;
  } cases[] = {{&c_still, true, "Camera static: Condition 1.\n"},
               {&c_jiggle, true, "Camera static: Condition 2.\n"},
               {&c_drift, false, ""}};
  for (const auto& c : cases) {
    e->SetPairs(p, *c.current);
    testing::internal::CaptureStdout();
    EXPECT_EQ(e->CheckStatic(), c.still);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
  }
  // No pairs at all also count as static. The output is captured to keep it off the console and is
  // not compared.
  e->SetPairs({}, {});
  testing::internal::CaptureStdout();
  EXPECT_TRUE(e->CheckStatic());
  testing::internal::GetCapturedStdout();
}

// Pixel pairs of a pure rotation: a count of points per quadrant (top left,
// top right, bottom left, bottom right), each through the lens.
void RotationPairs(FMotionEstimator& e, const std::array<int, 4>& per_quadrant, const Eigen::Matrix3d& R) {
  // Built at the working size like the lens inside the estimator, so the pixels made here
  // unproject to the same rays there.
  const auto lens = ClipLensAtWorkingSize();
  std::vector<cv::Point2f> prev, cur;
  for (int q = 0; q < 4; ++q) {
    // Lays the points out in rows of ten, 14 pixels apart across and 12 down. In quadrant 0, k =
    // 25 is column 5 of row 2, at x = 270 and y = 94. Left columns end at 326 and right ones start
    // at 380, on either side of the image centre near 360. A full hundred in a top quadrant ends
    // at y = 178, still above the middle row.
    for (int k = 0; k < per_quadrant[size_t(q)]; ++k) {
      const double x = (q % 2 ? 380.0 : 200.0) + (k % 10) * 14.0;
      const double y = (q / 2 ? 215.0 : 70.0) + (k / 10) * 12.0;
      Eigen::Vector3d ray;
      lens->unproject(Eigen::Vector2d(x, y), ray);
      Eigen::Vector2d moved;
      // The ray is turned in the camera's axes and projected again, so the pair holds no
      // translation and R is the exact answer apart from rounding to float.
      lens->project(R * ray, moved);
      prev.emplace_back(float(x), float(y));
      cur.emplace_back(float(moved.x()), float(moved.y()));
    }
  }
  e.SetPairs(prev, cur);
}

// The geometry is perfect in all cases, so a rejection can come from the spread of the points
// alone.
TEST(MotionEstimator, InliersMustSpreadOverTheQuadrants) {
  const Eigen::Matrix3d R = test::AxisAngle({0.2, 1, 0.1}, 1.5);
  const struct {
    std::array<int, 4> quadrants;
    bool ok;
  } cases[] = {
      {{25, 25, 25, 25}, true},
      {{60, 10, 20, 10}, true},   // two quadrants at exactly 10 %
      {{100, 0, 0, 0}, false},    // crowded in one quadrant
      {{80, 0, 20, 0}, false},    // over three quarters in one
      {{72, 9, 10, 9}, false},    // three quadrants at most 10 %
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.quadrants[0]);
    auto e = MakeEstimator();
    RotationPairs(*e, c.quadrants, R);
    bool flag = !c.ok;
    // The image can be empty because the pairs already come from SetPairs.
    const cv::Mat got = e->EstimateMotion(cv::Mat(), &flag);
    EXPECT_EQ(flag, c.ok);
    if (c.ok) EXPECT_LT(test::RotationErrorDeg(test::ToEigen(got), R), 0.05);
  }
}

// The clip's lens, except that it has no ray for pixels right of a column.
class PartLens : public GeometryWrapperBase {
 public:
  PartLens(std::shared_ptr<GeometryWrapperBase> lens, double limit) : lens_(std::move(lens)), limit_(limit) {}
  // The copy holds the same lens_ pointer, so a resize or a setFlip through either object acts on
  // both.
  std::shared_ptr<GeometryWrapperBase> clone() const override { return std::make_shared<PartLens>(*this); }
  void resize(double w, double h) override { lens_->resize(w, h); }
  // Beyond the limit the && stops before the inner call, so ray is left unwritten and a caller has
  // to look at the return value.
  bool unproject(const Eigen::Vector2d& pixel, Eigen::Vector3d& ray) const override {
    return pixel.x() <= limit_ && lens_->unproject(pixel, ray);
  }
  // Not limited, so a pair is lost through unproject alone.
  bool project(const Eigen::Vector3d& ray, Eigen::Vector2d& pixel) const override { return lens_->project(ray, pixel); }
  Eigen::Vector2d getImageSize() const override { return lens_->getImageSize(); }
  Eigen::Vector2d getCenter() const override { return lens_->getCenter(); }
  void setFlip(bool flip) override { lens_->setFlip(flip); }
  void setFov(double fov) override { lens_->setFov(fov); }
  bool serialize(std::vector<uint8_t>& out) const override { return lens_->serialize(out); }
  bool deserialize(internal::ByteArrayReader& in) override { return lens_->deserialize(in); }
  bool deserializeBody(internal::ByteArrayReader& in) override { return lens_->deserializeBody(in); }

 private:
  std::shared_ptr<GeometryWrapperBase> lens_;
  double limit_;
};

TEST(MotionEstimator, PairsWithoutARayAreDropped) {
  const Eigen::Matrix3d R = test::AxisAngle({0.2, 1, 0.1}, 1.5);
  auto e = MakeEstimator();
  RotationPairs(*e, {30, 30, 30, 30}, R);
  // Counted before the lens is swapped, with both ends of a pair at or below column 450. The left
  // quadrants hold 60 points. On the right, six of the ten columns start at 380 to 450, which adds
  // at most 36, so the count can reach 96.
  size_t with_rays = 0;
  for (size_t i = 0; i < e->previousPoints().size(); ++i)
    with_rays += e->previousPoints()[i].x <= 450 && e->currentPoints()[i].x <= 450;
  // The two bounds make sure that some pairs are dropped and that enough remain for a valid
  // estimate.
  ASSERT_GT(with_rays, 60u);
  ASSERT_LT(with_rays, 120u);
  // Swapped in after the pairs were made with the full lens, so the stored list still holds points
  // without a ray when EstimateMotion starts.
  e->SetProjection(std::make_shared<PartLens>(ClipLensAtWorkingSize(), 450));
  bool flag = false;
  const cv::Mat got = e->EstimateMotion(cv::Mat(), &flag);
  EXPECT_TRUE(flag);
  // Points and rays shrink together, which keeps index i the same pair in both lists.
  EXPECT_EQ(e->previousPoints().size(), with_rays);
  EXPECT_EQ(e->previousRays().size(), with_rays);
  for (const cv::Point2f& p : e->previousPoints()) EXPECT_LE(p.x, 450.f);
  EXPECT_LT(test::RotationErrorDeg(test::ToEigen(got), R), 0.05);
}

TEST(MotionEstimator, ChannelCountsGiveTheSameEstimateAndCallerImagesStayUntouched) {
  const cv::Mat a = WorkingFrame(20), b = WorkingFrame(21);
  cv::Mat ga, gb, a4, b4;
  cv::cvtColor(a, ga, cv::COLOR_BGR2GRAY);
  cv::cvtColor(b, gb, cv::COLOR_BGR2GRAY);
  cv::cvtColor(a, a4, cv::COLOR_BGR2BGRA);
  cv::cvtColor(b, b4, cv::COLOR_BGR2BGRA);
  // Copying a cv::Mat shares its pixels, so a deep copy is needed to notice a write. The gray
  // images matter most, as they need no conversion that would create a new buffer.
  const cv::Mat ga_copy = ga.clone(), gb_copy = gb.clone();
  std::vector<cv::Mat> results;
  for (const auto& pair : {std::make_pair(a, b), std::make_pair(ga, gb), std::make_pair(a4, b4)}) {
    auto e = MakeEstimator();
    bool flag = false;
    results.push_back(e->Estimate(pair.first, pair.second, &flag));
    EXPECT_TRUE(flag);
  }
  // Exact equality, as all three inputs must lead to the same gray pixels and the same random
  // draws.
  EXPECT_EQ(cv::norm(results[0], results[1], cv::NORM_INF), 0);
  EXPECT_EQ(cv::norm(results[0], results[2], cv::NORM_INF), 0);
  EXPECT_EQ(cv::norm(ga, ga_copy, cv::NORM_INF), 0);
  EXPECT_EQ(cv::norm(gb, gb_copy, cv::NORM_INF), 0);
  EXPECT_LT(test::RotationErrorDeg(test::ToEigen(results[0]), TruthBetween(20, 21)), 0.2);
}

TEST(MotionEstimator, KeptPairsLieInsideTheMaskAndTrackBothWays) {
  auto e = MakeEstimator();
  cv::Mat gp, gc;
  // ImageProcess works on the gray images, so the conversion has to come first.
  e->GetGrayMat(WorkingFrame(30), WorkingFrame(31), gp, gc);
  ASSERT_TRUE(e->ImageProcess(gp, gc));
  cv::Mat mask;
  e->GetMask(mask, false);
  EXPECT_EQ(mask.size(), cv::Size(720, 405));
  // Nine tenths of each side, rounded down: 648 of 720 and 364 of 405. Centring leaves 36 columns
  // and 20 rows before the rectangle, so row 20 is its first row and row 19 is outside.
  EXPECT_EQ(cv::countNonZero(mask), 648 * 364);
  EXPECT_EQ(mask.at<uchar>(20, 36), 255);
  EXPECT_EQ(mask.at<uchar>(19, 36), 0);
  for (size_t i = 0; i < e->currentPoints().size(); ++i) {
    const cv::Point2f& c = e->currentPoints()[i];
    // The conversion to int gives the pixel a tracked point falls in, which is what the mask is
    // defined on.
    EXPECT_GE(int(c.x), 36);
    EXPECT_LE(int(c.x), 36 + 648 - 1);
    EXPECT_GE(int(c.y), 20);
    EXPECT_LE(int(c.y), 20 + 364 - 1);
  }
  cv::Mat disc;
  e->GetMask(disc, true);
  // The disc reaches at least 162 pixels right of the centre and ends before 164; column 163 is
  // left open.
  EXPECT_EQ(disc.at<uchar>(202, 360), 255);
  EXPECT_EQ(disc.at<uchar>(202, 360 + 162), 255);
  EXPECT_EQ(disc.at<uchar>(202, 360 + 164), 0);
}

TEST(MotionEstimator, DebugImagesShowTracksAndInliers) {
  auto e = MakeEstimator();
  cv::Mat gp, gc;
  e->GetGrayMat(WorkingFrame(30), WorkingFrame(31), gp, gc);
  ASSERT_TRUE(e->ImageProcess(gp, gc));
  const cv::Mat tracking = e->TrackingImage(gp, gc);
  // Both frames side by side, so the width doubles to 1440. The colours below are in BGR order,
  // which makes (0, 0, 255) red.
  EXPECT_EQ(tracking.size(), cv::Size(1440, 405));
  EXPECT_EQ(tracking.type(), CV_8UC3);
  const cv::Point2f p = e->previousPoints()[0];
  cv::Mat red;
  cv::inRange(tracking, cv::Scalar(0, 0, 255), cv::Scalar(0, 0, 255), red);
  EXPECT_GT(cv::countNonZero(red), int(e->previousPoints().size()));
  cv::Mat text;
  cv::inRange(tracking(cv::Rect(0, 0, 200, 40)), cv::Scalar(255, 0, 255), cv::Scalar(255, 0, 255), text);
  EXPECT_GT(cv::countNonZero(text), 20);
  std::vector<uchar> mask(e->previousPoints().size(), 0);
  // Marks pair 0 as the single inlier, so pair 0 must be drawn green and pair 1, an outlier, blue.
  mask[0] = 1;
  const cv::Mat ransac = e->RansacImage(gp, mask);
  EXPECT_EQ(ransac.at<cv::Vec3b>(cvRound(p.y), cvRound(p.x)), cv::Vec3b(0, 255, 0));
  const cv::Point2f q = e->previousPoints()[1];
  EXPECT_EQ(ransac.at<cv::Vec3b>(cvRound(q.y), cvRound(q.x)), cv::Vec3b(255, 0, 0));
  EXPECT_EQ(ransac.at<cv::Vec3b>(300, 360), cv::Vec3b(128, 0, 128));
}

}  // namespace
}  // namespace visionstab
}  // namespace zor
