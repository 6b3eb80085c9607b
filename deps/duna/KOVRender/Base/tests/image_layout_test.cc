/*
 * Checks which 3x3 texture transform each image layout yields, for flat pictures and for single
 * fisheye lenses. Both table tests send a point through the matrix with Apply and compare
 * coordinates, so they fix the effect of a transform, not its stored form.
 */
#include <gtest/gtest.h>

#include <glm/vec3.hpp>

#include "image_layout.h"

namespace kovrender {
namespace {

// The third component of 1 lets the matrix's last column act as a shift.
glm::vec3 Apply(const glm::mat3& m, float u, float v) { return m * glm::vec3(u, v, 1.0f); }

TEST(ImageLayoutTest, Comparisons) {
  ImageLayout a(ImageLayout::COMBINED_2_IMAGES);
  EXPECT_TRUE(a == ImageLayout::COMBINED_2_IMAGES);
  EXPECT_TRUE(a != ImageLayout::SINGLE_IMAGE);
  EXPECT_TRUE(a == ImageLayout(ImageLayout::COMBINED_2_IMAGES));
  EXPECT_TRUE(a != ImageLayout());
  EXPECT_EQ(ImageLayout().value(), ImageLayout::SINGLE_IMAGE);
}

TEST(ImageLayoutTest, PlaneTransforms) {
  // The half layouts squeeze one axis into 0..0.5 or 0.5..1: u 0.4 gives 0.4 / 2 = 0.2 for the
  // first half and 0.5 + 0.2 = 0.7 for the second, while v stays.
  const struct {
    ImageLayout::Value layout;
    float u, v, expectedU, expectedV;
  } table[] = {
      {ImageLayout::SINGLE_IMAGE, 0.3f, 0.7f, 0.3f, 0.7f},
      {ImageLayout::RESPECTIVE_2_IMAGES, 0.3f, 0.7f, 0.3f, 0.7f},
      {ImageLayout::HALF_U_FIRST, 0.4f, 0.7f, 0.2f, 0.7f},
      {ImageLayout::HALF_U_SECOND, 0.4f, 0.7f, 0.7f, 0.7f},
      {ImageLayout::HALF_V_FIRST, 0.3f, 0.6f, 0.3f, 0.3f},
      {ImageLayout::HALF_V_SECOND, 0.3f, 0.6f, 0.3f, 0.8f},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(static_cast<int>(row.layout));
    glm::vec3 r = Apply(ImageLayout(row.layout).ResolvePlaneUVTransform(), row.u, row.v);
    EXPECT_NEAR(r.x, row.expectedU, 1e-6);
    EXPECT_NEAR(r.y, row.expectedV, 1e-6);
    EXPECT_FLOAT_EQ(r.z, 1.0f);
  }
}

TEST(ImageLayoutTest, FisheyeTransforms) {
  // Separate images stretch u to the chosen lens: 2 * 0.75 - 1 = 0.5 for lens 1, while lens 7 is
  // treated like lens 0, 2 * 0.2 = 0.4. In a combined image mirroring adds a shift for lens 0 or
  // 1, so lens 5 yields just -u.
  const struct {
    ImageLayout::Value layout;
    unsigned lens;
    bool mirror;
    float u, expectedU;
  } table[] = {
      {ImageLayout::COMBINED_2_IMAGES, 1, false, 0.75f, 0.75f},
      {ImageLayout::RESPECTIVE_2_IMAGES, 1, false, 0.75f, 0.5f},
      {ImageLayout::RESPECTIVE_2_IMAGES, 0, false, 0.2f, 0.4f},
      {ImageLayout::RESPECTIVE_2_IMAGES, 7, false, 0.2f, 0.4f},
      {ImageLayout::COMBINED_2_IMAGES, 0, true, 0.1f, 0.4f},   // 0.5 - u
      {ImageLayout::COMBINED_2_IMAGES, 1, true, 0.6f, 0.9f},   // 1.5 - u
      {ImageLayout::COMBINED_2_IMAGES, 5, true, 0.6f, -0.6f},  // no shift
      {ImageLayout::RESPECTIVE_2_IMAGES, 0, true, 0.1f, 0.8f}, // 1 - 2u
      {ImageLayout::RESPECTIVE_2_IMAGES, 1, true, 0.6f, 0.8f}, // 2 - 2u
  };
  for (const auto& row : table) {
    SCOPED_TRACE(::testing::Message() << int(row.layout) << " lens " << row.lens << " mirror " << row.mirror);
    glm::vec3 r = Apply(ImageLayout(row.layout).ResolveFisheyeUVTransform(row.lens, row.mirror), row.u, 0.3f);
    EXPECT_NEAR(r.x, row.expectedU, 1e-6);
    EXPECT_NEAR(r.y, 0.3f, 1e-6);
  }
}

}  // namespace
}  // namespace kovrender
