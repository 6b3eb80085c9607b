/*
 * Estimates dense flow by matching 8-bit Scharr gradient images of the two inputs over a pyramid
 * of ratio 0.9. Calc() checks the inputs, MakePyramid() builds the gradient levels, and the search
 * runs from the coarsest level to level 0, each finer level starting from the enlarged flow of the
 * one before. A sweep visits pixels in raster order: HexSearch() borrows better vectors from
 * distant neighbours, a gradient step refines the result, and a median smooths the field
 * afterwards. Loss() judges both kinds of candidate. The levels are members, so one object must
 * not run two Calc() calls at once.
 */
#include "ods_flow.h"

#include <cmath>
#include <opencv2/imgproc.hpp>

namespace lumo {
namespace flow {

namespace {

constexpr int kInvalidParam = -10;

aError Ok() { return aError(0, "", "lumo"); }
aError Invalid() { return aError(kInvalidParam, "", "lumo"); }

bool UsableGrey(const cv::Mat& m) { return m.data && m.total() > 0 && m.dims > 0 && m.type() == CV_8UC1; }

// Zero gradient is stored as 128. The kernel weights of one side sum to 16, so a full step of 255
// gives 4080 / 64 = 63.75 and results stay within 64..192 without saturating.
void Scharr8(const cv::Mat& src, cv::Mat& dst, int dx, int dy) {
  cv::Scharr(src, dst, CV_8U, dx, dy, 0.015625, 128, cv::BORDER_REFLECT_101);
}

// Bilinear sample point with all four positions inside the level.
struct Tap {
  int i00, i01, i10, i11;
  float a00, a01, a10, a11;
};

// With wx and wy as one minus the fractions, the weights sum to 1: px = 2.25, py = 3.5 gives
// 0.375, 0.125, 0.375, 0.125. The indices are flat offsets with row length cols, so a sampled
// image must be continuous.
inline Tap Place(float px, float py, int cols, int rows) {
  px = std::min(std::max(px, 0.f), static_cast<float>(cols - 1));
  py = std::min(std::max(py, 0.f), static_cast<float>(rows - 1));
  const int ix = static_cast<int>(px), iy = static_cast<int>(py);
  const int x1 = std::min(ix + 1, cols - 1), y1 = std::min(iy + 1, rows - 1);
  const float wx = ix + (1 - px), wy = iy + (1 - py);
  Tap t;
  t.i00 = iy * cols + ix;
  t.i01 = iy * cols + x1;
  t.i10 = y1 * cols + ix;
  t.i11 = y1 * cols + x1;
  t.a00 = wx * wy;
  t.a01 = wy - wx * wy;
  t.a10 = wx - wx * wy;
  t.a11 = (1 - wx - wy) + wx * wy;
  return t;
}

inline float Sample(const uint8_t* m, const Tap& t) {
  float s = 0;
  s += m[t.i00] * t.a00;
  s += m[t.i01] * t.a01;
  s += m[t.i10] * t.a10;
  s += m[t.i11] * t.a11;
  return s;
}

// Keeps the target (x, y) + v inside the level: at x = 3 with cols = 10, v[0] is limited to -3..6.
inline cv::Vec2f ClampTo(cv::Vec2f v, int x, int y, int cols, int rows) {
  v[0] = v[0] < -x ? static_cast<float>(-x) : std::min(v[0], static_cast<float>(cols - 1 - x));
  v[1] = v[1] < -y ? static_cast<float>(-y) : std::min(v[1], static_cast<float>(rows - 1 - y));
  return v;
}

}  // namespace

std::shared_ptr<ODSFlow> ODSFlow::Create() { return std::make_shared<ODSFlowImpl>(); }

aError ODSFlowImpl::Reset() {
  resetPending_ = true;
  return Ok();
}

aError ODSFlowImpl::SetValidMask(const cv::_InputArray& mask0, const cv::_InputArray& mask1) {
  cv::Mat m;
  cv::min(mask0.getMat(), mask1.getMat(), m);
  // Dilating by 1 closes holes up to 2 pixels wide before the erosion by 3 can widen them; the
  // outer border moves in by a net 2 pixels.
  cv::dilate(m, m, cv::Mat::ones(3, 3, CV_8U));
  cv::erode(m, m, cv::Mat::ones(7, 7, CV_8U));
  validMask_ = m;
  return Ok();
}

void ODSFlowImpl::MakePyramid(const cv::Mat& I0, const cv::Mat& I1) {
  if (resetPending_) {
    baseSize_ = I0.size();
    scales_.assign(1, 1.f);
    for (int k = 1; k < kLevels; ++k) scales_.push_back(scales_.back() * 0.9f);
    for (auto* v : {&gradX0Pyr_, &gradY0Pyr_, &gradX1Pyr_, &gradY1Pyr_}) v->resize(kLevels);
    flowPyr_.resize(kLevels);
  }
  const bool mask = validMask_.data && validMask_.total() > 0 && validMask_.dims > 0;
  if (mask) maskPyr_.resize(kLevels);
  cv::Mat src0 = I0, src1 = I1;
  for (int k = 0; k < kLevels; ++k) {
    // Sizes derive from the base size, so truncation does not add up over the levels, while the
    // pixels are reduced from the level before. A width of 640 ends at 86 on level 19.
    const cv::Size size(static_cast<int>(baseSize_.width * scales_[k]), static_cast<int>(baseSize_.height * scales_[k]));
    cv::Mat l0, l1;
    cv::resize(src0, l0, size, 0, 0, cv::INTER_AREA);
    cv::resize(src1, l1, size, 0, 0, cv::INTER_AREA);
    cv::Mat gx0, gy0, gx1, gy1;
    Scharr8(l0, gx0, 1, 0);
    Scharr8(l0, gy0, 0, 1);
    Scharr8(l1, gx1, 1, 0);
    Scharr8(l1, gy1, 0, 1);
    if (mask) {
      cv::Mat lm;
      cv::resize(validMask_, lm, size, 0, 0, cv::INTER_NEAREST);
      // Also drops pixels whose 3 x 3 Scharr window touches an invalid one. They get 128, no
      // gradient, and Calc() then leaves out their descent step.
      cv::erode(lm, lm, cv::Mat::ones(3, 3, CV_8U));
      const cv::Mat invalid = lm == 0;
      for (cv::Mat* g : {&gx0, &gy0, &gx1, &gy1}) g->setTo(128, invalid);
      maskPyr_[k] = lm;
    }
    gradX0Pyr_[k] = gx0;
    gradY0Pyr_[k] = gy0;
    gradX1Pyr_[k] = gx1;
    gradY1Pyr_[k] = gy1;
    src0 = l0;
    src1 = l1;
  }
}

float ODSFlowImpl::Loss(const cv::Mat_<uint8_t>& G0x, const cv::Mat_<uint8_t>& G0y, const cv::Mat_<uint8_t>& G1x,
                        const cv::Mat_<uint8_t>& G1y, const cv::Mat_<cv::Vec2f>& prior, int x, int y, cv::Vec2f v) {
  const int cols = G0x.cols, rows = G0x.rows;
  const Tap t = Place(x + v[0], y + v[1], cols, rows);
  const float e1 = G0x(y, x) - Sample(G1x.ptr<uint8_t>(), t);
  const float e2 = G0y(y, x) - Sample(G1y.ptr<uint8_t>(), t);
  // Falling with the square of the width, the weight makes a deviation of one whole level width
  // cost 10 on any level.
  const float lambda = (10.f / cols) / cols;
  const cv::Vec2f d = v - prior(y, x);
  return lambda * d[1] * d[1] + (lambda * d[0] * d[0] + (e1 * e1 + e2 * e2));
}

// Flow is updated in place, so neighbours earlier in raster order already offer this sweep's
// vectors. A candidate must be strictly better, so ties keep the current one.
void ODSFlowImpl::HexSearch(const cv::Mat_<uint8_t>& G0x, const cv::Mat_<uint8_t>& G0y, const cv::Mat_<uint8_t>& G1x,
                            const cv::Mat_<uint8_t>& G1y, const cv::Mat_<cv::Vec2f>& prior, int x, int y, int c,
                            cv::Mat_<cv::Vec2f>& flow) {
  const int cols = G0x.cols, rows = G0x.rows;
  float best = Loss(G0x, G0y, G1x, G1y, prior, x, y, flow(y, x));
  const int offs[6][2] = {{2 * c, 0}, {c, -2 * c}, {-c, -2 * c}, {-2 * c, 0}, {-c, 2 * c}, {c, 2 * c}};
  for (const auto& o : offs) {
    const int nx = x + o[0], ny = y + o[1];
    if (nx < 0 || nx >= cols || ny < 0 || ny >= rows) continue;
    const cv::Vec2f cand = ClampTo(flow(ny, nx), x, y, cols, rows);
    const float l = Loss(G0x, G0y, G1x, G1y, prior, x, y, cand);
    if (l < best) {
      best = l;
      flow(y, x) = cand;
    }
  }
}

aError ODSFlowImpl::Calc(const cv::_InputArray& I0_, const cv::_InputArray& I1_, const cv::_InputOutputArray& flow) {
  if (I0_.kind() != cv::_InputArray::MAT) return Invalid();
  const cv::Mat I0 = I0_.getMat();
  if (!UsableGrey(I0)) return Invalid();
  const cv::Mat I1 = I1_.getMat();
  if (!UsableGrey(I1)) return Invalid();
  MakePyramid(I0, I1);

  cv::Mat_<cv::Vec2f> prior;
  for (int L = kLevels - 1; L >= 0; --L) {
    const cv::Mat_<uint8_t>&G0x = gradX0Pyr_[L], &G0y = gradY0Pyr_[L], &G1x = gradX1Pyr_[L], &G1y = gradY1Pyr_[L];
    const int cols = G0x.cols, rows = G0x.rows;
    // Serves as box radius of the prior and as step of the hexagon: 640 columns give 4.82, so 4,
    // and anything below 2 becomes 1.
    int r = static_cast<int>(std::log2(static_cast<double>(cols)) - 4.5);
    if (r < 2) r = 1;
    cv::Mat_<cv::Vec2f>& F = flowPyr_[L];
    if (L == kLevels - 1) {
      F.create(rows, cols);
      // The buffer may still hold the flow of an earlier call.
      F.setTo(cv::Scalar(0, 0));
      prior = F;  // the same storage: the prior follows the flow
    } else {
      cv::Mat boxed;
      cv::boxFilter(F, boxed, -1, cv::Size(2 * r + 1, 2 * r + 1), cv::Point(-1, -1), true, cv::BORDER_REFLECT_101);
      prior = boxed;
    }
    cv::Mat hxx, hxy, hyx, hyy;
    Scharr8(G1x, hxx, 1, 0);
    Scharr8(G1x, hxy, 0, 1);
    Scharr8(G1y, hyx, 1, 0);
    Scharr8(G1y, hyy, 0, 1);
    // Works out as L + 2: 21 sweeps on the coarsest level, 2 on the finest.
    const int sweeps = static_cast<int>(((L + 1) * 20) / 20.f + 1);
    const float lambda = (10.f / cols) / cols;
    for (int sw = 0; sw < sweeps; ++sw) {
      for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
          HexSearch(G0x, G0y, G1x, G1y, prior, x, y, r, F);
          if (G0x(y, x) == 128 && G0y(y, x) == 128) continue;
          const cv::Vec2f f = F(y, x), p = prior(y, x);
          const Tap t = Place(x + f[0], y + f[1], cols, rows);
          const float ex = Sample(G1x.ptr<uint8_t>(), t) - G0x(y, x);
          const float ey = Sample(G1y.ptr<uint8_t>(), t) - G0y(y, x);
          const float Hxx = Sample(hxx.ptr<uint8_t>(), t) - 128, Hxy = Sample(hxy.ptr<uint8_t>(), t) - 128;
          const float Hyx = Sample(hyx.ptr<uint8_t>(), t) - 128, Hyy = Sample(hyy.ptr<uint8_t>(), t) - 128;
          // The second derivatives turn the gradient errors into a direction. With ex = 2, Hxx =
          // 5, the rest 0 and f equal to p, x moves by -0.3 * 2 * 10 = -6 pixels; such long steps
          // are why the trial is clamped and kept only if it lowers the loss.
          cv::Vec2f trial = f + (-0.3f) * (lambda * (f - p) + ex * cv::Vec2f(2 * Hxx, 2 * Hxy) +
                                           ey * cv::Vec2f(2 * Hyx, 2 * Hyy));
          trial = ClampTo(trial, x, y, cols, rows);
          if (Loss(G0x, G0y, G1x, G1y, prior, x, y, f) > Loss(G0x, G0y, G1x, G1y, prior, x, y, trial)) F(y, x) = trial;
        }
      // medianBlur takes no two-channel images, hence the split.
      cv::Mat ch[2], med[2];
      cv::split(F, ch);
      cv::medianBlur(ch[0], med[0], 5);
      cv::medianBlur(ch[1], med[1], 5);
      cv::Mat merged;
      cv::merge(med, 2, merged);
      // Copies into F's own buffer, which the prior shares on the coarsest level; assigning the
      // header would part them.
      merged.copyTo(F);
      for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) F(y, x) = ClampTo(F(y, x), x, y, cols, rows);
    }
    if (L > 0) {
      cv::Mat_<cv::Vec2f>& next = flowPyr_[L - 1];
      const cv::Size size = gradX0Pyr_[L - 1].size();
      cv::Mat up;
      cv::resize(F, up, size, 0, 0, cv::INTER_LINEAR);
      // Vectors are in pixels of their level, so 9 pixels become 10 on the next finer one.
      up *= scales_[L - 1] / scales_[L];
      next = up;
    }
  }
  cv::Mat out;
  cv::resize(flowPyr_[0], out, I0.size(), 0, 0, cv::INTER_LANCZOS4);
  out *= 1.0 / scales_[0];
  flow.create(I0.size(), CV_32FC2);
  out.copyTo(flow.getMat());
  return Ok();
}

}  // namespace flow
}  // namespace lumo
