// The CPU seamless blender: belt maps and alphas from the lens offset, the per-frame seam flow and
// the correction of both lenses' fisheye-to-sphere maps in the blend zone.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "SeamlessBlenderBase.h"
#include "TemplateBlenderImpl.h"
#include "dynamic_sticher.h"

namespace lumo {
namespace of {
// Declares the stages of the CPU blender and keeps the maps and images that they pass on to each
// other as members. The lens parts of fish2SphereMap and the sphere-to-line maps are merged by
// getFisheye2LineMap, and getBeltImages then samples the lens pictures through the result, so the
// merge must come first. In the same way initGridsForBeltIntensityAdjust has to prepare the grids
// that adjustIntensityOfInputImage takes. Still and frame calls share one path and differ in
// frameFlag alone. Since calls write to shared members, one object must not serve two of them at
// once.
class OpticalFlow;
}
namespace dynamic_stitcher {
class DynamicBeltImage;
}
}  // namespace lumo

namespace zor {
namespace stitcher {

// Overriding some setFrame forms hides the inherited ones, so the using declaration below is
// needed to keep the base's const cv::Mat& form visible. That form forwards to the virtual
// cv::InputArray one and so ends in setImage with frameFlag true.
class SeamlessBlenderImpl : public SeamlessBlenderBase {
 public:
  SeamlessBlenderImpl() = default;
  ~SeamlessBlenderImpl() override = default;

  using SeamlessBlenderBase::setFrame;

  // Construction and initialisation.
  void beforeInit() override;
  void afterInit() override {}
  void setLogoImage(cv::InputArray logo) override;
  lumo::aError init(const std::string& offsetText) override;
  void getMapAndAlpha();
  void initDISFlow();
  void initRenderBoundParams();
  int setFrame(const std::vector<lumo::GpuMem>& planes) override;
  int setFrame(void* left, void* right) override;

  // Dynamic stitcher and belt set-up.
  lumo::aError initDynamicStitcher(int mode, int secondSetting, std::string offsetText, bool handExclusion,
                                   bool switch1, bool switch2, bool switch3, int blockRows, int blockCols) override;
  bool needNarrowBeltForDynamicStitch() const;
  void calcDynamicStitcherHandConstrainstRanges(std::vector<cv::Vec<int, 2>>& ranges) const;
  void calcCodeShoeRangesInBelt(std::vector<cv::Vec<int, 2>>& ranges) const;
  void resetDynamicStitcher() override;
  // oversampling() compares this with 1 alone; with any other level the choice rests on
  // multiResMatchFlag.
  void setBeltImgAccuracyLevel(int level) override { beltImgAccuracyLevel = level; }
  // Handed to the sampler at each colour getBeltImages call, so a change works from the next call
  // without new maps.
  void setBeltReadAtTexelCentres(bool on) override { beltAtTexelCentres = on; }

  // Belt maps and masks.
  void getLeftSphere2LineMap(cv::Mat& out, int k) const;
  void getRightSphere2LineMap(cv::Mat& out, int k) const;
  void getLeftLine2SphereMap(cv::Mat& out, const cv::Mat& alpha, int k) const;
  void sphere2LineMap(cv::Mat& out, float yaw, float side) const;
  void getLeftSphereAlpha(cv::Mat& out, int k) const;
  // Changes both maps in place and takes them as a pair, so it may run only once both lenses are
  // merged.
  static void filterFisheye2LineMap(cv::Mat& left, cv::Mat& right);
  void calcLineAlphaEdge(int row, int& edge, int& count, float& alpha) const;
  void calcLineImageMask(const cv::Mat& left, const cv::Mat& right, std::vector<cv::Mat>& masks, bool intersect,
                         bool erode);
  void erodeBeltMasksUsingFisheyeMask(std::vector<cv::Mat>& masks, const std::vector<cv::Vec<int, 2>>& ranges,
                                      float halfFov);

  // Fisheye colour-adjust and luminance maps.
  void calcFisheyeColorAdjustMap(cv::InputOutputArray out, int width, int height) override;
  static void calcFisheyeColorAdjustMapImpl(const std::vector<float>& curve, cv::Mat& view, int steps, float cx,
                                            float cy, float r);
  void calcFisheyeLuminaceCompensateAlpha(cv::InputOutputArray out, int width, int height) override;
  void calcFisheyeAlphav(std::vector<cv::Mat>& alphas, cv::Mat& index, int width, int height) override;
  void calcFisheyeMaskv(std::vector<cv::Mat>& masks, int width, int height, float a, float halfFov) override;

