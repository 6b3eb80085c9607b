// Fisheye fusion and pyramid blend speed, each beside a yardstick from OpenCV:
//  - GetColorRatioMap per frame at 800 x 400 and 1920 x 960, cached (same frame)
//    and recomputing (frames alternate in brightness);
//  - the NV12 band sampler beside cv::cvtColor of the frame plus cv::remap of the band;
//  - PyramidBlend of three 1920 x 1080 images beside OpenCV's multi-band blender;
// on one thread (arg 0) and on all (arg 1).
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>
#include <tbb/info.h>

#include <opencv2/imgproc.hpp>
#include <opencv2/stitching/detail/blenders.hpp>

#include "../tests/image_fusion/fisheye_image_fusion/lens_scene.h"
#include "../tests/image_fusion/fusion_test_util.h"
#include "fisheye_image_fusion.h"
#include "multi_blender2.h"
#include "remap_to_bgr.h"

namespace {

using lumo::ePixelFormat;

// The second argument is a flag here, not a count: 0 gives one thread, anything else all of them.
int Threads(const benchmark::State& st) { return st.range(1) ? tbb::info::default_concurrency() : 1; }

// Caps TBB and OpenCV together for one scope. Both settings reach the whole process, so the
// destructor resets OpenCV, and the TBB cap ends with its member.
struct ThreadLimit {
  tbb::global_control tbb_limit;
  explicit ThreadLimit(int n) : tbb_limit(tbb::global_control::max_allowed_parallelism, n) { cv::setNumThreads(n); }
  ~ThreadLimit() { cv::setNumThreads(-1); }
};

// Inputs for one output size: a map per lens and the rendered lens frames in two brightness
// levels.
struct Rig {
  int w, h;
  cv::Mat left_map, right_map;
  std::vector<cv::Mat> frames[2][2];  // [brightness][lens], NV12 planes
};

// Each rig is built on first use. The array is static and therefore zeroed before construction,
// which is what makes w == 0 a valid mark for a rig not built yet; a local array would hold
// indeterminate values there.
const Rig& RigOf(int which) {
  static Rig rigs[2];
  Rig& r = rigs[which];
  if (r.w == 0) {
    r.w = which ? 1920 : 800;
    r.h = r.w / 2;
    r.left_map = lumo::test::FisheyeToSphereMap(lumo::test::LeftLens(), r.w, r.h);
    r.right_map = lumo::test::FisheyeToSphereMap(lumo::test::RightLens(), r.w, r.h);
    // The lens frames are square, with a side of 1440 for the 1920 x 960 output and 720 for the
    // 800 x 400 one.
    const int lens = which ? 1440 : 720;
    for (int b = 0; b < 2; ++b) {
      // The second level dims both lenses alike: the gains go from 1.0 and 0.8 to 0.9 and 0.72.
      // The ratio between the lenses stays at 1.25 while the pixels change.
      const double g = b ? 0.9 : 1.0;
      r.frames[b][0] = lumo::test::FramePlanes(lumo::test::RenderLens(lumo::test::LeftLens(), lens, {g, g, g}),
                                               ePixelFormat::NV12);
      r.frames[b][1] = lumo::test::FramePlanes(
          lumo::test::RenderLens(lumo::test::RightLens(), lens, {0.8 * g, 0.8 * g, 0.8 * g}), ePixelFormat::NV12);
    }
  }
  return r;
}

void ColorRatioMap(benchmark::State& st, bool recompute) {
  const Rig& rig = RigOf(int(st.range(0)));
  ThreadLimit limit(Threads(st));
  lumo::FisheyeImageFusion f;
  f.Open(lumo::ImageFusion2::ALGO_MGP, lumo::eComputeType::CPU);
  f.Init(rig.w, rig.h);
  f.SetPixelFormat(ePixelFormat::NV12);
  f.SetFish2SphereMap(rig.left_map, rig.right_map);
  cv::Mat l, r;
  // An untimed call on brightness 0, so that in the cached case even the first timed call repeats
  // a frame already seen.
  f.GetColorRatioMap(rig.frames[0][0], rig.frames[0][1], l, r);
  int n = 0;
  for (auto _ : st) {
    // n & 1 yields 1, 0, 1 and so on. The first timed frame thus differs from the priming one, and
    // each later frame from the one before it.
    const int b = recompute ? (++n & 1) : 0;
    const lumo::aError err = f.GetColorRatioMap(rig.frames[b][0], rig.frames[b][1], l, r);
    if (err.code) st.SkipWithError(err.message.c_str());
    benchmark::DoNotOptimize(l.data);
  }
}

void BM_ColorRatioMapCached(benchmark::State& st) { ColorRatioMap(st, false); }
void BM_ColorRatioMapRecomputing(benchmark::State& st) { ColorRatioMap(st, true); }

// The 4-row seam band: directions around the great circle where the lenses meet.
cv::Mat BandMap(const Rig& rig) {
  // t goes once around the circle over the width, and the rows sit at x = -0.015, -0.005, 0.005
  // and 0.015, evenly on both sides of the plane x = 0. A quarter of the way along, t is pi / 2
  // and the direction is (x, 0, 1) before it is normalized.
  cv::Mat band(4, rig.w, CV_32FC2);
  for (int r = 0; r < 4; ++r)
    for (int j = 0; j < rig.w; ++j) {
      const double t = j * 2 * CV_PI / rig.w, x = (r - 1.5) * 0.01;
      band.at<cv::Vec2f>(r, j) = lumo::test::LensPosition(lumo::test::LeftLens(), cv::normalize(cv::Vec3d(x, std::cos(t), std::sin(t))));
    }
  return band;
}

void BM_SamplerNv12Band(benchmark::State& st) {
  const Rig& rig = RigOf(int(st.range(0)));
  ThreadLimit limit(Threads(st));
  const cv::Mat band = BandMap(rig);
  // The output is 16 rows by 800 columns while the band map has 4 rows by the rig's width; the
  // yardstick below uses the same output size.
  cv::Mat dst(16, 800, CV_8UC3);
  for (auto _ : st) {
    lumo::InterpRemapToBGR<2>(ePixelFormat::NV12, lumo::eColorRange::LIMITED, lumo::eYuvEnc::BT601,
                              rig.frames[0][0], band, dst);
    benchmark::DoNotOptimize(dst.data);
  }
}

// Yardstick: the whole frame to BGR, then the band remapped with OpenCV.
void BM_OpenCvCvtColorRemapBand(benchmark::State& st) {
  const Rig& rig = RigOf(int(st.range(0)));
  ThreadLimit limit(Threads(st));
  const cv::Mat band = BandMap(rig);
  cv::Mat small;
  // The map is enlarged and scaled before the loop, so the timed part is only the colour
  // conversion and the remap.
  cv::resize(band, small, cv::Size(800, 16), 0, 0, cv::INTER_LINEAR);
  const int size = rig.frames[0][0][0].cols;
  cv::Mat mx(small.size(), CV_32FC1), my(small.size(), CV_32FC1);
  for (int r = 0; r < small.rows; ++r)
    for (int c = 0; c < small.cols; ++c) {
      // Map positions are fractions of the frame's side, while cv::remap wants pixels: 0.5 on a
      // 720 frame becomes 360. One factor serves both axes because the frame is square.
      mx.at<float>(r, c) = small.at<cv::Vec2f>(r, c)[0] * size;
      my.at<float>(r, c) = small.at<cv::Vec2f>(r, c)[1] * size;
    }
  cv::Mat bgr, dst;
  for (auto _ : st) {
    // The whole frame is converted in every iteration, although the remap reads only the pixels
    // near the band.
    cv::cvtColorTwoPlane(rig.frames[0][0][0], rig.frames[0][0][1], bgr, cv::COLOR_YUV2BGR_NV12);
    cv::remap(bgr, dst, mx, my, cv::INTER_LINEAR, cv::BORDER_CONSTANT);
    benchmark::DoNotOptimize(dst.data);
  }
}

// The vectors run in parallel: entry k of each belongs to image k.
struct BlendInput {
  std::vector<cv::Mat> gray, colour, weights1, weights3, masks;
};

const BlendInput& Blend() {
  static const BlendInput in = [] {
    BlendInput b;
    const cv::Size size(1920, 1080);
    for (int k = 0; k < 3; ++k) {
      cv::Mat c(size, CV_8UC3);
      // A fixed seed per image gives the same pixels in every run. It starts at 1 because a state
      // of 0 would keep OpenCV's generator at 0.
      cv::theRNG().state = uint64_t(k + 1);
      cv::randu(c, cv::Scalar::all(0), cv::Scalar::all(255));
      cv::GaussianBlur(c, c, cv::Size(7, 7), 0);
      cv::Mat g;
      cv::cvtColor(c, g, cv::COLOR_BGR2GRAY);
      b.colour.push_back(c);
      b.gray.push_back(g);
      // Thirds of the width, each image owning one.
      cv::Mat w(size, CV_32FC1, cv::Scalar(0)), m(size, CV_8UC1, cv::Scalar(0));
      // Image 1, for example, owns columns 640 to 1279. The thirds do not overlap and cover the
      // width, so the weights of the three images sum to 1 at every pixel.
      w.colRange(k * 640, (k + 1) * 640).setTo(1);
      m.colRange(k * 640, (k + 1) * 640).setTo(255);
      cv::Mat w3;
      // The colour blend takes a weight for each channel, so the same plane is repeated three
      // times.
      cv::merge(std::vector<cv::Mat>{w, w, w}, w3);
      b.weights1.push_back(w);
      b.weights3.push_back(w3);
      b.masks.push_back(m);
    }
    return b;
  }();
  return in;
}

void BM_PyramidBlendGray(benchmark::State& st) {
  const BlendInput& in = Blend();
  ThreadLimit limit(Threads(st));
  lumo::MultiBlender2 blender;
  cv::Mat out(1080, 1920, CV_32FC1);
  for (auto _ : st) {
    // The output is cleared before each blend so that no iteration starts from the previous
    // result; the clearing is part of the measured time.
    out.setTo(0);
    blender.PyramidBlend(in.gray, in.weights1, out);
    benchmark::DoNotOptimize(out.data);
  }
}

void BM_PyramidBlendColour(benchmark::State& st) {
  const BlendInput& in = Blend();
  ThreadLimit limit(Threads(st));
  lumo::MultiBlender2 blender;
  cv::Mat out(1080, 1920, CV_32FC3);
  for (auto _ : st) {
    out.setTo(0);
    blender.PyramidBlend(in.colour, in.weights3, out);
    benchmark::DoNotOptimize(out.data);
  }
}

// Yardstick: OpenCV's multi-band blender on the colour images, 11 bands (its most).
void BM_OpenCvMultiBandBlender(benchmark::State& st) {
  const BlendInput& in = Blend();
  ThreadLimit limit(Threads(st));
  for (auto _ : st) {
    // OpenCV limits the bands to the rounded-up base-2 logarithm of the longer side, and for 1920
    // that is 11. Construction, preparation, feeding and blending are all timed as one complete
    // pass.
    cv::detail::MultiBandBlender blender(false, 11, CV_32F);
    blender.prepare(cv::Rect(0, 0, 1920, 1080));
    // Each image already covers the full canvas, so all are placed at the origin and the masks
    // alone decide which third each contributes.
    for (int k = 0; k < 3; ++k) blender.feed(in.colour[size_t(k)], in.masks[size_t(k)], cv::Point(0, 0));
    cv::Mat dst, dst_mask;
    blender.blend(dst, dst_mask);
    benchmark::DoNotOptimize(dst.data);
  }
}

}  // namespace

// The first argument picks the rig and the second the threads, giving four runs.
BENCHMARK(BM_ColorRatioMapCached)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ColorRatioMapRecomputing)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SamplerNv12Band)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenCvCvtColorRemapBand)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMicrosecond);
// The blends have one size only; the constant first argument keeps the thread flag in second
// place, where Threads reads it.
BENCHMARK(BM_PyramidBlendGray)->ArgsProduct({{0}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PyramidBlendColour)->ArgsProduct({{0}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCvMultiBandBlender)->ArgsProduct({{0}, {0, 1}})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
