/*
 * Keeps each tensor as one flat vector of zero-filled floats sized from its shape; running a
 * session, fetching its output and converting an image do no work and report that to the caller.
 */
#include <algorithm>

#include "MNN/ImageProcess.hpp"
#include "MNN/Interpreter.hpp"
#include "MNN/Tensor.hpp"

namespace MNN {

namespace {

// A negative dimension counts as zero, so {2, -1, 3} gives 0, and so does an empty shape.
int Product(const std::vector<int>& shape) {
  if (shape.empty()) return 0;
  long long n = 1;
  for (int d : shape) n *= std::max(d, 0);
  return int(n);
}

}  // namespace

Tensor::Tensor(const std::vector<int>& shape, DimensionType type)
    : shape_(shape), type_(type), data_(size_t(Product(shape)), 0.0f) {}

Tensor::Tensor(const Tensor* tensor, DimensionType type, bool allocMemory) : type_(type) {
  if (tensor) shape_ = tensor->shape_;
  if (allocMemory) data_.assign(size_t(Product(shape_)), 0.0f);
}

int Tensor::elementSize() const { return Product(shape_); }

bool Tensor::copyToHostTensor(Tensor* hostTensor) const {
  // Compares stored floats, not shapes: {2, 3} copies into {6}, in unchanged order whatever the
  // dimension types.
  if (!hostTensor || hostTensor->data_.size() != data_.size()) return false;
  std::copy(data_.begin(), data_.end(), hostTensor->data_.begin());
  return true;
}

ErrorCode Interpreter::runSession(Session*) const { return NOT_SUPPORT; }

Tensor* Interpreter::getSessionOutput(const Session*, const char*) { return nullptr; }

namespace CV {

ErrorCode ImageProcess::convert(const uint8_t*, int, int, int, Tensor*) { return NOT_SUPPORT; }

}  // namespace CV
}  // namespace MNN
