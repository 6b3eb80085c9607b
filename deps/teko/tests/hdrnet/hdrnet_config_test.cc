/*
 * Pins down the fixed facts of the hdrnet model that other code depends on: tensor names, input
 * shape and the shape of the coefficient grid. The configuration hands out one shared description
 * and a reference to its grid shape. The last test covers the key holder, which keeps six entries
 * whatever number it is given.
 */
#include <gtest/gtest.h>

#include <functional>
#include <numeric>

#include "hdrnet_config.h"
#include "model_dencrypt.h"

namespace teko {
namespace {

TEST(HdrnetConfig, DescriptionOfTheNetwork) {
  hdrnet::HdrnetConfig config;
  const std::shared_ptr<util::ModelDescription> description = config.GetModelDescription();
  ASSERT_NE(description, nullptr);
  const util::ModelInfo& info = description->GetModelInfo();
  EXPECT_FALSE(info.flag);
  EXPECT_EQ(info.label, "unknown");
  EXPECT_EQ(info.input_shapes, (std::vector<std::vector<int32_t>>{{1, 3, 256, 256}}));
  EXPECT_TRUE(info.output_shapes.empty());
  EXPECT_EQ(info.input_names, std::vector<std::string>{"lowres_input:0"});
  EXPECT_EQ(info.output_names, std::vector<std::string>{"output_coefficients"});
  EXPECT_TRUE(info.aux_values_1.empty());
  EXPECT_TRUE(info.aux_values_2.empty());
}

TEST(HdrnetConfig, SharedDescriptionAndGrid) {
  hdrnet::HdrnetConfig config;
  // The temporary copy counts too.
  const long before = config.GetModelDescription().use_count() - 1;
  const auto a = config.GetModelDescription();
  const auto b = config.GetModelDescription();
  EXPECT_EQ(a.get(), b.get());
  // If the configuration holds one reference, before is 1 and the two copies make 3. A description
  // built anew on each call would fail here and in the pointer comparison.
  EXPECT_EQ(a.use_count(), before + 2);

  // This is a reference into config, so it is valid only as long as config lives.
  const std::vector<int32_t>& grid = config.GetGridShape();
  EXPECT_EQ(grid, (std::vector<int32_t>{3, 8, 16, 16, 4}));
  const int total = std::accumulate(grid.begin(), grid.end(), 1, std::multiplies<int>());
  // 3 * 8 * 16 * 16 * 4 = 24576 floats in all; dividing by the leading 3 leaves 8192 for each
  // part.
  EXPECT_EQ(total, 24576);
  EXPECT_EQ(total / grid[0], 16 * 16 * 8 * 4);
  EXPECT_EQ(total / grid[0], 8192);
}

TEST(ModelDencrypt, SixKeysEmptyUntilSet) {
  ModelDencrypt keys;
  EXPECT_EQ(keys.Keys(), std::vector<std::string>(6));
  // Seven entries go in and the seventh is dropped, so the size stays at six.
  keys.SetKeys({"a", "b", "c", "d", "e", "f", "g"});
  EXPECT_EQ(keys.Keys(), (std::vector<std::string>{"a", "b", "c", "d", "e", "f"}));
  // A shorter list replaces the whole set: the five remaining entries become empty and do not keep
  // b to f.
  keys.SetKeys({"x"});
  EXPECT_EQ(keys.Keys(), (std::vector<std::string>{"x", "", "", "", "", ""}));
  EXPECT_EQ(ModelDencrypt::instance_.Keys().size(), 6u);
}

}  // namespace
}  // namespace teko
