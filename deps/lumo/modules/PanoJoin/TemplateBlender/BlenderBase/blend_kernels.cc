// Alpha blending kernels: the plain blend, colour gains, fisheye masks and alphas, the side-by-side 3D
// halves and the mask-refined alpha.
#include <algorithm>

#include "TemplateBlenderImpl.h"
#include "blend_rows.h"
#include "llog.h"

namespace zor {
namespace stitcher {

using namespace blendk;

namespace {

// Callers return 0 after this with the output untouched, so the log is the only sign of a refused
// type.
void refuseType(const char* function) {
  LLogMessage("TemplateBlenderImpl", function, __LINE__, 3).self() << "lumo: not supported outImage type!";
}

using PlainKernel = void (*)(const TemplateBlenderImpl&, const std::vector<cv::Mat>&, cv::Mat&, const PlainInputs&,
                             const cv::Mat&, int, int, int);

// Turns the run-time output type into a kernel compiled for that depth and channel count, with the
// weighing rule W fixed at compile time. Types not listed, such as CV_16UC2, give null, which the
// caller must test before calling.
template <Weigh W>
PlainKernel pickPlain(int type) {
  switch (type) {
    case CV_8UC1: return &blendRows<uint8_t, 1, W>;
    case CV_8UC2: return &blendRows<uint8_t, 2, W>;
    case CV_8UC3: return &blendRows<uint8_t, 3, W>;
    case CV_16UC1: return &blendRows<uint16_t, 1, W>;
    case CV_16UC3: return &blendRows<uint16_t, 3, W>;
    default: return nullptr;
  }
}

// Map of a lens view at a grid position, skipping neighbours marked (-1, -1).
cv::Vec2f validMapSample(const cv::Mat& view, float u, float v) {
  // A missing view gives (0, 0), the image corner, and not the (-1, -1) used for an invalid
  // position.
  if (view.empty()) return cv::Vec2f(0.f, 0.f);
  if (u < 0.f || v < 0.f) return cv::Vec2f(-1.f, -1.f);
  const int w = view.cols, h = view.rows;
  const float x = u < w ? u : std::fmod(u, static_cast<float>(w));
  const float y = std::max(std::min(v, static_cast<float>(h - 1)), 0.f);
  const int i = std::min(static_cast<int>(x), w - 1), j = static_cast<int>(y);
  // The right-hand neighbour of the last column is column 0: at width 1024, column 1023 pairs with
  // 0. Rows do not wrap; j1 stops at the last one.
  int i1 = i + 1 >= w ? i + 1 - w : i + 1;
  i1 = std::min(i1, w - 1);
  const int j1 = std::min(j + 1, h - 1);
  const float a = x - i, c = y - j;
  const cv::Vec2f p[4] = {view.at<cv::Vec2f>(j, i), view.at<cv::Vec2f>(j, i1), view.at<cv::Vec2f>(j1, i),
                          view.at<cv::Vec2f>(j1, i1)};
  float wt[4] = {(1 - a) * (1 - c), a * (1 - c), (1 - a) * c, a * c};
  float total = 0.f;
  cv::Vec2f acc(0.f, 0.f);
  for (int k = 0; k < 4; ++k) {
    // An exact comparison works because it looks for a stored marker, not a computed value. Mixing
    // one in would drag the position off: half of 0.4 and half of -1 gives -0.3.
    if (p[k][0] == -1.f && p[k][1] == -1.f) continue;
    acc += wt[k] * p[k];
    total += wt[k];
  }
  // Reached when the four neighbours are all marked, or when the unmarked ones carry no weight. It
  // also keeps the division below from dividing by zero.
  if (total == 0.f) return cv::Vec2f(-1.f, -1.f);
  // Rescales for the neighbours left out: one valid x of 0.4 with weight 0.5 accumulates 0.2, and
  // 0.2 / 0.5 gives 0.4 back.
  return acc / total;
}

// Weights masked only where a masked weight stays positive.
inline void maskRule(float* w, const float* m) {
  // Weights {0.6, 0.4} with masks {0, 1} become {0, 0.4}. With masks {0, 0} nothing positive is
  // left and the weights stay {0.6, 0.4}, so the masks alone cannot leave a hole. Both arrays must
  // hold two entries.
  const float a = m[0] * w[0], b = m[1] * w[1];
  if (a > 0.f || b > 0.f) {
    w[0] = a;
    w[1] = b;
  }
}

}  // namespace

// Cuts the stacked alpha and map planes into one view per lens and hands them to the kernel that
// fits the output type. The views share the template's pixels, so nothing is copied per frame.
int TemplateBlenderImpl::alphaBlend(const std::vector<cv::Mat>& images, cv::Mat& out, const cv::Mat& map,
                                    const cv::Mat& alpha, const cv::Mat& rot, int width, int height, int n) {
  PlainKernel kernel = pickPlain<Weigh::Plain>(out.type());
  if (!kernel) {
    refuseType("alphaBlend");
    return 0;
  }
  PlainInputs in;
  in.alphas = lensViews(alpha, lensRects, n);
  in.maps = lensViews(map, lensRects, n);
  kernel(*this, images, out, in, rot, width, height, n);
  return 0;
}

int TemplateBlenderImpl::alphaBlendWithColorGain(const std::vector<cv::Mat>& images, cv::Mat& out,
                                                 const cv::Mat& map, const cv::Mat& alpha, const cv::Mat& gains,
                                                 const cv::Mat& rot, int width, int height, int n) {
  PlainKernel kernel = nullptr;
  // Only three-channel output has a gain kernel, in 8 and 16 bit; with other types the pointer
  // stays null and the call is refused.
  if (out.type() == CV_8UC3) kernel = &blendRows<uint8_t, 3, Weigh::ColorGain>;
  if (out.type() == CV_16UC3) kernel = &blendRows<uint16_t, 3, Weigh::ColorGain>;
  if (!kernel) {
    refuseType("alphaBlendWithColorGain");
    return 0;
  }
  // The temporary inputs live until this statement ends, which covers the whole kernel run.
  kernel(*this, images, out, gainedInputs(lensRects, map, alpha, gains, width, height), rot, width, height, n);
  return 0;
}

int TemplateBlenderImpl::alphaBlendWithMLP(const std::vector<cv::Mat>& images, cv::Mat& out, const cv::Mat& map,
                                           const cv::Mat& alpha, const cv::Mat& gains, const cv::Mat& rot, int width,
                                           int height, int n) {
  if (out.type() != CV_8UC3) {
    refuseType("alphaBlendWithMLP");
    return 0;
  }
  blendRows<uint8_t, 3, Weigh::Mlp>(*this, images, out, gainedInputs(lensRects, map, alpha, gains, width, height),
                                    rot, width, height, n);
  return 0;
}

// One and two channels go through the shared row kernel. Three channels use the loop below, which
// skips invalid map neighbours and reads at most two lenses.
int TemplateBlenderImpl::alphaBlendWithFishmask(const std::vector<cv::Mat>& images, cv::Mat& out,
                                                const cv::Mat& map, const cv::Mat& alpha, const cv::Mat& rot,
                                                int width, int height, int n) {
  const int type = out.type();
  if (type != CV_8UC1 && type != CV_8UC2 && type != CV_8UC3) {
    refuseType("alphaBlendWithFishmask");
    return 0;
  }
  PlainInputs in;
  in.alphas = lensViews(alpha, lensRects, n);
  in.maps = lensViews(map, lensRects, n);
  // Copies the headers, not the mask pixels, so padding the list leaves the member as it is. The
  // padding makes masks[k] valid for each k below n, and an empty mask samples as 0.
  std::vector<cv::Mat> masks = fisheyeMasks;
  masks.resize(std::max<size_t>(masks.size(), n));
  // Points at the local list, which has to outlive the kernel calls below.
  in.masks = &masks;
  // When one image holds both lenses, map x runs over the whole frame while a mask spans one lens.
  // foldToLens converts it: 0.25 and 0.75 both become 0.5.
  in.sideBySide = fisheyeArrangement == FISHEYEARRANGEMENT_ONE_IMAGE;
  if (type == CV_8UC1) {
    blendRows<uint8_t, 1, Weigh::Mask>(*this, images, out, in, rot, width, height, n);
    return 0;
  }
  if (type == CV_8UC2) {
    blendRows<uint8_t, 2, Weigh::Mask>(*this, images, out, in, rot, width, height, n);
    return 0;
  }
  // Two lenses; a position both masks reject is still blended by the alphas.
  const GridFrame frame(width, height, out.cols, out.rows, rot, sphereMap);
  // The weight, mask and sample arrays in the loop hold two entries.
  const int lenses = std::min(n, 2);
  forPixels<uint8_t>(frame, out, &cancelState, [&](float u, float v, const GridPos& g, uint8_t* dst) {
    const unsigned bits = coverage(currentAlphaIndex, g);
    float w[2] = {0.f, 0.f}, m[2] = {0.f, 0.f};
    int s[2][3] = {};
    for (int k = 0; k < lenses; ++k) {
      if (!((bits >> k) & 1u)) continue;
      w[k] = sampleGrid<float>(in.alphas[k], g);
      if (!(w[k] > 0.f)) continue;
      // Takes u and v rather than g, because it has to choose its neighbours again and leave out
      // the marked ones. An invalid result is clamped by the samplers to the first pixel.
      const cv::Vec2f p = validMapSample(in.maps[k], u, v);
      sampleLens<uint8_t, 3>(images[k], p[0], p[1], s[k]);
      m[k] = samplePlane(masks[k], foldToLens(p[0], in.sideBySide), p[1]);
    }
    // Has to wait until both lenses are sampled, since the rule compares the pair.
    maskRule(w, m);
    const float sum = w[0] + w[1];
    const float d = sum > 0.f ? sum : 1.f;
    // Dividing by the weight sum keeps the brightness when the weights do not add up to 1: weights
    // 0.6 and 0.2 on 100 and 200 give 100 / 0.8 = 125. With no weight at all the pixel becomes 0.
    for (int c = 0; c < 3; ++c) dst[c] = roundHalfUp<uint8_t>((w[0] * s[0][c] + w[1] * s[1][c]) / d);
  });
  return 0;
}

// The alphas lie in lens-image geometry, not on the template grid, so each lens needs its map
// position before its weight can be read. The coverage mask is the index passed in, not
// currentAlphaIndex.
int TemplateBlenderImpl::alphaBlendWithFishAlpha(const std::vector<cv::Mat>& images, cv::Mat& out,
                                                 const cv::Mat& map, const std::vector<cv::Mat>& alphas,
                                                 const cv::Mat& index, const cv::Mat& rot, int width, int height,
                                                 int n) {
  if (out.type() != CV_8UC3) {
    refuseType("alphaBlendWithFishAlpha");
    return 0;
  }
  const std::vector<cv::Mat> maps = lensViews(map, lensRects, n);
  const GridFrame frame(width, height, out.cols, out.rows, rot, sphereMap);
  const bool sideBySide = fisheyeArrangement == FISHEYEARRANGEMENT_ONE_IMAGE;
  forPixels<uint8_t>(frame, out, &cancelState, [&](float u, float v, const GridPos& g, uint8_t* dst) {
    // An empty index covers nothing, so the whole output turns 0.
    const unsigned bits = index.empty() ? 0u : coverage(index, g);
    bool takeAll = false;
    float acc[3] = {}, sum = 0.f;
    for (int k = 0; k < n; ++k) {
      if (!((bits >> k) & 1u) && !takeAll) continue;
      const cv::Vec2f p = maps[k].empty() ? cv::Vec2f(0.f, 0.f) : sampleGrid<cv::Vec2f>(maps[k], g);
      float w = 1.f;
      if (!takeAll) {
        const bool have = k < static_cast<int>(alphas.size()) && !alphas[k].empty();
        w = have ? samplePlane(alphas[k], foldToLens(p[0], sideBySide), p[1]) : 0.f;
        if (!have || !(w > 0.f)) {
          // Lens 0 covers this pixel but has no positive alpha, so the later lenses are taken at
          // weight 1 without checking their bits or alphas. With bits 1 and alpha 0, lens 1 alone
          // fills the pixel. If the bit of lens 0 is not set, this never switches on.
          if (k == 0) takeAll = true;
          continue;
        }
      }
      int s[3];
      sampleLens<uint8_t, 3>(images[k], p[0], p[1], s);
      for (int c = 0; c < 3; ++c) acc[c] += s[c] * w;
      sum += w;
    }
    const float d = sum > 0.f ? sum : 1.f;
    for (int c = 0; c < 3; ++c) dst[c] = roundHalfUp<uint8_t>(acc[c] / d);
  });
  return 0;
}

namespace {

// Draws each lens into its own half of the output, so the two are never mixed. o0 and o1 are the
// first columns of lens 0 and lens 1. With Weighted off, the unit alpha and fill are ignored.
template <typename T, int CN, bool Weighted>
void leftRightRows(const TemplateBlenderImpl& b, const std::vector<cv::Mat>& images, cv::Mat& out,
                   const cv::Mat& unit, const std::vector<cv::Mat>& maps, const cv::Mat& rot, int fill, int o0,
                   int o1, int width, int height, int n) {
  const GridFrame frame(width, height, out.cols, out.rows, rot, b.sphereMap);
  // Both halves show the middle of the panorama: with 4000 columns, half is 2000 and quarter 1000,
  // so each half samples the positions of columns 1000 to 2999 at full scale.
  const int half = out.cols / 2, quarter = out.cols / 4;
  const int offsets[2] = {o0, o1};
  const int lenses = std::min(n, 2);
  forRows(out.rows, &b.cancelState, [&](int y) {
    if (out.cols < 2) return;
    T* dst = out.ptr<T>(y);
    for (int gcol = 0; gcol < half; ++gcol) {
      float u = static_cast<float>(quarter + gcol) * frame.sx, v = frame.sy * static_cast<float>(y);
      float a = 0.f;
      // Read before the rotation, so the fade stays fixed to the output frame while the picture
      // turns beneath it. Without a unit alpha, a stays 0 and only fill is left.
      if (Weighted && !unit.empty()) a = sampleGrid<float>(unit, gridPos(u, v, unit.cols, unit.rows));
      frame.rotated(u, v);
      const GridPos g = gridPos(u, v, width, height);
      for (int k = 0; k < lenses; ++k) {
        const cv::Vec2f p = maps[k].empty() ? cv::Vec2f(0.f, 0.f) : sampleGrid<cv::Vec2f>(maps[k], g);
        int s[CN];
        sampleLens<T, CN>(images[k], p[0], p[1], s);
        T* px = dst + (offsets[k] + gcol) * CN;
        for (int c = 0; c < CN; ++c) {
          // A linear mix of picture and fill: a sample of 200 with a = 0.25 and fill 128
          // contributes 50 + 96 = 146.
          const float z = Weighted ? s[c] * a + (1.f - a) * fill + 0.5f : s[c] + 0.5f;
          px[c] = cv::saturate_cast<T>(z);
        }
      }
    }
  });
}

}  // namespace

int TemplateBlenderImpl::alphaBlend3d_PanoLeftRight(const std::vector<cv::Mat>& images, cv::Mat& out,
                                                    const cv::Mat& unit, const cv::Mat& map, const cv::Mat& rot,
                                                    int fill, PANOTYPE type, int width, int height, int n) {
  const int half = out.cols / 2;
  // The swapped layout puts lens 0 in the right half; the other puts it in the left.
  const int o0 = type == PANOTYPE_SIDE_BY_SIDE_SWAPPED ? half : 0;
  const int o1 = type == PANOTYPE_SIDE_BY_SIDE_SWAPPED ? 0 : half;
  const std::vector<cv::Mat> maps = lensViews(map, lensRects, n);
  using Kernel = void (*)(const TemplateBlenderImpl&, const std::vector<cv::Mat>&, cv::Mat&, const cv::Mat&,
                          const std::vector<cv::Mat>&, const cv::Mat&, int, int, int, int, int, int);
  Kernel kernel = nullptr;
  switch (out.type()) {
    case CV_8UC1: kernel = &leftRightRows<uint8_t, 1, true>; break;
    case CV_8UC2: kernel = &leftRightRows<uint8_t, 2, true>; break;
    case CV_8UC3: kernel = &leftRightRows<uint8_t, 3, true>; break;
    // The one kernel built without weighting, so fill and the unit alpha have no effect on this
    // type.
    case CV_16UC1: kernel = &leftRightRows<uint16_t, 1, false>; break;
    case CV_16UC3: kernel = &leftRightRows<uint16_t, 3, true>; break;
    default: refuseType("alphaBlend3d_PanoLeftRight"); return 0;
  }
  kernel(*this, images, out, unit, maps, rot, fill, o0, o1, width, height, n);
  return 0;
}

// Builds one plane the size of the first lens rectangle holding lens 0's share of the masked
// weights; where the sum is positive, lens 1's share is one minus it. It works cell by cell on the
// template grid, with no rotation or output scale. Without rectangles or a coverage mask, refined
// is left as passed in.
int TemplateBlenderImpl::RefineAlphaWithFishmask(const cv::Mat& maps, const cv::Mat& alphas, cv::Mat& refined,
                                                 int width, int height, int n) {
  if (lensRects.empty() || currentAlphaIndex.empty()) return 0;
  // Takes the type of alphas, which must be single-channel float because the rows are written
  // through float pointers.
  refined = cv::Mat::zeros(lensRects[0].height, lensRects[0].width, alphas.type());
  const std::vector<cv::Mat> a = lensViews(alphas, lensRects, n);
  const std::vector<cv::Mat> m = lensViews(maps, lensRects, n);
  const cv::Mat& index = currentAlphaIndex;
  const int cols = std::min(width, refined.cols);
  const int lenses = std::min(n, 2);
  // No cancel flag is passed, so a cancelled frame cannot leave the plane half filled.
  forRows(std::min(height, refined.rows), nullptr, [&](int r) {
    float* dst = refined.ptr<float>(r);
    for (int c = 0; c < cols; ++c) {
      // Only the four indices are set, which is all coverage reads. The weights stay
      // uninitialised, so this g must not go to sampleGrid.
      GridPos g;
      g.x0 = c;
      g.x1 = c + 1 >= index.cols ? 0 : c + 1;
      g.y0 = r;
      g.y1 = std::min(r + 1, index.rows - 1);
      const unsigned bits = coverage(index, g);
      float w[2] = {0.f, 0.f}, mv[2] = {0.f, 0.f};
      for (int k = 0; k < lenses; ++k) {
        if (!((bits >> k) & 1u) || a[k].empty()) continue;
        w[k] = a[k].at<float>(r, c);
        // A lens without a mask keeps mv at 0 and loses to a lens whose masked weight is positive.
        // If neither has a mask, maskRule leaves the plain alphas in place.
        const bool haveMask = k < static_cast<int>(fisheyeMasks.size()) && !fisheyeMasks[k].empty();
        if (w[k] > 0.f && haveMask && !m[k].empty()) {
          const cv::Vec2f p = m[k].at<cv::Vec2f>(r, c);
          mv[k] = samplePlane(fisheyeMasks[k], p[0], p[1]);
        }
      }
      maskRule(w, mv);
      const float sum = w[0] + w[1];
      // Weights 0.3 and 0.1 store 0.75. Where neither lens has weight the divisor becomes 1 and
      // the cell is 0.
      dst[c] = w[0] / (sum > 0.f ? sum : 1.f);
    }
  });
  return 0;
}

}  // namespace stitcher
}  // namespace zor
