/*
 * Develops a raw Bayer frame holding two lenses one above the other into a side-by-side 16-bit RGB
 * image, brightens the lens rims and blends the result into the caller's panorama. blendImage
 * drives these steps in that order and stops with -1 when development fails or the output is
 * unsuitable. setDngImageParams has to come first, since the record steers the raw correction, the
 * choice of demosaicer and the white clip. The intermediate images and the rim gain map are
 * members reused from frame to frame, so one object can work on one frame at a time.
 */
#include "TemplateBlenderRaw.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <opencv2/imgproc.hpp>

#include "bayer.h"
#include "color_adjustment_raw.h"
#include "demosaic.h"
#include "dng_image_params.h"
#include "llog.h"
#include "white_balance.h"

namespace zor {
namespace stitcher {

namespace {

const char* const kSource = "deps/lumo/modules/PanoJoin/TemplateBlender/BlenderRaw/TemplateBlenderRaw";

// Raw correction steps: white balance, black level removal, lens shading.
constexpr uint32_t kRawProcessAll = 0x10101;

void logError(const char* function, int line, const std::string& text) {
  LLogMessage(kSource, function, line, 3).self() << text;
}

// Nearest integer, ties to even, saturated to 16 bits; large values never pass through an int.
inline uint16_t toSample(float v) {
  // The negated test catches NaN as well, which becomes 0.
  if (!(v > 0.f)) return 0;
  if (v >= 65535.f) return 65535;
  return static_cast<uint16_t>(cvRound(v));
}

}  // namespace

TemplateBlenderRaw::~TemplateBlenderRaw() {
  edgeGainMap.release();
  demosaicer.reset();
  dngParams.reset();
}

void TemplateBlenderRaw::setDngImageParams(const lumo::DngImageParams& params) {
  // A copy is kept, so later changes to the caller's record need another call to take effect.
  dngParams = std::make_shared<lumo::DngImageParams>(params);
}

// Gives the factor that rawPreprocess applies to each colour: neutral times white over the range
// above black. With white 1000, black 200 and neutral 0.5 that is 0.5 * 1000 / 800 = 0.625. False
// means the levels leave no usable range.
bool TemplateBlenderRaw::developFactors(const lumo::DngImageParams& params, float factors[3]) {
  const float white = params.white_level;
  for (int k = 0; k < 4; ++k) {
    if (!(white > params.black_level.val[k])) return false;
  }
  const uint32_t code = lumo::isp::FilterCodeFromRawType(params.raw_type);
  for (int c = 0; c < 3; ++c) {
    float black = 0.f;
    for (int k = 0; k < 4; ++k) {
      // code packs the colour of each of the four pattern positions into two bits; the first
      // position of colour c supplies its black level.
      if (static_cast<int>((code >> (2 * k)) & 3u) == c) {
        black = params.black_level.val[k];
        break;
      }
    }
    // The range above black, as an integer of 16 bits.
    const float range = static_cast<float>(std::fmod(std::trunc(static_cast<double>(white - black)), 65536.0));
    // A gap below 1 passes the first test but truncates to 0 here, and would then be a zero
    // divisor.
    if (!(range > 0.f)) return false;
    factors[c] = params.as_shot_neutral[c] * white / range;
  }
  return true;
}

int TemplateBlenderRaw::rawPreprocess(const cv::Mat& raw, cv::Mat& out) {
  if (!dngParams) {
    logError("rawPreprocess", __LINE__, "lumo: no DNG parameters set");
    return -1;
  }
  if (raw.type() != CV_16UC1 || raw.rows < 2 || raw.cols < 1) {
    logError("rawPreprocess", __LINE__, "lumo: raw input must be one 16-bit channel of at least two rows");
    return -1;
  }
  const lumo::DngImageParams& params = *dngParams;
  float factor[3];
  if (!developFactors(params, factor)) {
    logError("rawPreprocess", __LINE__, "lumo: white level must lie above every black level");
    return -1;
  }
  cv::Mat discarded;
  const lumo::aError e = lumo::isp::RawProcess(raw, corrected_, params, discarded, kRawProcessAll);
  if (e.code != 0) {
    logError("rawPreprocess", __LINE__, "lumo: " + e.message);
    return -1;
  }
  // A record of another Bayer layout needs a demosaicer of that layout.
  if (!demosaicer || demosaicerType_ != params.raw_type) {
    demosaicerType_ = params.raw_type;
    demosaicer = lumo::isp::Demosaic::Create(params.raw_type, 65535.0f, lumo::isp::Demosaic::ALGO_RCD,
                                             lumo::isp::Demosaic::OUTPUT_RGB);
  }
  // A buffer of another shape is dropped first, so the check after Exec can tell whether one of
  // the right shape came back.
  if (demosaiced_.size() != corrected_.size() || demosaiced_.type() != CV_16UC3) demosaiced_.release();
  demosaicer->Exec(corrected_, demosaiced_);
  if (demosaiced_.size() != corrected_.size() || demosaiced_.type() != CV_16UC3) {
    logError("rawPreprocess", __LINE__, "lumo: demosaicing failed");
    return -1;
  }

  // Scaling and the side-by-side layout in one pass: source row r lands in row r mod half, in the
  // left half for the top lens and the right half for the bottom one; an odd last row is dropped.
  const int half = demosaiced_.rows / 2, cols = demosaiced_.cols;
  out.create(half, 2 * cols, CV_16UC3);
  const float white = params.white_level;
  const cv::Mat& src = demosaiced_;
  // Each source row writes its own half of an output row, so rows can run in parallel. With 4001
  // rows half is 2000: row 2000 goes to the right half of output row 0, and row 4000 is left out.
  tbb::parallel_for(tbb::blocked_range<int>(0, 2 * half, 1), [&](const tbb::blocked_range<int>& rows) {
    for (int r = rows.begin(); r < rows.end(); ++r) {
      const uint16_t* s = src.ptr<uint16_t>(r);
      uint16_t* d = out.ptr<uint16_t>(r % half) + (r < half ? 0 : 3 * cols);
      for (int x = 0; x < 3 * cols; x += 3) {
        for (int c = 0; c < 3; ++c) {
          float v = s[x + c] * factor[c];
          // Samples stop at the white level, so the result is scaled from 0 to white and not to
          // the full 16 bits.
          if (white < v) v = white;
          d[x + c] = toSample(v);
        }
      }
    }
  });
  return 0;
}

int TemplateBlenderRaw::blendImage(cv::InputArray in, cv::InputOutputArray out) {
  rawColorOption = false;
  const cv::Mat raw = in.kind() == cv::_InputArray::MAT ? in.getMat() : cv::Mat();
  if (rawPreprocess(raw, developed_) < 0) {
    logError("blendImage", __LINE__, "lumo: failed to preprocess raw. ");
    return -1;
  }
  // This header shares the caller's pixels, so the blend lands in the caller's image. That image
  // must come already allocated as CV_16UC3, as it is not created here.
  cv::Mat pano = out.kind() == cv::_InputArray::MAT ? out.getMat() : cv::Mat();
  if (pano.empty() || pano.type() != CV_16UC3) {
    logError("blendImage", __LINE__, "lumo: output is empty, init output image first. ");
    return -1;
  }
  // images shares its pixels with developed_, so the rim gains change the very frame that blend
  // reads next.
  std::vector<cv::Mat> images{developed_};
  compensateFisheyeEdgeIntensity(images);
  blend(developed_, pano, 0);
  return 0;
}

// Needs the DNG record, the sphere map and the per-lens maps, and quietly does nothing while one
// of them is absent, so it has to be called after they are set.
void TemplateBlenderRaw::initColorAdjustment() {
  if (!colorAdjustment || !dngParams) return;
  if (lensTypes.empty() || lensCount < 1 || static_cast<int>(lensRects.size()) < lensCount ||
      fisheye2SphereMap.empty() || sphereMap.empty()) {
    return;
  }
  const int t = lensTypes[0];
  const float g = (t == 19 || t == 33 || t == 41 || t == 62 || t == 71) ? 195.f : 186.f;
  cv::Mat a0(mapHeight, mapWidth, CV_32FC1, cv::Scalar(0)), b0(mapHeight, mapWidth, CV_32FC1, cv::Scalar(0));
  const cv::Mat none;
  getLeftSphereAlpha(a0, none, g - 180.f, 1, false, false);
  getLeftSphereAlpha(b0, none, 50.f, 1, false, false);
  // Lens 1 gets the complement, so the two weights of a pixel add up to 1.
  cv::Mat a1 = 1.0 - a0, b1 = 1.0 - b0;
  // Clamped before the cast below, since converting a float outside the range of uint16_t is
  // undefined.
  const float white = std::min(std::max(dngParams->white_level, 0.f), 65535.f);
  auto adjuster = std::make_shared<ColorAdjustmentRaw>(static_cast<uint16_t>(white));
  adjuster->setFov(195.f);
  adjuster->setFlag(false);
  std::vector<cv::Mat> maps;
  for (int i = 0; i < lensCount; ++i) maps.push_back(fisheye2SphereMap(lensRects[i]));
  // The maps are handed over while the field of view is 195 and the flag is off; the lens's own
  // value and the real flag follow. Moving these calls would change the state that setAlphaAndMaps
  // runs in.
  adjuster->setAlphaAndMaps(maps, {a0, a1}, {b0, b1});
  adjuster->setFov(g);
  adjuster->setFlag(!rawColorOption);
  colorAdjuster.reset();
  rawColorAdjuster = adjuster;
}

void TemplateBlenderRaw::compensateFisheyeEdgeIntensity(std::vector<cv::Mat>& images) {
  if (lensTypes.empty()) {
    logError("compensateFisheyeEdgeIntensity", __LINE__, "blender is not initialized");
    return;
  }
  if ((lensTypes[0] != 52 && lensTypes[0] != 39) || images.empty() || images[0].empty()) return;
  // The gains are worked out once at a small size and then stretched to the frame. edgeGainMap
  // keeps the stretched form, so later frames do not evaluate the curves again.
  if (edgeGainMap.empty()) calcFisheyeLuminaceCompensateAlpha(edgeGainMap, 200, 100, true);
  if (edgeGainMap.empty()) return;
  const int rows = images[0].rows;
  std::vector<cv::Mat> lenses;
  int d = images[0].cols;
  if (images.size() == 1) {
    d = images[0].cols / 2;
    if (d < 1) return;
    // Column ranges are views, so gains applied to them reach images[0] itself.
    lenses = {images[0].colRange(0, d), images[0].colRange(d, 2 * d)};
  } else {
    lenses = images;
  }
  cv::resize(edgeGainMap, edgeGainMap, cv::Size(2 * d, rows), 0, 0, cv::INTER_LINEAR);
  const cv::Mat gains[2] = {edgeGainMap.colRange(0, d), edgeGainMap.colRange(d, 2 * d)};
  for (size_t j = 0; j < lenses.size() && j < 2; ++j) {
    // Pixels whose gain is 1 are masked out and keep their exact value.
    cv::Mat mask = gains[j] > 1.0;
    applyGainMapOnFisheye(gains[j], lenses[j], mask);
  }
}

// Multiplies the image in place; an empty mask means that all pixels are treated. Results saturate
// in toSample: 60000 at gain 1.1 would be 66000 and is stored as 65535.
void TemplateBlenderRaw::applyGainMapOnFisheye(const cv::Mat& gain, cv::Mat& image, const cv::Mat& mask) {
  const bool maskOk = mask.empty() || (mask.type() == CV_8UC1 && mask.size() == image.size());
  if (gain.size() != image.size() || gain.type() != CV_32FC1 || image.type() != CV_16UC3 || !maskOk) {
    logError("applyGainMapOnFisheye", __LINE__, "invalid input");  // the logger ends the line
    return;
  }
  tbb::parallel_for(tbb::blocked_range<int>(0, image.rows, 1), [&](const tbb::blocked_range<int>& rows) {
    for (int y = rows.begin(); y < rows.end(); ++y) {
      const float* g = gain.ptr<float>(y);
      const uint8_t* m = mask.empty() ? nullptr : mask.ptr<uint8_t>(y);
      uint16_t* p = image.ptr<uint16_t>(y);
      for (int x = 0; x < image.cols; ++x) {
        if (m && m[x] == 0) continue;
        for (int c = 0; c < 3; ++c) p[3 * x + c] = toSample(p[3 * x + c] * g[x]);
      }
    }
  });
}

}  // namespace stitcher
}  // namespace zor
