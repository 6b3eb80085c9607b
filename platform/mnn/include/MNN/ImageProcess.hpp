// Conversion of 8-bit images into input tensors.
#pragma once

#include <cstdint>

#include "MNN/ErrorCode.hpp"
#include "MNN/Tensor.hpp"

namespace MNN {
namespace CV {

class ImageProcess {
 public:
  virtual ~ImageProcess() = default;
  // Converts width x height pixels (stride 0: packed rows) into the tensor: NOT_SUPPORT here.
  virtual ErrorCode convert(const uint8_t* source, int iw, int ih, int stride, Tensor* dest);
};

}  // namespace CV
}  // namespace MNN
