/*
 * Prepares frames for the back ends and turns their denoised luma back into output images. init
 * fixes the flow resolution and tabulates the averaging weights; convertToYuvImage then yields the
 * I420 frame and the reduced luma that the back ends queue, opticalFlow fills flows_ from the
 * reduced queue, and covertFromYuvImage joins the new luma to the frame's own chroma. The pyramid
 * functions serve the optional chroma smoothing.
 */
#include "sequence_denoise_base.h"

#include <tbb/task_group.h>

#include <cstring>
#include <opencv2/imgproc.hpp>

#include "dis_flow.h"
#include "llog.h"

namespace lumo {

sequenceDenoiseBase::~sequenceDenoiseBase() = default;

aError sequenceDenoiseBase::init(int width, int height, eMediaType /*media*/) {
  width_ = width;
  height_ = height;
  small_width_ = int(float(width) / flow_scale_);
  small_height_ = int(float(height) / flow_scale_);
  // Small frames get a minimum flow size that keeps their aspect: 320x100 would shrink to 80x25,
  // so it becomes 128x40.
  if (small_height_ < 40 && height > 0) {
    small_height_ = 40;
    small_width_ = width * 40 / height;
  }
  if (small_width_ < 30 && width > 0) {
    small_width_ = 30;
    small_height_ = height * 30 / width;
  }
  small_width_ &= ~1;
  small_height_ &= ~1;
  flows_.resize(ref_count_);
  for (cv::Mat& f : flows_) f.create(small_height_, small_width_, CV_32FC2);

  weight_table_.resize(512);
  // Entry 256 + d holds the weight for a luma difference d, so -255 to 255 map to 1 to 511. The
  // weight is 1 up to the noise level and falls to 0 at three times it: with level 6, a difference
  // of 12 gives 18 / 24 - 0.5 = 0.25 and 18 gives 0.
  for (int i = 0; i < 512; ++i) {
    const int d = i < 256 ? 256 - i : i - 256;
    weight_table_[i] = noise_level_ > float(d) ? 1.0f : std::max(0.0f, 3.0f * noise_level_ / (2.0f * d) - 0.5f);
  }
  return aError();
}

aError sequenceDenoiseBase::setPixelFormat(ePixelFormat fmt) {
  if (fmt != ePixelFormat::BGR24 && fmt != ePixelFormat::BGRA32 && fmt != ePixelFormat::YUV420) {
    LOG(3) << "lumo: unsupport pixexl format:" << PixelFormat2Str(fmt);
    return aError(-10, "unsupport pixel format");
  }
  pixel_format_ = fmt;
  return aError();
}

void sequenceDenoiseBase::convertToYuvImage(const cv::Mat& src, cv::Mat& yuv, cv::Mat& small) {
  switch (pixel_format_) {
    case ePixelFormat::BGR24:
      cv::cvtColor(src, yuv, cv::COLOR_BGR2YUV_I420);
      break;
    case ePixelFormat::BGRA32:
      cv::cvtColor(src, yuv, cv::COLOR_BGRA2YUV_I420);
      break;
    case ePixelFormat::YUV420:
      src.copyTo(yuv);
      break;
    default:
      LOG(3) << "lumo: image type error!";
      return;
  }
  cv::resize(yuv.rowRange(0, 2 * yuv.rows / 3), small, cv::Size(small_width_, small_height_), 0, 0, cv::INTER_AREA);
}

void sequenceDenoiseBase::covertFromYuvImage(const cv::Mat& yuv, const cv::Mat& denoisedY, cv::Mat& dst) {
  // Works on a copy so that the queued frame keeps its own luma, which the CPU back end still
  // averages into later frames.
  cv::Mat out = yuv.clone();
  denoisedY.copyTo(out(cv::Rect(0, 0, denoisedY.cols, denoisedY.rows)));
  if (chroma_denoise_) {
    const int w = denoisedY.cols, h = denoisedY.rows;
    // The chroma planes follow the luma directly: for 640x480 they start at bytes 307200 and
    // 384000.
    for (size_t offset : {size_t(w) * h, size_t(5) * w * h / 4}) {
      cv::Mat plane(h / 2, w / 2, CV_8UC1);
      std::memcpy(plane.data, out.data + offset, plane.total());
      DenoiseChroma(plane, 5, noise_level_);
      std::memcpy(out.data + offset, plane.data, plane.total());
    }
  }
  switch (pixel_format_) {
    case ePixelFormat::BGR24:
      cv::cvtColor(out, dst, cv::COLOR_YUV2BGR_I420);
      break;
    case ePixelFormat::BGRA32:
      cv::cvtColor(out, dst, cv::COLOR_YUV2BGRA_I420);
      break;
    case ePixelFormat::YUV420:
      dst = out;
      break;
    default:
      break;
  }
}

void sequenceDenoiseBase::opticalFlowSingle(const cv::Mat& I0, const cv::Mat& I1, cv::Mat& flow) {
  auto engine = flow::DISOpticalFlow::create(flow::DISOpticalFlow::PRESET_ULTRAFAST);
  engine->setPatchSize(flow_patch_size_);
  engine->setPatchStride(flow_patch_size_ / 2);
  flow.create(I0.size(), CV_32FC2);
  flow.setTo(cv::Scalar::all(0));
  engine->calc(I0, I1, flow, cv::noArray(), cv::noArray());
  // The working size is a quarter of the frame only when no floor or even rounding moved it:
  // the vectors take each axis's own ratio, so that they are in frame pixels.
  const float sx = width_ > 0 && I0.cols > 0 ? float(width_) / float(I0.cols) : flow_scale_;
  const float sy = height_ > 0 && I0.rows > 0 ? float(height_) / float(I0.rows) : flow_scale_;
  // A 320x100 frame searched at 128x40 gets 2.5 on both axes, not 4.
  cv::multiply(flow, cv::Scalar(sx, sy), flow);
}

void sequenceDenoiseBase::opticalFlow(unsigned int refIndex) {
  tbb::task_group group;
  for (size_t i = 0; i < small_queue_.size() && i < flows_.size(); ++i) {
    // The reference needs no flow to itself; flows_[refIndex] keeps its old contents, so readers
    // have to skip it too. The tasks share the queue, which they just read, and each writes its
    // own flow.
    if (i == refIndex) continue;
    group.run([this, i, refIndex] { opticalFlowSingle(small_queue_[refIndex], small_queue_[i], flows_[i]); });
  }
  group.wait();
}

void BuildLaplacianPyr(const cv::Mat& src, int levels, std::vector<cv::Mat>& pyr) {
  pyr.resize(levels);
  if (levels <= 0) return;
  cv::Mat cur;
  if (src.depth() == CV_32F)
    cur = src.clone();
  else
    src.convertTo(cur, CV_MAKETYPE(CV_32F, src.channels()), 1.0 / 255);
  // Each level keeps what halving the image lost and the last keeps the coarsest image, so adding
  // up from the last level restores the source.
  for (int i = 0; i < levels - 1; ++i) {
    cv::Mat down, up;
    cv::pyrDown(cur, down);
    cv::pyrUp(down, up, cur.size());
    pyr[i] = cur - up;
    cur = down;
  }
  pyr[levels - 1] = cur;
}

void RebuildByLaplacian(const std::vector<cv::Mat>& pyr, cv::Mat& dst) {
  if (pyr.empty()) return;
  cv::Mat cur = pyr.back().clone();
  for (int i = int(pyr.size()) - 2; i >= 0; --i) {
    cv::Mat up;
    cv::pyrUp(cur, up, pyr[i].size());
    cv::add(up, pyr[i], cur);
  }
  cur.convertTo(dst, CV_MAKETYPE(CV_8U, pyr[0].channels()), 255);
}

void DenoiseChroma(cv::Mat& plane, int levels, float noise) {
  std::vector<cv::Mat> pyr;
  BuildLaplacianPyr(plane, levels, pyr);
  for (int i = 0; i < levels; ++i) {
    // The blur weakens towards the coarser levels: with noise 6, sigma runs 6, 3, 2, 1.5, 1.2.
    const float sigma = noise / float(i + 1);
    cv::GaussianBlur(pyr[i], pyr[i], cv::Size(3, 3), sigma, sigma);
  }
  RebuildByLaplacian(pyr, plane);
}

}  // namespace lumo
