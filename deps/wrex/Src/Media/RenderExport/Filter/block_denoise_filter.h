// Optional temporal denoiser after the render: each frame is denoised by the
// clip's block or sequence denoiser; the late answers are paired in order with
// a record of what each unit carried besides its picture.
#pragma once

#include <list>
#include <memory>
#include <vector>

#include "algo_block_denoise.h"
#include "algo_sequence_denoise.h"
#include "block_denoise_data.h"
#include "export_filter.h"
#include "frame_mapper_manager.h"
#include "render_output_base.h"

namespace wrex {

class BlockDenoiseFilter : public ExportFilter<OutputUnit>, public FrameMapperManager {
 public:
  struct UnitInfo {
    bool preFrameInsert = false;
    int32_t frameInsertCnt = -1;
    std::shared_ptr<AVFrame> frameToWR;
    std::shared_ptr<InsertInfo> insertInfo;
    std::shared_ptr<zor::MediaSampleMeta> meta = std::make_shared<zor::MediaSampleMeta>();
  };

  BlockDenoiseFilter(int32_t width, int32_t height, int32_t queueCapacity);
  ~BlockDenoiseFilter() override;

  void SetNextFiler(const std::shared_ptr<ExportFilter<OutputUnit>>& next) { nextFilter_ = next; }
  void SetBlockDenoiseParam(const std::shared_ptr<BlockDenoiseParam>& param) { blockDenoiseParam_ = param; }
  // Engine thread, between the clips.
  FErrorPtr SetClipBlockDenoiseData(int clipIndex, const std::shared_ptr<ClipBlockDenoiseData>& data);
  FErrorPtr SetClipSequenceDenoiseData(int clipIndex, const std::shared_ptr<ClipSequenceDenoiseData>& data);
  // Block parameters of the frame at the time (ms) from the clip's curve and table.
  FErrorPtr GetBlockParam(double timeMs, int32_t& refNum, int32_t& strength);

  FErrorPtr Start() override;
  FErrorPtr FilterClipStart(int clipIndex) override;
  FErrorPtr Filter(const std::shared_ptr<OutputUnit>& unit) override;
  FErrorPtr FilterClipEnd(int clipIndex) override;
  FErrorPtr End() override;
  void FilterCancel() override;

 private:
  void CheckWHValid();
  int32_t GetPixelFormat() const;
  void UnitTask(const std::shared_ptr<OutputUnit>& unit);
  FErrorPtr FilterInternal(std::vector<cv::Mat>& results);
  FErrorPtr NextFilter(const cv::Mat& image);
  FErrorPtr SendEof(bool reset);
  void ClipEndTask(int clipIndex);

  std::shared_ptr<ExportFilter<OutputUnit>> nextFilter_;
  std::shared_ptr<AlgoBlockDenoise> algoBlockDenoise_;
  std::shared_ptr<AlgoSequenceDenoise> algoSequenceDenoise_;
  std::list<std::shared_ptr<UnitInfo>> insertInfoList_;
  std::shared_ptr<ClipBlockDenoiseData> clipBlockDenoiseData_;
  std::shared_ptr<ClipSequenceDenoiseData> clipSequenceDenoiseData_;
  std::vector<double> curveTimes_;
  size_t curveIndex_ = 0;
  std::shared_ptr<BlockDenoiseParam> blockDenoiseParam_;
  std::vector<double> levelKeys_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t denoiseCount_ = 0;
};

}  // namespace wrex
