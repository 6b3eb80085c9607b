/*
 * Builds all templates of a two-lens blender from its offset string and hands them out or replaces
 * them afterwards. init is the centre: it parses the offset, makes maps and alphas, and then feeds
 * views of them to the optional colour and seam helpers, so flags, map size and blend angle must
 * be set before it. Most matrices here are headers on shared buffers: lensRects cut one lens's
 * block out of a stacked map or alpha, and setAlphaIndex merely switches which stacked alpha is
 * current. Exceptions during the build become an error code instead of leaving init.
 */
#include "TemplateBlenderImpl.h"

#include <exception>
#include <sstream>

#include <opencv2/imgproc.hpp>

#include "color_adjust.h"
#include "color_adjustment.h"
#include "global_config.h"
#include "lens_transform.h"
#include "llog.h"
#include "seam_finder.h"

namespace zor {
namespace stitcher {

namespace {

// Hands a header of m to out when out is a Mat, else copies.
void passHeader(const cv::Mat& m, cv::InputOutputArray out) {
  // A caller that passes a Mat sees the blender's own pixels, and writing to them changes the
  // template. Other kinds, such as UMat, get pixels of their own.
  if (out.kind() == cv::_InputArray::MAT) {
    out.getMatRef() = m;
  } else {
    m.copyTo(out);
  }
}

void implNotSupported(const char* function, const std::string& text) {
  LLogMessage("TemplateBlenderImpl", function, __LINE__, 1).self() << text;
}

}  // namespace

lumo::aError TemplateBlenderImpl::init(const std::string& text) {
  try {
    beforeInit();
    // Stored ahead of the checks because getAlpha reads this member and the exception report below
    // prints it.
    offsetString = text;
    // A rejected string leaves the earlier lens data in place: judge the string itself.
    if (Offset::isValidOffset(text) != 0) return lumo::aError(-10, "");
    setOffset(text);
    const size_t two = 2;
    // Later steps index lenses 0 and 1 without further checks, so any per-lens list of another
    // length ends here. The new lens data has already replaced the old by then.
    if (lensTypes.size() != two || lensFovs.size() != two || circleCenterXs.size() != two ||
        circleCenterYs.size() != two || circleRadii.size() != two || rollAngles.size() != two ||
        pitchAngles.size() != two || yawAngles.size() != two || imageWidths.size() != two ||
        imageHeights.size() != two || lensCount != 2) {
      return lumo::aError(-10, "");
    }
    // Has to be settled before the alphas are built, because getAlpha sizes sphereAlphas by this
    // flag.
    if ((lensTypes[0] == 59 || lensTypes[0] == 33) && !TARNVOStandUpFlag && !policeCamFlag) twoAlphaFlag = true;
    getMapAndAlpha(panoType);
    // Runs before the helpers below take their alphas, since it rebuilds them at 10 degrees for a
    // while and restores the configured angle at its end.
    initColorAdjustment();
    if (seamFinderFlag) {
      seamFinder = std::make_shared<SeamFinder>();
      std::vector<cv::Mat> alphas, maps;
      for (int i = 0; i < lensCount; ++i) {
        alphas.push_back(currentAlpha(lensRects[i]));
        maps.push_back(fisheye2SphereMap(lensRects[i]));
      }
      seamFinder->setSphereMap(sphereMap);
      seamFinder->setEye2SphereAlpha(alphas);
      seamFinder->setEye2SphereMap(maps);
    }
    if (lensTypes[0] == 27 || lensTypes[0] == 17) {
      colorCompensator = std::make_shared<ColorAdjust>();
      colorCompensator->setOffset(offsetString);
      colorCompensator->setSphereMap(sphereMap);
      colorCompensator->setEye2SphereAlpha({leftAlpha, rightAlpha});
      colorCompensator->setEye2SphereMap({fisheye2SphereMap(cv::Rect(0, 0, mapWidth, mapHeight)),
                                          fisheye2SphereMap(cv::Rect(0, mapHeight, mapWidth, mapHeight))});
      colorCompensator->init();
      colorAdjustAlpha = colorCompensator->getCompensation();
      // One store of 400 rows by 200 columns holds both lenses: rows 0 to 199 for lens 0 and rows
      // 200 to 399 for lens 1, each filled through a view.
      fisheyeMapStore.create(400, 200, CV_32FC2);
      cv::Mat grid0 = fisheyeMapStore(cv::Rect(0, 0, 200, 200));
      cv::Mat grid1 = fisheyeMapStore(cv::Rect(0, 200, 200, 200));
      calcSphere2FisheyeMap(grid0, -1, 200, 200, 0);
      calcSphere2FisheyeMap(grid1, -1, 200, 200, 1);
    }
    if (panoType == PANOTYPE_SIDE_BY_SIDE_SWAPPED || panoType == PANOTYPE_SIDE_BY_SIDE) {
      // Weight 1 for each pixel; the panorama layout does not get this matrix.
      unitAlpha = cv::Mat(mapHeight, mapWidth, CV_32FC1, cv::Scalar(1.0));
    }
    if (blendUsingFisheyeMask) calcFisheyeMaskv(fisheyeMasks, 800, 800, 0.f, -1.f);
    if (blendUsingFisheyeAlpha) calcFisheyeAlphav(fisheyeAlphas, fisheyeAlphaIndex, 800, 800);
    afterInit();
    return lumo::aError(0, "");
  } catch (const std::exception& e) {
    // cv::Exception derives from std::exception, so a failed OpenCV call in any step above arrives
    // here. Members written before the throw keep their new values.
    auto report = lumo::GlobalConfig::error_msg_retrive_func_;
    if (report) {
      std::ostringstream os;
      os << "exceptionMsg: " << e.what() << "offsetStr: " << offsetString << "\n"
         << "mapWidth: " << mapWidth << " mapHeight: " << mapHeight << " sphereMap.cols: " << sphereMap.cols
         << " sphereMap.rows: " << sphereMap.rows << "\n";
      report(os.str());
    }
    return lumo::aError(-4, "");
  }
}

void TemplateBlenderImpl::getMapAndAlpha(PANOTYPE type) {
  getMap(type);
  // Reads sphereMap and lensRects, so both must be in place by now.
  getAlpha(type, blendAngle);
  if (fisheyeArrangement == FISHEYEARRANGEMENT_SPLIT) changeFisheye2SphereMap();
}

void TemplateBlenderImpl::initColorAdjustment() {
  if (!colorAdjustment || colorAdjustMethod != 0) return;
  // The adjuster is given alphas with a fixed 10 degree seam, whatever blendAngle is. The last
  // call of this method rebuilds the alphas at blendAngle for blending; without it the frames
  // would be blended with the 10 degree seam.
  getAlpha(panoType, 10.f);
  colorAdjuster = std::make_shared<ColorAdjustment>();
  cv::Mat complement = 1.0 - leftAlpha;
  std::vector<cv::Mat> alphas{leftAlpha, complement};
  std::vector<cv::Mat> maps{fisheye2SphereMap(lensRects[0]), fisheye2SphereMap(lensRects[1])};
  colorAdjuster->setOffset(offset);
  colorAdjuster->setSphereMap(sphereMap);
  colorAdjuster->setEye2SphereAlpha(alphas);
  colorAdjuster->setEye2SphereMap(maps);
  colorAdjuster->setMethodType(colorAdjustMethod);
  // With no lens types the type counts as 0, which turns the compensation off.
  const int t = lensTypes.empty() ? 0 : lensTypes[0];
  colorAdjuster->setBGRAlphaCompensate(t == 15 || t == 23 || t == 28);
  getAlpha(panoType, blendAngle);
}

void TemplateBlenderImpl::setColorAdjustment(bool on) {
  // Narrower than the base rule: BGR_CUDA, for example, may switch adjustment on there but not
  // here. The blender type must be set first.
  colorAdjustment = on && (blenderType == BGR_CPU || blenderType == RAW_CPU);
}

// For a cv::Mat argument this keeps a header on the caller's data, so later changes to that matrix
// show up here too.
void TemplateBlenderImpl::setRotation(cv::InputArray r) { rotation = r.getMat(); }

void TemplateBlenderImpl::setLogoImage(const std::vector<cv::Mat>& images, const std::vector<cv::Mat>& alphas) {
  logoImages = images;
  logoAlphas = alphas;
}

void TemplateBlenderImpl::setAlphaIndex(int i) {
  // Both lists are checked because both are indexed below. Unless twoAlphaFlag was set when the
  // alphas were built, 0 is the only valid index.
  if (i < 0 || i >= static_cast<int>(sphereAlphas.size()) || i >= static_cast<int>(alphaIndexMaps.size())) {
    LLogMessage("TemplateBlenderImpl", "setAlphaIndex", __LINE__, 1).self()
        << "alpha index " << i << " out of range, " << sphereAlphas.size() << " alphas";
    return;
  }
  alphaIndex = i;
  // Only headers change hands, so a later setAlpha writes into entry i of sphereAlphas itself.
  currentAlpha = sphereAlphas[i];
  currentAlphaIndex = alphaIndexMaps[i];
}

void TemplateBlenderImpl::setAlpha(cv::InputArray in) {
  std::vector<cv::Mat> alphas;
  in.getMatVector(alphas);
  for (int i = 0; i < lensCount && i < static_cast<int>(alphas.size()); ++i) {
    // The view aliases currentAlpha. resize writes through it only if size and type already match,
    // so the input must be CV_32FC1; another type would make resize allocate a separate buffer.
    // Surplus alphas are ignored, and lenses without one keep theirs.
    cv::Mat view = currentAlpha(lensRects[i]);
    cv::resize(alphas[i], view, cv::Size(mapWidth, mapHeight), 0, 0, cv::INTER_LINEAR);
  }
}

void TemplateBlenderImpl::setFisheye2SphereMap(cv::InputArray map) { fisheye2SphereMap = map.getMat(); }

void TemplateBlenderImpl::setFisheye2SphereMapForStillWake(cv::InputArray map) {
  fisheye2SphereMap = map.getMat();
  if (fisheyeArrangement == FISHEYEARRANGEMENT_ONE_IMAGE) {
    Transform::convertFisheye2SphereMap_57KTo4K(fisheye2SphereMap, 4);
  }
}

void TemplateBlenderImpl::getColorAdjustAlpha(cv::InputOutputArray out) { passHeader(colorAdjustAlpha, out); }

void TemplateBlenderImpl::getLeftColorAdjustAlpha(cv::InputOutputArray out) {
  // out stays as it was until init has built the compensation, so callers have to expect an
  // unchanged output.
  if (colorAdjustAlpha.empty() || lensRects.empty()) return;
  passHeader(colorAdjustAlpha(lensRects[0]), out);
}

void TemplateBlenderImpl::getRightColorAdjustAlpha(cv::InputOutputArray out) {
  if (colorAdjustAlpha.empty() || lensRects.size() < 2) return;
  passHeader(colorAdjustAlpha(lensRects[1]), out);
}

void TemplateBlenderImpl::getLeftAlpha(cv::InputOutputArray out) { passHeader(leftAlpha, out); }
void TemplateBlenderImpl::getRightAlpha(cv::InputOutputArray out) { passHeader(rightAlpha, out); }

void TemplateBlenderImpl::getLeftMap(cv::InputOutputArray out) {
  // Cropping an empty map would throw, hence the early return, which leaves out unchanged.
  if (fisheye2SphereMap.empty() || lensRects.empty()) return;
  passHeader(fisheye2SphereMap(lensRects[0]), out);
}

void TemplateBlenderImpl::getRightMap(cv::InputOutputArray out) {
  if (fisheye2SphereMap.empty() || lensRects.size() < 2) return;
  passHeader(fisheye2SphereMap(lensRects[1]), out);
}

void TemplateBlenderImpl::compensateFisheyeEdgeIntensity(std::vector<cv::Mat>&) {
  implNotSupported("compensateFisheyeEdgeIntensity", "not supported function:compensateFisheyeEdgeIntensity");
}

}  // namespace stitcher
}  // namespace zor