  // Per-frame seam flow and map correction.
  lumo::aError getOpFisheye2SphereMap(cv::InputArray images, cv::Mat& map, int frameFlag);
  void blendFlow(cv::Mat& flow, float width) const;
  static void getLeftLineSphereMap(const cv::Mat& fisheye2Line, const cv::Mat& flow, const cv::Mat& alpha,
                                   const cv::Mat& line2Sphere, cv::Mat& out, int unused);
  static void getRightLineSphereMap(const cv::Mat& fisheye2Line, const cv::Mat& flow, const cv::Mat& alpha,
                                    const cv::Mat& line2Sphere, cv::Mat& out, int unused);
  void setRotation(cv::InputArray rotation) override;
  void resetOpticalFlow() override;
  // 0 or 1 from the flows at the render bounds.
  int chooseAlphaIndex() const;

  // Belt images and fisheye-to-line maps.
  void getFisheye2LineMap();
  // Static, so it works on the maps it is given and not on the members; the form without arguments
  // supplies those.
  static void getFisheye2LineMap(const cv::Mat& leftSphere, const cv::Mat& rightSphere, const cv::Mat& leftS2L,
                                 const cv::Mat& rightS2L, cv::Mat& leftOut, cv::Mat& rightOut);
  // Reports no status: on unsuitable input it returns early and leaves left and right as the
  // caller passed them.
  void getBeltImages(cv::InputArray leftIn, cv::InputArray rightIn, cv::InputOutputArray left,
                     cv::InputOutputArray right) override;
  bool oversampling() const;
  cv::Size oversampledSize() const;

  // Belt intensity adjustment.
  void initGridsForBeltIntensityAdjust(const cv::Mat& mask, std::vector<std::vector<cv::Rect>>& grids) const;
  // Changes one of the two belts, the one that is darker on average, and gives it a new pixel
  // buffer. The belts must have one channel.
  void adjustIntensityOfInputImage(cv::Mat& left, cv::Mat& right,
                                   const std::vector<std::vector<cv::Rect>>& grids) const;
  static float calcRectMeanVal(const cv::Mat& image, const std::vector<cv::Rect>& rects);

  // Getters.
  void getLeftAlpha(cv::InputOutputArray out) override;
  void getRightAlpha(cv::InputOutputArray out) override;
  void getLeftMap(cv::InputOutputArray out) override;
  void getRightMap(cv::InputOutputArray out) override;
  void getFish2SphereMap(cv::InputOutputArray out) override;
  void getLeftTemplateAlpha(cv::InputOutputArray out, MAPTYPE type) override;
  void getRightTemplateAlpha(cv::InputOutputArray out, MAPTYPE type) override;
  void getLeftMap(cv::InputOutputArray out, MAPTYPE type) override;
  void getRightMap(cv::InputOutputArray out, MAPTYPE type) override;
  int getAlphaIndex() override { return alphaIndex; }
  void getSphere2LineMap(cv::InputOutputArray left, cv::InputOutputArray right) override;
  void getLine2SphereMap(cv::InputOutputArray out) override;
  void getFlow(cv::InputOutputArray x, cv::InputOutputArray y) override;
  void getBeltImages(cv::InputOutputArray left, cv::InputOutputArray right) override;

  // Frame input and blend paths.
  void setSmallestBlendAngle(float degrees) override { smallestBlendAngle = degrees; }
  void cancelBlend() override;
  void setFisheye2SphereMap(cv::InputArray map) override;
  void setFisheye2SphereMapForStillWake(cv::InputArray map) override;
  void convertFisheye2SphereMap_57KTo4K(cv::Mat& map) const;
  void setTemplateAlpha(cv::InputArray alpha) override;
  void setColorGainMap(cv::Mat gains) override;
  // A still is the same call with frameFlag false, where setFrame sends true, so a change in
  // setImage(in, frameFlag) reaches both. For a pair of stills there is no short form; the caller
  // passes false itself.
  int setImage(cv::InputArray in) override { return setImage(in, false); }
  int setFrame(cv::InputArray in) override { return setImage(in, true); }
  int setFrame(cv::InputArray left, cv::InputArray right) override { return setImage(left, right, true); }
  int setFrame(const std::vector<cv::Mat>& inputs) override;
  int setImage(cv::InputArray in, bool frameFlag) override;
  int setImage(cv::InputArray left, cv::InputArray right, bool frameFlag) override;
  int blendImageWithNotSetImage(cv::InputArray in, cv::InputOutputArray out) override;
  // Mirrors the setImage and setFrame pair: false for a still, true for a frame, one
  // implementation behind both.
  int blendImage(cv::InputArray in, cv::InputOutputArray out) override { return blendImage(in, out, false); }
  int blendFrame(cv::InputArray in, cv::InputOutputArray out) override { return blendImage(in, out, true); }
  int blendFrame(cv::InputArray left, cv::InputArray right, cv::InputOutputArray out) override {
    return blendImage(left, right, out, true);
  }
  int blendImage(cv::InputArray in, cv::InputOutputArray out, bool frameFlag) override;
  int blendImage(cv::InputArray left, cv::InputArray right, cv::InputOutputArray out, bool frameFlag) override;
  int blendImageAI(cv::InputArray left, cv::InputArray right, cv::InputArray belt, cv::InputOutputArray out) override;

