// The template blender of every pixel layout: maps, alphas and auxiliary templates built from the
// lens offset, and the operations that read them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "TemplateBlenderBase.h"

namespace zor {

// Forward declarations suffice for the shared_ptr members below, even with the defaulted
// destructor, because shared_ptr binds its deleter when the object is created. A unique_ptr would
// need the full types here.
class ColorAdjustment;
class ColorAdjust;
class SeamFinder;

namespace stitcher {

class ColorAdjustmentRaw;

// Holds every template as a public matrix and works in two phases: init builds them from the
// offset and the configuration, and the blending calls come after it. Many matrices are views of
// larger stacked ones, so replacing a buffer, rather than writing into it, can detach the others.
class TemplateBlenderImpl : public TemplateBlenderBase {
 public:
  TemplateBlenderImpl() = default;
  ~TemplateBlenderImpl() override = default;

  // Returns code 0 on success, -10 for an invalid offset or one that does not describe exactly two
  // lenses, and -4 when an exception was caught.
  lumo::aError init(const std::string& offsetString) override;
  // Rebuilds maps and alphas for the given layout. The offset must be parsed already, since
  // lensCount and lensTypes steer the alpha pass.
  void getMapAndAlpha(PANOTYPE type);

  // Set-up and read-back.
  void setRotation(cv::InputArray rotation) override;
  // Declaring the vector overload below would hide the base method on this class; this override
  // keeps the single-image call available, and it ignores the image.
  void setLogoImage(cv::InputArray logo) override {}
  // Replaces the logo planes and alphas kept before.
  void setLogoImage(const std::vector<cv::Mat>& images, const std::vector<cv::Mat>& alphas);
  void setColorAdjustment(bool on) override;
  // Keeps a header, not a copy: the gains stay shared with the caller's matrix.
  void setColorGainMap(const cv::Mat& gains) override { colorGainMap = gains; }
  void getColorAdjustAlpha(cv::InputOutputArray out) override;
  void getLeftColorAdjustAlpha(cv::InputOutputArray out) override;
  void getRightColorAdjustAlpha(cv::InputOutputArray out) override;
  void getLeftAlpha(cv::InputOutputArray out) override;
  void getRightAlpha(cv::InputOutputArray out) override;
  void getLeftMap(cv::InputOutputArray out) override;
  void getRightMap(cv::InputOutputArray out) override;
  void setSmallestBlendAngle(float degrees) { smallestBlendAngle = degrees; }
  // The returned header shares its pixels with the template, so clone it before changing it.
  cv::Mat getSphereMap() const { return sphereMap; }
  cv::Mat getFisheye2SphereMap() const { return fisheye2SphereMap; }
  // Copies the list of headers; the pixels behind them stay shared with the blender.
  void getSphereAlphav(std::vector<cv::Mat>& alphas) const {
    if (&alphas != &sphereAlphas) alphas = sphereAlphas;
  }
  // Makes alpha i of the list the one in use; an index outside the list is ignored.
  void setAlphaIndex(int i);
  void setAlpha(cv::InputArray alphas) override;
  void setFisheye2SphereMap(cv::InputArray map) override;
  void setFisheye2SphereMapForStillWake(cv::InputArray map) override;

  // Per-frame blending.
  int blend(cv::InputArray images, cv::InputOutputArray out, int index);
  int blendImage(cv::InputArray in, cv::InputOutputArray out) override;
  int blendImage(cv::InputArray lens0, cv::InputArray lens1, cv::InputOutputArray out) override;
  int blendImageAI(cv::InputArray lens0, cv::InputArray lens1, cv::InputArray beltImage, cv::InputOutputArray out);
  int blendImageAIImpl(cv::InputArray images, cv::InputArray beltImage, cv::InputOutputArray out);
  int blendImageAIImplRenderBelt(const cv::Mat& beltImage, cv::Mat& pano, cv::Mat& written);
  int blendImageAIImplRenderPano(const std::vector<cv::Mat>& images, const cv::Mat& written, cv::Mat& pano);
  // The limits are stored as given, in degrees, without a check that the minimum is below the
  // maximum.
  void setBeltVerticalFov(float minDeg, float maxDeg) {
    beltVerticalFov[0] = minDeg;
    beltVerticalFov[1] = maxDeg;
  }
  void setBelt2SphereMap(cv::InputArray map) { belt2SphereMap = map.getMat(); }
  void setBeltMaskInSphere(cv::InputArray mask) { beltMaskInSphere = mask.getMat(); }

