/*
 * Checks that each camera model is a distinct object with the expected display name and that
 * CameraByName leads back to it, then probes the edges of the name match. Expected cameras are
 * compared by address.
 */
#include <gtest/gtest.h>

#include <set>

#include "zorva_camera.h"

namespace kovrender {
namespace {

TEST(ZorvaCameraTest, HandlesCarryTheirDisplayNames) {
  const struct {
    const ZorvaCamera* camera;
    const char* name;
  } table[] = {
      {ZorvaCamera::CameraBrisa, "Zorvalen Brisa"}, {ZorvaCamera::Pell, "Zorvalen Pell"},
      {ZorvaCamera::Ulmo, "Zorvalen Ulmo"},         {ZorvaCamera::Tarn, "Zorvalen TARN"},
      {ZorvaCamera::Holvik, "Zorvalen Fenn"},       {ZorvaCamera::PellS, "Zorvalen Pell S"},
      {ZorvaCamera::TarnYul, "Zorvalen Tarn2"},     {ZorvaCamera::QUOR, "Zorvalen QUOR"},
      {ZorvaCamera::VEKO, "Zorvalen Veko"},         {ZorvaCamera::Nuvrel, "Zorvalen TarnVo"},
      {ZorvaCamera::TarnYulS, "Zorvalen TARN YUL2"}, {ZorvaCamera::TarnQuelm, "Zorvalen TARN Quelm"},
      {ZorvaCamera::VEKO2, "Zorvalen VEKO 2"},      {ZorvaCamera::TarnVosk, "Zorvalen TarnVosk"},
      {&ZorvaCameraOrbel::instance, "Zorvalen Orbel"}, {ZorvaCamera::Yul3, "Zorvalen Yul3"},
      {ZorvaCamera::VEKO3, "Zorvalen VEKO 3"},      {ZorvaCamera::Norv, "Zorvalen Norv"},
  };
  // A set drops repeated pointers, so 18 entries at the end prove that no two of the 18 rows share
  // an object.
  std::set<const ZorvaCamera*> distinct;
  for (const auto& row : table) {
    SCOPED_TRACE(row.name);
    // Has to stop the test on null, since the next line dereferences the pointer.
    ASSERT_NE(row.camera, nullptr);
    EXPECT_EQ(row.camera->Name(), row.name);
    EXPECT_EQ(ZorvaCamera::CameraByName(row.name), row.camera);
    distinct.insert(row.camera);
  }
  EXPECT_EQ(distinct.size(), 18u);
}

TEST(ZorvaCameraTest, LookupByName) {
  // Case and spacing count in the exact match, so "zorvalen orbel" and a trailing space give null.
  // Only the "ulmo" substring ignores case, and its letters must be adjacent: "ulm o" fails.
  const struct {
    const char* name;
    const ZorvaCamera* expected;
  } table[] = {
      {"Zorvalen Orbel", &ZorvaCameraOrbel::instance},
      {"zorvalen orbel", nullptr},
      {"Zorvalen Orbel ", nullptr},
      {"", nullptr},
      {"my ULMO camera", ZorvaCamera::Ulmo},
      {"uLmO", ZorvaCamera::Ulmo},
      {"ulm o", nullptr},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ZorvaCamera::CameraByName(row.name), row.expected);
  }
}

}  // namespace
}  // namespace kovrender
