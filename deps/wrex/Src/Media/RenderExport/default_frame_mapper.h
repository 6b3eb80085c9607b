// The export's own frame mappers: RGBA or I420 images, and pixel-buffer frames
// for the transition cache. A cv::Mat carries no colour metadata, so the way
// back takes the format, range and colour space of the last frame mapped in.
#pragma once

#include <string>

#include "frame_mapper2.h"

namespace wrex {

// mat becomes a height x width RGBA image of the frame; false when it cannot.
bool AVFrameToCVMat(const std::shared_ptr<AVFrame>& frame, cv::Mat& mat);

// Remembers format, range and colour space of the frames going one way and logs
// every change (prefixes name the direction).
class FrameColorMemo {
 public:
  void Note(const AVFrame& frame, const char* formatText, const char* rangeText, const char* spaceText);
  bool Known() const;
  int format = -1;
  int colorRange = -1;
  int colorSpace = -1;
};

class DefaultFrameMapper : public FrameMapper2 {
 public:
  explicit DefaultFrameMapper(const std::string& name) : name_(name) {}

  void SetCVMatColorType(int type);
  int GetCVMatColorType() override { return colorType_; }
  cv::Mat MapAVFrame2CVMat(const std::shared_ptr<AVFrame>& frame) override;
  std::shared_ptr<AVFrame> MapCVMat2AVFrame(const cv::Mat& mat) override;

 private:
  FrameColorMemo last_;
  int colorType_ = 0;
  std::string name_;
};

}  // namespace wrex
