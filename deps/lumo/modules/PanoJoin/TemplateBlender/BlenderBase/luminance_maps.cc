// Fisheye-domain luminance gain maps of the camera models whose lenses lose light towards the rim.
#include <cmath>

#include <tbb/parallel_for.h>

#include "TemplateBlenderImpl.h"

namespace zor {
namespace stitcher {

namespace {

// Gains by hundredths of the lens radius; 100 is the circle edge.
constexpr float kTarnvoLens0[102] = {
    0.9732732f, 0.9749576f, 0.97387564f, 0.97314733f, 0.9728779f, 0.97406626f,
    0.974399f, 0.9743785f, 0.9744745f, 0.9748385f, 0.97468287f, 0.97401613f,
    0.97422f, 0.97459054f, 0.97500134f, 0.9742912f, 0.9736603f, 0.974649f,
    0.97508603f, 0.9750223f, 0.97526574f, 0.97559154f, 0.9756371f, 0.97528726f,
    0.9753947f, 0.97544795f, 0.975031f, 0.9743985f, 0.9742988f, 0.9743722f,
    0.97352266f, 0.9730571f, 0.97263813f, 0.97147745f, 0.97030723f, 0.9687093f,
    0.9681334f, 0.9675136f, 0.9672829f, 0.96659017f, 0.9661089f, 0.9661718f,
    0.9655868f, 0.96502465f, 0.9642903f, 0.9639865f, 0.963493f, 0.9625044f,
    0.9623967f, 0.9620891f, 0.961783f, 0.96205276f, 0.9620777f, 0.96184903f,
    0.96160305f, 0.96192545f, 0.9622439f, 0.9620488f, 0.96243244f, 0.9629453f,
    0.96230865f, 0.96256787f, 0.962734f, 0.96316934f, 0.9635559f, 0.9639422f,
    0.96425426f, 0.9646233f, 0.9649216f, 0.9657116f, 0.9671791f, 0.9679358f,
    0.9689776f, 0.9699748f, 0.9709713f, 0.9720125f, 0.97263074f, 0.97371745f,
    0.9759057f, 0.9775241f, 0.979391f, 0.98130983f, 0.98400784f, 0.9864771f,
    0.9888001f, 0.9914706f, 0.9944238f, 0.997186f, 1.0004969f, 1.0038652f,
    1.0070415f, 1.0107986f, 1.0153465f, 1.0203136f, 1.0250018f, 1.0311896f,
    1.0392673f, 1.047842f, 1.0579075f, 1.0707375f, 1.0861704f, 1.1053284f,
};
// Passes 1 at index 89, one entry later than kTarnvoLens0. Entries below 1 do not darken the
// image: the row scan writes 1 for them and takes them as the sign that the bright rim is behind
// it.
constexpr float kTarnvoLens1[102] = {
    0.9465154f, 0.9470051f, 0.9469223f, 0.94616544f, 0.94721955f, 0.94668055f,
    0.9473731f, 0.94697654f, 0.946473f, 0.946624f, 0.94698733f, 0.9467539f,
    0.9469547f, 0.9473182f, 0.94701535f, 0.946479f, 0.94648737f, 0.9470851f,
    0.94754f, 0.94751257f, 0.9479473f, 0.94743586f, 0.9475808f, 0.94699883f,
    0.94706404f, 0.9469958f, 0.9467335f, 0.9473557f, 0.9470229f, 0.9474243f,
    0.9482559f, 0.9484275f, 0.94848275f, 0.94836026f, 0.94895566f, 0.9493435f,
    0.9493532f, 0.94963896f, 0.9498812f, 0.95028025f, 0.9505812f, 0.9510036f,
    0.95148486f, 0.951995f, 0.95204747f, 0.95219713f, 0.95240086f, 0.9522324f,
    0.9529863f, 0.9530536f, 0.953169f, 0.95307535f, 0.95347995f, 0.95410526f,
    0.9543622f, 0.955126f, 0.9557261f, 0.955938f, 0.9565911f, 0.9568742f,
    0.95727444f, 0.95773494f, 0.95793647f, 0.95892f, 0.9597925f, 0.960348f,
    0.9612135f, 0.9614406f, 0.96218216f, 0.9629716f, 0.9642883f, 0.96508676f,
    0.96549f, 0.9665419f, 0.9675022f, 0.96871763f, 0.9698858f, 0.971301f,
    0.9736447f, 0.97566354f, 0.9777113f, 0.9798359f, 0.9820538f, 0.98380345f,
    0.9860704f, 0.98861974f, 0.9908176f, 0.9937512f, 0.99655104f, 1.0001158f,
    1.0036582f, 1.0066749f, 1.0096905f, 1.0144712f, 1.0200859f, 1.026696f,
    1.0338225f, 1.0421408f, 1.052764f, 1.0641918f, 1.0795199f, 1.104434f,
};
// One curve for both lenses: 1 up to index 66, then climbing to 1.0859392, which the last four
// entries share.
constexpr float kTarnyul2Lenses[102] = {
    1.f, 1.f, 1.f, 1.f, 1.f, 1.f,
    1.f, 1.f, 1.f, 1.f, 1.f, 1.f,
    1.f, 1.f, 1.f, 1.f, 1.f, 1.f,
    1.f, 1.f, 1.f, 1.f, 1.f, 1.f,
    1.f, 1.f, 1.f, 1.f, 1.f, 1.f,
    1.f, 1.f, 1.f, 1.f, 1.f, 1.f,
    1.f, 1.f, 1.f, 1.f, 1.f, 1.f,
    1.f, 1.f, 1.f, 1.f, 1.f, 1.f,
    1.f, 1.f, 1.f, 1.f, 1.f, 1.f,
    1.f, 1.f, 1.f, 1.f, 1.f, 1.f,
    1.f, 1.f, 1.f, 1.f, 1.f, 1.f,
    1.f, 1.0023899f, 1.0058501f, 1.0038834f, 1.0055019f, 1.0046357f,
    1.0061444f, 1.0059695f, 1.0073819f, 1.007763f, 1.0080868f, 1.0092578f,
    1.0100309f, 1.011644f, 1.0123777f, 1.01436f, 1.0137808f, 1.0164673f,
    1.016342f, 1.0196136f, 1.0207188f, 1.0224459f, 1.022876f, 1.0259861f,
    1.0276744f, 1.0352379f, 1.0379664f, 1.0499393f, 1.0599393f, 1.0699393f,
    1.0759392f, 1.0809392f, 1.0859392f, 1.0859392f, 1.0859392f, 1.0859392f,
};

std::vector<float> curveOf(const float (&table)[102], bool edgeBoost) {
  std::vector<float> c(table, table + 102);
  if (edgeBoost) {
    // The boost grows from 0 at entry 90 to 0.11 at entry 101, so the last kTarnyul2Lenses entry
    // goes from about 1.086 to 1.196.
    for (int k = 0; k <= 11; ++k) c[90 + k] = static_cast<float>(static_cast<double>(c[90 + k]) + 0.01 * k);
  }
  return c;
}

}  // namespace

// Lays out one square tile for each of two lenses, one above the other with side a or next to each
// other with side b, following the shape of the source image. left and right are views into gains,
// so writing to them fills the map. Centres and radii come out in map pixels, with each centre
// relative to its own tile.
void TemplateBlenderImpl::initFisheyeGainMap(cv::Mat& gains, cv::Mat& left, cv::Mat& right, std::vector<float>& cx,
                                             std::vector<float>& cy, std::vector<float>& r, int a, int b) {
  const bool stacked = imageHeights[0] == 2 * imageWidths[0];
  const cv::Size size = stacked ? cv::Size(a, 2 * a) : cv::Size(2 * b, b);
  if (gains.size() != size || gains.type() != CV_32FC1) gains.create(size, CV_32FC1);
  // 1 is the neutral gain. The row scan leaves out the middle of the circle and the corners, and
  // relies on 1 standing there already.
  gains.setTo(1.0);
  const float t = stacked ? 2.f * a / imageHeights[0] : static_cast<float>(b) / imageHeights[0];
  left = gains(stacked ? cv::Rect(0, 0, a, a) : cv::Rect(0, 0, b, b));
  right = gains(stacked ? cv::Rect(0, a, a, a) : cv::Rect(b, 0, b, b));
  // Side by side, the second centre first loses half the image width: x = 3000 of 4000 at t = 0.05
  // gives (3000 - 2000) * 0.05 = 50, not 150.
  cx = {circleCenterXs[0] * t, stacked ? circleCenterXs[1] * t : (circleCenterXs[1] - imageWidths[1] / 2) * t};
  cy = {circleCenterYs[0] * t, stacked ? (circleCenterYs[1] - imageHeights[1] / 2) * t : circleCenterYs[1] * t};
  r = {circleRadii[0] * t, circleRadii[1] * t};
}

// Fills the rim of one tile. s turns a pixel distance into a curve index, so with numerator 100
// the circle edge falls on entry 100. Each row is scanned inwards from both ends up to the first
// gain of 1. This needs a curve that is at most 1 inside some radius and above 1 beyond it; a
// second rise further in would be left at 1.
void TemplateBlenderImpl::calcFisheyeLumiCompensateMapTARNVOImpl(const std::vector<float>& curve, cv::Mat& view,
                                                                  int numerator, float cx, float cy, float r) {
  if (view.rows == 0) return;
  const int n = static_cast<int>(curve.size());
  const float s = static_cast<float>(numerator) / r;
  const int cols = view.cols;
  tbb::parallel_for(0, view.rows, [&](int y) {
    float* row = view.ptr<float>(y);
    // Writes the gain of column x; true when it came out as 1.
    auto gainAt = [&](int x) {
      const float d = std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy)) * s;
      // Keeps k + 1 inside the curve: with 102 entries d must be below 101. The negated form turns
      // away NaN too. Such pixels keep their 1 without ending the scan, so corners outside the
      // circle are passed over.
      if (!(d < n - 1)) return false;
      const int k = static_cast<int>(d);
      // Linear between neighbours: d = 99.25 on kTarnvoLens0 gives 0.75 * 1.0707 + 0.25 * 1.0862 =
      // 1.0746.
      float g = (k + 1 - d) * curve[k] + (d - k) * curve[k + 1];
      g = std::min(1.5f, g);
      if (static_cast<double>(g - 1.f) < 1e-8) {
        row[x] = 1.f;
        return true;
      }
      row[x] = g;
      return false;
    };
    int stop = -1;
    for (int x = 0; x < cols; ++x) {
      if (gainAt(x)) {
        stop = x;
        break;
      }
    }
    // Without a stop the first pass has already visited the whole row, so nothing is left for the
    // pass from the right.
    if (stop < 0) return;
    for (int x = cols - 1; x > stop; --x) {
      if (gainAt(x)) break;
    }
  });
}

