// Compile-level stand-in of the model runtime's feature and custom-layer types.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

typedef struct __CVBuffer* CVPixelBufferRef;

// A dense array of 32-bit floats with a shape, outermost dimension first.
class MLMultiArray {
 public:
  explicit MLMultiArray(std::vector<int64_t> shape) : shape_(std::move(shape)) {
    size_t n = shape_.empty() ? 0 : 1;
    for (int64_t d : shape_) n *= d > 0 ? size_t(d) : 0;
    data_.assign(n, 0.0f);
  }
  const std::vector<int64_t>& shape() const { return shape_; }
  size_t count() const { return data_.size(); }
  float* dataPointer() { return data_.data(); }
  const float* dataPointer() const { return data_.data(); }

 private:
  std::vector<int64_t> shape_;
  std::vector<float> data_;
};

enum class MLFeatureType { kInvalid = 0, kImage = 4, kMultiArray = 5 };

// One named input or output: a pixel buffer (not retained) or a multi-array.
class MLFeatureValue {
 public:
  static std::shared_ptr<MLFeatureValue> featureValueWithPixelBuffer(CVPixelBufferRef buffer) {
    auto v = std::make_shared<MLFeatureValue>();
    v->type_ = MLFeatureType::kImage;
    v->image_ = buffer;
    return v;
  }
  static std::shared_ptr<MLFeatureValue> featureValueWithMultiArray(std::shared_ptr<MLMultiArray> array) {
    auto v = std::make_shared<MLFeatureValue>();
    v->type_ = MLFeatureType::kMultiArray;
    v->array_ = std::move(array);
    return v;
  }
  MLFeatureType type() const { return type_; }
  CVPixelBufferRef imageBufferValue() const { return image_; }
  const std::shared_ptr<MLMultiArray>& multiArrayValue() const { return array_; }

 private:
  MLFeatureType type_ = MLFeatureType::kInvalid;
  CVPixelBufferRef image_ = nullptr;
  std::shared_ptr<MLMultiArray> array_;
};

// Hands named inputs to a prediction. No value (nullopt, nullptr) stands for nil.
class MLFeatureProvider {
 public:
  virtual ~MLFeatureProvider() = default;
  virtual std::optional<std::set<std::string>> featureNames() const = 0;
  virtual std::shared_ptr<MLFeatureValue> featureValueForName(const std::string& name) const = 0;
};

// A layer parameter: a number or a text. A missing key reads as false, 0 and no text.
class MLParameterValue {
 public:
  MLParameterValue() = default;
  MLParameterValue(double number) : number_(number) {}  // NOLINT: literals as values
  MLParameterValue(std::string text) : text_(std::move(text)) {}  // NOLINT
  MLParameterValue(const char* text) : text_(text) {}  // NOLINT
  bool boolValue() const { return number_ != 0.0; }
  int intValue() const { return int(number_); }
  const std::optional<std::string>& stringValue() const { return text_; }

 private:
  double number_ = 0.0;
  std::optional<std::string> text_;
};
using MLParameterDictionary = std::map<std::string, MLParameterValue>;

// A model's own layer; a model names its class. Shapes and arrays are of 32-bit floats.
class MLCustomLayer {
 public:
  virtual ~MLCustomLayer() = default;
  virtual bool setWeightData(const std::vector<std::vector<uint8_t>>& weights, std::string* error) = 0;
  virtual std::vector<std::vector<int64_t>> outputShapesForInputShapes(
      const std::vector<std::vector<int64_t>>& inputShapes, std::string* error) = 0;
  virtual bool evaluateOnCPUWithInputs(const std::vector<MLMultiArray*>& inputs,
                                       const std::vector<MLMultiArray*>& outputs, std::string* error) = 0;
  // The GPU entry: a command buffer and textures of the platform's GPU runtime.
  virtual bool encodeToCommandBuffer(void* commandBuffer, const std::vector<void*>& inputs,
                                     const std::vector<void*>& outputs, std::string* error) = 0;
};
