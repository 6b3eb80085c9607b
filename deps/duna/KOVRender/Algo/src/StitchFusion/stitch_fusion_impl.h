// The state behind StitchFusion: the fusion object, the frame description it
// was opened for and the cached result of the last computed frame.
#pragma once

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <CoreVideo/CoreVideo.h>
#include <opencv2/core.hpp>

#include "asset/media_sample.h"
#include "fisheye_image_fusion.h"
#include "lumo_types.h"
#include "stitch_fusion.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace kovrender {

// Holds the fusion object between frames and declares two typed routes from samples to maps. On
// one, GetCVPixelBuffer fills the list that GetFustionMapFromCVPixelBuffer takes; on the other,
// GetMatFromMediaSamples fills the nested plane lists that GetFusionMapFromMat takes. Both end in
// a left and a right matrix. The methods share the fields and no lock is among them, so calls on
// one object must not overlap.
class StitchFusionImpl {
 public:
  using FusionType = std::tuple<lumo::eComputeType, lumo::ePixelFormat, lumo::eColorRange>;
  using Samples = std::vector<std::shared_ptr<zor::MediaSample>>;

  // Stores the flags and opens nothing: fusion_ stays null and inited_ false until a later call
  // sets them.
  explicit StitchFusionImpl(int hwAccelFlags) : hwAccelFlags_(hwAccelFlags) {}

  bool Process(const std::shared_ptr<FrameTextureData>& frame, const cv::Mat& leftMap, const cv::Mat& rightMap,
               StitchFusion::Result& result);
  bool CheckSamplesFormatSame(const Samples& samples) const;
  static void GetEmptyFusionResult(StitchFusion::Result& result, int width, int height);
  FusionType ChooseFusionType(const std::shared_ptr<zor::MediaSample>& sample) const;
  void SureInit(int width, int height, const std::shared_ptr<AVFrame>& frame, const FusionType& type);
  bool GetFusionMapFromFrame(const Samples& samples, cv::Mat& left, cv::Mat& right);
  void GetAHardwareBuffer(const Samples& samples, std::vector<void*>& buffers) const;
  // A CVPixelBufferRef is a bare pointer, so the vector by itself retains nothing.
  void GetCVPixelBuffer(const Samples& samples, std::vector<CVPixelBufferRef>& buffers) const;
  bool GetFustionMapFromCVPixelBuffer(const std::vector<CVPixelBufferRef>& buffers, cv::Mat& left, cv::Mat& right);
  // False (with "unsupport format:") for a frame without a plane layout here.
  bool GetMatFromMediaSamples(const Samples& samples, std::vector<std::vector<cv::Mat>>& mats);
  bool GetFusionMapFromMat(const std::vector<std::vector<cv::Mat>>& mats, cv::Mat& left, cv::Mat& right);

  int hwAccelFlags_;
  // Starts at -1, outside the values 1, 3, 4 and 7 that ConverAlgoType returns.
  lumo::eComputeType computeType_ = static_cast<lumo::eComputeType>(-1);
  lumo::ePixelFormat pixelFormat_ = static_cast<lumo::ePixelFormat>(-1);
  lumo::eColorRange colorRange_ = lumo::eColorRange::LIMITED;
  lumo::eYuvEnc yuvEncode_ = lumo::eYuvEnc::BT601;
  std::shared_ptr<lumo::FisheyeImageFusion> fusion_;
  bool inited_ = false;
  int frameFormat_ = -1;
  int frameColorRange_ = 0;
  int frameColorSpace_ = 2;
  bool copyCudaToHost_ = false;
  int mapWidth_ = 0, mapHeight_ = 0;
  std::shared_ptr<AVFrame> hostFrames_[2];
  void* cudaContext_ = nullptr;
  bool perfTrace_ = false;
  int debugLevel_ = 0;
  std::string debugPath_;
  zor::MediaSampleMeta lastSampleMeta_;
  // Copying this struct copies shared pointers, so both copies refer to the same map data.
  StitchFusion::Result lastResult_;
  // Plain cv::Mat assignment shares pixels; only a deep copy is shielded from later writes to the
  // source map.
  cv::Mat lastLeftMap_, lastRightMap_;
};

}  // namespace kovrender
