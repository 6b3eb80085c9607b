// Template matching by block DFT with the six scores of OpenCV's
// matchTemplate, and a batched form that correlates many template
// rectangles of one image against one search image, reusing the search
// image's spectrum, its integral images and the DFT plans.
#pragma once

#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/hal/hal.hpp>

namespace zor {

class myMatchTemplate {
 public:
  myMatchTemplate() = default;
  ~myMatchTemplate() = default;

  // result = CV_32F scores of templ over image; the mask is not read.
  void run(const cv::_InputArray& image, const cv::_InputArray& templ, const cv::_OutputArray& result, int method,
           const cv::_InputArray& mask = cv::noArray());
  // results[i] = scores of templImage(trects[i]) over image. All rectangles
  // have the size of the first. A result of the correlation size and type is
  // written in place; any other is created and its index printed.
  void run(const cv::_InputArray& image, const cv::_InputArray& templImage, std::vector<cv::Mat>& results,
           const std::vector<cv::Rect>& trects, int method);

  void setRemalocDFTFlag(bool flag) { m_remalocDFTFlag = flag; }
  // Frees plans, spectra, integrals and the buffer; the integral size and
  // the flag stay.
  void release();

  void prepareDFT2D(cv::Size imgSize, cv::Size templSize, int imgType, int templType, int corrType);
  void calcImgSpec(const cv::Mat& img);
  void calcIntegral(const cv::Mat& img);
  void crossCorrWithSameSearchImg(const cv::Mat& templ, cv::Mat& corr);
  void common_matchTemplate_SameSearchImg(const cv::Mat& templ, cv::Mat& result, int method, int cn);

  static void crossCorr(const cv::Mat& img, const cv::Mat& templ, cv::Mat& corr, cv::Size corrsize, int ctype,
                        cv::Point anchor, double delta, int borderType);
  static void common_matchTemplate(cv::Mat& img, cv::Mat& templ, cv::Mat& result, int method, int cn);

  // Prepared geometry, for callers that want to see it.
  cv::Size blockSize() const { return m_blocksz; }
  cv::Size dftSize() const { return m_dftsz; }
  cv::Size corrSize() const { return m_corrsz; }
  int tileCount() const { return m_tileCount; }
  bool prepared() const { return !m_imgDFT.empty(); }

 private:
  cv::Ptr<cv::hal::DFT2D> m_templDFT;
  cv::Ptr<cv::hal::DFT2D> m_imgDFT;
  cv::Ptr<cv::hal::DFT2D> m_invDFT;
  cv::Mat m_dftTempl;
  cv::Mat m_imgSpec;
  int m_tileCountX = 0;
  int m_tileCountY = 0;
  int m_tileCount = 0;
  cv::Size m_blocksz;
  cv::Size m_dftsz;
  cv::Size m_corrsz;
  cv::Size m_templsz;
  int m_maxDepth = 0;
  int m_sdepth = 0;
  std::vector<uchar> m_buf;
  bool m_remalocDFTFlag = false;
  cv::Mat m_sum;
  cv::Mat m_sqsum;
  cv::Size m_sumsz;
  cv::Mat m_product;  // spectrum product of one tile, reused
};

}  // namespace zor
