// The grid-sampler custom layer of models that contain it, found by its class name.
// Inputs: the image (·, batch, C, H, W) and the grid (·, batch, Hout, Wout, 2); output
// (1, 1, C, Hout, Wout). The CPU evaluation packs the image into blocks of four channels,
// samples and unpacks; a batch of one is handled.
#pragma once

#include <CoreML/CoreML.h>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "grid_sampler.h"

class CoreMLGridSampler : public MLCustomLayer {
 public:
  // "engineName" (text), "align_corners" (bool), "padding_mode" and "mode" (int); a missing
  // key reads as false or 0. The error is never written.
  CoreMLGridSampler(const MLParameterDictionary& parameters, std::string* error);

  bool setWeightData(const std::vector<std::vector<uint8_t>>& weights, std::string* error) override;
  // One shape (1, 1, C, Hout, Wout); stores the shapes the evaluation uses. Shapes of
  // another rank than five, or a batch above one, are refused: no shape, and evaluation fails.
  std::vector<std::vector<int64_t>> outputShapesForInputShapes(const std::vector<std::vector<int64_t>>& inputShapes,
                                                               std::string* error) override;
  bool evaluateOnCPUWithInputs(const std::vector<MLMultiArray*>& inputs, const std::vector<MLMultiArray*>& outputs,
                               std::string* error) override;
  // No GPU path: does nothing and answers true.
  bool encodeToCommandBuffer(void* commandBuffer, const std::vector<void*>& inputs, const std::vector<void*>& outputs,
                             std::string* error) override;

  std::optional<std::string> opType() const;
  std::shared_ptr<teko::GridSampler> gridSamplerImpl() const;
  std::vector<int32_t> inputShape() const;
  std::vector<int32_t> gridShape() const;
  std::vector<int32_t> outputShape() const;

 private:
  mutable std::mutex properties_;
  std::optional<std::string> opType_;
  void* computePipelineState_ = nullptr;  // never set
  void* params_ = nullptr;                // never set
  std::shared_ptr<teko::GridSampler> gridSamplerImpl_;
  std::vector<int32_t> inputShape_{1, 1, 1, 1};
  std::vector<int32_t> gridShape_{1, 1, 1, 1};
  std::vector<int32_t> outputShape_{1, 1, 1, 1};
  bool shapesUsable_ = true;
  std::array<uint64_t, 3> threadgroupsPerGrid_{};    // never set
  std::array<uint64_t, 3> threadsPerThreadgroup_{};  // never set
};
