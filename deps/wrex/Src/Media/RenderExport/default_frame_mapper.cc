/*
 * Turns frames into RGBA or I420 matrices and back, both directions reading one colour type.
 * Mapping a frame in fills last_, which mapping a matrix out requires, so a MapAVFrame2CVMat call
 * must come first.
 */
#include "default_frame_mapper.h"

#include "ex_mat_color_type.h"
#include "llog.h"
#include "wrex_frame_util.h"

namespace wrex {

bool AVFrameToCVMat(const std::shared_ptr<AVFrame>& frame, cv::Mat& mat) {
  // A fresh matrix has no row padding, so width * 4 below is its true row size. It stays allocated
  // when the conversion fails; the caller releases it.
  mat = cv::Mat(frame->height, frame->width, CV_8UC4);
  return AVFrameToRGBA(frame, mat.data, frame->width * 4);
}

void FrameColorMemo::Note(const AVFrame& frame, const char* formatText, const char* rangeText,
                          const char* spaceText) {
  auto note = [](int& last, int now, const char* text) {
    // A stored -1 means nothing seen yet, so the first value is kept without a log line. After
    // that only a change is logged, once.
    if (last == now) return;
    if (last != -1) LOG(3) << text << last << " != " << now;
    last = now;
  };
  note(format, frame.format, formatText);
  note(colorRange, frame.color_range, rangeText);
  note(colorSpace, frame.colorspace, spaceText);
}

bool FrameColorMemo::Known() const { return format != -1 && colorRange != -1 && colorSpace != -1; }

void DefaultFrameMapper::SetCVMatColorType(int type) {
  LOG(1) << name_ << " set frame mapper colortype " << type;
  colorType_ = type;
}

cv::Mat DefaultFrameMapper::MapAVFrame2CVMat(const std::shared_ptr<AVFrame>& frame) {
  cv::Mat mat;
  const int type = GetCVMatColorType();
  if (type == EX_MAT_COLOR_RGBA) {
    if (!AVFrameToCVMat(frame, mat)) {
      LOG(3) << "AVFrameToCVMat error";
      mat.release();
    }
  } else if (type == EX_MAT_COLOR_I420) {
    if (!AVFrameToCVMatI420(frame, mat)) {
      LOG(3) << "AVFrameToCVMatI420 error";
      mat.release();
    }
  } else {
    CHECK(false) << " DefaultFrameMapper MapAVFrame2CVMat error type " << type;
  }
  // Noted even when the conversion failed, so last_ follows the latest frame given.
  last_.Note(*frame, " frame format mismatch(", " frame colorrange mismatch(", " frame colorspace mismatch(");
  return mat;
}

std::shared_ptr<AVFrame> DefaultFrameMapper::MapCVMat2AVFrame(const cv::Mat& mat) {
  CHECK(last_.format != -1) << " lastAVFrameFormat_ -1";
  CHECK(last_.colorRange != -1) << " lastAVFrameColorRange_ -1";
  CHECK(last_.colorSpace != -1) << " lastAVFrameColorSpace_ -1";
  const auto format = static_cast<AVPixelFormat>(last_.format);
  const auto space = static_cast<AVColorSpace>(last_.colorSpace);
  const auto range = static_cast<AVColorRange>(last_.colorRange);
  const int type = colorType_;
  std::shared_ptr<AVFrame> frame;
  if (type == EX_MAT_COLOR_RGBA) {
    frame = NewAVFrame2(mat.cols, mat.rows, format, space, range);
    // The null test comes first so that the converter never gets a null frame.
    if (!frame || !RGBACVMatToAVFrameData(mat, frame)) {
      LOG(3) << "RGBACVMatToAVFrameData error ";
      frame.reset();
    }
  } else if (type == EX_MAT_COLOR_I420) {
    // An I420 matrix stacks the chroma rows under the luma rows: 1620 rows hold a picture of
    // height 1080. Multiplying before dividing keeps the integer result exact.
    frame = NewAVFrame2(mat.cols, mat.rows * 2 / 3, format, space, range);
    if (!frame || !YUVI420CVMatToAVFrameData(mat, frame)) {
      LOG(3) << "YUVI420CVMatToAVFrameData error";
      frame.reset();
    }
  } else {
    CHECK(false) << " DefaultFrameMapper MapCVMat2AVFrame error type " << type;
  }
  return frame;
}

}  // namespace wrex
