// Radial brightness gain of both lens images, and the fisheye maps the template blender makes.
#include <algorithm>
#include <cmath>

#include "SeamlessBlenderImpl.h"

namespace zor {
namespace stitcher {

namespace {

// Gain at distance j / 100 of the circle radius; entry 101 lies just beyond the circle.
const std::vector<float> kLeftCurve = {
    0.9732732f, 0.9749576f, 0.9738756f, 0.9731473f, 0.9728779f, 0.9740663f, 0.974399f,  0.9743785f, 0.9744745f,
    0.9748385f, 0.9746829f, 0.9740161f, 0.97422f,   0.9745905f, 0.9750013f, 0.9742912f, 0.9736603f, 0.974649f,
    0.975086f,  0.9750223f, 0.9752657f, 0.9755915f, 0.9756371f, 0.9752873f, 0.9753947f, 0.975448f,  0.975031f,
    0.9743985f, 0.9742988f, 0.9743722f, 0.9735227f, 0.9730571f, 0.9726381f, 0.9714774f, 0.9703072f, 0.9687093f,
    0.9681334f, 0.9675136f, 0.9672829f, 0.9665902f, 0.9661089f, 0.9661718f, 0.9655868f, 0.9650247f, 0.9642903f,
    0.9639865f, 0.963493f,  0.9625044f, 0.9623967f, 0.9620891f, 0.961783f,  0.9620528f, 0.9620777f, 0.961849f,
    0.961603f,  0.9619254f, 0.9622439f, 0.9620488f, 0.9624324f, 0.9629453f, 0.9623086f, 0.9625679f, 0.962734f,
    0.9631693f, 0.9635559f, 0.9639422f, 0.9642543f, 0.9646233f, 0.9649216f, 0.9657116f, 0.9671791f, 0.9679358f,
    0.9689776f, 0.9699748f, 0.9709713f, 0.9720125f, 0.9726307f, 0.9737175f, 0.9759057f, 0.9775241f, 0.979391f,
    0.9813098f, 0.9840078f, 0.9864771f, 0.9888001f, 0.9914706f, 0.9944238f, 0.997186f,  1.000497f,  1.003865f,
    1.007041f,  1.010799f,  1.015347f,  1.020314f,  1.025002f,  1.03119f,   1.039267f,  1.047842f,  1.057907f,
    1.070737f,  1.08617f,   1.105328f};
// Holds 102 entries like the left curve, so both lenses run through the same interpolation. It
// first passes 1.0 at entry 89 and the left one at entry 88. As the result is floored at 1.0, only
// roughly the outer eighth of either circle is brightened.
const std::vector<float> kRightCurve = {
    0.9465154f, 0.9470051f, 0.9469223f, 0.9461654f, 0.9472196f, 0.9466805f, 0.9473731f, 0.9469765f, 0.946473f,
    0.946624f,  0.9469873f, 0.9467539f, 0.9469547f, 0.9473182f, 0.9470153f, 0.946479f,  0.9464874f, 0.9470851f,
    0.94754f,   0.9475126f, 0.9479473f, 0.9474359f, 0.9475808f, 0.9469988f, 0.947064f,  0.9469958f, 0.9467335f,
    0.9473557f, 0.9470229f, 0.9474243f, 0.9482559f, 0.9484275f, 0.9484828f, 0.9483603f, 0.9489557f, 0.9493435f,
    0.9493532f, 0.949639f,  0.9498812f, 0.9502802f, 0.9505812f, 0.9510036f, 0.9514849f, 0.951995f,  0.9520475f,
    0.9521971f, 0.9524009f, 0.9522324f, 0.9529863f, 0.9530536f, 0.953169f,  0.9530753f, 0.9534799f, 0.9541053f,
    0.9543622f, 0.955126f,  0.9557261f, 0.955938f,  0.9565911f, 0.9568742f, 0.9572744f, 0.9577349f, 0.9579365f,
    0.95892f,   0.9597925f, 0.960348f,  0.9612135f, 0.9614406f, 0.9621822f, 0.9629716f, 0.9642883f, 0.9650868f,
    0.96549f,   0.9665419f, 0.9675022f, 0.9687176f, 0.9698858f, 0.971301f,  0.9736447f, 0.9756635f, 0.9777113f,
    0.9798359f, 0.9820538f, 0.9838035f, 0.9860704f, 0.9886197f, 0.9908176f, 0.9937512f, 0.996551f,  1.000116f,
    1.003658f,  1.006675f,  1.009691f,  1.014471f,  1.020086f,  1.026696f,  1.033823f,  1.042141f,  1.052764f,
    1.064192f,  1.07952f,   1.104434f};

}  // namespace

// Gives the caller's matrix a new header over a fresh map of ones, then fills the left half from
// the first lens and the right half from the second. Receivers other than a plain matrix are left
// untouched.
void SeamlessBlenderImpl::calcFisheyeColorAdjustMap(cv::InputOutputArray out, int width, int height) {
  if (out.kind() != cv::_InputArray::MAT) return;
  cv::Mat& map = out.getMatRef();
  map = cv::Mat(height, width, CV_32FC1, cv::Scalar(1.0));
  // Without two circles and a non-zero reference height there is no scale to compute, so the map
  // stays at the neutral gain of 1.0.
  if (offsetImageHeights.empty() || circleCenterX.size() < 2 || circleCenterY.size() < 2 ||
      circleRadius.size() < 2 || offsetImageHeights[0] == 0) {
    return;
  }
  const int half = width / 2;
  // Circle data is in pixels of the offset image and the height ratio scales x, y and radius
  // alike. With an offset height of 3000 and a map height of 1500, f is 0.5 and a centre at 1400
  // moves to 700.
  const float f = static_cast<float>(height) / static_cast<float>(offsetImageHeights[0]);
  // Both halves are views, so what the helper writes lands in map itself. For an odd width such as
  // 1001, half is 500 and column 1000 keeps 1.0.
  cv::Mat left = map.colRange(0, half), right = map.colRange(half, 2 * half);
  calcFisheyeColorAdjustMapImpl(kLeftCurve, left, 100, circleCenterX[0] * f, circleCenterY[0] * f,
                                circleRadius[0] * f);
  // The second centre is measured from the left edge of the whole picture, while the view starts
  // at column half, hence the subtraction.
  calcFisheyeColorAdjustMapImpl(kRightCurve, right, 100, circleCenterX[1] * f - static_cast<float>(half),
                                circleCenterY[1] * f, circleRadius[1] * f);
}

// Looks up each pixel's distance from the circle centre in the curve and interpolates between the
// two nearest entries. Pixels past the end of the curve keep the value the view already had.
void SeamlessBlenderImpl::calcFisheyeColorAdjustMapImpl(const std::vector<float>& curve, cv::Mat& view, int steps,
                                                        float cx, float cy, float r) {
  if (view.rows == 0 || curve.size() < 2) return;
  // Turns a distance in pixels into a curve index: with steps 100 and r 500, k is 0.2.
  const float k = static_cast<float>(steps) / r;
  const float m = static_cast<float>(curve.size() - 1);
  // Each row depends only on its own coordinates and the constant curve, so rows can run in
  // parallel.
  cv::parallel_for_(cv::Range(0, view.rows), [&](const cv::Range& rows) {
    for (int y = rows.start; y < rows.end; ++y) {
      float* row = view.ptr<float>(y);
      const float dy = static_cast<float>(y) - cy;
      for (int x = 0; x < view.cols; ++x) {
        const float dx = static_cast<float>(x) - cx;
        const float d = std::sqrt(dx * dx + dy * dy) * k;
        // Written as a negated test so that a distance that is not a number is skipped too, as
        // happens at the centre when r is 0. It also keeps j + 1 within the curve.
        if (!(d < m)) continue;
        const int j = static_cast<int>(d);
        // With k 0.2, a pixel 477.5 from the centre has d 95.5, so the left curve gives half of
        // 1.03119 plus half of 1.039267, about 1.0352.
        const float g = (static_cast<float>(j + 1) - d) * curve[j] + (d - static_cast<float>(j)) * curve[j + 1];
        // The floor keeps the map from darkening the picture; the ceiling of 1.5 lies above both
        // curves and only matters for another one.
        row[x] = std::min(1.5f, std::max(1.0f, g));
      }
    }
  });
}

// Forwards to the template blender with the last flag fixed to false. Before init there is none,
// and out is left as it was.
void SeamlessBlenderImpl::calcFisheyeLuminaceCompensateAlpha(cv::InputOutputArray out, int width, int height) {
  if (!templateBlender) return;
  templateBlender->calcFisheyeLuminaceCompensateAlpha(out, width, height, false);
}

// The alphas and index come from the template blender; before init neither argument is changed.
void SeamlessBlenderImpl::calcFisheyeAlphav(std::vector<cv::Mat>& alphas, cv::Mat& index, int width, int height) {
  if (!templateBlender) return;
  templateBlender->calcFisheyeAlphav(alphas, index, width, height);
}

void SeamlessBlenderImpl::calcFisheyeMaskv(std::vector<cv::Mat>& masks, int width, int height, float a,
                                           float halfFov) {
  if (!templateBlender) return;
  templateBlender->calcFisheyeMaskv(masks, width, height, a, halfFov);
}

}  // namespace stitcher
}  // namespace zor
