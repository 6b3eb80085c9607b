// Per frame: belt images of both lenses, the seam flow between them and the correction of both
// fisheye-to-sphere maps inside the blend zone.
#include <emmintrin.h>

#include <algorithm>
#include <cmath>

#include <tbb/parallel_invoke.h>

#include <opencv2/imgproc.hpp>

#include "SeamlessBlenderImpl.h"
#include "belt_sampling.h"
#include "sampling4.h"
#include "optical_flow.h"

namespace zor {
namespace stitcher {

namespace {

// The fisheye-to-belt map read at belt position p moved along the flow by the other lens's share.
inline void correctPixel(const cv::Mat& F, const cv::Mat& flow, bool noFlow, float w, const cv::Vec2f& p,
                         cv::Vec2f& o) {
  // w is this lens's alpha. Where it is 0 or 1 one lens shows alone, and o keeps the position it
  // had.
  if (!(w > 0.f && w < 1.f)) return;
  cv::Vec2f f(0.f, 0.f);
  if (!noFlow) Transform::slerp00(flow, p, f, 2);
  // The lens moves by the weight it lacks: with w 0.75 and a flow of 8 it moves 2 pixels. The
  // shift fades to nothing as w nears 1, so the corrected zone joins the untouched map without a
  // step.
  float qx = p[0] + (1.f - w) * f[0], qy = p[1] + (1.f - w) * f[1];
  // The target is held inside the flow field first and inside F afterwards, as the two may differ
  // in size.
  if (!noFlow) {
    qx = std::max(0.f, std::min(qx, static_cast<float>(flow.cols - 1)));
    qy = std::max(0.f, std::min(qy, static_cast<float>(flow.rows - 1)));
  }
  qx = std::max(0.f, std::min(qx, static_cast<float>(F.cols - 1)));
  qy = std::max(0.f, std::min(qy, static_cast<float>(F.rows - 1)));
  if (!(qx >= 0.f && qy >= 0.f)) return;  // not a number
  // The position is not negative, so truncation rounds down. In the last column or row the
  // neighbour is the pixel itself, which avoids reading past the edge.
  const int x0 = static_cast<int>(qx), y0 = static_cast<int>(qy);
  const int x1 = std::min(x0 + 1, F.cols - 1), y1 = std::min(y0 + 1, F.rows - 1);
  const cv::Vec2f& f00 = F.at<cv::Vec2f>(y0, x0);
  const cv::Vec2f& f10 = F.at<cv::Vec2f>(y0, x1);
  const cv::Vec2f& f01 = F.at<cv::Vec2f>(y1, x0);
  const cv::Vec2f& f11 = F.at<cv::Vec2f>(y1, x1);
  // An x near zero means the lens does not see that belt pixel. Mixing one such neighbour in would
  // drag the result towards zero, so the old position stays.
  if (static_cast<double>(f00[0]) < 1e-8 || static_cast<double>(f10[0]) < 1e-8 ||
      static_cast<double>(f01[0]) < 1e-8 || static_cast<double>(f11[0]) < 1e-8) {
    return;
  }
  // ax and by weigh the first column and row. For qx 10.25 and qy 4.5 they are 0.75 and 0.5,
  // giving w00 0.375, w10 0.125, w01 0.375 and w11 0.125, which sum to 1.
  const float ax = 1.f - qx + static_cast<float>(x0), by = 1.f - qy + static_cast<float>(y0);
  const float w00 = ax * by, w10 = by - ax * by, w01 = ax - ax * by, w11 = 1.f - ax - by + ax * by;
  cv::Vec2f v;
  for (int c = 0; c < 2; ++c) v[c] = w00 * f00[c] + w10 * f10[c] + w01 * f01[c] + w11 * f11[c];
  // Both coordinates must be positive, otherwise the pixel is not updated at all.
  if (static_cast<double>(v[0]) > 1e-8 && static_cast<double>(v[1]) > 1e-8) o = v;
}

// The two channels of a two-float map at 4 (row, column) places, as x and y.
inline void Gather2(const cv::Mat& m, __m128i rows, __m128i cols, __m128& x, __m128& y) {
  // SSE2 has no gather instruction, so the places go through arrays and each x, y pair is loaded
  // as 8 bytes.
  alignas(16) int32_t r[4], c[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(r), rows);
  _mm_store_si128(reinterpret_cast<__m128i*>(c), cols);
  __m128 a = _mm_setzero_ps(), b = _mm_setzero_ps();
  a = _mm_loadl_pi(a, reinterpret_cast<const __m64*>(m.ptr<float>(r[0]) + 2 * c[0]));
  a = _mm_loadh_pi(a, reinterpret_cast<const __m64*>(m.ptr<float>(r[1]) + 2 * c[1]));
  b = _mm_loadl_pi(b, reinterpret_cast<const __m64*>(m.ptr<float>(r[2]) + 2 * c[2]));
  b = _mm_loadh_pi(b, reinterpret_cast<const __m64*>(m.ptr<float>(r[3]) + 2 * c[3]));
  // a holds x0 y0 x1 y1 and b holds x2 y2 x3 y3; the shuffles pick the even and the odd elements.
  x = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
  y = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
}

// correctPixel of pixels x .. x + 3 in the lanes, the same float operations in the same order. `tiny` is the
// least float above 1e-8: a float is below 1e-8 when it is below `tiny`, above when it is at least `tiny`.
void correctPixels4(const cv::Mat& F, const cv::Mat& flow, bool noFlow, const float* a, const cv::Vec2f* l,
                    cv::Vec2f* o, float tiny) {
  const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.f), small = _mm_set1_ps(tiny);
  const __m128 w = _mm_loadu_ps(a);
  __m128 on = _mm_and_ps(_mm_cmpgt_ps(w, zero), _mm_cmplt_ps(w, one));
  // Most of the work is skipped when none of the four pixels lies in the blend zone.
  if (_mm_movemask_ps(on) == 0) return;
  const __m128 l0 = _mm_loadu_ps(&l[0][0]), l1 = _mm_loadu_ps(&l[2][0]);
  const __m128 px = _mm_shuffle_ps(l0, l1, _MM_SHUFFLE(2, 0, 2, 0));
  const __m128 py = _mm_shuffle_ps(l0, l1, _MM_SHUFFLE(3, 1, 3, 1));
  __m128 fx = zero, fy = zero;
  // An empty flow has no texel to read, so fx and fy stay zero, as in the scalar form.
  if (!noFlow) {
    __m128i cx0, cx1, cy0, cy1;
    __m128 wx, wy;
    ClampAxis4(px, flow.cols, cx0, cx1, wx);
    ClampAxis4(py, flow.rows, cy0, cy1, wy);
    __m128 p00x, p00y, p01x, p01y, p10x, p10y, p11x, p11y;
    // In these names the second digit is the column, so p01 is the right-hand neighbour. For F
    // below it is the other way round and f10 is the right-hand one; mixing the two up would swap
    // weights.
    Gather2(flow, cy0, cx0, p00x, p00y);
    Gather2(flow, cy0, cx1, p01x, p01y);
    Gather2(flow, cy1, cx0, p10x, p10y);
    Gather2(flow, cy1, cx1, p11x, p11y);
    fx = Blend4(wx, wy, p00x, p01x, p10x, p11x);
    fy = Blend4(wx, wy, p00y, p01y, p10y, p11y);
  }
  const __m128 share = _mm_sub_ps(one, w);
  __m128 qx = _mm_add_ps(px, _mm_mul_ps(share, fx)), qy = _mm_add_ps(py, _mm_mul_ps(share, fy));
  // std::max(0, std::min(q, last)): (last < q ? last : q), then (0 < q ? q : 0).
  const auto clamp = [zero](__m128 q, int n) {
    return _mm_max_ps(_mm_min_ps(_mm_set1_ps(static_cast<float>(n - 1)), q), zero);
  };
  if (!noFlow) {
    qx = clamp(qx, flow.cols);
    qy = clamp(qy, flow.rows);
  }
  qx = clamp(qx, F.cols);
  qy = clamp(qy, F.rows);
  on = _mm_and_ps(on, _mm_and_ps(_mm_cmpge_ps(qx, zero), _mm_cmpge_ps(qy, zero)));
  // All four lanes read from F, including those already switched off in on. That works because the
  // clamps above have brought every lane's position inside F.
  const __m128i x0 = _mm_cvttps_epi32(qx), y0 = _mm_cvttps_epi32(qy);
  const __m128i x1 = MinLast4(_mm_add_epi32(x0, _mm_set1_epi32(1)), F.cols);
  const __m128i y1 = MinLast4(_mm_add_epi32(y0, _mm_set1_epi32(1)), F.rows);
  __m128 f00x, f00y, f10x, f10y, f01x, f01y, f11x, f11y;
  Gather2(F, y0, x0, f00x, f00y);
  Gather2(F, y0, x1, f10x, f10y);
  Gather2(F, y1, x0, f01x, f01y);
  Gather2(F, y1, x1, f11x, f11y);
  // Left out where a map value is below 1e-8 (not where it is not a number).
  on = _mm_and_ps(on, _mm_and_ps(_mm_and_ps(_mm_cmpnlt_ps(f00x, small), _mm_cmpnlt_ps(f10x, small)),
                                 _mm_and_ps(_mm_cmpnlt_ps(f01x, small), _mm_cmpnlt_ps(f11x, small))));
  // Keep the order (1 - q) + x0: floating-point sums depend on it, and a pixel must give the same
  // value here as in correctPixel.
  const __m128 ax = _mm_add_ps(_mm_sub_ps(one, qx), _mm_cvtepi32_ps(x0));
  const __m128 by = _mm_add_ps(_mm_sub_ps(one, qy), _mm_cvtepi32_ps(y0));
  const __m128 ab = _mm_mul_ps(ax, by);
  const __m128 w00 = ab, w10 = _mm_sub_ps(by, ab), w01 = _mm_sub_ps(ax, ab);
  const __m128 w11 = _mm_add_ps(_mm_sub_ps(_mm_sub_ps(one, ax), by), ab);
  const __m128 vx = _mm_add_ps(
      _mm_add_ps(_mm_add_ps(_mm_mul_ps(w00, f00x), _mm_mul_ps(w10, f10x)), _mm_mul_ps(w01, f01x)),
      _mm_mul_ps(w11, f11x));
  const __m128 vy = _mm_add_ps(
      _mm_add_ps(_mm_add_ps(_mm_mul_ps(w00, f00y), _mm_mul_ps(w10, f10y)), _mm_mul_ps(w01, f01y)),
      _mm_mul_ps(w11, f11y));
  // A value that is not a number fails this comparison, so such a lane is not written.
  on = _mm_and_ps(on, _mm_and_ps(_mm_cmpge_ps(vx, small), _mm_cmpge_ps(vy, small)));
  const int lanes = _mm_movemask_ps(on);
  if (lanes == 0) return;
  alignas(16) float ox[4], oy[4];
  _mm_store_ps(ox, vx);
  _mm_store_ps(oy, vy);
  // Lanes are stored one by one, since a full vector store would overwrite neighbours that have to
  // keep their old position.
  for (int k = 0; k < 4; ++k)
    if ((lanes >> k) & 1) o[k] = cv::Vec2f(ox[k], oy[k]);
}

// Runs the correction over the area common to O, the alpha A and the belt positions L. An empty F
// returns at once because its last index would be -1.
void correctMap(const cv::Mat& F, const cv::Mat& flow, const cv::Mat& A, const cv::Mat& L, cv::Mat& O) {
  if (F.rows == 0 || F.cols == 0) return;
  const int rows = std::min({O.rows, A.rows, L.rows}), cols = std::min({O.cols, A.cols, L.cols});
  const bool noFlow = flow.rows == 0 || flow.cols == 0;
  float tiny = 1e-8f;
  // The float nearest to 1e-8 may be smaller than the double 1e-8. Stepping to the next float
  // makes the vector comparisons decide exactly like the scalar ones made in double.
  if (static_cast<double>(tiny) < 1e-8) tiny = std::nextafter(tiny, 1.f);
  cv::parallel_for_(cv::Range(0, rows), [&](const cv::Range& range) {
    for (int y = range.start; y < range.end; ++y) {
      const float* a = A.ptr<float>(y);
      const cv::Vec2f* l = L.ptr<cv::Vec2f>(y);
      cv::Vec2f* o = O.ptr<cv::Vec2f>(y);
      int x = 0;
      // Whole groups of four go through the vector form and the rest through the scalar one: 1022
      // columns are 255 groups and 2 single pixels. Both forms must stay in step, or the last
      // columns would differ.
      for (; x + 4 <= cols; x += 4) correctPixels4(F, flow, noFlow, a + x, l + x, o + x, tiny);
      for (; x < cols; ++x) correctPixel(F, flow, noFlow, a[x], l[x], o[x]);
    }
  });
}

}  // namespace

// Left and right share one routine; the lenses differ only in the maps, flow and alpha passed in.
// The last argument is unused.
void SeamlessBlenderImpl::getLeftLineSphereMap(const cv::Mat& fisheye2Line, const cv::Mat& flow, const cv::Mat& alpha,
                                               const cv::Mat& line2Sphere, cv::Mat& out, int) {
  correctMap(fisheye2Line, flow, alpha, line2Sphere, out);
}

void SeamlessBlenderImpl::getRightLineSphereMap(const cv::Mat& fisheye2Line, const cv::Mat& flow,
                                                const cv::Mat& alpha, const cv::Mat& line2Sphere, cv::Mat& out, int) {
  correctMap(fisheye2Line, flow, alpha, line2Sphere, out);
}

void SeamlessBlenderImpl::setRotation(cv::InputArray rotation) {
  if (!templateBlender) return;
  templateBlender->setRotation(rotation);
}

// Starts the DIS engine afresh, for example when the next image does not continue the sequence.
// Other flow types, and a blender without belt maps, are left alone.
void SeamlessBlenderImpl::resetOpticalFlow() {
  if (optflowType != OPTFLOWTYPE_DIS || leftFisheye2LineMap.empty()) return;
  initDISFlow();
  if (lineImageMasks.empty()) {
    calcLineImageMask(leftFisheye2LineMap(narrowBeltRect), rightFisheye2LineMap(narrowBeltRect), lineImageMasks, true,
                      true);
  }
  // A new engine knows no masks, and getOpFisheye2SphereMap sets them only while lineImageMasks is
  // empty, so they must be handed over here.
  opticalFlow->setValidRegionMasks(lineImageMasks);
}

// Evens out the flow where a belt longer than a full turn covers the same direction twice. Rows
// around -180 degrees are paired with the rows 360 degrees further on, across a window of width
// degrees.
void SeamlessBlenderImpl::blendFlow(cv::Mat& flow, float width) const {
  if (!(width > 0.f)) return;
  const int H = flow.rows;
  const float e = (beltVerticalFovEnd - beltVerticalFovBegin) / static_cast<float>(H - 1);
  const float t0 = beltVerticalFovBegin;
  const float half = 0.5f * width, c = -180.f - half;
  // With a width of 2, a belt starting at -190 and 0.5 degrees per row, c is -181, first is 18 and
  // end is 22, covering -181 up to just before -179.
  const int first = static_cast<int>((c - t0) / e), end = static_cast<int>((half - 180.f - t0) / e);
  for (int j = std::max(first, 0); j < end && j < H; ++j) {
    const float a = static_cast<float>(j) * e + t0;
    // Row of the same direction one turn later: row 18 at -181 degrees pairs with row 738 at 179.
    const int l = static_cast<int>((a + 360.f - t0) / e);
    // The partner row only grows with j, so once one falls at the end of the belt the remaining
    // ones would too.
    if (l >= H - 1) return;
    // v runs from 0 to 1 across the window: at -180.5 row j counts 0.25 and its partner 0.75.
    const float v = std::fabs(a - c) / width, u = 1.f - v;
    cv::Vec2f* rj = flow.ptr<cv::Vec2f>(j);
    cv::Vec2f* rl = flow.ptr<cv::Vec2f>(l);
    for (int b = 0; b < flow.cols; ++b) {
      // Both rows receive the same mix, so the flow agrees at either end of the turn. n is
      // computed before the writes because each row is also an input.
      const cv::Vec2f n = v * rj[b] + u * rl[b];
      rj[b] = n;
      rl[b] = n;
    }
  }
}

// Picks alpha set 1 as soon as the flow in one row pushes an alpha edge beyond a render bound, and
// set 0 otherwise, also when bounds or edges are not set.
int SeamlessBlenderImpl::chooseAlphaIndex() const {
  if (renderBoundTop < 0 || lineAlphaEdgeBegin < 0 || lineAlphaEdgeEnd < 0 || renderBoundTop >= renderBoundBottom) {
    return 0;
  }
  // Solves the bound for the flow once, so the loop only compares. With a bound of 106, an edge at
  // 120 and a weight of 0.5, t0 is -28; a flow of -30 would move the edge to 105, past the bound.
  const float t0 = static_cast<float>(renderBoundRight - lineAlphaEdgeEnd) / lineAlphaEdgeWeight;
  const float t1 = static_cast<float>(renderBoundLeft - lineAlphaEdgeBegin) / lineAlphaEdgeWeight;
  // The flow fields can have fewer rows than the bounds assume, so the scan stops at the shortest.
  const int bottom = std::min(renderBoundBottom, std::min(flowX.rows, flowY.rows));
  if (lineAlphaEdgeEnd >= flowX.cols || lineAlphaEdgeBegin >= flowY.cols) return 0;
  for (int r = renderBoundTop; r < bottom; ++r) {
    if (t0 > flowX.at<cv::Vec2f>(r, lineAlphaEdgeEnd)[0] || flowY.at<cv::Vec2f>(r, lineAlphaEdgeBegin)[0] > t1) {
      return 1;
    }
  }
  return 0;
}

// Takes one image or pair from fisheye pixels to corrected maps: sample both belts, optionally
// even out brightness, match them, choose the alpha set, then rewrite the blend zone of map. It
// returns -11 when the engine or setup is absent, -10 for unsuitable images and -4 for a wrong map
// size or an OpenCV exception.
lumo::aError SeamlessBlenderImpl::getOpFisheye2SphereMap(cv::InputArray input, cv::Mat& map, int frameFlag) {
  const bool engineKnown = optflowType == OPTFLOWTYPE_DYNAMIC_STITCHER || optflowType == OPTFLOWTYPE_DIS ||
                           optflowType == OPTFLOWTYPE_BLOCK_FLOW;
  if (!engineKnown) return lumo::aError(-11, "");
  if (optflowType == OPTFLOWTYPE_DYNAMIC_STITCHER && !dynamicStitcherReady) return lumo::aError(-11, "");
  // A flow type chosen after init has no engine.
  if (optflowType != OPTFLOWTYPE_DYNAMIC_STITCHER && !opticalFlow) return lumo::aError(-11, "");
  // map must stack both lens maps; the rectangles cut from it below assume this size.
  if (map.rows != 2 * mapHeight || map.cols != mapWidth) return lumo::aError(-4, "");
  try {
    std::vector<cv::Mat> images;
    if (fisheyeArrangement == FISHEYEARRANGEMENT_SPLIT) {
      if (input.kind() == cv::_InputArray::STD_VECTOR_MAT) {
        input.getMatVector(images);
      } else if (!input.empty()) {
        images.push_back(input.getMat());
      }
    } else if (fisheyeArrangement == FISHEYEARRANGEMENT_ONE_IMAGE) {
      if (input.kind() == cv::_InputArray::MAT) {
        images.push_back(*static_cast<const cv::Mat*>(input.getObj()));
      } else if (!input.empty()) {
        images.push_back(input.getMat());
      }
    }
    // Each lens is sampled as a one-channel image.
    if (images.empty() || images[0].channels() > 1 ||
        (fisheyeArrangement == FISHEYEARRANGEMENT_SPLIT && (images.size() < 2 || images[1].channels() > 1))) {
      return lumo::aError(-10, "");
    }
    // An image without pixels is wrong input as well.
    for (const cv::Mat& m : images)
      if (m.empty()) return lumo::aError(-10, "");
    const cv::Mat& leftImage = images[0];
    // In the one-image arrangement both lenses read the same picture, each through its own belt
    // map.
    const cv::Mat& rightImage = fisheyeArrangement == FISHEYEARRANGEMENT_SPLIT ? images[1] : images[0];
    if (lensMapRects.size() < 2) return lumo::aError(-11, "");

    const cv::Rect R = narrowBeltRect;
    const bool over = oversampling();
    // Every belt pixel is written below, so the images are only made when their shape changes.
    if (leftBeltImage.size() != R.size() || leftBeltImage.type() != CV_8UC1) {
      leftBeltImage = cv::Mat::zeros(R.height, R.width, CV_8UC1);
      rightBeltImage = cv::Mat::zeros(R.height, R.width, CV_8UC1);
    }
    if (over && (leftBeltImageBuffer.size() != oversampledSize() || leftBeltImageBuffer.type() != CV_8UC1)) {
      leftBeltImageBuffer = cv::Mat::zeros(oversampledSize(), CV_8UC1);
      rightBeltImageBuffer = cv::Mat::zeros(oversampledSize(), CV_8UC1);
    }
    const cv::Mat leftView = leftFisheye2LineMap(R), rightView = rightFisheye2LineMap(R);
    // With oversampling the belts are sampled at a larger size and then reduced, so each belt
    // pixel draws on more fisheye pixels. The large versions stay in the buffers for the
    // multi-resolution matcher.
    if (over) {
      sampleBeltImage<cv::Vec<uint8_t, 1>>(leftImage, leftBeltImageBuffer, leftView, beltAtTexelCentres);
      sampleBeltImage<cv::Vec<uint8_t, 1>>(rightImage, rightBeltImageBuffer, rightView, beltAtTexelCentres);
      cv::resize(leftBeltImageBuffer, leftBeltImage, R.size(), 0, 0, cv::INTER_LINEAR);
      cv::resize(rightBeltImageBuffer, rightBeltImage, R.size(), 0, 0, cv::INTER_LINEAR);
    } else {
      sampleBeltImage<cv::Vec<uint8_t, 1>>(leftImage, leftBeltImage, leftView, beltAtTexelCentres);
      sampleBeltImage<cv::Vec<uint8_t, 1>>(rightImage, rightBeltImage, rightView, beltAtTexelCentres);
    }
    if (beltImgIntensityAdjustFlag) {
      // The grids depend on the belt maps and not on the picture, so they are built once and
      // reused until emptied.
      if (beltIntensityGrids.empty()) {
        std::vector<cv::Mat> masks;
        calcLineImageMask(leftView, rightView, masks, true, false);
        initGridsForBeltIntensityAdjust(masks[0], beltIntensityGrids);
      }
      // Has to happen before matching, so that the matcher compares the adjusted belts.
      adjustIntensityOfInputImage(leftBeltImage, rightBeltImage, beltIntensityGrids);
    }
    if (optflowType == OPTFLOWTYPE_DYNAMIC_STITCHER) {
      // A narrow belt is matched in views of the full flow fields; the rest stays zero.
      cv::Mat fx = flowX(R), fy = flowY(R);
      if (multiResMatchFlag) {
        dynamicStitcher.Run(leftBeltImage, rightBeltImage, leftBeltImageBuffer, rightBeltImageBuffer, fx, fy,
                            frameFlag);
      } else {
        dynamicStitcher.Run(leftBeltImage, rightBeltImage, fx, fy, frameFlag);
      }
    } else {
      // The masks are computed with the first image and kept; the engine needs them before its
      // first calculation.
      if (lineImageMasks.empty()) {
        calcLineImageMask(leftView, rightView, lineImageMasks, true, true);
        opticalFlow->setValidRegionMasks(lineImageMasks);
      }
      // A video frame may build on the preceding flow. A still has no predecessor, so the engine
      // is told to reset first.
      if (frameFlag != 0) {
        opticalFlow->calcWithMotion(leftBeltImage, rightBeltImage, flowX, flowY);
      } else {
        opticalFlow->resetFlow = true;
        opticalFlow->calc(leftBeltImage, rightBeltImage, flowX, flowY);
      }
    }
    // Comes before the alpha choice and the map correction, since both read the flow.
    if (!lensTypes.empty() && lensTypes[0] == 86) {
      blendFlow(flowX, 2.f);
      blendFlow(flowY, 2.f);
    }
    if (renderBoundFlag) {
      alphaIndex = chooseAlphaIndex();
      // With a single alpha set the index is stored but the template blender is not told.
      if (sphereAlphas.size() >= 2) templateBlender->setAlphaIndex(alphaIndex);
    }
    // Views into map, so the correction is written in place. Positions are read from the constant
    // belt maps and not from map, which keeps corrections from adding up over frames; pixels not
    // updated keep what they held.
    cv::Mat leftOut = map(lensMapRects[0]), rightOut = map(lensMapRects[1]);
    // Each task writes its own half of map and only reads the shared line2SphereMap, so they can
    // run together. The right lens takes flowX and the left one flowY, each with its own alpha.
    tbb::parallel_invoke(
        [&] { getRightLineSphereMap(rightFisheye2LineMap, flowX, rightAlpha, line2SphereMap, rightOut, 0); },
        [&] { getLeftLineSphereMap(leftFisheye2LineMap, flowY, leftAlpha, line2SphereMap, leftOut, 0); });
  } catch (const cv::Exception&) {
    return lumo::aError(-4, "");
  }
  // Counts only images that went through completely; every error path returns before this.
  ++frameCount;
  return lumo::aError(0, "");
}

}  // namespace stitcher
}  // namespace zor