// Picks the method by the type of the first lens. For other types, or an out that is not a
// cv::Mat, nothing is written and an empty map stays empty, which compensateFisheyeEdgeIntensity
// tests for.
void TemplateBlenderImpl::calcFisheyeLuminaceCompensateAlpha(cv::InputOutputArray out, int a, int b, bool edgeBoost) {
  if (out.kind() != cv::_InputArray::MAT || lensTypes.empty()) return;
  cv::Mat& gains = out.getMatRef();
  switch (lensTypes[0]) {
    case 27:
      calcFisheyeLumiCompensateMapTARNYUL(gains, a, b);
      break;
    case 39:
      calcFisheyeLumiCompensateMapTARNVO(gains, a, b, edgeBoost);
      break;
    case 52:
      calcFisheyeLumiCompensateMapTARNYUL2(gains, a, b, edgeBoost);
      break;
    default:
      break;
  }
}

void TemplateBlenderImpl::applyGainCurves(cv::Mat& gains, int a, int b, const std::vector<float>& curve0,
                                          const std::vector<float>& curve1) {
  cv::Mat left, right;
  std::vector<float> cx, cy, r;
  initFisheyeGainMap(gains, left, right, cx, cy, r, a, b);
  calcFisheyeLumiCompensateMapTARNVOImpl(curve0, left, 100, cx[0], cy[0], r[0]);
  calcFisheyeLumiCompensateMapTARNVOImpl(curve1, right, 100, cx[1], cy[1], r[1]);
}

