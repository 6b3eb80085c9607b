/*
 * Runs a grid sampler as a Core ML custom layer on the CPU. The constructor builds the sampler
 * from the layer parameters, the shape query checks and stores the shapes, and evaluation uses
 * those stored shapes to pack the image into blocks of four channels, sample it and unpack the
 * result. The shape query therefore has to come before evaluation. One mutex guards the stored
 * state.
 */
#include "coreml_grid_sampler.h"

#include <limits>

#include "tensor_format_convert.h"

namespace {

// A zero or negative dimension makes the whole count 0, so a negative size never turns into a huge
// unsigned one.
size_t Elements(const std::vector<int32_t>& shape) {
  size_t n = 1;
  for (int32_t d : shape) n *= d > 0 ? size_t(d) : 0;
  return n;
}

// The layer's shapes: five dimensions, batch (element 1) of one, sizes within int32.
bool Usable(const std::vector<int64_t>& shape) {
  if (shape.size() != 5 || shape[1] > 1) return false;
  for (int64_t d : shape)
    if (d > std::numeric_limits<int32_t>::max() || d < std::numeric_limits<int32_t>::min()) return false;
  return true;
}

}  // namespace

CoreMLGridSampler::CoreMLGridSampler(const MLParameterDictionary& parameters, std::string*) {
  // A missing key yields a default-constructed value, so the conversions below decide the
  // defaults.
  const auto read = [&](const char* key) {
    const auto it = parameters.find(key);
    return it == parameters.end() ? MLParameterValue() : it->second;
  };
  opType_ = read("engineName").stringValue();
  const bool align = read("align_corners").boolValue();
  const teko::PaddingMode padding = teko::PaddingMode(read("padding_mode").intValue());
  const teko::InterpMode mode = teko::InterpMode(read("mode").intValue());
  gridSamplerImpl_ = std::make_shared<teko::GridSampler>(mode, padding, align);
}

bool CoreMLGridSampler::setWeightData(const std::vector<std::vector<uint8_t>>&, std::string*) { return true; }

std::vector<std::vector<int64_t>> CoreMLGridSampler::outputShapesForInputShapes(
    const std::vector<std::vector<int64_t>>& inputShapes, std::string*) {
  std::lock_guard<std::mutex> lock(properties_);
  // As written, other shapes wrote past the stored shapes or the packed output.
  if (inputShapes.size() < 2 || !Usable(inputShapes[0]) || !Usable(inputShapes[1])) {
    // Makes a later evaluation fail instead of running with shapes left from an earlier call.
    shapesUsable_ = false;
    return {};
  }
  const std::vector<int64_t>& s0 = inputShapes[0];
  const std::vector<int64_t>& s1 = inputShapes[1];
  // Channels come from the input, height and width from the grid: input {1, 1, 3, 64, 48} with
  // grid {1, 1, 32, 24, 2} gives {1, 1, 3, 32, 24}.
  const std::vector<int64_t> out = {1, 1, s0[2], s1[2], s1[3]};
  // Starts at 1 to drop the leading dimension, leaving the four that the sampler works with.
  for (size_t i = 1; i < s0.size(); ++i) {
    inputShape_[i - 1] = int32_t(s0[i]);
    gridShape_[i - 1] = int32_t(s1[i]);
    outputShape_[i - 1] = int32_t(out[i]);
  }
  shapesUsable_ = true;
  return {out};
}

bool CoreMLGridSampler::evaluateOnCPUWithInputs(const std::vector<MLMultiArray*>& inputs,
                                                const std::vector<MLMultiArray*>& outputs, std::string*) {
  if (inputs.size() < 2 || outputs.empty() || !inputs[0] || !inputs[1] || !outputs[0]) return false;
  std::vector<int32_t> in, grid, out;
  std::shared_ptr<teko::GridSampler> sampler;
  {
    // Copies the state under the lock and samples without it, so a long evaluation doesn't block
    // the other methods. The copied pointer keeps the sampler alive meanwhile.
    std::lock_guard<std::mutex> lock(properties_);
    if (!shapesUsable_) return false;
    in = inputShape_;
    grid = gridShape_;
    out = outputShape_;
    sampler = gridSamplerImpl_;
  }
  // Larger buffers are accepted; smaller ones would be read or written past their end.
  if (!sampler || inputs[0]->count() < Elements(in) || inputs[1]->count() < Elements(grid) ||
      outputs[0]->count() < Elements(out))
    return false;

  // Channels are rounded up to blocks of four and the block is folded into the width: {1, 3, 64,
  // 48} becomes {1, 1, 64, 192}, and 5 channels would need 2 blocks.
  const std::vector<int32_t> packedIn = {in[0], (in[1] + 3) / 4, in[2], 4 * in[3]};
  std::vector<float> image(Elements(packedIn));
  if (teko::ConvertTensorFormat(inputs[0]->dataPointer(), image.data(), teko::TensorFormat::kNCHW,
                                teko::TensorFormat::kNC4HW4, in, packedIn) != 0)
    return false;
  const std::vector<int32_t> packedOut = {out[0], (out[1] + 3) / 4, out[2], 4 * out[3]};
  std::vector<float> result(Elements(packedOut));
  if (sampler->Execute(image.data(), inputs[1]->dataPointer(), packedIn, grid, packedOut, result.data(),
                       teko::TensorFormat::kNC4HW4) != 0)
    return false;
  // Only this last step writes to the caller's output, so a failure before it leaves that buffer
  // untouched.
  return teko::ConvertTensorFormat(result.data(), outputs[0]->dataPointer(), teko::TensorFormat::kNC4HW4,
                                   teko::TensorFormat::kNCHW, packedOut, out) == 0;
}

bool CoreMLGridSampler::encodeToCommandBuffer(void*, const std::vector<void*>&, const std::vector<void*>&,
                                              std::string*) {
  return true;
}

std::optional<std::string> CoreMLGridSampler::opType() const {
  std::lock_guard<std::mutex> lock(properties_);
  return opType_;
}

// The caller shares ownership of the sampler itself; the shape getters below return copies made
// under the lock.
std::shared_ptr<teko::GridSampler> CoreMLGridSampler::gridSamplerImpl() const {
  std::lock_guard<std::mutex> lock(properties_);
  return gridSamplerImpl_;
}

std::vector<int32_t> CoreMLGridSampler::inputShape() const {
  std::lock_guard<std::mutex> lock(properties_);
  return inputShape_;
}

std::vector<int32_t> CoreMLGridSampler::gridShape() const {
  std::lock_guard<std::mutex> lock(properties_);
  return gridShape_;
}

std::vector<int32_t> CoreMLGridSampler::outputShape() const {
  std::lock_guard<std::mutex> lock(properties_);
  return outputShape_;
}
