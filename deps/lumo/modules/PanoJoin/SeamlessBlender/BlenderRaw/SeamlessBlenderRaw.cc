/*
 * Develops a raw frame, measures the seam on a grey rendition of it and blends the developed
 * pixels into the caller's panorama. DNG parameters have to be set and the template blender
 * created first, or each blend returns -1.
 */
#include "SeamlessBlenderRaw.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>

#include "TemplateBlenderRaw.h"
#include "dng_image_params.h"
#include "llog.h"
#include "lut.h"
#include "tone_curve.h"

namespace zor {
namespace stitcher {

namespace {

const char* const kSource = "deps/lumo/modules/PanoJoin/SeamlessBlender/BlenderRaw/SeamlessBlenderRaw";

void logError(int line, const char* text) { LLogMessage(kSource, "blendImage", line, 3).self() << text; }

}  // namespace

SeamlessBlenderRaw::~SeamlessBlenderRaw() { dngParams.reset(); }

void SeamlessBlenderRaw::beforeInit() { templateBlender = std::make_shared<TemplateBlenderRaw>(); }

void SeamlessBlenderRaw::setDngImageParams(const lumo::DngImageParams& params) {
  dngParams = std::make_shared<lumo::DngImageParams>(params);
}

int SeamlessBlenderRaw::blendImage(cv::InputArray in, cv::InputOutputArray out, bool frameFlag) {
  if (!templateBlender) return -1;
  if (!dngParams) {
    logError(__LINE__, "lumo: no DNG parameters set");
    return -1;
  }
  // Only a cv::Mat is read; another kind, such as a UMat, reaches rawPreprocess as an empty
  // matrix.
  const cv::Mat raw = in.kind() == cv::_InputArray::MAT ? in.getMat() : cv::Mat();
  templateBlender->setDngImageParams(*dngParams);
  templateBlender->rawColorOption = true;
  if (templateBlender->rawPreprocess(raw, developed_) < 0) {
    logError(__LINE__, "lumo: failed to preprocess raw");
    return -1;
  }

  // The seam is measured on an 8-bit display rendition of the developed frame.
  cv::cvtColor(developed_, grey16_, cv::COLOR_BGR2GRAY);
  lumo::LUT<unsigned char> curve;
  // Samples never exceed 16 bits: a larger white level from the record gets no larger table.
  const float white = std::min(std::max(dngParams->white_level, 0.f), 65535.f);
  // The clamp turns -5 into 0 and 70000 into 65535, and the cast drops a fraction, so 1023.9
  // becomes 1023.
  lumo::isp::MakeGammaCurveSRGB(static_cast<int>(white), curve, false);
  lumo::isp::UseCurve<unsigned char>(grey16_, grey8_, CV_8UC1, curve);
  if (getOpFisheye2SphereMap(grey8_, fish2SphereMap, frameFlag ? 1 : 0).code != 0) return -1;

  // This header shares the caller's pixels, so the blend lands in the caller's buffer, which must
  // already be allocated.
  cv::Mat pano = out.kind() == cv::_InputArray::MAT ? out.getMat() : cv::Mat();
  if (pano.empty() || pano.type() != CV_16UC3) {
    logError(__LINE__, "lumo: output is empty, init output image first. ");
    return -1;
  }
  // The vector's entry shares pixels with developed_, so compensation written in place carries
  // into the blend below.
  std::vector<cv::Mat> images{developed_};
  templateBlender->compensateFisheyeEdgeIntensity(images);
  templateBlender->blend(developed_, pano, 0);
  return 0;
}

}  // namespace stitcher
}  // namespace zor