  // Blend kernels; each returns 0 and logs an output type it does not draw.
  int alphaBlend(const std::vector<cv::Mat>& images, cv::Mat& out, const cv::Mat& map, const cv::Mat& alpha,
                 const cv::Mat& rotation, int width, int height, int lensCount);
  int alphaBlendWithColorGain(const std::vector<cv::Mat>& images, cv::Mat& out, const cv::Mat& map,
                              const cv::Mat& alpha, const cv::Mat& gains, const cv::Mat& rotation, int width,
                              int height, int lensCount);
  int alphaBlendWithMLP(const std::vector<cv::Mat>& images, cv::Mat& out, const cv::Mat& map, const cv::Mat& alpha,
                        const cv::Mat& gains, const cv::Mat& rotation, int width, int height, int lensCount);
  int alphaBlendWithFishmask(const std::vector<cv::Mat>& images, cv::Mat& out, const cv::Mat& map,
                             const cv::Mat& alpha, const cv::Mat& rotation, int width, int height, int lensCount);
  int alphaBlendWithFishAlpha(const std::vector<cv::Mat>& images, cv::Mat& out, const cv::Mat& map,
                              const std::vector<cv::Mat>& alphas, const cv::Mat& index, const cv::Mat& rotation,
                              int width, int height, int lensCount);
  int alphaBlend3d_PanoLeftRight(const std::vector<cv::Mat>& images, cv::Mat& out, const cv::Mat& unit,
                                 const cv::Mat& map, const cv::Mat& rotation, int fill, PANOTYPE type, int width,
                                 int height, int lensCount);
  // Lens 0's share of the mask-weighted alphas on the template grid.
  int RefineAlphaWithFishmask(const cv::Mat& maps, const cv::Mat& alphas, cv::Mat& refined, int width, int height,
                              int lensCount);
  int alphaBlendLogo(const std::vector<cv::Mat>& images, cv::Mat& out, const cv::Mat& map, const cv::Mat& alpha,
                     const cv::Mat& gains, const cv::Mat& rotation, const cv::Mat& logo, const cv::Mat& logoAlpha,
                     int width, int height, int lensCount);
  int alphaCubeBlendLogo(const std::vector<cv::Mat>& images, cv::Mat& out, const cv::Mat& map, const cv::Mat& alpha,
                         const cv::Mat& rotation, const cv::Mat& logo, const cv::Mat& logoAlpha, int width,
                         int height, int lensCount);
  // Template position of cube-map pixel (x, y); faces 3 wide and 2 high.
  static void cube2SphereCoord(float x, float y, float& u, float& v, int faceSize, int width, int height,
                               const cv::Mat& rotation);

  // This default only logs; a derived blender overrides it to change the images.
  virtual void compensateFisheyeEdgeIntensity(std::vector<cv::Mat>& images);
  // Called by init after the alphas exist and before the seam finder and compensator take them. An
  // override that alters the alphas has to put them back at blendAngle.
  virtual void initColorAdjustment();

  // Maps.
  static void getSphereMap(cv::Mat& map);
  void getMap(PANOTYPE type);
  void flipLeftMap(cv::Mat& block);
  // Called only for the split arrangement, after getMap and getAlpha.
  void changeFisheye2SphereMap();
  void calcSphere2FisheyeMap(cv::Mat& out, float fov, int gridWidth, int gridHeight, int lens);
  static void getAlphaIndex(std::vector<cv::Mat>& alphas, cv::Mat& mask);

