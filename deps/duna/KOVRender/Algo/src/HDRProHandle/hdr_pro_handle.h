// The HDR network handle: takes each frame off the GPU into a CPU image and
// runs the network on a 256 x 256 copy into a bilateral grid of affine colour
// transforms, which the filter applies at full resolution.
#pragma once

#include <memory>
#include <vector>

#include <glm/glm.hpp>
#include <opencv2/core.hpp>

#include "accleration_buffer_queue.h"
#include "algo_types.h"
#include "hdrnet_config.h"
#include "mnn_pipeline.h"

namespace kovrender {

class HDRProHandle {
 public:
  explicit HDRProHandle(CopyMode copyMode);
  ~HDRProHandle();

  // Sizes the CPU image, the grid and the buffer queue; a copy mode NONE
  // fails. A size that failed fails again at once, without new log lines.
  bool InitGPUResource(Torvik::AppContext* appContext, int width, int height);
  // Drops the buffer queue while its context lives; the next InitGPUResource starts afresh.
  void ReleaseGPUResource();
  // 0 on success; 2 for an empty image, 25 without a pipeline, 54 when the
  // output does not match the grid, else the failing step's code.
  int RunModel(cv::Mat image, float* output, int outputSize);
  bool Process(Torvik::Gfx& gfx, const Torvik::Id& texture, const Torvik::Id& pass);

  void SetPipeline(std::shared_ptr<teko::util::MNNPipeline> pipeline) { pipeline_ = std::move(pipeline); }
  const std::vector<float>& Grid() const { return grid_; }
  const teko::hdrnet::HdrnetConfig& Config() const { return config_; }
  Torvik::Id LastTexture() const { return lastTexture_; }
  const glm::mat4& Ccm() const { return ccm_; }
  const float (&GuideShifts() const)[16][3] { return guideShifts_; }
  const float (&GuideSlopes() const)[16][3] { return guideSlopes_; }
  const float (&GuideMixWeights() const)[3] { return guideMixWeights_; }
  float GuideBias() const { return guideBias_; }
  // Grid elements: product of the grid shape (24,576).
  int GridSize() const;

 private:
  std::vector<float> grid_;
  glm::mat4 ccm_{1.0f};
  float guideShifts_[16][3] = {};
  float guideSlopes_[16][3] = {};
  float guideMixWeights_[3] = {};
  float guideBias_ = 0.0f;
  std::shared_ptr<teko::util::MNNPipeline> pipeline_;
  teko::hdrnet::HdrnetConfig config_;
  bool inited_ = false;
  int width_ = 0;
  int height_ = 0;
  cv::Mat image_;
  CopyMode copyMode_;
  Torvik::Id lastTexture_;
  std::shared_ptr<AcclerationBufferQueue> bufferQueue_;
  bool unavailableLogged_ = false;
  bool failed_ = false;
};

}  // namespace kovrender
