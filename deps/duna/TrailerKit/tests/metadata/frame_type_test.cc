// The trailer's own record types carry the numbers of the schema's ExtraType.
#include <gtest/gtest.h>

#include "extra_info.pb.h"
#include "trailer/frame_type.h"

namespace {

using namespace zorvalen::messages;
using namespace extra_info;

// Checked while compiling, so a changed number on either side stops the build. The casts to int
// allow two unrelated enums to be compared. Go by the pairs and not by the names, which differ in
// places: the secondary exposure stands for EXPOTIME_VIN1 and the secondary gyro for SECGYRO.
static_assert(int(FrameTypeAll) == int(EXTRA_TYPE_ALL));
static_assert(int(FrameTypeMetadata) == int(EXTRA_TYPE_METADATA));
static_assert(int(FrameTypeThumbnail) == int(EXTRA_TYPE_THUMBNAIL));
static_assert(int(FrameTypeGyro) == int(EXTRA_TYPE_GYRO));
static_assert(int(FrameTypeExposure) == int(EXTRA_TYPE_EXPOSURE));
static_assert(int(FrameTypeExtThumbnail) == int(EXTRA_TYPE_EXT_THUMBNAIL));
static_assert(int(FrameTypeFramePts) == int(EXTRA_TYPE_FRAME_PTS));
static_assert(int(FrameTypeGps) == int(EXTRA_TYPE_GPS));
static_assert(int(FrameTypeStarNum) == int(EXTRA_TYPE_STAR_NUM));
static_assert(int(FrameTypeAaaData) == int(EXTRA_TYPE_AAA_DATA));
static_assert(int(FrameTypeHighlight) == int(EXTRA_TYPE_HIGHLIGHT));
static_assert(int(FrameTypeAaaSim) == int(EXTRA_TYPE_AAA_SIM));
static_assert(int(FrameTypeExposureSecondary) == int(EXTRA_TYPE_EXPOTIME_VIN1));
static_assert(int(FrameTypeMagnetic) == int(EXTRA_TYPE_MAGNETIC));
static_assert(int(FrameTypeEuler) == int(EXTRA_TYPE_EULER));
static_assert(int(FrameTypeGyroSecondary) == int(EXTRA_TYPE_SECGYRO));
static_assert(int(FrameTypeSpeed) == int(EXTRA_TYPE_SPEED));
static_assert(int(FrameTypeTbox) == int(EXTRA_TYPE_TBOX));
static_assert(int(FrameTypeEditor) == int(EXTRA_TYPE_EDITOR));
static_assert(int(FrameTypeHeartrate) == int(EXTRA_TYPE_HEARTRATE));

TEST(FrameTypeTest, EveryExtraTypeHasItsFrameType) {
  // A type added to the schema above the present highest raises ExtraType_MAX and fails here until
  // a frame type is added. A number filled in below the highest would not be noticed.
  EXPECT_EQ(int(ExtraType_MAX), int(FrameTypeHeartrate));
}

}  // namespace