  // Alphas.
  void getAlpha(PANOTYPE type, float blendAngle);
  // Not a pure query: for some lens types it also sets bottomBlendAngle to 0.
  bool needSmallerBlendAngleBottom();
  // Writes the seam ramp of one lens into alpha, which must be mapWidth by mapHeight and CV_32FC1.
  // With uniformAngle the seam keeps its full width below the horizon instead of tapering.
  void getLeftSphereAlpha(cv::Mat& alpha, const cv::Mat& rotation, float blendAngle, int lens, bool uniformAngle,
                          bool useBottomRule);
  // Variant that squeezes the seam to bandHalfAngle inside ranges of z: band A serves the half
  // with sectors 180 to 360, band B the other half. Equal limits make a band empty. bandsOnly
  // edits the bands of an existing alpha and leaves the rest alone.
  void getLeftSphereAlpha(cv::Mat& alpha, const cv::Mat& rotation, float blendAngle, float bandHalfAngle,
                          float bandAMinZ, float bandAMaxZ, float bandBMinZ, float bandBMaxZ, int lens,
                          bool bandsOnly);

  // Fisheye-domain alphas.
  void calcFisheyeAlphav(std::vector<cv::Mat>& alphas, cv::Mat& indexMap, int width, int height) override;
  void convertAlphaSphere2Fisheye(const cv::Mat& sphereAlpha, const cv::Mat& positions, cv::Mat& fisheyeAlpha,
                                  int width, int height);
  static cv::Vec2f bilinearMapLookup(const cv::Mat& map, cv::Vec2f pos, cv::Vec2f invalid, cv::Vec2f period,
                                     cv::Vec2f threshold, bool wrapX, bool wrapY, bool skipInvalid, bool unwrap,
                                     cv::Vec2f result);

  // Luminance gain maps in the fisheye images.
  void calcFisheyeLuminaceCompensateAlpha(cv::InputOutputArray out, int a, int b, bool edgeBoost) override;
  void calcFisheyeLumiCompensateMapTARNVO(cv::Mat& gains, int a, int b, bool edgeBoost);
  void calcFisheyeLumiCompensateMapTARNYUL2(cv::Mat& gains, int a, int b, bool edgeBoost);
  void calcFisheyeLumiCompensateMapTARNYUL(cv::Mat& gains, int a, int b);
  static void calcFisheyeLumiCompensateMapTARNVOImpl(const std::vector<float>& curve, cv::Mat& view, int numerator,
                                                     float cx, float cy, float r);
  void initFisheyeGainMap(cv::Mat& gains, cv::Mat& left, cv::Mat& right, std::vector<float>& cx,
                          std::vector<float>& cy, std::vector<float>& r, int a, int b);

  // Fisheye masks by camera model.
  struct MaskContour {
    std::vector<cv::Vec2f> points;  // (angle about the lens centre, usable incidence angle), degrees
    std::vector<float> slopes;
  };
  // init calls this only when blendUsingFisheyeMask is set, with a size of 800 by 800, maskShrink
  // 0 and maskAngle -1.
  void calcFisheyeMaskv(std::vector<cv::Mat>& masks, int w, int h, float maskShrink, float maskAngle) override;
  void calcFisheyeMaskDrawCircle(std::vector<cv::Mat>& masks, int w, int h, float angle, float maskShrink);
  void calcFisheyeMaskTARNYUL2AndProtector(std::vector<cv::Mat>& masks, int w, int h, float angle, float maskShrink);
  void calcFisheyeMaskTARNYUL2ColdShoe(std::vector<cv::Mat>& masks, int w, int h, float angle, bool lowerHalf,
                                       float maskShrink);
  void calcFisheyeMaskNorvAndProtector(std::vector<cv::Mat>& masks, int w, int h, float angle, float maskShrink);
  void calcFisheyeMaskTARNYUL3AndProtector(std::vector<cv::Mat>& masks, int w, int h, float angle, float maskShrink,
                                           bool variant);
  void calcFisheyeMaskTARNVO(std::vector<cv::Mat>& masks, int w, int h, float angle, float maskShrink);
  void calcFisheyeMaskErodeCircleMethord1(cv::Mat& mask, const MaskContour& contour, int lens, float angle, int first,
                                          int end, bool fromLeft);
  void calcFisheyeMaskErodeCircleMethord2(cv::Mat& mask, const MaskContour& contour, int a, int b, int sourceHeight,
                                          int lens, float angle, int first, int end);
  bool protectorRadiusAt(cv::Mat& mask, const MaskContour& contour, int lens, float g, float xc, float yc, float s,
                         int x, int i) const;

