// Seamless blenders set up as the rendering caller does, over back-to-back two-lens offsets.
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "SeamlessBlender.h"
#include "SeamlessBlenderImpl.h"
#include "legacy_offset.h"

namespace zor {
namespace stitcher {
namespace rig {

// Back-to-back lenses of one type over a 1000 x 500 frame.
inline std::string offsetOf(int lensType) { return legacyOffset(lensType, 12, {0, 0, 0}, {0, 0, 0}, 500, 500); }

struct Setup {
  int lensType = 11;
  OPTFLOWTYPE flow = OPTFLOWTYPE_DYNAMIC_STITCHER;
  SPEED speed = SPEED_FULL;
  int mapWidth = 800, mapHeight = 400;
};

// The implementation behind a facade, set up in the caller's order and initialised.
inline SeamlessBlenderImpl& impl(SeamlessBlender& f) { return static_cast<SeamlessBlenderImpl&>(*f.implementation()); }

inline std::unique_ptr<SeamlessBlender> make(const Setup& s, BLENDERTYPE type = BGR_CPU) {
  auto f = std::make_unique<SeamlessBlender>(type, PANOTYPE_PANORAMA);
  f->setOptflowType(s.flow);
  f->setSpeed(s.speed);
  f->setMapSize(s.mapWidth, s.mapHeight);
  f->setFisheyeSize(1000, 500);
  f->setSmallestBlendAngle(1.f);
  return f;
}

inline std::unique_ptr<SeamlessBlender> ready(const Setup& s, BLENDERTYPE type = BGR_CPU) {
  auto f = make(s, type);
  EXPECT_EQ(f->init(offsetOf(s.lensType)).code, 0);
  return f;
}

}  // namespace rig
}  // namespace stitcher
}  // namespace zor
