/*
 * Runs the same tests over both input providers, so that they stay interchangeable. An image
 * buffer, a multi-array and a dictionary of arrays can be set side by side: featureNames reports
 * the names of one kind, the dictionary before the feature and the feature before the image, while
 * featureValueForName still finds the others.
 */
#include <gtest/gtest.h>

#include "ml_model_input.h"

namespace teko {
namespace {

// The fixture is empty and exists to carry the provider type, which the tests reach as TypeParam.
template <typename T>
class ModelInput : public ::testing::Test {};
using Providers = ::testing::Types<TekoMLModelInput, MLModelInput>;
TYPED_TEST_SUITE(ModelInput, Providers);

// No pixel buffer lives at this address; the tests compare the pointer and must not read through
// it.
CVPixelBufferRef FakeBuffer() { return reinterpret_cast<CVPixelBufferRef>(0x1000); }

TYPED_TEST(ModelInput, NamesFollowThePrecedenceValuesAnswerEveryKind) {
  TypeParam p;
  // Before any input is set there is no name set at all, which differs from a set holding an empty
  // name.
  EXPECT_FALSE(p.featureNames().has_value());
  EXPECT_EQ(p.featureValueForName("image"), nullptr);

  p.setBufferInput(FakeBuffer(), "image");
  EXPECT_EQ(p.featureNames(), (std::set<std::string>{"image"}));

  auto feature = std::make_shared<MLMultiArray>(std::vector<int64_t>{1, 2});
  p.setMLMultiArrayInput(feature, "feature");
  // Only the feature name is reported, yet both names answer.
  EXPECT_EQ(p.featureNames(), (std::set<std::string>{"feature"}));
  const auto image = p.featureValueForName("image");
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->type(), MLFeatureType::kImage);
  EXPECT_EQ(image->imageBufferValue(), FakeBuffer());
  const auto array = p.featureValueForName("feature");
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(array->multiArrayValue(), feature);

  auto dict = std::make_shared<MultiArrayDictionary>();
  auto a = std::make_shared<MLMultiArray>(std::vector<int64_t>{3});
  (*dict)["a"] = a;
  (*dict)["b"] = std::make_shared<MLMultiArray>(std::vector<int64_t>{4});
  p.setDictionaryInput(dict);
  EXPECT_EQ(p.featureNames(), (std::set<std::string>{"a", "b"}));
  EXPECT_EQ(p.featureValueForName("a")->multiArrayValue(), a);
  // The dictionary hides the feature name from featureNames but does not remove the array behind
  // it.
  EXPECT_EQ(p.featureValueForName("feature")->multiArrayValue(), feature);
  EXPECT_EQ(p.featureValueForName("c"), nullptr);
}

TYPED_TEST(ModelInput, ImageNameWinsOverAnEqualFeatureName) {
  TypeParam p;
  p.setMLMultiArrayInput(std::make_shared<MLMultiArray>(std::vector<int64_t>{1}), "x");
  p.setBufferInput(FakeBuffer(), "x");
  // Both inputs answer to x, and the lookup has to settle on the image.
  const auto v = p.featureValueForName("x");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->type(), MLFeatureType::kImage);
  // An empty name is a name once set.
  TypeParam q;
  q.setBufferInput(FakeBuffer(), "");
  EXPECT_EQ(q.featureNames(), (std::set<std::string>{""}));
  EXPECT_NE(q.featureValueForName(""), nullptr);
}

}  // namespace
}  // namespace teko