  // Rotation from the motion sensor's frame to the camera body; rotation untouched when none applies.
  static void getRotationFromIMUToBody(std::string offsetString, cv::Mat& rotation);
  static cv::Mat cross3f(const cv::Mat& a, const cv::Mat& b);

  // Half of the narrowest seam in degrees, so 1 gives a seam 2 degrees wide and 0 a hard edge.
  // getAlpha assigns it afresh at the start of each build.
  float smallestBlendAngle = 1.f;
  std::vector<cv::Mat> logoImages, logoAlphas;
  cv::Mat rotation;
  // One CV_32FC3 direction for each template pixel. The alpha passes read mapHeight rows of
  // mapWidth directions from it.
  cv::Mat sphereMap;
  cv::Mat currentAlphaIndex;
  cv::Mat fisheyeAlphaIndex;
  // Header on one entry of sphereAlphas, picked by getAlpha or setAlphaIndex; writing to it
  // changes that entry.
  cv::Mat currentAlpha;
  int32_t alphaIndex = 0;
  // Each alpha stacks one block for each lens, mapHeight times lensCount rows in all, while its
  // index map has mapHeight rows of bytes. Entry i of one list belongs to entry i of the other.
  std::vector<cv::Mat> sphereAlphas, alphaIndexMaps;
  // Views into the first alpha once getAlpha returns. setAlphaIndex does not move them.
  cv::Mat leftAlpha, rightAlpha;
  cv::Mat fisheye2SphereMap;
  cv::Mat fisheyeMapStore;
  // Rectangle i cuts lens i out of a stacked alpha or map, so it has to lie inside those matrices.
  // init and initColorAdjustment rely on two entries.
  std::vector<cv::Rect> lensRects;
  // Stays null unless seamFinderFlag was set when init ran.
  std::shared_ptr<SeamFinder> seamFinder;
  // Stays null unless colour adjustment is on with method 0.
  std::shared_ptr<ColorAdjustment> colorAdjuster;
  std::shared_ptr<ColorAdjustmentRaw> rawColorAdjuster;
  // Created by init for lens types 17 and 27 only; colorAdjustAlpha comes from it, and without it
  // the colour alpha getters have nothing to return.
  std::shared_ptr<ColorAdjust> colorCompensator;
  cv::Mat colorAdjustAlpha;
  cv::Mat colorGainMap;
  // Filled only for the two side by side layouts.
  cv::Mat unitAlpha;
  std::vector<cv::Mat> fisheyeMasks, fisheyeAlphas;
  cv::Mat belt2SphereMap, beltMaskInSphere;
  float beltVerticalFov[2] = {-200.f, 200.f};

 private:
  // Radius in mask pixels of incidence angle theta of a lens, against lens 0's polynomial at half fov.
  float maskRadius(int lens, float theta, float scale, float fov) const;
  void applyGainCurves(cv::Mat& gains, int a, int b, const std::vector<float>& curve0,
                       const std::vector<float>& curve1);
  // Allowed radius at angle theta about the lens centre: the contour's segment there, else g.
  float contourRadius(const MaskContour& contour, int lens, float theta, float g, float scale, float fov,
                      bool eitherDirection) const;
  void bottomClippedMasks(std::vector<cv::Mat>& masks, int w, int h, float angle, float maskShrink,
                          const std::vector<cv::Vec2f>& table, float beta);
};

}  // namespace stitcher
}  // namespace zor