  int alphaIndex = 0;
  float smallestBlendAngle = 2.f;
  cv::Mat sphereMap;
  cv::Mat line2SphereMap;
  // Filled together by getFisheye2LineMap. getBeltImages tests only the left one for being empty,
  // so code that sets one must set the other at the same size.
  cv::Mat leftFisheye2LineMap, rightFisheye2LineMap;
  cv::Mat leftSphere2LineMap, rightSphere2LineMap;
  cv::Mat leftBeltImage, rightBeltImage;
  cv::Mat leftBeltImageBuffer, rightBeltImageBuffer;
  cv::Mat flowX, flowY;
  // Regions of fish2SphereMap, the left lens at index 0 and the right at 1. Any count other than
  // two makes getFisheye2LineMap give up and keep the earlier maps.
  std::vector<cv::Rect> lensMapRects;
  // A shared_ptr fixes its deleter when it is created, so the forward declaration is enough for
  // the defaulted destructor here. A unique_ptr would need the full type.
  std::shared_ptr<lumo::of::OpticalFlow> opticalFlow;
  DynamicSticher dynamicStitcher;
  bool dynamicStitcherReady = false;
  std::shared_ptr<TemplateBlenderImpl> templateBlender;
  // The map that getFisheye2LineMap reads through lensMapRects; sphereMap is a separate matrix and
  // plays no part there.
  cv::Mat fish2SphereMap;
  cv::Mat leftAlpha, rightAlpha;
  cv::Mat leftTemplateAlpha, rightTemplateAlpha;
  std::vector<cv::Mat> sphereAlphas;
  int32_t beltImgAccuracyLevel = 0;
  // Belts read the lenses where a drawing through the maps reads them (texel centres).
  bool beltAtTexelCentres = false;
  std::vector<cv::Mat> lineImageMasks;
  std::shared_ptr<lumo::dynamic_stitcher::DynamicBeltImage> dynamicBeltImage;
  int32_t lineAlphaEdgeBegin = 0, lineAlphaEdgeEnd = 0;
  float lineAlphaEdgeWeight = 0.f;
  int32_t renderBoundLeft = 0, renderBoundRight = 0;
  int32_t renderBoundTop = -1, renderBoundBottom = -1;
  // Scale of the belts for measuring: at 0.5 a belt of 3240 rows gets 1620 grids. Builder and
  // adjuster both multiply by it, so after a change the grids must be rebuilt, or the row counts
  // differ and the adjustment is skipped.
  float beltIntensityAdjustRate = 0.5f;
  // The outer index is a row of the reduced belt; the inner list holds the one or more rectangles
  // measured for that row.
  std::vector<std::vector<cv::Rect>> beltIntensityGrids;
  // Colour belt images of getBeltImages, apart from the per-frame grey ones.
  cv::Mat leftColorBeltImage, rightColorBeltImage;
  // Needed only while oversampling, where they hold the finer samples before these are shrunk to
  // the belt images.
  cv::Mat leftColorBeltBuffer, rightColorBeltBuffer;

 protected:
  // The input as one matrix, or as the first matrix of each list; false for other kinds and empty lists.
  static bool collectPair(cv::InputArray left, cv::InputArray right, std::vector<cv::Mat>& images);
  // Belt row of seam angle theta, clamped to the processed belt.
  int beltRow(float theta) const;
};

}  // namespace stitcher
}  // namespace zor
