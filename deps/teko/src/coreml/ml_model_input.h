// Feature providers that hand named inputs to a prediction: one pixel buffer, one
// multi-array, or a dictionary of multi-arrays. TekoMLModelInput and MLModelInput are
// the same provider under the two class names models are built against.
#pragma once

#include <CoreML/CoreML.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace teko {

using MultiArrayDictionary = std::map<std::string, std::shared_ptr<MLMultiArray>>;

class ModelInputProvider : public MLFeatureProvider {
 public:
  // The buffer is not retained: the caller keeps it alive.
  void setBufferInput(CVPixelBufferRef buffer, const std::string& inputImageName);
  void setMLMultiArrayInput(std::shared_ptr<MLMultiArray> feature, const std::string& inputFeatureName);
  void setDictionaryInput(std::shared_ptr<MultiArrayDictionary> dictionary);

  // The names of one kind of input: the dictionary's keys, else the feature name, else the
  // image name; none when nothing is set.
  std::optional<std::set<std::string>> featureNames() const override;
  // The image name first, then the feature name, then the dictionary; none for other names.
  std::shared_ptr<MLFeatureValue> featureValueForName(const std::string& name) const override;

  const std::optional<std::string>& inputImageName() const { return inputImageName_; }
  const std::optional<std::string>& inputFeatureName() const { return inputFeatureName_; }
  CVPixelBufferRef buffer() const { return buffer_; }
  const std::shared_ptr<MLMultiArray>& feature() const { return feature_; }
  const std::shared_ptr<MultiArrayDictionary>& dictionary() const { return dictionary_; }

 private:
  std::optional<std::string> inputImageName_;
  std::optional<std::string> inputFeatureName_;
  CVPixelBufferRef buffer_ = nullptr;
  std::shared_ptr<MLMultiArray> feature_;
  std::shared_ptr<MultiArrayDictionary> dictionary_;
};

}  // namespace teko

class TekoMLModelInput : public teko::ModelInputProvider {};
class MLModelInput : public teko::ModelInputProvider {};
