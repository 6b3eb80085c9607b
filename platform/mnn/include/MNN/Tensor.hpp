// Tensors of 32-bit floats with a shape and a dimension order.
#pragma once

#include <vector>

namespace MNN {

class Tensor {
 public:
  // TENSORFLOW: channels last; CAFFE: channel planes; CAFFE_C4: channels in blocks of four.
  enum DimensionType { TENSORFLOW = 0, CAFFE = 1, CAFFE_C4 = 2 };

  // A host tensor of the shape, filled with zeros.
  explicit Tensor(const std::vector<int>& shape, DimensionType type = CAFFE);
  // A host tensor with the shape of another one, with memory of its own when allocMemory is set.
  Tensor(const Tensor* tensor, DimensionType type = CAFFE, bool allocMemory = true);
  Tensor(const Tensor&) = delete;
  Tensor& operator=(const Tensor&) = delete;

  DimensionType getDimensionType() const { return type_; }
  std::vector<int> shape() const { return shape_; }
  // Number of elements: the product of the shape.
  int elementSize() const;
  // Copies the elements into a host tensor of as many elements; false otherwise.
  bool copyToHostTensor(Tensor* hostTensor) const;

  template <typename T>
  T* host() const {
    return data_.empty() ? nullptr : reinterpret_cast<T*>(const_cast<float*>(data_.data()));
  }

 private:
  std::vector<int> shape_;
  DimensionType type_ = CAFFE;
  std::vector<float> data_;
};

}  // namespace MNN
