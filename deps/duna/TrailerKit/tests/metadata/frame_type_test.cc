// The trailer's own record types carry the numbers of the schema's ExtraType.
#include <gtest/gtest.h>

#include "extra_info.pb.h"
#include "trailer/frame_type.h"

namespace {

using namespace zorvalen::messages;
using namespace extra_info;

static_assert(FrameTypeAll == EXTRA_TYPE_ALL);
static_assert(FrameTypeMetadata == EXTRA_TYPE_METADATA);
static_assert(FrameTypeThumbnail == EXTRA_TYPE_THUMBNAIL);
static_assert(FrameTypeGyro == EXTRA_TYPE_GYRO);
static_assert(FrameTypeExposure == EXTRA_TYPE_EXPOSURE);
static_assert(FrameTypeExtThumbnail == EXTRA_TYPE_EXT_THUMBNAIL);
static_assert(FrameTypeFramePts == EXTRA_TYPE_FRAME_PTS);
static_assert(FrameTypeGps == EXTRA_TYPE_GPS);
static_assert(FrameTypeStarNum == EXTRA_TYPE_STAR_NUM);
static_assert(FrameTypeAaaData == EXTRA_TYPE_AAA_DATA);
static_assert(FrameTypeHighlight == EXTRA_TYPE_HIGHLIGHT);
static_assert(FrameTypeAaaSim == EXTRA_TYPE_AAA_SIM);
static_assert(FrameTypeExposureSecondary == EXTRA_TYPE_EXPOTIME_VIN1);
static_assert(FrameTypeMagnetic == EXTRA_TYPE_MAGNETIC);
static_assert(FrameTypeEuler == EXTRA_TYPE_EULER);
static_assert(FrameTypeGyroSecondary == EXTRA_TYPE_SECGYRO);
static_assert(FrameTypeSpeed == EXTRA_TYPE_SPEED);
static_assert(FrameTypeTbox == EXTRA_TYPE_TBOX);
static_assert(FrameTypeEditor == EXTRA_TYPE_EDITOR);
static_assert(FrameTypeHeartrate == EXTRA_TYPE_HEARTRATE);

TEST(FrameTypeTest, EveryExtraTypeHasItsFrameType) {
  EXPECT_EQ(int(ExtraType_MAX), int(FrameTypeHeartrate));
}

}  // namespace