void TemplateBlenderImpl::calcFisheyeLumiCompensateMapTARNVO(cv::Mat& gains, int, int b, bool edgeBoost) {
  // For a stacked source the tile side is 2 * b here; the caller's a is ignored.
  applyGainCurves(gains, 2 * b, b, curveOf(kTarnvoLens0, edgeBoost), curveOf(kTarnvoLens1, edgeBoost));
}

void TemplateBlenderImpl::calcFisheyeLumiCompensateMapTARNYUL2(cv::Mat& gains, int a, int b, bool edgeBoost) {
  const std::vector<float> c = curveOf(kTarnyul2Lenses, edgeBoost);
  applyGainCurves(gains, a, b, c, c);
}

// Takes the gains from colorAdjustAlpha instead of a curve, handing each lens's part to
// convertAlphaSphere2Fisheye along with that lens's tile. The map is set up before the checks, so
// missing inputs leave it at 1 throughout.
void TemplateBlenderImpl::calcFisheyeLumiCompensateMapTARNYUL(cv::Mat& gains, int a, int b) {
  cv::Mat left, right;
  std::vector<float> cx, cy, r;
  initFisheyeGainMap(gains, left, right, cx, cy, r, a, b);
  if (colorAdjustAlpha.empty() || fisheyeMapStore.empty() || lensRects.size() < 2) return;
  const int R = fisheyeMapStore.rows, C = fisheyeMapStore.cols;
  convertAlphaSphere2Fisheye(colorAdjustAlpha(lensRects[0]), fisheyeMapStore(cv::Rect(0, 0, C, R / 2)), left,
                             left.cols, left.rows);
  convertAlphaSphere2Fisheye(colorAdjustAlpha(lensRects[1]), fisheyeMapStore(cv::Rect(0, R / 2, C, R / 2)), right,
                             right.cols, right.rows);
  // The gains are wiped to 1 once they have been carried over, so a second call finds nothing more
  // to transfer.
  colorAdjustAlpha.setTo(cv::Scalar(1, 1, 1, 0));
}

}  // namespace stitcher
}  // namespace zor
