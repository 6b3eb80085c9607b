// The extra frames of an insertion: a marked unit followed by its successor
// becomes totalFrame_ frames, the unit itself, then copies (repeat) or images
// interpolated towards the successor (freeze before rendering, frame insert
// after it). The last marked unit of a clip is emitted as copies.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "algo_frame_insert.h"
#include "frame_mapper_manager.h"
#include "render_input_base.h"
#include "render_output_base.h"

namespace wrex {

// Offset of an inserted frame from the unit it was made from (ms).
inline double InsertOffsetMs(const zor::MediaSampleMeta& meta) { return meta.auxReal1; }
inline void SetInsertOffsetMs(zor::MediaSampleMeta& meta, double ms) { meta.auxReal1 = ms; }

// A freeze or repeat unit (a count above 0).
bool IsFreezeOrRepeatUnit(const std::shared_ptr<InputUnit>& unit);

// One-line summary of a sample's times for log lines.
std::string MetaToString(const std::shared_ptr<zor::MediaSampleMeta>& meta);

class FrameInsert : public FrameMapperManager {
 public:
  FrameInsert(bool isPano, bool twoSamples);

  void SetFrameMapper(const std::shared_ptr<FrameMapper2>& mapper) override;

  // Before rendering: freeze and repeat units.
  void SetInput(const std::shared_ptr<InputUnit>& unit);
  void GetFrame(std::shared_ptr<InputUnit>& outUnit);
  void GetRepeatLastFrame(std::shared_ptr<InputUnit>& outUnit, int index);
  void CopyInput(const std::shared_ptr<InputUnit>& src, std::shared_ptr<InputUnit>& outUnit);

  // After rendering: frame-insert units.
  void SetInput(const std::shared_ptr<OutputUnit>& unit);
  void GetFrame(std::shared_ptr<OutputUnit>& outUnit);
  void GetRepeatLastFrame(std::shared_ptr<OutputUnit>& outUnit, int index);
  void CopyOutput(const std::shared_ptr<OutputUnit>& src, std::shared_ptr<OutputUnit>& outUnit);

  // A frame or image that could not be converted; nothing is emitted for it.
  const FErrorPtr& Error() const { return error_; }

 private:
  bool MapPair(const std::shared_ptr<AVFrame>& a, const std::shared_ptr<AVFrame>& b, cv::Mat& mat1, cv::Mat& mat2);
  void SetIntervalsAfterPair(double firstSrcMs, double secSrcMs, double firstMediaMs, double secMediaMs,
                             bool secMarked, bool input);
  std::shared_ptr<zor::MediaSampleMeta> AdvancedMeta(const zor::MediaSampleMeta& from, double sd, double md,
                                                     bool advanceSrc) const;
  // Both images of an output pair have one size.
  void CheckOutputPair(const cv::Mat& mat1, const cv::Mat& mat2) const;
  bool ReachesLimit(double mediaMs, const char* text, int k) const;

  std::shared_ptr<AlgoFrameInsert> algoFrameInsert_;
  std::shared_ptr<AlgoFrameInsert> secAlgoFrameInsert_;
  std::shared_ptr<InputUnit> firstInput_;
  std::shared_ptr<InputUnit> secInput_;
  std::shared_ptr<OutputUnit> firstOutput_;
  std::shared_ptr<OutputUnit> secOutput_;
  int totalFrame_ = 0;
  int frameIndex_ = 0;
  double repeatIntervalSrcMs_ = -1.0;
  double repeatIntervalMediaMs_ = -1.0;
  double limitMediaMs_ = -1.0;
  std::vector<cv::Mat> panoMats_;
  bool isPano_ = false;
  FErrorPtr error_ = kWrexNoError;
};

}  // namespace wrex
