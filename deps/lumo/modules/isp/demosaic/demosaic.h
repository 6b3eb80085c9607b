// Demosaicers: a single-channel 16-bit Bayer mosaic to a three-channel 16-bit image.
#pragma once

#include <cstdint>
#include <memory>
#include <opencv2/core.hpp>

#include "raw_type.h"

namespace lumo {
namespace isp {

class DemosaicImpl;

class Demosaic {
 public:
  enum Algo : int { ALGO_RCD = 0, ALGO_DFPD = 1, ALGO_SIMPLE = 2, ALGO_LDI = 3, ALGO_LINEAR = 4 };
  enum OutputType : int { OUTPUT_BGR = 0, OUTPUT_RGB = 1 };

  // Empty for an unknown algorithm. An unknown layout still makes a demosaicer (filter 0: all red).
  static std::shared_ptr<Demosaic> Create(zor::RAWTYPE raw_type, float white_level, Algo algo,
                                          OutputType output_type);

  // src CV_16UC1; dst is reused when it is CV_16UC3 of src's size and allocated (all 0) when empty. A frame
  // that fails these checks is skipped after its log line, dst untouched.
  void Exec(cv::InputArray src, cv::OutputArray dst);

 private:
  explicit Demosaic(std::shared_ptr<DemosaicImpl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<DemosaicImpl> impl_;
};

class DemosaicImpl {
 public:
  virtual ~DemosaicImpl();

  void exec(cv::InputArray src, cv::OutputArray dst);
  // Binds src and dst; false when the frame is to be skipped.
  virtual bool preprocess(cv::InputArray src, cv::OutputArray dst);
  virtual void postprocess() {}
  virtual void runCPU() = 0;
  // A three-channel image back into a mosaic (dst: CV_16UC1 of src's size, already allocated).
  virtual void mosaic(const cv::Mat& src, cv::Mat& dst);
  // The ceiling of a result sample: white_level truncated, within the 16-bit range.
  int whiteCeiling() const;

  int output_type = 0;
  zor::RAWTYPE raw_type = zor::RAW_RGGB;
  int device = 0;
  float white_level = 0.0f;
  uint32_t filter = 0x94949494u;
  int height = 0;
  int width = 0;
  cv::Mat src;
  cv::Mat dst;
  int tile_width = 0;
  int tile_height = 0;

 private:
  // Set when the caller's result is not continuous: the frame is made here and copied out.
  cv::Mat caller_dst_;
};

}  // namespace isp
}  // namespace lumo
