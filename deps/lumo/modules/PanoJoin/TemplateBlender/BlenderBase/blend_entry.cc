// Per-frame entry points: the lens image list, the per-frame colour and seam steps, the kernel choice,
// and the belt-assisted panorama.
#include "TemplateBlenderImpl.h"
#include "blend_frame.h"
#include "color_adjustment.h"
#include "color_adjustment_raw.h"
#include "llog.h"
#include "seam_finder.h"

namespace zor {
namespace stitcher {

using namespace blendk;

namespace {

// Logs only; the return value is left to the caller, and blendImageAIImpl returns 0 after calling
// it while blend returns -1.
void wrongInput(const char* function) {
  LLogMessage("TemplateBlenderImpl", function, __LINE__, 1).self() << function << "wrong input!";
}

// A lone image, read with getMat. blend and the pair calls treat these kinds differently from
// lists, so a kind added here must work with getMat in both.
bool isMatKind(cv::_InputArray::KindFlag kind) {
  return kind == cv::_InputArray::MAT || kind == cv::_InputArray::UMAT || kind == cv::_InputArray::MATX;
}

// Lists of cv::Mat headers only. A std::vector of cv::UMat has a kind of its own, so it matches
// neither test and counts as wrong input.
bool isVectorKind(cv::_InputArray::KindFlag kind) {
  return kind == cv::_InputArray::STD_VECTOR_MAT || kind == cv::_InputArray::STD_ARRAY_MAT;
}

// The kernels walk the mapWidth x mapHeight grid over the lens bit mask and the lens blocks: a
// template of another size or type would be read past its end.
bool gridFits(const TemplateBlenderImpl& b) {
  const cv::Size grid(b.mapWidth, b.mapHeight);
  if (grid.width < 1 || grid.height < 1 || static_cast<int>(b.lensRects.size()) < b.lensCount) return false;
  if (b.currentAlphaIndex.size() != grid || b.currentAlphaIndex.type() != CV_8UC1) return false;
  for (int i = 0; i < b.lensCount; ++i) {
    // One GridPos, worked out on the template grid, indexes the views of all lenses, so each
    // rectangle must be exactly grid-sized, not merely large enough.
    if (b.lensRects[i].size() != grid) return false;
  }
  return true;
}

// Adds the checks blend needs to those of gridFits: element types, because the samplers read rows
// through typed pointers without checking, and rectangles that lie inside both stacked planes.
bool templatesFitGrid(const TemplateBlenderImpl& b) {
  if (!gridFits(b) || b.sphereMap.size() != cv::Size(b.mapWidth, b.mapHeight) || b.sphereMap.type() != CV_32FC3) {
    return false;
  }
  if (b.fisheye2SphereMap.type() != CV_32FC2 || b.currentAlpha.type() != CV_32FC1) return false;
  const cv::Rect maps(0, 0, b.fisheye2SphereMap.cols, b.fisheye2SphereMap.rows);
  const cv::Rect alphas(0, 0, b.currentAlpha.cols, b.currentAlpha.rows);
  for (int i = 0; i < b.lensCount; ++i) {
    const cv::Rect& r = b.lensRects[i];
    // The intersection equals r only when r lies wholly inside the plane. With 1024x512 rectangles
    // stacked at y 0 and y 512, both planes need 1024 rows. Otherwise lensViews would leave that
    // view empty, and the fish mask kernel samples its alpha views without an emptiness test.
    if ((r & maps) != r || (r & alphas) != r) return false;
  }
  return true;
}

}  // namespace

// Returns -1 only for input refused up front. A kernel that rejects the output type, or a mode
// with no kernel, still ends in 0 with the output as it was.
int TemplateBlenderImpl::blend(cv::InputArray images, cv::InputOutputArray out, int index) {
  std::vector<cv::Mat> list;
  if (isMatKind(images.kind())) {
    cv::Mat frame = images.getMat();
    // Both entries share the pixels of the one image. A lone image therefore serves at most two
    // lenses: with lensCount 3 it fails the size check below.
    list = {frame, frame};
  } else if (isVectorKind(images.kind())) {
    images.getMatVector(list);
  } else {
    wrongInput("blend");
    return -1;
  }
  // A header over the caller's pixels, which the kernels fill in place. Nothing here allocates the
  // output, so an empty one is refused.
  cv::Mat pano = out.getMat();
  // Templates missing (no init yet) or not of the grid's size, too few lens images or images the output
  // cannot hold.
  bool usable = lensCount >= 1 && !sphereMap.empty() && !fisheye2SphereMap.empty() && !currentAlpha.empty() &&
                !currentAlphaIndex.empty() && static_cast<int>(list.size()) >= lensCount && !pano.empty() &&
                templatesFitGrid(*this);
  // The kernels choose pixel depth and channel count from the output type and read the lens images
  // with the same choice, so the types must agree. Sizes may differ, since map positions are
  // normalised.
  for (int k = 0; usable && k < lensCount; ++k) usable = !list[k].empty() && list[k].type() == pano.type();
  if (!usable) {
    wrongInput("blend");
    return -1;
  }
  cv::Mat logo, logoAlpha;
  // An index outside the list, such as -1, leaves both logo matrices empty, and a logo without a
  // matching alpha goes on with an empty alpha.
  if (index >= 0 && index < static_cast<int>(logoImages.size())) {
    logo = logoImages[index];
    if (index < static_cast<int>(logoAlphas.size())) logoAlpha = logoAlphas[index];
  }
  // Method 0 asks this adjuster for its gains further down, so the frame's images have to be
  // handed over first.
  if (colorAdjustment && colorAdjustMethod == 0 && colorAdjuster) colorAdjuster->setImage(list);
  if (seamFinderFlag && seamFinder) seamFinder->setImage(list);

  const cv::Mat& map = fisheye2SphereMap;
  const cv::Mat& alpha = currentAlpha;
  const int w = mapWidth, h = mapHeight, n = lensCount;
  // Tested first, so the colour methods, the panorama type and the fisheye mask switches have no
  // effect on a cube map.
  if (transformType == TRANSFORMTYPE_CUBEMAP) {
    alphaCubeBlendLogo(list, pano, map, alpha, rotation, logo, logoAlpha, w, h, n);
    return 0;
  }
  if (transformType != TRANSFORMTYPE_EQUIRECT) return 0;
  // Comes before the colour methods: this combination takes its gains from colorAdjustAlpha and
  // ignores colorAdjustMethod and panoType.
  if (!lensTypes.empty() && lensTypes[0] == 27 && blenderType == BGR_CPU) {
    alphaBlendLogo(list, pano, map, alpha, colorAdjustAlpha, rotation, logo, logoAlpha, w, h, n);
    return 0;
  }
  // Each case returns, so fisheye alphas, fisheye masks and side-by-side output are reached only
  // with colour adjustment off. A method without a case draws nothing and returns 0.
  if (colorAdjustment) {
    switch (colorAdjustMethod) {
      case 5:
        // Created on the first frame that needs it. The pointer is tested again because
        // initialisation may leave it null.
        if (!rawColorAdjuster) initColorAdjustment();
        if (!rawColorAdjuster) {
          LLogMessage("TemplateBlenderImpl", "blend", __LINE__, 1).self()
              << "colour adjust method 5 needs a raw colour adjuster, nothing blended";
          return 0;
        }
        rawColorAdjuster->getColorAlpha(list, colorGainMap, 0);
        alphaBlendWithColorGain(list, pano, map, alpha, colorGainMap, rotation, w, h, n);
        return 0;
      case 4:
        // Uses colorGainMap as it stands; unlike method 5, no adjuster is called for it here.
        alphaBlendWithMLP(list, pano, map, alpha, colorGainMap, rotation, w, h, n);
        return 0;
      case 0: {
        cv::Mat gains;
        // Without an adjuster the gains stay an empty matrix and the logo kernel is still called.
        if (colorAdjuster) colorAdjuster->getBGRAlpha(gains);
        alphaBlendLogo(list, pano, map, alpha, gains, rotation, logo, logoAlpha, w, h, n);
        return 0;
      }
      default:
        return 0;
    }
  }
  if (panoType == PANOTYPE_PANORAMA) {
    // Fisheye alphas win over fisheye masks when both switches are on.
    if (blendUsingFisheyeAlpha) {
      alphaBlendWithFishAlpha(list, pano, map, fisheyeAlphas, fisheyeAlphaIndex, rotation, w, h, n);
    } else if (blendUsingFisheyeMask) {
      alphaBlendWithFishmask(list, pano, map, alpha, rotation, w, h, n);
    } else {
      alphaBlend(list, pano, map, alpha, rotation, w, h, n);
    }
  } else if (panoType == PANOTYPE_SIDE_BY_SIDE || panoType == PANOTYPE_SIDE_BY_SIDE_SWAPPED) {
    // Value the picture fades to where the unit alpha drops below 1. Through blendImage, index is
    // the place in the image list, so the first image fades to 0 and later ones to 128; BGR_CPU
    // uses 0 throughout.
    const int fill = index >= 1 && blenderType != BGR_CPU ? 128 : 0;
    alphaBlend3d_PanoLeftRight(list, pano, unitAlpha, map, rotation, fill, panoType, w, h, n);
  }
  return 0;
}

// Returns the cancel state, not the result of blend, so a refused image shows up only in the log.
int TemplateBlenderImpl::blendImage(cv::InputArray in, cv::InputOutputArray out) {
  if (isMatKind(in.kind())) {
    blend(in, out, 0);
  } else if (isVectorKind(in.kind())) {
    std::vector<cv::Mat> frames, outs;
    in.getMatVector(frames);
    out.getMatVector(outs);
    // Stops at the shorter list: three images with two outputs blend two. Each image goes in alone
    // and so serves both lenses, and i also selects the logo.
    for (size_t i = 0; i < frames.size() && i < outs.size(); ++i) blend(frames[i], outs[i], static_cast<int>(i));
  }
  return cancelState.load();
}

namespace {

// Pairs lens 0 and lens 1 images, one by one or as two vectors, each pair with its output; false on
// another kind of input.
template <typename F>
bool forLensPairs(cv::InputArray lens0, cv::InputArray lens1, cv::InputOutputArray out, F&& each) {
  // Only the kind of lens0 is tested; lens1 has to be of a matching kind, as it is read the same
  // way.
  if (isMatKind(lens0.kind())) {
    std::vector<cv::Mat> pair{lens0.getMat(), lens1.getMat()};
    // Called without an index, so the callback's default of 0 applies. This works because F is the
    // lambda's own type; a std::function would lose the default argument.
    each(pair, out);
    return true;
  }
  if (!isVectorKind(lens0.kind())) return false;
  std::vector<cv::Mat> first, second, outs;
  lens0.getMatVector(first);
  lens1.getMatVector(second);
  out.getMatVector(outs);
  for (size_t i = 0; i < first.size() && i < second.size() && i < outs.size(); ++i) {
    std::vector<cv::Mat> pair{first[i], second[i]};
    each(pair, outs[i], static_cast<int>(i));
  }
  return true;
}

}  // namespace

int TemplateBlenderImpl::blendImage(cv::InputArray lens0, cv::InputArray lens1, cv::InputOutputArray out) {
  // The result of blend is dropped: 0 means the input kind was known, not that each pair was
  // drawn.
  const bool known = forLensPairs(lens0, lens1, out, [this](const std::vector<cv::Mat>& pair,
                                                            cv::InputOutputArray o, int i = 0) { blend(pair, o, i); });
  if (known) return 0;
  wrongInput("blendImage");
  return -1;
}

int TemplateBlenderImpl::blendImageAI(cv::InputArray lens0, cv::InputArray lens1, cv::InputArray beltImage,
                                      cv::InputOutputArray out) {
  // The one belt image is used for all the pairs.
  const bool known = forLensPairs(lens0, lens1, out,
                                  [this, &beltImage](const std::vector<cv::Mat>& pair, cv::InputOutputArray o,
                                                     int = 0) { blendImageAIImpl(pair, beltImage, o); });
  if (known) return 0;
  wrongInput("blendImageAI");
  return -1;
}

// Draws the belt first and then lets the lenses fill what the belt left. The written mask carries
// that split between the two steps, so their order matters. Returns 0 even when the input is
// refused.
int TemplateBlenderImpl::blendImageAIImpl(cv::InputArray images, cv::InputArray beltImage, cv::InputOutputArray out) {
  std::vector<cv::Mat> list;
  images.getMatVector(list);
  cv::Mat belt = beltImage.getMat();
  cv::Mat pano = out.getMat();
  bool usable = pano.type() == CV_8UC3 && list.size() >= 2 && !fisheye2SphereMap.empty() &&
                !currentAlphaIndex.empty() && gridFits(*this);
  for (size_t k = 0; usable && k < 2; ++k) usable = !list[k].empty() && list[k].type() == CV_8UC3;
  if (!usable) {
    wrongInput("blendImageAI");
    return 0;
  }
  cv::Mat written;
  // An empty belt or one of another type is skipped. The next line then supplies an all-zero mask,
  // and the lenses draw the whole panorama.
  if (belt.type() == CV_8UC3 && !belt.empty()) blendImageAIImplRenderBelt(belt, pano, written);
  if (written.size() != pano.size()) written = cv::Mat::zeros(pano.size(), CV_8UC1);
  blendImageAIImplRenderPano(list, written, pano);
  return 0;
}

// Looks up a belt position for each output pixel, copies the belt pixel and marks it 255 in
// written. With no usable belt map the mask stays zero and nothing is drawn.
int TemplateBlenderImpl::blendImageAIImplRenderBelt(const cv::Mat& belt, cv::Mat& pano, cv::Mat& written) {
  if (written.size() != pano.size() || written.type() != CV_8UC1) written = cv::Mat::zeros(pano.size(), CV_8UC1);
  const cv::Mat& map = belt2SphereMap;
  if (map.empty() || beltMaskInSphere.size() != map.size() || pano.empty()) return 0;
  const float sx = static_cast<float>(map.cols) / static_cast<float>(pano.cols);
  // Rows map end to end, unlike the wrapping columns, which divide by the full width. From 1024
  // output rows to 512 map rows the factor is 511/1023, so row 1023 lands on 511 and not past it.
  // A one-row output would divide by zero, hence the 0.
  const float sy = pano.rows > 1 ? static_cast<float>(map.rows - 1) / static_cast<float>(pano.rows - 1) : 0.f;
  const float span = beltVerticalFov[1] - beltVerticalFov[0];
  const float rb = static_cast<float>(belt.rows);
  // Reduces to 360 * rb / span, the belt rows a full turn would take. A span of 60 over 600 rows
  // gives 2100 - (-1500) = 3600.
  const float period = (span / 2 + 180.f) * (rb / span) - (span / 2 - 180.f) * (rb / span);
  const cv::Vec2f periods(0.f, period);
  const cv::Vec2f jumps(static_cast<float>(belt.cols), static_cast<float>(belt.rows / 2));
  forRows(pano.rows, nullptr, [&](int r) {
    cv::Vec3b* dst = pano.ptr<cv::Vec3b>(r);
    uint8_t* mark = written.ptr<uint8_t>(r);
    const float fy = static_cast<float>(r) * sy;
    const int my = std::min(static_cast<int>(fy), map.rows - 1);
    for (int x = 0; x < pano.cols; ++x) {
      const float fx = static_cast<float>(x) * sx;
      const int mx = std::min(static_cast<int>(fx), map.cols - 1);
      // Skipped pixels keep a zero mark, which is what makes the lens step draw them.
      if (beltMaskInSphere.at<uint8_t>(my, mx) == 0) continue;
      const cv::Vec2f q = bilinearMapLookup(map, cv::Vec2f(fx, fy), cv::Vec2f(0.f, 0.f), periods, jumps, true, false,
                                            false, true, cv::Vec2f(0.f, 0.f));
      // Written as a negated range test so that NaN is rejected too. Without it samplePixel would
      // clamp outside positions and smear the belt's edge over the panorama.
      if (!(q[0] >= 0.f && q[0] <= belt.cols - 1 && q[1] >= 0.f && q[1] <= belt.rows - 1)) continue;
      int s[3];
      samplePixel<uint8_t, 3>(belt, q[0], q[1], s);
      dst[x] = cv::Vec3b(s[0], s[1], s[2]);
      // Set only once the pixel is stored. Each row task touches its own rows of pano and written,
      // so no lock is needed.
      mark[x] = 255;
    }
  });
  return 0;
}

// Fills the pixels whose mark is 0 straight from the lens images, without alphas, rotation or a
// cancel check.
int TemplateBlenderImpl::blendImageAIImplRenderPano(const std::vector<cv::Mat>& images, const cv::Mat& written,
                                                    cv::Mat& pano) {
  const int n = std::min<int>(images.size(), std::min<int>(2, lensRects.size()));
  const std::vector<cv::Mat> maps = lensViews(fisheye2SphereMap, lensRects, n);
  const float su = static_cast<float>(mapWidth) / static_cast<float>(pano.cols);
  const float sv = pano.rows > 1 ? static_cast<float>(mapHeight - 1) / static_cast<float>(pano.rows - 1) : 0.f;
  forRows(pano.rows, nullptr, [&](int r) {
    cv::Vec3b* dst = pano.ptr<cv::Vec3b>(r);
    const uint8_t* mark = written.ptr<uint8_t>(r);
    for (int x = 0; x < pano.cols; ++x) {
      if (mark[x] != 0) continue;
      const GridPos g = gridPos(static_cast<float>(x) * su, static_cast<float>(r) * sv, mapWidth, mapHeight);
      const unsigned bits = coverage(currentAlphaIndex, g);
      for (int k = 0; k < n; ++k) {
        if (!((bits >> k) & 1u) || maps[k].empty()) continue;
        const cv::Vec2f p = sampleGrid<cv::Vec2f>(maps[k], g);
        int s[3];
        sampleLens<uint8_t, 3>(images[k], p[0], p[1], s);
        // A later lens overwrites an earlier one: with bits 3 the pixel ends up from lens 1. A
        // pixel that no lens covers keeps what the output held before.
        dst[x] = cv::Vec3b(s[0], s[1], s[2]);
      }
    }
  });
  return 0;
}

}  // namespace stitcher
}  // namespace zor
