// The fisheye fusion from its facade: states and refusals, the seam band and
// its mask, the change test, and ratio maps that level two lenses of known gains.
#include "fisheye_image_fusion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <opencv2/imgproc.hpp>

#include "fisheye_image_fusion_cpu.h"
#include "../fusion_test_util.h"
#include "lens_scene.h"
#include "llog.h"

namespace lumo {
namespace {

using Planes = std::vector<cv::Mat>;

using test::Capture;
using test::CaptureLog;
using test::FramePlanes;
using test::Logged;

// The back-end's state, read and set by the tests.
class Probe : public FisheyeImageFusionCpu {
 public:
  // Builds the CPU back-end directly, without the facade. The using lines make inherited members
  // public, so a test can fill the band images by hand and read the mask, the band position and
  // the stored means.
  Probe() : FisheyeImageFusionCpu(ImageFusion2::ALGO_MGP) {}
  using FisheyeImageFusionBase::band_mask_;
  using FisheyeImageFusionBase::band_rect_;
  using FisheyeImageFusionBase::left_band_bgr_;
  using FisheyeImageFusionBase::left_band_map_;
  using FisheyeImageFusionBase::prev_left_means_;
  using FisheyeImageFusionBase::right_band_bgr_;
};

TEST(FisheyeImageFusionTest, ComputeTypesAndOpen) {
  EXPECT_TRUE(FisheyeImageFusion::IsComputeTypeSupport(eComputeType::CPU));
  for (int t : {3, 5, 7, 2, 0, 42}) EXPECT_FALSE(FisheyeImageFusion::IsComputeTypeSupport(eComputeType(t))) << t;

  FisheyeImageFusion closed;
  // An unsupported compute type is refused with a code alone: no message and no log line, unlike
  // the refused algorithms below.
  Logged l = Capture([&] { return closed.Open(ImageFusion2::ALGO_MGP, eComputeType::CUDA); });
  EXPECT_EQ(l.result.code, -3);
  EXPECT_EQ(l.result.message, "");
  EXPECT_EQ(l.log, "");

  FisheyeImageFusion f;
  ASSERT_EQ(f.Open(ImageFusion2::ALGO_MGP, eComputeType::CPU).code, 0);
  // A second Open with the same arguments must keep the existing back-end, since a new one would
  // lose its maps and settings. The pointer is compared to show it, and again after each refused
  // algorithm.
  FisheyeImageFusionBase* first = f.backend();
  ASSERT_EQ(f.Open(ImageFusion2::ALGO_MGP, eComputeType::CPU).code, 0);
  EXPECT_EQ(f.backend(), first);
  for (auto algo : {ImageFusion2::ALGO_MLP, ImageFusion2::ALGO_MVC}) {
    l = Capture([&] { return f.Open(algo, eComputeType::CPU); });
    EXPECT_EQ(l.result.code, -10);
    EXPECT_EQ(l.result.message, "ImageFusion2::Algo::ALGO_MGP != fusion_algo");
    EXPECT_NE(l.log.find("lumo: Open: ImageFusion2::Algo::ALGO_MGP != fusion_algo"), std::string::npos);
    EXPECT_EQ(f.backend(), first);
  }
}

// Before Open the facade has no back-end to pass calls to. Each call must then say so under its
// own name instead of following a null pointer.
TEST(FisheyeImageFusionTest, ClosedFacadeRefusesEveryCall) {
  FisheyeImageFusion f;
  cv::Mat map(4, 8, CV_32FC2), l, r;
  // The typed null pointer selects the pixel-buffer overloads; as there is no back-end, its value
  // does not matter.
  CVPixelBufferRef pb = nullptr;
  struct Case {
    std::function<aError()> call;
    std::string function;
  } cases[] = {
      {[&] { return f.Init(8, 4); }, "Init"},
      {[&] { return f.SetFish2SphereMap(map, map); }, "SetFish2SphereMap"},
      {[&] { return f.GetColorRatioMap(Planes{}, Planes{}, l, r); }, "GetColorRatioMap"},
      {[&] { return f.GetColorRatioMap(Planes{}, l, r); }, "GetColorRatioMap"},
      {[&] { return f.GetColorRatioMap(pb, pb, l, r); }, "GetColorRatioMap"},
      {[&] { return f.GetColorRatioMap(pb, l, r); }, "GetColorRatioMap"},
  };
  for (const auto& c : cases) {
    const Logged out = Capture(c.call);
    EXPECT_EQ(out.result.code, -11);
    EXPECT_EQ(out.result.message, "!impl_");
    EXPECT_NE(out.log.find("lumo: " + c.function + ": !impl_"), std::string::npos) << out.log;
  }
  // The setters are checked through their log lines. The values passed differ from the defaults
  // checked below, so a setting that was kept for a later Open would show up there.
  const std::string log = CaptureLog([&] {
    f.SetPixelFormat(ePixelFormat::NV12);
    f.SetColorRange(eColorRange::FULL);
    f.SetYuvEncode(eYuvEnc::BT709);
  });
  for (const char* fn : {"SetPixelFormat", "SetColorRange", "SetYuvEncode"})
    EXPECT_NE(log.find(std::string("lumo: ") + fn + ": !impl_"), std::string::npos) << fn;
  // A later Open starts from the back-end's defaults.
  ASSERT_EQ(f.Open(ImageFusion2::ALGO_MGP, eComputeType::CPU).code, 0);
  // The format starts as -1, which is no valid format, so frames are refused until SetPixelFormat
  // is called. Range and encoding have usable defaults.
  EXPECT_EQ(int(f.backend()->pixel_format_), -1);
  EXPECT_EQ(f.backend()->color_range_, eColorRange::LIMITED);
  EXPECT_EQ(f.backend()->yuv_enc_, eYuvEnc::BT601);
}

TEST(FisheyeImageFusionTest, InitAndMapChecks) {
  // Height 3 is refused and height 6 accepted; the band tested below is four rows high and has to
  // fit. A width of 0 is refused by its own check.
  struct {
    int w, h, code;
    std::string message;
  } inits[] = {{200, 3, -10, "map_height <= 3"}, {0, 100, -10, "map_width <= 0"}, {200, 6, 0, ""}};
  for (const auto& c : inits) {
    Probe p;
    const Logged l = Capture([&] { return p.Init(c.w, c.h); });
    EXPECT_EQ(l.result.code, c.code) << c.h;
    EXPECT_EQ(l.result.message, c.message);
  }
  Probe fresh;
  // The maps themselves are valid, so the refusal comes from the missing Init alone.
  cv::Mat good(6, 200, CV_32FC2, cv::Scalar(0.5, 0.5));
  EXPECT_EQ(Capture([&] { return fresh.SetFish2SphereMap(good, good); }).result.message, "!initialized_");

  // Band rows: height 6 gives rows 1 to 4, height 7 rows 2 to 5.
  for (auto hb : {std::pair<int, int>{6, 1}, {7, 2}}) {
    Probe p;
    ASSERT_EQ(p.Init(200, hb.first).code, 0);
    // The band keeps four rows for both heights. With 7 rows the three left over are split into
    // two above and one below.
    EXPECT_EQ(p.band_rect_, cv::Rect(0, hb.second, 200, 4));
  }
  Probe p;
  ASSERT_EQ(p.Init(200, 100).code, 0);
  // The sizes are checked before the type, and a refused map must also be logged. The type case
  // changes the left map alone: one wrong map is enough.
  struct {
    cv::Mat left, right;
    int code;
    std::string message;
  } maps[] = {
      {cv::Mat(100, 199, CV_32FC2), cv::Mat(100, 200, CV_32FC2), -10, "left_map.cols != map_width_"},
      {cv::Mat(100, 200, CV_32FC2), cv::Mat(99, 200, CV_32FC2), -10, "right_map.rows != map_height_"},
      {cv::Mat(100, 200, CV_32FC3), cv::Mat(100, 200, CV_32FC2), -10,
       "CV_32FC2 != left_map.type() || CV_32FC2 != right_map.type()"},
      // Only the left width and the right height are compared.
      {cv::Mat(50, 200, CV_32FC2, cv::Scalar(0.5, 0.5)), cv::Mat(100, 120, CV_32FC2, cv::Scalar(0.5, 0.5)), 0, ""},
  };
  for (const auto& c : maps) {
    const Logged l = Capture([&] { return p.SetFish2SphereMap(c.left, c.right); });
    EXPECT_EQ(l.result.code, c.code);
    EXPECT_EQ(l.result.message, c.message);
    if (c.code) EXPECT_NE(l.log.find("lumo: SetFish2SphereMap: " + c.message), std::string::npos);
  }
}

TEST(FisheyeImageFusionTest, BandMaskMarksPositionsOutsideTheLensAndKeepsThem) {
  // Both ends of the range from 0 to 1 count as inside the lens; a step of 0.001 beyond either end
  // is marked.
  struct {
    float value;
    bool masked;
  } cases[] = {{0.0f, false}, {1.0f, false}, {-0.001f, true}, {1.001f, true}};
  for (const auto& c : cases) {
    Probe p;
    ASSERT_EQ(p.Init(64, 32).code, 0);
    // The left map stays valid throughout and the varied value is the x position of the right map,
    // so a mark can come from that one coordinate alone.
    cv::Mat inside(32, 64, CV_32FC2, cv::Scalar(0.5, 0.5)), map(32, 64, CV_32FC2, cv::Scalar(c.value, 0.5));
    ASSERT_EQ(p.SetFish2SphereMap(inside, map).code, 0);
    EXPECT_EQ(cv::countNonZero(p.band_mask_) > 0, c.masked) << c.value;
    // A later map of valid positions leaves the marks.
    ASSERT_EQ(p.SetFish2SphereMap(inside, inside).code, 0);
    // Marks are added by each map and not cleared by the next. For this reason every case begins
    // with a Probe of its own; with a shared one, the first masked case would decide the rest.
    EXPECT_EQ(cv::countNonZero(p.band_mask_) > 0, c.masked) << c.value;
  }
}

TEST(FisheyeImageFusionTest, ChangeTestComparesWithTheLastRecomputation) {
  Probe p;
  ASSERT_EQ(p.Init(300, 150).code, 0);
  // Writes flat colours straight into the band images and skips sampling. The right side stays at
  // 100, so the result depends on the left level alone.
  auto frame = [&](double level) {
    p.left_band_bgr_.setTo(cv::Scalar::all(level));
    p.right_band_bgr_.setTo(cv::Scalar::all(100));
    return p.CheckIfUpdateRatioMap();
  };
  EXPECT_TRUE(frame(100));  // no reference yet
  EXPECT_FALSE(frame(100));
  // A drift of 1.0 a frame fires on the fourth frame.
  EXPECT_FALSE(frame(101));
  // Quiet frames must not move the reference. Level 103 is compared with 100, and 3 is not above
  // the limit; 104 differs by 4 and fires. Were each frame compared with the one before, the
  // difference would stay at 1 and a slow drift would go unnoticed.
  EXPECT_FALSE(frame(102));
  EXPECT_FALSE(frame(103));
  EXPECT_TRUE(frame(104));
  // Firing stores the new means, so the next comparisons start from 104.
  EXPECT_DOUBLE_EQ(p.prev_left_means_[0][0], 104.0);
  // Exactly 3.0 in one block keeps the cache; 3.01 (16 of 1600 pixels one up) does not.
  p.left_band_bgr_.setTo(cv::Scalar::all(104));
  // Raises one channel of the middle block by 3. Averaged over three channels this would be 1, so
  // the test also shows that channels are judged singly.
  p.left_band_bgr_(cv::Rect(100, 0, 100, 16)).setTo(cv::Scalar(104, 107, 104));
  EXPECT_FALSE(p.CheckIfUpdateRatioMap());
  // Sixteen pixels rise by one more: the block mean becomes 107 + 16 / 1600 = 107.01, which is
  // 3.01 above the reference.
  p.left_band_bgr_(cv::Rect(100, 0, 16, 1)).setTo(cv::Scalar(104, 108, 104));
  EXPECT_TRUE(p.CheckIfUpdateRatioMap());
}

// Blocks of maps wider than the 800 sampled columns stay inside the band images.
TEST(FisheyeImageFusionTest, WideMapsKeepTheBlocksInsideTheBand) {
  Probe p;
  // A map 1000 columns wide gives bands of 800 columns. Blocks laid out as thirds of the map would
  // reach to column 1000, beyond the image.
  ASSERT_EQ(p.Init(1000, 500).code, 0);
  p.left_band_bgr_.setTo(cv::Scalar::all(50));
  p.right_band_bgr_.setTo(cv::Scalar::all(50));
  EXPECT_TRUE(p.CheckIfUpdateRatioMap());
  // Changes roughly the last third of the 800 columns, by 10 levels. The update must fire, which
  // shows that the last block really covers this part of the band.
  p.left_band_bgr_.colRange(533, 800).setTo(cv::Scalar::all(60));
  EXPECT_TRUE(p.CheckIfUpdateRatioMap());
}

TEST(FisheyeImageFusionTest, FormatChecksOfTheFrameCalls) {
  FisheyeImageFusion f;
  ASSERT_EQ(f.Open(ImageFusion2::ALGO_MGP, eComputeType::CPU).code, 0);
  ASSERT_EQ(f.Init(64, 32).code, 0);
  cv::Mat l, r;
  CVPixelBufferRef pb = nullptr;
  // A single BGR plane. It is first sent with no format set and later with NV12 set, which needs
  // two planes.
  Planes bgr = {cv::Mat(16, 16, CV_8UC3, cv::Scalar::all(9))};
  Logged out = Capture([&] { return f.GetColorRatioMap(bgr, bgr, l, r); });
  EXPECT_EQ(out.result.code, -10);
  EXPECT_EQ(out.result.message, "PixelFormat was not set or incorrect");
  EXPECT_EQ(out.log, "");
  EXPECT_EQ(f.GetColorRatioMap(bgr, l, r).message, "PixelFormat was not set or incorrect");
  // The buffers are null, yet the format is named: it is checked before the buffers are touched.
  // The pixel-buffer calls log this refusal, the plane calls above do not.
  out = Capture([&] { return f.GetColorRatioMap(pb, pb, l, r); });
  EXPECT_EQ(out.result.message, "ePixelFormat::NV12 != pixel_format_");
  EXPECT_NE(out.log.find("lumo: GetColorRatioMap: ePixelFormat::NV12 != pixel_format_"), std::string::npos);
  EXPECT_EQ(f.GetColorRatioMap(pb, l, r).message, "ePixelFormat::NV12 != pixel_format_");
  // A sampler's refusal comes back with its log line.
  f.SetPixelFormat(ePixelFormat::NV12);
  out = Capture([&] { return f.GetColorRatioMap(bgr, bgr, l, r); });
  EXPECT_EQ(out.result.message, "2 != src.size()");
  EXPECT_NE(out.log.find("lumo: -10:invalid param 2 != src.size()"), std::string::npos) << out.log;
}

// Maps of another shape than two to one are no panorama the fold back accepts.
TEST(FisheyeImageFusionTest, SolverErrorsComeBackAsExceptionResults) {
  // One shape is narrower than two to one and the other wider. Init and SetFish2SphereMap accept
  // both, so the error appears at the first frame.
  for (cv::Size size : {cv::Size(100, 100), cv::Size(300, 100)}) {
    FisheyeImageFusion f;
    ASSERT_EQ(f.Open(ImageFusion2::ALGO_MGP, eComputeType::CPU).code, 0);
    ASSERT_EQ(f.Init(size.width, size.height).code, 0);
    f.SetPixelFormat(ePixelFormat::BGR24);
    cv::Mat map(size, CV_32FC2, cv::Scalar(0.5, 0.5)), l, r;
    ASSERT_EQ(f.SetFish2SphereMap(map, map).code, 0);
    Planes frame = {cv::Mat(32, 32, CV_8UC3, cv::Scalar::all(90))};
    const Logged out = Capture([&] { return f.GetColorRatioMap(frame, l, r); });
    // The OpenCV exception is caught inside the call and comes back as code -4 with its text as
    // the message, so callers need no try block around a frame.
    EXPECT_EQ(out.result.code, -4) << size;
    EXPECT_NE(out.result.message.find("OpenCV"), std::string::npos) << out.result.message;
    EXPECT_NE(out.log.find("lumo: exception:" + out.result.message), std::string::npos);
    // The change test took this frame's means, but no maps were cached: the
    // same frame again is solved again, not answered with empty maps.
    cv::Mat l2, r2;
    // Fresh output Mats are used, so results left over from the first call cannot hide a wrong
    // answer.
    const aError again = f.GetColorRatioMap(frame, l2, r2);
    EXPECT_EQ(again.code, -4) << size;
    EXPECT_EQ(again.message, out.result.message);
  }
}

// ---- Ratio maps of a rig whose second lens has known gains ----

enum class Form { kTwoFrames, kOneFrame };

// Holds the rendered lens images and the maps that belong to them. The side of a lens image, lens,
// keeps its default of 480 when the struct is made from width and height alone.
struct Rig {
  int w, h, lens = 480;
  cv::Mat left_map, right_map;  // maps of the frames given to the fusion
  cv::Mat left_img, right_img;
};

// Only the right image gets the gain, so the seam difference has one known cause. For one joined
// frame the maps must address half its width each: left positions fall into 0 to 0.5 and right
// ones into 0.5 to 1, in the order RunFrame joins the images. A position of 0.5 in the right lens
// becomes 0.75.
Rig MakeRig(int w, int h, cv::Vec3d gain, Form form) {
  Rig rig{w, h};
  rig.left_img = test::RenderLens(test::LeftLens(), rig.lens);
  rig.right_img = test::RenderLens(test::RightLens(), rig.lens, gain);
  if (form == Form::kTwoFrames) {
    rig.left_map = test::FisheyeToSphereMap(test::LeftLens(), w, h);
    rig.right_map = test::FisheyeToSphereMap(test::RightLens(), w, h);
  } else {
    rig.left_map = test::FisheyeToSphereMap(test::LeftLens(), w, h, 0.0f, 0.5f);
    rig.right_map = test::FisheyeToSphereMap(test::RightLens(), w, h, 0.5f, 0.5f);
  }
  return rig;
}

// The form must be the one the rig was made with, since its maps fit either two separate frames or
// the joined one. Joining happens in BGR, before the conversion to planes, so the planes of the
// joined frame have the layout of a normal frame.
aError RunFrame(FisheyeImageFusion& f, const Rig& rig, ePixelFormat format, Form form, cv::Mat& l, cv::Mat& r) {
  if (form == Form::kTwoFrames)
    return f.GetColorRatioMap(FramePlanes(rig.left_img, format), FramePlanes(rig.right_img, format), l, r);
  cv::Mat both;
  cv::hconcat(rig.left_img, rig.right_img, both);
  return f.GetColorRatioMap(FramePlanes(both, format), l, r);
}

// Positions run from 0 to 1 over the image. Subtracting 0.5 moves them to pixel centres: 0.5 of
// 480 columns gives 239.5, halfway between columns 239 and 240, and getRectSubPix interpolates
// there. The single lens images are read even when the fusion was given the joined frame.
cv::Vec3d LensColour(const cv::Mat& img, const test::Lens& lens, const cv::Vec3d& d) {
  const cv::Vec2f p = test::LensPosition(lens, d);
  cv::Mat one;
  cv::getRectSubPix(img, cv::Size(1, 1), cv::Point2f(p[0] * img.cols - 0.5f, p[1] * img.rows - 0.5f), one);
  const cv::Vec3b c = one.at<cv::Vec3b>(0, 0);
  return cv::Vec3d(c[0], c[1], c[2]);
}

// The ratio works on the value plus one, so it can lift black as well. A level of 102 is 0.4; with
// ratio 1.1 it becomes 1.4 x 1.1 - 1 = 0.54, or 137.7. The result is limited to 0 to 255.
double Applied(double c, float ratio) { return std::min(std::max((c / 255.0 + 1.0) * ratio - 1.0, 0.0), 1.0) * 255.0; }

// Both values are mean absolute differences per channel, in levels of 0 to 255.
struct SeamDifference {
  double before = 0, after = 0;
};

// Mean lens difference over the seam columns, as the shader applies the maps.
SeamDifference MeasureSeam(const Rig& rig, const cv::Mat& lr, const cv::Mat& rr) {
  SeamDifference s;
  int n = 0;
  // The two seams lie at a quarter and three quarters of the width, and the columns on both sides
  // of each are taken: 99, 100, 299 and 300 for a width of 400. The rows near the poles are left
  // out.
  for (int j : {rig.w / 4 - 1, rig.w / 4, 3 * rig.w / 4 - 1, 3 * rig.w / 4})
    for (int i = rig.h * 15 / 100; i < rig.h * 85 / 100; ++i) {
      const cv::Vec3d d = test::PanoDirection(i, j, rig.w, rig.h);
      const cv::Vec3d a = LensColour(rig.left_img, test::LeftLens(), d);
      const cv::Vec3d b = LensColour(rig.right_img, test::RightLens(), d);
      const cv::Vec3f ra = lr.at<cv::Vec3f>(i, j), rb = rr.at<cv::Vec3f>(i, j);
      for (int k = 0; k < 3; ++k) {
        s.before += std::fabs(a[k] - b[k]);
        s.after += std::fabs(Applied(a[k], ra[k]) - Applied(b[k], rb[k]));
      }
      ++n;
    }
  // Three channels were added for each of the n pixels, hence the factor 3.
  s.before /= 3 * n;
  s.after /= 3 * n;
  return s;
}

// Pixels more than 30 degrees from the seam lie outside the solver's window.
void ExpectOneAwayFromTheSeam(const cv::Mat& map, int w, int h) {
  int checked = 0;
  for (int i = 0; i < h; ++i)
    for (int j = 0; j < w; ++j) {
      const cv::Vec3d d = test::PanoDirection(i, j, w, h);
      // The first component is the sine of the angle from the seam plane, and 0.5 is the sine of
      // 30 degrees.
      if (std::fabs(d[0]) <= 0.5) continue;
      ++checked;
      const cv::Vec3f v = map.at<cv::Vec3f>(i, j);
      if (v != cv::Vec3f(1, 1, 1)) {
        // Stops at the first wrong pixel; a map that is wrong everywhere would otherwise report
        // thousands of failures. The comparison is exact, as pixels out here must not be touched
        // at all.
        ADD_FAILURE() << "ratio " << v << " at " << i << "," << j;
        return;
      }
    }
  // Guards against an empty pass: if the directions were wrong and nearly all pixels were skipped,
  // the loop would have nothing to find.
  EXPECT_GT(checked, w * h / 3);
}

struct GainCase {
  int w, h;
  ePixelFormat format;
  Form form;
  cv::Vec3d gain;
};

// GoogleTest finds this function by argument-dependent lookup, so it must stay in the namespace of
// GainCase. Without it a failure would show the raw bytes of the parameter.
void PrintTo(const GainCase& c, std::ostream* os) {
  *os << c.w << "x" << c.h << " " << PixelFormat2Str(c.format) << (c.form == Form::kOneFrame ? " one frame" : " two frames")
      << " gains " << c.gain;
}

class KnownGainsTest : public testing::TestWithParam<GainCase> {};

// Runs the full sequence a caller needs: Open before everything else, Init before the maps, and
// the format before the first frame. The earlier tests show that calls made too soon are refused.
TEST_P(KnownGainsTest, RatiosLevelTheSeam) {
  const GainCase c = GetParam();
  const Rig rig = MakeRig(c.w, c.h, c.gain, c.form);
  FisheyeImageFusion f;
  ASSERT_EQ(f.Open(ImageFusion2::ALGO_MGP, eComputeType::CPU).code, 0);
  ASSERT_EQ(f.Init(c.w, c.h).code, 0);
  f.SetPixelFormat(c.format);
  f.SetColorRange(c.format == ePixelFormat::BGR24 ? eColorRange::FULL : eColorRange::LIMITED);
  f.SetYuvEncode(eYuvEnc::BT601);
  ASSERT_EQ(f.SetFish2SphereMap(rig.left_map, rig.right_map).code, 0);
  cv::Mat lr, rr;
  const aError err = RunFrame(f, rig, c.format, c.form, lr, rr);
  ASSERT_EQ(err.code, 0) << err;
  ASSERT_EQ(lr.size(), cv::Size(c.w, c.h));
  ASSERT_EQ(lr.type(), CV_32FC3);
  const SeamDifference s = MeasureSeam(rig, lr, rr);
  // The gains must first make a visible difference, or the next check would prove nothing. The
  // maps then have to remove at least four fifths of it: a difference of 10 levels may leave 2.
  EXPECT_GT(s.before, 5.0);
  EXPECT_LE(s.after, 0.2 * s.before) << "before " << s.before << " after " << s.after;
  ExpectOneAwayFromTheSeam(lr, c.w, c.h);
  ExpectOneAwayFromTheSeam(rr, c.w, c.h);

  // The same frame again returns the cached maps.
  cv::Mat lr2, rr2;
  ASSERT_EQ(RunFrame(f, rig, c.format, c.form, lr2, rr2).code, 0);
  // The difference must be exactly 0. An unchanged frame stays within the limit of the change
  // test, so the stored maps are returned without solving again.
  EXPECT_EQ(cv::norm(lr, lr2, cv::NORM_INF), 0.0);
  EXPECT_EQ(cv::norm(rr, rr2, cv::NORM_INF), 0.0);
}

// Names must be unique and may hold letters, digits and underscores only. The first and last gain
// tell the two sets apart: 0.8 and 0.8 are grey, 0.9 and 1.1 are tinted.
std::string GainCaseName(const testing::TestParamInfo<GainCase>& info) {
  const GainCase& c = info.param;
  return std::to_string(c.w) + "x" + std::to_string(c.h) + "_" + PixelFormat2Str(c.format) +
         (c.form == Form::kOneFrame ? "_one_frame" : "_two_frames") + (c.gain[0] == c.gain[2] ? "_grey" : "_tinted");
}

// Combines two sizes, three formats, two forms and two gains into 24 cases. A new entry in one
// list multiplies with the others, and GainCaseName must still tell the results apart.
std::vector<GainCase> GainCases() {
  std::vector<GainCase> cases;
  for (auto size : {cv::Size(400, 200), cv::Size(800, 400)})
    for (auto format : {ePixelFormat::BGR24, ePixelFormat::NV12, ePixelFormat::YUV420})
      for (auto form : {Form::kTwoFrames, Form::kOneFrame})
        for (auto gain : {cv::Vec3d(0.8, 0.8, 0.8), cv::Vec3d(0.9, 1.0, 1.1)})
          cases.push_back({size.width, size.height, format, form, gain});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Rigs, KnownGainsTest, testing::ValuesIn(GainCases()), GainCaseName);

// With no gain between the lenses there is nothing to level, so the solver must not invent a
// correction.
TEST(FisheyeImageFusionTest, EqualLensesGiveRatiosNearOne) {
  const Rig rig = MakeRig(400, 200, {1, 1, 1}, Form::kTwoFrames);
  FisheyeImageFusion f;
  ASSERT_EQ(f.Open(ImageFusion2::ALGO_MGP, eComputeType::CPU).code, 0);
  ASSERT_EQ(f.Init(400, 200).code, 0);
  f.SetPixelFormat(ePixelFormat::BGR24);
  ASSERT_EQ(f.SetFish2SphereMap(rig.left_map, rig.right_map).code, 0);
  cv::Mat lr, rr;
  ASSERT_EQ(RunFrame(f, rig, ePixelFormat::BGR24, Form::kTwoFrames, lr, rr).code, 0);
  for (const cv::Mat* m : {&lr, &rr}) {
    double lo, hi;
    // Reshaped to one channel, the map gives its extremes over all colours at once. A ratio of
    // 1.01 would still move level 100 by (100 + 255) x 0.01 = 3.55 levels, so the bounds are
    // fairly tight.
    cv::minMaxLoc(m->reshape(1), &lo, &hi);
    EXPECT_GE(lo, 0.99);
    EXPECT_LE(hi, 1.01);
  }
}

// Makes a pixel buffer with the content of the NV12 planes. The caller owns it and has to release
// it.
CVPixelBufferRef Nv12Buffer(const cv::Mat& bgr) {
  const Planes nv12 = FramePlanes(bgr, ePixelFormat::NV12);
  CVPixelBufferRef pb = nullptr;
  EXPECT_EQ(CVPixelBufferCreate(nullptr, bgr.cols, bgr.rows, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, nullptr,
                                &pb),
            kCVReturnSuccess);
  for (int p = 0; p < 2; ++p) {
    uchar* base = static_cast<uchar*>(CVPixelBufferGetBaseAddressOfPlane(pb, p));
    const size_t stride = CVPixelBufferGetBytesPerRowOfPlane(pb, p);
    // Rows are copied one at a time because CoreVideo may place them further apart than their
    // pixels need. The length comes from the Mat and the distance from the buffer.
    for (int r = 0; r < nv12[p].rows; ++r)
      std::memcpy(base + r * stride, nv12[p].ptr(r), nv12[p].cols * nv12[p].elemSize());
  }
  return pb;
}

// Pixel buffers of the NV12 frames give the maps of the NV12 planes, in both forms.
TEST(FisheyeImageFusionTest, PixelBuffersMatchTheirPlanes) {
  for (Form form : {Form::kTwoFrames, Form::kOneFrame}) {
    const Rig rig = MakeRig(400, 200, {0.8, 0.8, 0.8}, form);
    cv::Mat both;
    cv::hconcat(rig.left_img, rig.right_img, both);
    // All three buffers are made for both forms, although a form uses either the pair or the
    // joined one, so the release at the end is the same for both.
    CVPixelBufferRef lb = Nv12Buffer(rig.left_img), rb = Nv12Buffer(rig.right_img), bb = Nv12Buffer(both);
    cv::Mat maps[2][2];
    // Round 0 passes planes and round 1 pixel buffers. Each gets a new fusion object: with a
    // shared one, the second round would see an unchanged frame and return the maps cached by the
    // first, and the comparison would hold without the buffers being solved.
    for (int k = 0; k < 2; ++k) {
      FisheyeImageFusion f;
      ASSERT_EQ(f.Open(ImageFusion2::ALGO_MGP, eComputeType::CPU).code, 0);
      ASSERT_EQ(f.Init(400, 200).code, 0);
      f.SetPixelFormat(ePixelFormat::NV12);
      ASSERT_EQ(f.SetFish2SphereMap(rig.left_map, rig.right_map).code, 0);
      aError err;
      if (k == 0)
        err = RunFrame(f, rig, ePixelFormat::NV12, form, maps[k][0], maps[k][1]);
      else if (form == Form::kTwoFrames)
        err = f.GetColorRatioMap(lb, rb, maps[k][0], maps[k][1]);
      else
        err = f.GetColorRatioMap(bb, maps[k][0], maps[k][1]);
      ASSERT_EQ(err.code, 0) << err;
    }
    // Exact equality is demanded, since both ways deliver the same bytes and the calculation after
    // sampling is the same.
    EXPECT_EQ(cv::norm(maps[0][0], maps[1][0], cv::NORM_INF), 0.0);
    EXPECT_EQ(cv::norm(maps[0][1], maps[1][1], cv::NORM_INF), 0.0);
    for (CVPixelBufferRef pb : {lb, rb, bb}) CVPixelBufferRelease(pb);
  }
}

}  // namespace
}  // namespace lumo
