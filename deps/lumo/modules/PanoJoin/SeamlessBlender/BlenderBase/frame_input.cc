// Frames, still images and replacement maps into an initialised CPU seamless blender.
#include <opencv2/imgproc.hpp>

#include "SeamlessBlenderImpl.h"
#include "blender_helpers.h"
#include "llog.h"

namespace zor {
namespace stitcher {

namespace {

// Feeds images and replacement maps into the blender and passes blend calls on to the template
// blender. The setImage and setFrame forms bring their input into the layout
// getOpFisheye2SphereMap accepts, and that call updates fish2SphereMap in place. A blendImage call
// does this update first and then lets the template blender render, while
// blendImageWithNotSetImage and blendImageAI skip the update. Rendering needs the template
// blender, so these calls return -1 until initialisation has made it.
void wrongInput() { LLogMessage("SeamlessBlenderImpl", "setImage", __LINE__, 1).self() << "setImage" << "wrong input!"; }

// Rebinds m to a new matrix, so the caller's colour image stays intact for the blend. Four-channel
// input passes unchanged and is turned down later by the one-channel check in
// getOpFisheye2SphereMap.
void toGrey(cv::Mat& m) {
  if (m.channels() != 3) return;
  cv::Mat grey;
  cv::cvtColor(m, grey, cv::COLOR_BGR2GRAY);
  m = grey;
}

}  // namespace

void SeamlessBlenderImpl::cancelBlend() {
  if (templateBlender) templateBlender->cancelBlend();
}

// For a matrix input the stored header shares its pixels with the caller's map, so later flow
// corrections are written into that map as well. The belt maps are refreshed after the new map is
// in place.
void SeamlessBlenderImpl::setFisheye2SphereMap(cv::InputArray map) {
  fish2SphereMap = asMat(map);
  getFisheye2LineMap();
  if (templateBlender) templateBlender->setFisheye2SphereMap(fish2SphereMap);
}

void SeamlessBlenderImpl::setFisheye2SphereMapForStillWake(cv::InputArray map) {
  fish2SphereMap = asMat(map);
  // The conversion comes before the next two steps so that the belt maps and the template blender
  // get the converted map.
  if (fisheyeArrangement == FISHEYEARRANGEMENT_ONE_IMAGE) convertFisheye2SphereMap_57KTo4K(fish2SphereMap);
  getFisheye2LineMap();
  // The plain form: the map is converted once, here.
  if (templateBlender) templateBlender->TemplateBlenderImpl::setFisheye2SphereMap(fish2SphereMap);
}

void SeamlessBlenderImpl::convertFisheye2SphereMap_57KTo4K(cv::Mat& map) const {
  Transform::convertFisheye2SphereMap_57KTo4K(map, 0);
}

void SeamlessBlenderImpl::setTemplateAlpha(cv::InputArray alpha) {
  if (templateBlender) templateBlender->setAlpha(alpha);
}

void SeamlessBlenderImpl::setColorGainMap(cv::Mat gains) {
  if (templateBlender) templateBlender->setColorGainMap(gains);
}

// Takes one picture; of a list only the first entry is used. With frameFlag set the flow engine
// treats it as part of a sequence, otherwise as a still.
int SeamlessBlenderImpl::setImage(cv::InputArray in, bool frameFlag) {
  std::vector<cv::Mat> images;
  if (in.kind() == cv::_InputArray::MAT) {
    images.push_back(asMat(in));
  } else if (in.kind() == cv::_InputArray::STD_VECTOR_MAT) {
    in.getMatVector(images);
  } else {
    wrongInput();
    return -1;
  }
  if (images.empty() || images[0].empty()) return -1;
  toGrey(images[0]);
  return getOpFisheye2SphereMap(images[0], fish2SphereMap, frameFlag ? 1 : 0).code == 0 ? 0 : -1;
}

int SeamlessBlenderImpl::setImage(cv::InputArray left, cv::InputArray right, bool frameFlag) {
  std::vector<cv::Mat> images;
  if (left.kind() != cv::_InputArray::MAT && left.kind() != cv::_InputArray::STD_VECTOR_MAT) {
    wrongInput();
    return -1;
  }
  if (!collectPair(left, right, images) || images.size() < 2 || images[0].empty() || images[1].empty()) return -1;
  // The first image decides for both: a grey left image with a colour right one is not converted,
  // and the call ends with -1.
  if (images[0].channels() == 3) {
    toGrey(images[0]);
    toGrey(images[1]);
  }
  return getOpFisheye2SphereMap(images, fish2SphereMap, frameFlag ? 1 : 0).code == 0 ? 0 : -1;
}

// Joins both lens images side by side and processes them as a video frame. There is no grey
// conversion here, so inputs must have one channel, and the joined picture only fits the one-image
// arrangement.
int SeamlessBlenderImpl::setFrame(const std::vector<cv::Mat>& inputs) {
  // cv::hconcat throws when rows or types differ, so such pairs are refused beforehand.
  if (inputs.size() < 2 || inputs[0].empty() || inputs[1].empty() || inputs[0].rows != inputs[1].rows ||
      inputs[0].type() != inputs[1].type()) {
    return -1;
  }
  cv::Mat joined;
  cv::hconcat(inputs[0], inputs[1], joined);
  return getOpFisheye2SphereMap(joined, fish2SphereMap, 1).code == 0 ? 0 : -1;
}

int SeamlessBlenderImpl::blendImageWithNotSetImage(cv::InputArray in, cv::InputOutputArray out) {
  if (!templateBlender) return -1;
  return templateBlender->blendImage(in, out);
}

// The return value is that of the blend alone; the result of setImage does not enter it.
int SeamlessBlenderImpl::blendImage(cv::InputArray in, cv::InputOutputArray out, bool frameFlag) {
  setImage(in, frameFlag);
  if (!templateBlender) return -1;
  return templateBlender->blendImage(in, out);
}

int SeamlessBlenderImpl::blendImage(cv::InputArray left, cv::InputArray right, cv::InputOutputArray out,
                                    bool frameFlag) {
  setImage(left, right, frameFlag);
  if (!templateBlender) return -1;
  return templateBlender->blendImage(left, right, out);
}

int SeamlessBlenderImpl::blendImageAI(cv::InputArray left, cv::InputArray right, cv::InputArray belt,
                                      cv::InputOutputArray out) {
  if (!templateBlender) return -1;
  return templateBlender->blendImageAI(left, right, belt, out);
}

}  // namespace stitcher
}  // namespace zor
