/*
 * Runs one of several flow engines in both directions behind a common interface. The constructor
 * makes the engines for the chosen algorithm, the setters store options, and init() carries them
 * into fresh FDS engines, so setters come before init(). calc() computes a frame pair from scratch
 * or from the given flow; calcWithMotion() does so for the first pair, then runs single passes
 * with a motion mask found against running images. The two directions mostly run as parallel
 * tasks, so each keeps to its own engine, output and running image. The region setters replace the
 * valid masks handed to the FDS engines.
 */
#include "optical_flow.h"

#include "block_flow.h"

#include <tbb/task_group.h>

#include <cstdio>
#include <opencv2/imgproc.hpp>

namespace lumo {
namespace of {

namespace {

// Covers the values that have no engine branch of their own in the constructor, including numbers
// outside the known range.
bool MakesDIS(int algo) { return algo == kDIS || algo == 3 || algo == kBlockFlow || algo < 0 || algo > kFDS; }

void Blur(cv::Mat& I, float sigma) { cv::GaussianBlur(I, I, cv::Size(5, 5), sigma, 0, cv::BORDER_REFLECT_101); }

// Missing components count as 0, so a one-element vector bounds x alone.
cv::Vec2f Pair(const std::vector<float>& v) {
  return cv::Vec2f(v.size() > 0 ? v[0] : 0.f, v.size() > 1 ? v[1] : 0.f);
}

// An output that is not a flow of the image's size starts as a zero flow.
void SizeFlow(cv::Mat& flow, const cv::Mat& image) {
  // A flow that fits keeps its values, which lets an engine start from what the caller passes in.
  if (flow.size() != image.size() || flow.type() != CV_32FC2) flow = cv::Mat::zeros(image.size(), CV_32FC2);
}

}  // namespace

OpticalFlow::OpticalFlow(Algo a, bool forwardOnly) : algo(a) {
  // With forwardOnly, index 1 stays null for each engine kind, which is why the users below test
  // the pointer first.
  const int n = forwardOnly ? 1 : 2;
  for (int d = 0; d < n; ++d) {
    if (MakesDIS(algo)) {
      disFlow[d] = flow::DISOpticalFlow::create(flow::DISOpticalFlow::PRESET_FAST);
    } else if (algo == kRingFlow) {
      ringFlow[d] = std::make_shared<flow::RingFlow>(flow::RingFlow::kHintAny);
    } else if (algo == kODS) {
      odsFlow[d] = flow::ODSFlow::Create();
    } else if (algo == kFDS) {
      fdsFlow[d] = flow::FDSFlow::create(flow::FDSFlow::PRESET_FAST);
    }
  }
}

void OpticalFlow::init(Algo a, int width, int height) {
  if (a == kBlockFlow) {
    // Cleared before the size check, so a bad size leaves no engine of an earlier size behind.
    blockFlow = {};
    if (width < 1 || height < 1) {
      std::fputs("ERROR: input width and height is needed for block flow\n", stderr);
      return;
    }
    for (auto& entry : blockFlow) entry = std::make_shared<BlockFlow>(width, height, false, 16, 8, false, 8, 150, 2);
    return;
  }
  if (a != kFDS) return;
  for (auto& engine : fdsFlow) {
    // A missing direction stays missing; init() only replaces engines the constructor made.
    // Settings written to the old engine are lost.
    if (!engine) continue;
    engine = flow::FDSFlow::create(flow::FDSFlow::PRESET_ULTRAFAST);
    flow::FDSFlow& e = *engine;
    e.max_coarsest_scale = 2;
    e.finest_scale = 1;
    e.patch_stride = patchStride;
    e.descent_period = 10;
    e.use_masked_ssd = true;
    e.use_row_analysis = true;
    // Reads the preset's own temporal median setting, so this has to follow create(); the filter
    // level below may then override it.
    e.use_hint_flow = e.use_temporal_median;
    e.hint_by_densi_mask = e.use_temporal_median && e.temporal_median_on_sparse;
    if (temporalFilterLevel == kTemporalFilterShort || temporalFilterLevel == kTemporalFilterLong) {
      e.use_temporal_median = true;
      e.temporal_median_window = temporalFilterLevel == kTemporalFilterShort ? 3 : 10;
      e.temporal_median_on_sparse = true;
      e.use_hint_flow = true;
      e.hint_by_densi_mask = true;
    }
    e.use_low_texture_constraint = useLowTextureConstraint;
    e.low_texture_threshold = lowTextureThreshold;
  }
  if (useMaxDisparity) {
    const cv::Vec2f neg = Pair(maxNegativeDisparity), pos = Pair(maxPositiveDisparity);
    if (fdsFlow[0]) {
      // Backward flow has the opposite sign, so its bounds are mirrored: neg (20, 0) and pos (5,
      // 0) give -20 and 5 forward, 20 and -5 backward. Bound a is therefore not the smaller one in
      // both directions.
      fdsFlow[0]->use_max_disparity = true;
      fdsFlow[0]->disparity_bound_a = -neg;
      fdsFlow[0]->disparity_bound_b = pos;
    }
    if (fdsFlow[1]) {
      fdsFlow[1]->use_max_disparity = true;
      fdsFlow[1]->disparity_bound_a = neg;
      fdsFlow[1]->disparity_bound_b = -pos;
    }
  }
}

// Only stored here; the FDS engines get the bounds at the next init().
void OpticalFlow::setMaxDisparity(const std::vector<float>& a, const std::vector<float>& b) {
  maxNegativeDisparity = a;
  maxPositiveDisparity = b;
  useMaxDisparity = true;
}

void OpticalFlow::setTemporalMedianFilterLevelInDIS(TemporalFilterLevel level) { temporalFilterLevel = level; }

void OpticalFlow::setPatchStrideInDIS(int stride) { patchStride = stride; }

void OpticalFlow::setUseLowTextureConstraintInDIS(bool use, float threshold) {
  useLowTextureConstraint = use;
  lowTextureThreshold = threshold;
}

// Works on the caller's images in place: they come back grey and, with blur, smoothed. The channel
// count of I0 decides for both images.
void OpticalFlow::prepare(cv::Mat& I0, cv::Mat& I1, bool blur) {
  if (I0.channels() == 3) {
    cv::cvtColor(I0, I0, cv::COLOR_BGR2GRAY);
    cv::cvtColor(I1, I1, cv::COLOR_BGR2GRAY);
  }
  if (blur) {
    Blur(I0, blurSigma);
    Blur(I1, blurSigma);
  }
}

void OpticalFlow::calc(cv::Mat& I0, cv::Mat& I1, cv::Mat& flowForward, cv::Mat& flowBackward) {
  prepare(I0, I1, true);
  tbb::task_group group;
  // Each direction's engine; a facade made for one direction has no backward engine.
  auto both = [&](auto&& forward, auto&& backward) {
    group.run(forward);
    group.run(backward);
    // The tasks hold references to locals and to the caller's images, so they must end before this
    // returns.
    group.wait();
  };
  if (algo == kDIS) {
    both(
        [&] {
          if (disFlow[0])
            for (int k = 0; k < 3; ++k) disFlow[0]->calc(I0, I1, flowForward, cv::noArray(), cv::noArray());
        },
        [&] {
          if (disFlow[1])
            for (int k = 0; k < 3; ++k) disFlow[1]->calc(I1, I0, flowBackward, cv::noArray(), cv::noArray());
        });
  } else if (algo == kRingFlow) {
    both([&] { if (ringFlow[0]) ringFlow[0]->calc(I0, I1, flowForward, cv::Mat()); },
         [&] { if (ringFlow[1]) ringFlow[1]->calc(I1, I0, flowBackward, cv::Mat()); });
  } else if (algo == kODS) {
    if (odsFlow[0]) odsFlow[0]->Calc(I0, I1, flowForward);
    if (odsFlow[1]) odsFlow[1]->Calc(I1, I0, flowBackward);
  } else if (algo == kFDS) {
    SizeFlow(flowForward, I0);
    // Done without a backward engine too, so the caller then still gets a flow of the right size.
    SizeFlow(flowBackward, I0);
    // These settings stay in the engines after this call and replace those of init(), such as the
    // descent period of 10, until init() makes new engines.
    if (resetFlow) {
      flowForward.setTo(0);
      flowBackward.setTo(0);
      for (auto& e : fdsFlow) {
        if (!e) continue;
        e->frame_count = 0;
        e->use_temporal_median = false;
        e->temporal_median_window = 0;
        e->temporal_median_on_sparse = true;
        e->use_hint_flow = false;
        e->hint_by_densi_mask = false;
        e->descent_period = 1;
        e->variational_refinement_iter = 5;
      }
    }
    // Each pass refines the flow the one before left, so each descends: the engine's period is
    // between frames, and its count would take the second and third pass for frames without descent.
    auto passes = [&](flow::FDSFlow& e, const cv::Mat& A, const cv::Mat& B, cv::Mat& flow) {
      const int period = e.descent_period;
      e.descent_period = 1;
      for (int k = 0; k < 3; ++k) e.calc(A, B, flow, validRegionMasks, cv::noArray());
      // Put back for the single passes of calcWithMotion(), where the period counts frames.
      e.descent_period = period;
    };
    both([&] { if (fdsFlow[0]) passes(*fdsFlow[0], I0, I1, flowForward); },
         [&] { if (fdsFlow[1]) passes(*fdsFlow[1], I1, I0, flowBackward); });
  }
}

void OpticalFlow::calcWithMotion(cv::Mat& I0, cv::Mat& I1, cv::Mat& flowForward, cv::Mat& flowBackward) {
  // No blur yet: the first pair goes on to calc(), which blurs, and later pairs are blurred below,
  // so either path smooths an image once. The grey conversion does not repeat, as the images then
  // have one channel.
  prepare(I0, I1, false);
  // A new image size starts over, as the engines do: the running images and
  // the motion map of the old size are dropped.
  if (prevI0.data && (prevI0.size() != I0.size() || prevI0.type() != I0.type() || prevI1.size() != I1.size() ||
                      prevI1.type() != I1.type())) {
    prevI0.release();
    prevI1.release();
    motionMask.release();
  }
  if (!prevI0.data) {
    calc(I0, I1, flowForward, flowBackward);
    // Taken after calc(), so the running images hold blurred grey pixels like those they are
    // compared with later.
    prevI0 = I0.clone();
    prevI1 = I1.clone();
    return;
  }
  Blur(I0, blurSigma);
  Blur(I1, blurSigma);
  // Must precede the tasks, which change the running images. Both directions share the one mask,
  // built from the changes in either image.
  calcMotion(I0, I1, prevI0, prevI1, motionMask);
  // The FDS engines start from the outputs and the RingFlow engines take them as their prior.
  if (algo == kFDS || algo == kRingFlow) {
    SizeFlow(flowForward, I0);
    SizeFlow(flowBackward, I0);
  }
  const double wgt = prevBlendWeight;
  // Moves the running image towards the current one by the weight: with wgt = 0.25, a stored 100
  // and a new 200 give 125. Small lasting changes fade into it instead of counting as motion for
  // good.
  auto age = [wgt](cv::Mat& prev, const cv::Mat& cur) {
    if (prev.size() == cur.size() && prev.type() == cur.type())
      cv::addWeighted(prev, 1.0 - wgt, cur, wgt, 0.0, prev);
    else
      prev = cur.clone();
  };
  tbb::task_group group;
  auto forward = [&] {
    if (algo == kFDS) {
      if (fdsFlow[0]) fdsFlow[0]->calc(I0, I1, flowForward, validRegionMasks, motionMask);
    } else if (algo == kDIS) {
      if (disFlow[0]) disFlow[0]->calc(I0, I1, flowForward, cv::noArray(), motionMask);
    } else if (ringFlow[0]) {
      ringFlow[0]->calc(I0, I1, flowForward, motionMask);
    }
    // Each task ages only its own running image, so the two need no lock.
    age(prevI0, I0);
  };
  auto backward = [&] {
    if (algo == kFDS) {
      if (fdsFlow[1]) fdsFlow[1]->calc(I1, I0, flowBackward, validRegionMasks, motionMask);
    } else if (algo == kDIS) {
      if (disFlow[1]) disFlow[1]->calc(I1, I0, flowBackward, cv::noArray(), motionMask);
    } else if (ringFlow[1]) {
      ringFlow[1]->calc(I1, I0, flowBackward, motionMask);
    }
    age(prevI1, I1);
  };
  group.run(forward);
  group.run(backward);
  group.wait();
  // Writes to both engines, so it waits for both tasks.
  if (algo == kFDS) mergeSmallDisparityRowsForFDS();
}

// Marks a pixel 255 when enough pixels around it changed by at least the threshold in either
// image. Changed pixels without such a neighbourhood keep 1, so before the region restriction M
// holds 0, 1 and 255.
void OpticalFlow::calcMotion(const cv::Mat& I0, const cv::Mat& I1, const cv::Mat& P0, const cv::Mat& P1,
                             cv::Mat& M) {
  const int rows = I0.rows, cols = I0.cols;
  if (M.empty() || M.size() != I0.size() || M.type() != CV_8U) M = cv::Mat::zeros(rows, cols, CV_8U);
  cv::Mat d0, d1, d;
  cv::absdiff(I0, P0, d0);
  cv::absdiff(I1, P1, d1);
  cv::max(d0, d1, d);
  for (int y = 0; y < rows; ++y) {
    const uint8_t* dr = d.ptr<uint8_t>(y);
    uint8_t* m = M.ptr<uint8_t>(y);
    for (int x = 0; x < cols; ++x) m[x] = dr[x] >= motionThreshold ? 1 : 0;
  }
  cv::Mat S;
  // The counts are taken while M holds only 0 and 1; the loop below can then overwrite M without
  // disturbing later windows. S has one more row and column than M.
  cv::integral(M, S, CV_32S);
  for (int i = 0; i < rows; ++i) {
    // The window spans rows i - 9 to i + 10 and columns j - 5 to j + 6, 240 pixels when it fits.
    // Row 0 and column 0 are left out, so at the top-left corner of a large image 10 x 6 = 60
    // remain.
    const int r0 = std::max(i - 9, 1), r1 = std::min(i + 10, rows - 1);
    uint8_t* m = M.ptr<uint8_t>(i);
    for (int j = 0; j < cols; ++j) {
      const int c0 = std::max(j - 5, 1), c1 = std::min(j + 6, cols - 1);
      int n = 0, a = 0;
      if (r1 >= r0 && c1 >= c0) {
        n = S.at<int>(r1 + 1, c1 + 1) - S.at<int>(r0, c1 + 1) - S.at<int>(r1 + 1, c0) + S.at<int>(r0, c0);
        a = (r1 - r0 + 1) * (c1 - c0 + 1);
      }
      // The needed count scales with the clipped window: a density of 0.25 asks for 60 of 240
      // pixels, or 15 of 60 at that corner.
      if (n >= static_cast<int>(static_cast<float>(a) * motionDensity)) m[j] = 255;
    }
  }
  if (restrictMotionToDynamicRegions) {
    // Without a region mask of matching size, no pixel counts as moving.
    if (outsideDynamicMask.empty() || outsideDynamicMask.size() != M.size())
      M.setTo(0);
    else
      M.setTo(0, outsideDynamicMask);
  }
}

void OpticalFlow::setValidRegionMasks(std::vector<cv::Mat>& masks) {
  validRegionMasks = masks;
  // The clone is the base that later rectangles are cut from. The masks set here apply without the
  // rectangles until setDynamicValidRegions() is called again.
  if (dynamicRegionsActive && !masks.empty()) staticValidMask = masks[0].clone();
}

void OpticalFlow::setDynamicValidRegions(std::vector<cv::Rect>& rects) {
  if (!dynamicRegionsActive) {
    // The first call needs the valid masks to size the dynamic mask.
    if (validRegionMasks.empty() || validRegionMasks[0].empty()) return;
    // Set only once a mask exists, so a call that comes too early drops its rectangles and a later
    // one can still do the setup.
    dynamicRegionsActive = true;
    staticValidMask = validRegionMasks[0].clone();
    if (algo == kFDS)
      for (auto& e : fdsFlow)
        if (e) {
          // These flags live in the engines, which init() replaces, so init() belongs before the
          // first call that gets here.
          e->static_masks = false;
          e->record_row_disparity = true;
        }
  }
  if (dynamicValidMask.empty()) dynamicValidMask.create(staticValidMask.rows, staticValidMask.cols, CV_8U);
  // Each call replaces the earlier rectangles; an empty list leaves no valid pixel.
  dynamicValidMask.setTo(0);
  const cv::Rect inside(0, 0, dynamicValidMask.cols, dynamicValidMask.rows);
  for (const cv::Rect& r : rects) {
    // Taking a submatrix beyond the image would throw. In a 640 wide mask, x = 600 with width 100
    // is cut to width 40, and a rectangle wholly outside has area 0.
    const cv::Rect clipped = r & inside;
    if (clipped.area() > 0) dynamicValidMask(clipped).setTo(255);
  }
  // Taken before the static mask is applied, so it marks what lies outside the rectangles, not
  // statically invalid pixels inside them.
  if (restrictMotionToDynamicRegions) outsideDynamicMask = 255 - dynamicValidMask;
  if (staticValidMask.size() == dynamicValidMask.size() && staticValidMask.type() == CV_8U)
    cv::bitwise_and(dynamicValidMask, staticValidMask, dynamicValidMask);
  // Both entries share dynamicValidMask's pixels, and the next call rewrites them in place, so it
  // must not overlap a running calculation.
  validRegionMasks = {dynamicValidMask, dynamicValidMask};
}

// Gives the image rows each patch row covers, as start and exclusive end. For another algorithm or
// without a forward engine, ranges is left as it was.
void OpticalFlow::getVerticalBlockRanges(std::vector<std::vector<int>>& ranges, int height) {
  if (algo != kFDS || !fdsFlow[0]) return;
  ranges.clear();
  const flow::FDSFlow& e = *fdsFlow[0];
  const int f = e.finest_scale, P = e.patch_size, S = e.patch_stride, s = 1 << f;
  // No patch row fits when the level is lower than a patch.
  if (S <= 0 || height / s < P) return;
  // Level height 240 with patch 8 and stride 4 gives n = 58, so 59 overlapping rows; at
  // finest_scale 1 they are {0, 16}, {8, 24} up to {464, 480}.
  const int n = (height / s - P) / S;
  for (int i = 0; i <= n; ++i) ranges.push_back({i * S * s, (P + i * S) * s});
}

void OpticalFlow::getVerticalBlockDisparity(std::vector<std::vector<float>>& disparities) {
  if (algo != kFDS || !fdsFlow[0]) return;
  const std::vector<float> rows = fdsFlow[0]->row_disparity;
  // Disparities are in pixels of the finest computed level: at finest_scale 1, a value of 3.5
  // becomes 7 image pixels. The second component is 0.
  const float scale = static_cast<float>(1 << fdsFlow[0]->finest_scale);
  disparities.assign(rows.size(), {0.f, 0.f});
  for (size_t i = 0; i < rows.size(); ++i) disparities[i] = {rows[i] * scale, 0.f};
}

// Gives both directions the same row flags, set where either has one: 1, 0, 0 and 0, 0, 1 become
// 1, 0, 1. Lists of different length are left alone, since their rows do not correspond.
void OpticalFlow::mergeSmallDisparityRowsForFDS() {
  if (!fdsFlow[0] || !fdsFlow[1] || !fdsFlow[0]->use_row_analysis) return;
  std::vector<bool>& A = fdsFlow[0]->small_disparity_rows;
  std::vector<bool>& B = fdsFlow[1]->small_disparity_rows;
  if (A.size() != B.size()) return;
  std::vector<bool> C(A.size());
  for (size_t i = 0; i < A.size(); ++i) C[i] = A[i] || B[i];
  A = C;
  B = C;
}

}  // namespace of
}  // namespace lumo
