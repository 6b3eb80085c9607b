// The dynamic block stitcher on the seam belt: set-up, matching thresholds by lens type and the
// belt rows it must skip.
#include <algorithm>

#include "SeamlessBlenderImpl.h"
#include "blender_helpers.h"

namespace zor {
namespace stitcher {

namespace {

// Guards against maps that were never allocated, whose rows would otherwise end up as a divisor in
// beltRow.
bool hasData(const cv::Mat& m) { return m.data != nullptr && m.dims > 0 && m.total() > 0; }

}  // namespace

bool SeamlessBlenderImpl::needNarrowBeltForDynamicStitch() const {
  if (lensTypes.empty()) return false;
  return isOneOf(lensTypes[0], {17, 24, 27, 40, 42, 43, 52, 64, 77, 78, 83, 86, 87});
}

// Turns an angle in degrees into a belt row, cut to a whole number and clamped to the narrow
// belt's height. With a field of -200 to 200 over 800 rows, h = 0.5 and -190 gives row 20.
// leftFisheye2LineMap must already have rows.
int SeamlessBlenderImpl::beltRow(float theta) const {
  const float h = (beltVerticalFovEnd - beltVerticalFovBegin) / static_cast<float>(leftFisheye2LineMap.rows);
  const float r = (theta - beltVerticalFovBegin) / h;
  const float last = static_cast<float>(narrowBeltRect.height - 1);
  return static_cast<int>(std::max(0.f, std::min(r, last)));
}

void SeamlessBlenderImpl::calcDynamicStitcherHandConstrainstRanges(std::vector<cv::Vec<int, 2>>& ranges) const {
  if (bulletTimeVideoFlag || selfie4KVideoFlag) {
    ranges.assign(1, cv::Vec<int, 2>(beltRow(-190.f), beltRow(-170.f)));
    return;
  }
  const float c = standUpFlag ? -90.f : 0.f;
  const int m = coldShoeFlag;
  ranges.resize(2);
  // Two bands lie around -180 and 180 degrees from c; coldShoeFlag 1 widens both towards the
  // middle, 3 only the first and 2 only the second. With h = 0.5, a field starting at -200 and c =
  // 0, the first is rows 20 to 60, or 20 to 156 when widened.
  ranges[0] = cv::Vec<int, 2>(beltRow(c - 190.f), beltRow((m == 1 || m == 3) ? c - 122.f : c - 170.f));
  ranges[1] = cv::Vec<int, 2>(beltRow((m == 1 || m == 2) ? c + 122.f : c + 170.f), beltRow(c + 190.f));
}

void SeamlessBlenderImpl::calcCodeShoeRangesInBelt(std::vector<cv::Vec<int, 2>>& ranges) const {
  ranges.clear();
  const float c = standUpFlag ? -90.f : 0.f;
  const int m = coldShoeFlag;
  auto add = [&](bool on, float a, float b) {
    // A side that is switched off gets equal ends and is dropped, as is one that clamping squeezes
    // to nothing, so ranges can come back empty.
    const int r0 = beltRow(a), r1 = on ? beltRow(b) : r0;
    if (r0 != r1) ranges.emplace_back(r0, r1);
  };
  add(m == 1 || m == 3, c - 180.f, c - 122.f);
  add(m == 1 || m == 2, c + 122.f, c + 180.f);
}

// Checks the maps, passes the narrow belt to the stitcher, then sets thresholds by lens type. An
// early return of -5 leaves dynamicStitcherReady as it was.
lumo::aError SeamlessBlenderImpl::initDynamicStitcher(int mode, int secondSetting, std::string offsetText,
                                                      bool handExclusion, bool switch1, bool switch2, bool switch3,
                                                      int blockRows, int blockCols) {
  if (!hasData(leftFisheye2LineMap) || !hasData(rightFisheye2LineMap)) return lumo::aError(-5, "");
  std::vector<cv::Mat> channels;
  cv::split(leftFisheye2LineMap, channels);
  // A left map whose x channel is all 0 holds no valid position, so there is nothing to match.
  if (channels.empty() || cv::countNonZero(channels[0]) == 0) return lumo::aError(-5, "");

  const int lt = lensTypes.empty() ? 0 : lensTypes[0];
  const cv::Rect roi = narrowBeltRect;
  const int wr = roi.width, r = roi.height;
  const bool wholeBlock = isOneOf(lt, {33, 38, 39, 40});
  // For these lens types the caller's blockCols is overridden.
  if (needNarrowBeltForDynamicStitch() && isOneOf(lt, {17, 24, 40, 42, 43, 52, 78, 83, 86, 87})) blockCols = 3;
  const float h = (beltVerticalFovEnd - beltVerticalFovBegin) / static_cast<float>(leftFisheye2LineMap.rows);
  dynamicStitcher.SetLensType(static_cast<Lens::LENSTYPE>(lt));
  if (lt == 33) {
    const int x = static_cast<int>(4.44f / h + wr * 0.5f + 0.5f);
    const int y = static_cast<int>((59.f - beltVerticalFovBegin) / h + 0.5f);
    dynamicStitcher.SetOcclusionRegionForTARNVO(cv::Rect(x, y, wr - x, static_cast<int>(74.f / h + 0.5f)));
  }
  int fullW = -1, fullH = -1;
  if (multiResMatchFlag) {
    // Scales the full belt by the narrow belt's share of the whole: fullBeltWidth 400, wr 100 and
    // beltWidth 200 give 200. Without multiResMatchFlag both sizes stay -1.
    fullW = static_cast<int>(static_cast<float>(fullBeltWidth) * static_cast<float>(wr) / static_cast<float>(beltWidth));
    fullH = static_cast<int>(static_cast<float>(fullBeltHeight) * static_cast<float>(r) / static_cast<float>(beltHeight));
  }
  dynamicStitcher.SetTARNVOStandUp(standUpFlag);
  // The two regions are views into the belt maps, not copies, and the rectangle must lie inside
  // both maps or OpenCV throws.
  dynamicStitcher.Init(leftFisheye2LineMap(roi), rightFisheye2LineMap(roi), mode, secondSetting, offsetText,
                       wholeBlock, switch1, switch2, switch3, wr, r, fullW, fullH, blockRows, blockCols, h);
  if (handExclusion && !droneFlag) {
    std::vector<cv::Vec<int, 2>> ranges;
    calcDynamicStitcherHandConstrainstRanges(ranges);
    dynamicStitcher.SetExcludedRange(ranges);
  }
  // Scales the distance thresholds to the belt's resolution: s is 1 at about 0.37 degrees per row
  // and 2 at half that, where 28 * s becomes 56.
  const float s = 0.37037036f / h;
  if (lt == 33 && mapWidth <= 149) dynamicStitcher.SetFlowFillingRange(0.33333334f, 0.6666667f);
  if (isOneOf(lt, {17, 24, 38, 39, 40})) dynamicStitcher.SetMinDisRegionSize(4);
  if (lt == 17 || lt == 78) dynamicStitcher.SetAngleConsisThre(0.997f);
  if (isOneOf(lt, {19, 27, 41, 42})) {
    dynamicStitcher.SetMaxDisNorm(28.f * s);
    dynamicStitcher.SetAngleConsisThre(0.99f);
    const float t = 0.64836085f;
    std::vector<cv::Vec2f> tan, norm;
    // Row-specific limits for two groups near the ends, each given as a (row, threshold) pair.
    // Their distances of 7 or 8 times s are far tighter than the general 28 times s.
    const int rows[8] = {4, 5, 6, 7, 54, 55, 56, 57};
    const float norms[8] = {7, 7, 8, 8, 8, 7, 7, 7};
    for (int i = 0; i < 8; ++i) {
      tan.emplace_back(static_cast<float>(rows[i]), t);
      norm.emplace_back(static_cast<float>(rows[i]), norms[i] * s);
    }
    dynamicStitcher.SetRowTanAngleThres(tan);
    dynamicStitcher.SetRowDisNormThres(norm);
    dynamicStitcher.SetFlagOfFilterMatchesInWeakTex(true, 25.f * s);
  }
  if (lt == 64) dynamicStitcher.SetMaxDisNorm(30.f * s);
  if (lt == 71 || lt == 77 || policeCamFlag) {
    dynamicStitcher.SetMaxDisNorm((lt == 77 ? 25.f : 28.f) * s);
    dynamicStitcher.SetAngleConsisThre(0.99f);
  }
  dynamicStitcherReady = true;
  return lumo::aError(0, "");
}

void SeamlessBlenderImpl::resetDynamicStitcher() { dynamicStitcher.Reset(); }

}  // namespace stitcher
}  // namespace zor
