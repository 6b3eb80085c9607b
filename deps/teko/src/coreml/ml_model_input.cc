/*
 * Keeps each kind of input in its own slot and wraps the matching one as a feature value when a
 * name is asked for. The setters do not clear one another, so names of several kinds can resolve
 * at the same time, although featureNames lists the names of one kind only.
 */
#include "ml_model_input.h"

namespace teko {

void ModelInputProvider::setBufferInput(CVPixelBufferRef buffer, const std::string& inputImageName) {
  buffer_ = buffer;
  inputImageName_ = inputImageName;
}

void ModelInputProvider::setMLMultiArrayInput(std::shared_ptr<MLMultiArray> feature, const std::string& inputFeatureName) {
  feature_ = std::move(feature);
  inputFeatureName_ = inputFeatureName;
}

void ModelInputProvider::setDictionaryInput(std::shared_ptr<MultiArrayDictionary> dictionary) {
  dictionary_ = std::move(dictionary);
}

std::optional<std::set<std::string>> ModelInputProvider::featureNames() const {
  // A dictionary that is set but empty still wins here: the result is an empty set, not nullopt.
  if (dictionary_) {
    std::set<std::string> keys;
    for (const auto& entry : *dictionary_) keys.insert(entry.first);
    return keys;
  }
  if (inputFeatureName_) return std::set<std::string>{*inputFeatureName_};
  if (inputImageName_) return std::set<std::string>{*inputImageName_};
  return std::nullopt;
}

std::shared_ptr<MLFeatureValue> ModelInputProvider::featureValueForName(const std::string& name) const {
  if (inputImageName_ && name == *inputImageName_) return MLFeatureValue::featureValueWithPixelBuffer(buffer_);
  if (inputFeatureName_ && name == *inputFeatureName_) return MLFeatureValue::featureValueWithMultiArray(feature_);
  if (dictionary_) {
    const auto it = dictionary_->find(name);
    if (it != dictionary_->end()) return MLFeatureValue::featureValueWithMultiArray(it->second);
  }
  return nullptr;
}

}  // namespace teko
