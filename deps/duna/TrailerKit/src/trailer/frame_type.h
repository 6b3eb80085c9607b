// Record types of the metadata trailer; the numbers are those of the
// metadata schema's ExtraType enumeration.
#pragma once

#include <cstdint>

namespace extra_info {

enum FrameType : uint8_t {
  FrameTypeAll = 0,
  FrameTypeMetadata = 1,
  FrameTypeThumbnail = 2,
  FrameTypeGyro = 3,
  FrameTypeExposure = 4,
  FrameTypeExtThumbnail = 5,
  FrameTypeFramePts = 6,
  FrameTypeGps = 7,
  FrameTypeStarNum = 8,
  FrameTypeAaaData = 9,
  FrameTypeHighlight = 10,
  FrameTypeAaaSim = 11,
  FrameTypeExposureSecondary = 12,
  FrameTypeMagnetic = 13,
  FrameTypeEuler = 14,
  FrameTypeGyroSecondary = 15,
  FrameTypeSpeed = 16,
  FrameTypeTbox = 17,
  FrameTypeEditor = 18,
  FrameTypeHeartrate = 19,
};

}  // namespace extra_info
