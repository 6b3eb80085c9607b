/*
 * Slides a template over an image and scores each position with one of OpenCV's six matching
 * methods. The raw correlation is computed tile by tile through DFTs, then turned into scores in
 * place, using the template's statistics and integral tables of the image. The single run sets up
 * plans and buffers for one call. The batch run matches several equal-sized rectangles of a
 * template image: prepareDFT2D fixes the layout, calcImgSpec and calcIntegral process the image
 * once, and each rectangle then reuses those members, so this order must be kept.
 */
#include "mytemplmatch.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include <opencv2/imgproc.hpp>

#include "myIntegral.h"

namespace zor {

namespace {

[[noreturn]] void fail(int code, const char* text, const char* func) {
  cv::error(code, text, func, __FILE__, __LINE__);
  std::abort();  // cv::error throws
}

void require(bool ok, const char* text, const char* func) {
  if (!ok) fail(cv::Error::StsAssert, text, func);
}

// Tile and DFT layout of one correlation.
struct Geometry {
  // blocksz is the part of the result one tile yields. dftsz must be at least blocksz + templsz -
  // 1 in each direction, or the cyclic correlation would wrap round into those values.
  cv::Size corrsz, blocksz, dftsz, templsz;
  int maxDepth = CV_32F;
  int tilesX = 0, tilesY = 0;
  int tiles() const { return tilesX * tilesY; }
  // Origin and size of tile t.
  void tile(int t, cv::Point& at, cv::Size& size) const {
    at = cv::Point((t % tilesX) * blocksz.width, (t / tilesX) * blocksz.height);
    // The last column and row of tiles take what is left: with 1000 result columns and blocks of
    // 217, tile 4 starts at 868 and is 132 wide.
    size = cv::Size(std::min(blocksz.width, corrsz.width - at.x), std::min(blocksz.height, corrsz.height - at.y));
  }
};

Geometry Cached(cv::Size corrsz, cv::Size blocksz, cv::Size dftsz, cv::Size templsz, int maxDepth, int tilesX,
                int tilesY) {
  Geometry g;
  g.corrsz = corrsz;
  g.blocksz = blocksz;
  g.dftsz = dftsz;
  g.templsz = templsz;
  g.maxDepth = maxDepth;
  g.tilesX = tilesX;
  g.tilesY = tilesY;
  return g;
}

int workingDepth(int idepth, int tdepth, int cdepth) {
  // An 8-bit image is processed in CV_32F unless the template or result is CV_64F. Deeper images,
  // CV_32F included, are processed in CV_64F.
  return idepth > CV_8S ? CV_64F : std::max(std::max(CV_32F, tdepth), cdepth);
}

Geometry makeGeometry(cv::Size corrsz, cv::Size templsz, int idepth, int tdepth, int cdepth, const char* func) {
  Geometry g;
  g.corrsz = corrsz;
  g.templsz = templsz;
  g.maxDepth = workingDepth(idepth, tdepth, cdepth);
  auto blockFor = [](int corr, int templ) {
    // Blocks aim at 4.5 times the template, but at least at a DFT length of 256, and are capped by
    // the result. A template 40 wide asks for 217, since 4.5 * 40 is only 180.
    const int n = static_cast<int>(std::nearbyint(templ * 4.5));
    return std::min(corr, std::max(n, 257 - templ));
  };
  g.blocksz = cv::Size(blockFor(corrsz.width, templsz.width), blockFor(corrsz.height, templsz.height));
  g.dftsz.width = std::max(cv::getOptimalDFTSize(g.blocksz.width + templsz.width - 1), 2);
  g.dftsz.height = cv::getOptimalDFTSize(g.blocksz.height + templsz.height - 1);
  if (g.dftsz.width <= 0 || g.dftsz.height <= 0) fail(cv::Error::StsOutOfRange, "the input arrays are too big", func);
  // The DFT size was rounded up, so the block grows into the slack: a template of 100 asks for
  // 450, needs 549, gets 576 and so yields 477 columns per tile, if the result has that many.
  g.blocksz.width = std::min(g.dftsz.width - templsz.width + 1, corrsz.width);
  g.blocksz.height = std::min(g.dftsz.height - templsz.height + 1, corrsz.height);
  g.tilesX = g.blocksz.width > 0 ? (corrsz.width + g.blocksz.width - 1) / g.blocksz.width : 0;
  g.tilesY = g.blocksz.height > 0 ? (corrsz.height + g.blocksz.height - 1) / g.blocksz.height : 0;
  return g;
}

cv::Ptr<cv::hal::DFT2D> makePlan(cv::Size dftsz, int depth, int flags, int nonzeroRows) {
  // One real channel on both sides, so spectra use OpenCV's packed real layout, which mulSpectrums
  // reads. nonzeroRows is fixed in the plan: the input rows that hold data or, for an inverse, the
  // output rows that are needed.
  return cv::hal::DFT2D::create(dftsz.width, dftsz.height, depth, 1, 1, flags, nonzeroRows);
}

void forward(cv::Mat& slot, cv::hal::DFT2D* plan, int nonzeroRows) {
  if (plan)
    plan->apply(slot.data, slot.step, slot.data, slot.step);
  else
    cv::dft(slot, slot, 0, nonzeroRows);
}

// Channel k of src converted to depth into dst (same size).
void channelInto(const cv::Mat& src, int k, int depth, cv::Mat dst) {
  // dst is a header onto the caller's block. convertTo writes through it only because size and
  // type already match; otherwise it would allocate anew and the caller would not see the pixels.
  if (src.channels() == 1) {
    src.convertTo(dst, depth);
    return;
  }
  cv::Mat one;
  cv::extractChannel(src, one, k);
  one.convertTo(dst, depth);
}

// Spectrum of tile t, channel k of img (a region: pixels are read from its
// parent where the tile, moved by -anchor, needs them) into slot.
void imageTileSpectrum(const Geometry& g, const cv::Mat& img, cv::Point anchor, int t, int k, cv::Mat slot,
                       cv::hal::DFT2D* fullHeightPlan) {
  cv::Size whole;
  cv::Point ofs;
  img.locateROI(whole, ofs);
  // A header over the whole parent buffer, without a copy, so that a tile reaching past a region
  // can read real neighbouring pixels instead of zeros.
  const cv::Mat parent(whole, img.type(), const_cast<uchar*>(img.datastart), img.step[0]);
  cv::Point at;
  cv::Size b;
  g.tile(t, at, b);
  const cv::Size d(b.width + g.templsz.width - 1, b.height + g.templsz.height - 1);
  // The tile's corner in parent coordinates, which can be negative: an anchor of 3 at the left
  // edge gives x0 = -3, so reading starts at column 0 and lands in column 3 of slot.
  const int x0 = at.x - anchor.x + ofs.x, y0 = at.y - anchor.y + ofs.y;
  const int x1 = std::max(0, x0), y1 = std::max(0, y0);
  const int x2 = std::min(parent.cols, x0 + d.width), y2 = std::min(parent.rows, y0 + d.height);
  slot.setTo(0);  // also the constant border where the tile leaves the image
  if (x2 > x1 && y2 > y1) {
    const cv::Mat src = parent(cv::Range(y1, y2), cv::Range(x1, x2));
    channelInto(src, k, g.maxDepth, slot(cv::Rect(x1 - x0, y1 - y0, x2 - x1, y2 - y1)));
  }
  // The plan assumes blocksz.height + templsz.height - 1 data rows. Shorter tiles at the bottom
  // have fewer and go through cv::dft with their own count.
  if (b.height == g.blocksz.height)
    forward(slot, fullHeightPlan, d.height);
  else
    forward(slot, nullptr, d.height);
}

// Spectrum of channel k of templ into block (zero right of and below it).
void templateSpectrum(const Geometry& g, const cv::Mat& templ, int k, cv::Mat block, cv::hal::DFT2D* plan) {
  block.setTo(0);
  channelInto(templ, k, g.maxDepth, block(cv::Rect(0, 0, templ.cols, templ.rows)));
  forward(block, plan, templ.rows);
}

// Correlation of tile t from its spectrum and the template spectrum, written
// into corr (channel k of a multi-channel corr; added over k otherwise).
void correlateTile(const Geometry& g, const cv::Mat& imgSpec, const cv::Mat& templSpec, int t, int k,
                   cv::Mat& product, cv::hal::DFT2D* invPlan, cv::Mat& corr, double delta) {
  cv::Point at;
  cv::Size b;
  g.tile(t, at, b);
  // The last argument conjugates the template spectrum, which makes this a correlation and not a
  // convolution. The product gets its own buffer because the batch run needs imgSpec again for the
  // next template.
  cv::mulSpectrums(imgSpec, templSpec, product, 0, true);
  if (b.height == g.blocksz.height && invPlan)
    invPlan->apply(product.data, product.step, product.data, product.step);
  else
    cv::dft(product, product, cv::DFT_INVERSE | cv::DFT_SCALE, b.height);
  // corr may be smaller than the planned result; what falls outside is dropped.
  const cv::Rect dstRect = cv::Rect(at, b) & cv::Rect(0, 0, corr.cols, corr.rows);
  if (dstRect.empty()) return;
  const cv::Mat src = product(cv::Rect(0, 0, dstRect.width, dstRect.height));
  cv::Mat dst = corr(dstRect);
  if (corr.channels() > 1) {
    cv::Mat converted;
    src.convertTo(converted, corr.depth(), 1.0, k == 0 ? delta : 0.0);
    cv::insertChannel(converted, dst, k);
  } else if (k == 0) {
    // Channel 0 overwrites and later ones add, so each tile must start with k = 0. Old contents of
    // corr then do not matter, and delta enters once.
    src.convertTo(dst, corr.depth(), 1.0, delta);
  } else {
    cv::Mat converted;
    src.convertTo(converted, corr.depth());
    cv::add(dst, converted, dst);
  }
}

uint32_t windowSum(const int* top, const int* bottom, int x, int w, int cn, int c) {
  // Unsigned arithmetic undoes the wrap of the tables. With true corners d = 2^32 + 5, b = 2^32 -
  // 5 and the others 0, d is stored as 5, yet the difference still comes out as 10. The window's
  // own sum must stay below 2^32.
  const uint32_t a = static_cast<uint32_t>(top[x * cn + c]);
  const uint32_t b = static_cast<uint32_t>(top[(x + w) * cn + c]);
  const uint32_t cc = static_cast<uint32_t>(bottom[x * cn + c]);
  const uint32_t d = static_cast<uint32_t>(bottom[(x + w) * cn + c]);
  return a - b - cc + d;
}

// Turns raw correlations into the scores of method, with 32-bit integral
// tables whose window (y, x) spans rows y .. y + templ.rows.
void normalize(const cv::Mat& templ, cv::Mat& result, int method, int cn, const cv::Mat& sum, const cv::Mat& sqsum) {
  if (method == cv::TM_CCORR) return;
  const bool normed = method == cv::TM_SQDIFF_NORMED || method == cv::TM_CCORR_NORMED || method == cv::TM_CCOEFF_NORMED;
  const bool useMean = method == cv::TM_CCOEFF || method == cv::TM_CCOEFF_NORMED;
  const bool useSq = method != cv::TM_CCOEFF;
  const double invArea = 1.0 / (static_cast<double>(templ.rows) * templ.cols);
  // cv::Scalar holds four values, so cn must not exceed 4.
  cv::Scalar templMean, templSdv;
  if (method == cv::TM_CCOEFF)
    templMean = cv::mean(templ);
  else
    cv::meanStdDev(templ, templMean, templSdv);

  double templNorm = 0, templSum2 = 0;
  if (method == cv::TM_CCOEFF_NORMED) {
    for (int c = 0; c < cn; ++c) templNorm += templSdv[c] * templSdv[c];
    // A flat template has no deviation to correlate with, so each position scores 1 and no
    // division by a zero norm takes place.
    if (templNorm < DBL_EPSILON) {
      result.setTo(1);
      return;
    }
    // Becomes the root of the summed squared deviations: variance 4 over 100 pixels gives 2 / 0.1
    // = 20.
    templNorm = std::sqrt(templNorm) / std::sqrt(invArea);
  } else if (useSq) {
    // Variance plus squared mean is the mean of the squares, and dividing by invArea gives their
    // sum. Deviation 4 and mean 3 over 100 pixels give 2500, hence a norm of 50.
    for (int c = 0; c < cn; ++c) templSum2 += templSdv[c] * templSdv[c] + templMean[c] * templMean[c];
    templSum2 /= invArea;
    templNorm = std::sqrt(templSum2);
  }

  const int tw = templ.cols, th = templ.rows;
  for (int y = 0; y < result.rows; ++y) {
    const int* sTop = sum.ptr<int>(y);
    const int* sBottom = sum.ptr<int>(y + th);
    const int* qTop = useSq ? sqsum.ptr<int>(y) : nullptr;
    const int* qBottom = useSq ? sqsum.ptr<int>(y + th) : nullptr;
    float* r = result.ptr<float>(y);
    for (int x = 0; x < result.cols; ++x) {
      double num = r[x], wndMean2 = 0, wndSum2 = 0;
      if (useMean) {
        for (int c = 0; c < cn; ++c) {
          const double s = windowSum(sTop, sBottom, x, tw, cn, c);
          // Taking window sum times template mean off the raw correlation gives the value that
          // mean-free data would have given, so the DFT can work on the unshifted pixels.
          num -= s * templMean[c];
          wndMean2 += s * s;
        }
        wndMean2 *= invArea;
      }
      if (useSq)
        for (int c = 0; c < cn; ++c) wndSum2 += windowSum(qTop, qBottom, x, tw, cn, c);
      // Expands the sum of squared differences: for a single pixel 5 against 3 it is 25 - 30 + 9 =
      // 4.
      if (method == cv::TM_SQDIFF || method == cv::TM_SQDIFF_NORMED) num = wndSum2 - 2 * num + templSum2;
      if (normed) {
        const double diff2 = std::max(wndSum2 - wndMean2, 0.0);
        // A nearly flat window gets t = 0. Both tests below then fail and the score becomes a
        // fixed 0, or 1 for TM_SQDIFF_NORMED, instead of a quotient of rounding errors.
        const double t = diff2 <= std::min(0.5, 10 * FLT_EPSILON * wndSum2) ? 0.0 : std::sqrt(diff2) * templNorm;
        // Rounding may push a score slightly past its limit: with t = 100, a num of 105 becomes 1,
        // but 120 lies beyond 112.5 and takes the fixed score.
        if (std::fabs(num) < t)
          num /= t;
        else if (std::fabs(num) < t * 1.125)
          num = num > 0 ? 1 : -1;
        else
          num = method != cv::TM_SQDIFF_NORMED ? 0 : 1;
      } else if (method == cv::TM_SQDIFF) {
        num = std::max(num, 0.0);
      }
      r[x] = static_cast<float>(num);
    }
  }
}

template <typename T>
float plainProduct(const cv::Mat& a, const cv::Mat& b) {
  // The correlation at the one position that two images of equal size have, so no DFT is needed.
  // Both must have elements of type T, and the size is taken from a alone.
  float acc = 0;
  const int n = a.cols * a.channels();
  for (int y = 0; y < a.rows; ++y) {
    const T* pa = a.ptr<T>(y);
    const T* pb = b.ptr<T>(y);
    for (int x = 0; x < n; ++x) acc += static_cast<float>(pa[x]) * static_cast<float>(pb[x]);
  }
  return acc;
}

}  // namespace

void myMatchTemplate::run(const cv::_InputArray& image, const cv::_InputArray& templ, const cv::_OutputArray& result,
                          int method, const cv::_InputArray& /*mask*/) {
  const char* func = "run";
  require(static_cast<unsigned>(method) <= static_cast<unsigned>(cv::TM_CCOEFF_NORMED),
          "TM_SQDIFF <= method && method <= TM_CCOEFF_NORMED", func);
  const int type = image.type(), depth = CV_MAT_DEPTH(type), cn = CV_MAT_CN(type);
  require((depth == CV_8U || depth == CV_32F) && type == templ.type() && image.dims() <= 2,
          "(depth == CV_8U || depth == CV_32F) && type == _templ.type() && _img.dims() <= 2", func);
  cv::Mat img = image.getMat(), tpl = templ.getMat();
  // Image and template may come in either order, but one must contain the other: 50x80 against
  // 60x70 is refused.
  if (img.rows < tpl.rows || img.cols < tpl.cols) {
    require(img.rows <= tpl.rows && img.cols <= tpl.cols,
            "_img.size().height <= _templ.size().height && _img.size().width <= _templ.size().width", func);
    std::swap(img, tpl);
  }
  const cv::Size corrSize(img.cols - tpl.cols + 1, img.rows - tpl.rows + 1);
  result.create(corrSize, CV_32F);
  cv::Mat res = result.getMat();
  if (img.size() == tpl.size())
    res.at<float>(0, 0) = depth == CV_8U ? plainProduct<uchar>(img, tpl) : plainProduct<float>(img, tpl);
  else
    crossCorr(img, tpl, res, res.size(), res.type(), cv::Point(0, 0), 0, 0);
  common_matchTemplate(img, tpl, res, method, cn);
}

// One-shot correlation with plans and buffers of its own, leaving the members of the batch run
// untouched. With a one-channel result the image channels are summed.
void myMatchTemplate::crossCorr(const cv::Mat& img, const cv::Mat& templ, cv::Mat& corr, cv::Size corrsize, int ctype,
                                cv::Point anchor, double delta, int /*borderType*/) {
  const char* func = "crossCorr";
  const int depth = img.depth(), cn = img.channels();
  const int tdepth = templ.depth(), tcn = templ.channels();
  const int cdepth = CV_MAT_DEPTH(ctype), ccn = CV_MAT_CN(ctype);
  require(img.dims <= 2 && templ.dims <= 2 && corr.dims <= 2, "img.dims <= 2 && templ.dims <= 2 && corr.dims <= 2",
          func);
  require(depth == tdepth || tdepth == CV_32F, "depth == tdepth || tdepth == CV_32F", func);
  require(corrsize.height <= img.rows + templ.rows - 1 && corrsize.width <= img.cols + templ.cols - 1,
          "corrsize.height <= img.rows + templ.rows - 1 && corrsize.width <= img.cols + templ.cols - 1", func);
  require(ccn == 1 || delta == 0, "ccn == 1 || delta == 0", func);
  corr.create(corrsize, ctype);

  const Geometry g = makeGeometry(corrsize, templ.size(), depth, tdepth, cdepth, func);
  cv::Mat templSpec(g.dftsz.height * tcn, g.dftsz.width, g.maxDepth);
  cv::Ptr<cv::hal::DFT2D> templPlan = makePlan(g.dftsz, g.maxDepth, CV_HAL_DFT_IS_INPLACE, templ.rows);
  for (int k = 0; k < tcn; ++k)
    templateSpectrum(g, templ, k, templSpec.rowRange(k * g.dftsz.height, (k + 1) * g.dftsz.height), templPlan.get());

  cv::Ptr<cv::hal::DFT2D> imgPlan =
      makePlan(g.dftsz, g.maxDepth, CV_HAL_DFT_IS_INPLACE, g.blocksz.height + templ.rows - 1);
  cv::Ptr<cv::hal::DFT2D> invPlan = makePlan(g.dftsz, g.maxDepth,
                                             CV_HAL_DFT_IS_INPLACE | CV_HAL_DFT_INVERSE | CV_HAL_DFT_SCALE,
                                             g.blocksz.height);
  // One slot and one product serve all tiles, so a tile must be written to corr before the next
  // one is loaded.
  cv::Mat slot(g.dftsz, g.maxDepth), product(g.dftsz, g.maxDepth);
  for (int t = 0; t < g.tiles(); ++t) {
    for (int k = 0; k < cn; ++k) {
      imageTileSpectrum(g, img, anchor, t, k, slot, imgPlan.get());
      const cv::Mat tSpec = templSpec.rowRange((tcn > 1 ? k : 0) * g.dftsz.height,
                                               ((tcn > 1 ? k : 0) + 1) * g.dftsz.height);
      correlateTile(g, slot, tSpec, t, k, product, invPlan.get(), corr, delta);
    }
  }
}

void myMatchTemplate::common_matchTemplate(cv::Mat& img, cv::Mat& templ, cv::Mat& result, int method, int cn) {
  if (method == cv::TM_CCORR) return;
  cv::Mat sum, sqsum;
  // The squared sums default to CV_32S, which normalize relies on, as it reads both tables as int.
  myIntegral(img, sum, sqsum, CV_32S);
  require(sqsum.data != nullptr, "sqsum.data != NULL", "common_matchTemplate");
  require(sum.data != nullptr, "sum.data != NULL", "common_matchTemplate");
  normalize(templ, result, method, cn, sum, sqsum);
}

void myMatchTemplate::run(const cv::_InputArray& image, const cv::_InputArray& templImage,
                          std::vector<cv::Mat>& results, const std::vector<cv::Rect>& trects, int method) {
  const char* func = "run";
  require(static_cast<unsigned>(method) <= static_cast<unsigned>(cv::TM_CCOEFF_NORMED),
          "TM_SQDIFF <= method && method <= TM_CCOEFF_NORMED", func);
  const cv::Mat img = image.getMat(), templ = templImage.getMat();
  const int type = img.type(), depth = img.depth();
  require((depth == CV_8U || depth == CV_32F) && type == templ.type() && img.dims <= 2,
          "(depth == CV_8U || depth == CV_32F) && type == templ.type() && img.dims <= 2", func);
  require(trects.size() != 0 && trects.size() == results.size(),
          "trects.size() != 0 && trects.size() == results.size()", func);
  const cv::Size tsz = trects[0].size();
  require(img.rows >= tsz.height && img.cols >= tsz.width, "img.rows >= trects[0].height && img.cols >= trects[0].width",
          func);
  // The cached geometry serves one rectangle size.
  for (const cv::Rect& r : trects)
    require(r.size() == tsz, "trects[i].size() == trects[0].size()", func);

  const cv::Size c(img.cols - tsz.width + 1, img.rows - tsz.height + 1);
  // Prepare when asked, and also when never prepared or prepared for
  // another geometry.
  if (m_remalocDFTFlag || !prepared() || m_templsz != tsz || m_corrsz != c || m_sdepth != depth) {
    prepareDFT2D(img.size(), tsz, type, type, CV_32F);
    m_remalocDFTFlag = false;
  }
  // These two steps depend on the image and not on the rectangle, so they stand outside the loop.
  // They run again in each call, since the pixels may differ at the same size.
  calcImgSpec(img);
  calcIntegral(img);
  for (size_t i = 0; i < trects.size(); ++i) {
    if (results[i].empty() || results[i].size() != c || results[i].type() != CV_32F || results[i].dims != 2) {
      results[i].create(c, CV_32F);
      std::printf("--------------------------- %d\n", static_cast<int>(i));
      std::fflush(stdout);
    }
    // A view, not a copy, so the rectangle must lie inside templ. The raw correlation has to be in
    // results[i] before the scoring step rewrites it in place.
    const cv::Mat t = templ(trects[i]);
    crossCorrWithSameSearchImg(t, results[i]);
    common_matchTemplate_SameSearchImg(t, results[i], method, img.channels());
  }
}

// Fixes layout, buffers and plans for one combination of image size, template size and types. The
// spectra are filled later by calcImgSpec and crossCorrWithSameSearchImg, which depend on these
// sizes.
void myMatchTemplate::prepareDFT2D(cv::Size imgSize, cv::Size templSize, int imgType, int templType, int corrType) {
  const int idepth = CV_MAT_DEPTH(imgType), tdepth = CV_MAT_DEPTH(templType), cdepth = CV_MAT_DEPTH(corrType);
  const int icn = CV_MAT_CN(imgType), tcn = CV_MAT_CN(templType), ccn = CV_MAT_CN(corrType);
  const cv::Size corrsz(imgSize.width - templSize.width + 1, imgSize.height - templSize.height + 1);
  const Geometry g = makeGeometry(corrsz, templSize, idepth, tdepth, cdepth, "prepareDFT2D");
  m_maxDepth = g.maxDepth;
  m_templsz = templSize;
  m_corrsz = corrsz;
  m_blocksz = g.blocksz;
  m_dftsz = g.dftsz;
  m_tileCountX = g.tilesX;
  m_tileCountY = g.tilesY;
  m_tileCount = g.tiles();
  m_sdepth = idepth;
  m_dftTempl.create(tcn * m_dftsz.height, m_dftsz.width, m_maxDepth);
  // One block of m_dftsz.height rows per tile and channel. Keeping them all costs memory but
  // spares the forward transforms of the image for each further template.
  m_imgSpec.create(m_tileCount * icn * m_dftsz.height, m_dftsz.width, m_maxDepth);
  m_product.create(m_dftsz, m_maxDepth);
  m_templDFT = makePlan(m_dftsz, m_dftTempl.depth(), CV_HAL_DFT_IS_INPLACE, templSize.height);
  m_imgDFT = makePlan(m_dftsz, m_maxDepth, CV_HAL_DFT_IS_INPLACE, m_blocksz.height + templSize.height - 1);
  m_invDFT = makePlan(m_dftsz, m_maxDepth, CV_HAL_DFT_IS_INPLACE | CV_HAL_DFT_INVERSE | CV_HAL_DFT_SCALE,
                      m_blocksz.height);
  size_t need = 0;
  if (tcn > 1 && tdepth != m_maxDepth)
    need = std::max(need, static_cast<size_t>(templSize.area()) * CV_ELEM_SIZE1(tdepth));
  if (icn > 1 && idepth != m_maxDepth)
    need = std::max(need, static_cast<size_t>(m_blocksz.width + templSize.width - 1) *
                              (m_blocksz.height + templSize.height - 1) * CV_ELEM_SIZE1(idepth));
  if ((icn > 1 || ccn > 1) && cdepth != m_maxDepth)
    need = std::max(need, static_cast<size_t>(m_blocksz.area()) * CV_ELEM_SIZE1(cdepth));
  m_buf.resize(need);
}

void myMatchTemplate::calcImgSpec(const cv::Mat& img) {
  m_sdepth = img.depth();
  const int cn = img.channels();
  const Geometry g = Cached(m_corrsz, m_blocksz, m_dftsz, m_templsz, m_maxDepth, m_tileCountX, m_tileCountY);
  for (int t = 0; t < m_tileCount; ++t)
    for (int k = 0; k < cn; ++k) {
      // The channels of a tile lie together: tile 2, channel 1 of 3 is block 7.
      // crossCorrWithSameSearchImg uses the same formula, so both must change together.
      const int block = t * cn + k;
      imageTileSpectrum(g, img, cv::Point(0, 0), t, k,
                        m_imgSpec.rowRange(block * m_dftsz.height, (block + 1) * m_dftsz.height), m_imgDFT.get());
    }
}

void myMatchTemplate::calcIntegral(const cv::Mat& img) {
  // Only this allocation depends on the size; the contents are recomputed in each call. For a
  // multi-channel image myIntegral itself replaces these tables with ones of as many channels.
  if (img.size() != m_sumsz) {
    m_sumsz = img.size();
    m_sum.create(img.rows + 1, img.cols + 1, CV_32SC1);
    m_sqsum.create(img.rows + 1, img.cols + 1, CV_32SC1);
  }
  myIntegral(img, m_sum, m_sqsum, CV_32S, -1);
}

void myMatchTemplate::crossCorrWithSameSearchImg(const cv::Mat& templIn, cv::Mat& corr) {
  const char* func = "crossCorrWithSameSearchImg";
  require(templIn.cols <= m_dftsz.width && templIn.rows <= m_dftsz.height,
          "templ.cols <= m_dftsz.width && templ.rows <= m_dftsz.height", func);
  cv::Mat templ = templIn;
  const int wide = std::max(CV_32F, m_sdepth);
  // A template of another depth is converted to CV_32F, or to the image's depth if that is higher;
  // the check below accepts both.
  if (templ.depth() != m_sdepth && templ.depth() != wide) templIn.convertTo(templ, wide);
  const int tdepth = templ.depth();
  require(m_sdepth == tdepth || tdepth == CV_32F, "m_sdepth == tdepth || tdepth == CV_32F", func);
  if (corr.empty()) corr.create(m_corrsz, CV_32F);
  require(corr.rows <= m_corrsz.height && corr.cols <= m_corrsz.width,
          "corr.rows <= m_corrsz.height && corr.cols <= m_corrsz.width", func);

  const Geometry g = Cached(m_corrsz, m_blocksz, m_dftsz, m_templsz, m_maxDepth, m_tileCountX, m_tileCountY);
  const int tcn = templ.channels();
  // The channel count is recovered from the height of the stored spectra. The lower bound of 1
  // avoids a division by zero when there are no tiles.
  const int cn = m_imgSpec.rows / std::max(1, m_tileCount * m_dftsz.height);
  for (int k = 0; k < tcn; ++k)
    templateSpectrum(g, templ, k, m_dftTempl.rowRange(k * m_dftsz.height, (k + 1) * m_dftsz.height),
                     m_templDFT.get());
  for (int t = 0; t < m_tileCount; ++t)
    for (int k = 0; k < cn; ++k) {
      const int block = t * cn + k;
      const int tk = tcn > 1 ? k : 0;
      correlateTile(g, m_imgSpec.rowRange(block * m_dftsz.height, (block + 1) * m_dftsz.height),
                    m_dftTempl.rowRange(tk * m_dftsz.height, (tk + 1) * m_dftsz.height), t, k, m_product,
                    m_invDFT.get(), corr, 0);
    }
}

void myMatchTemplate::common_matchTemplate_SameSearchImg(const cv::Mat& templ, cv::Mat& result, int method, int cn) {
  if (method == cv::TM_CCORR) return;
  // TM_CCOEFF is exempt because normalize does not read the squared sums for it. The tables must
  // come from the same image as the correlation in result.
  if (method != cv::TM_CCOEFF) require(m_sqsum.data != nullptr, "m_sqsum.data != NULL", "common_matchTemplate_SameSearchImg");
  require(m_sum.data != nullptr, "m_sum.data != NULL", "common_matchTemplate_SameSearchImg");
  normalize(templ, result, method, cn, m_sum, m_sqsum);
}

// Frees plans and buffers but leaves the saved sizes as they are. calcIntegral may then skip its
// own create for an image of the same size, and myIntegral allocates the tables instead.
void myMatchTemplate::release() {
  m_templDFT.release();
  m_imgDFT.release();
  m_invDFT.release();
  m_dftTempl.release();
  m_imgSpec.release();
  m_sum.release();
  m_sqsum.release();
  m_product.release();
  m_buf.clear();
}

}  // namespace zor
