// Picture timing rebuilt from picture order counts.
#include <gtest/gtest.h>

#include <vector>

#include "composition.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace mp4repair_test {
namespace {

using zor::mp4repair::CompositionOffsets;
using zor::mp4repair::PictureDurations;
using zor::mp4repair::PictureOrder;
using zor::mp4repair::ReorderDepth;

TEST(Mp4RepairCompositionTest, GapsInTheCountsLengthenThePictureBefore) {
  struct Case {
    const char* name;
    std::vector<int32_t> pocs;
    std::vector<bool> sync;
    std::vector<size_t> restarts;
    std::vector<int32_t> durations;
    std::vector<size_t> lost;
  };
  const Case cases[] = {
      {"no gap", {0, 2, 4, 6}, {true, false, false, false}, {}, {10, 10, 10, 10}},
      // Decode order I0 P4 B2 P8 (B6 dropped) P10: presentation 0 2 4 8 10.
      {"dropped B-picture", {0, 4, 2, 8, 10}, {true, false, false, false, false}, {}, {10, 10, 20, 10, 10}},
      // A second IDR sequence: its counts start again; the gap is inside it.
      {"two sequences", {0, 2, 0, 4, 6}, {true, false, true, false, false}, {}, {10, 10, 20, 10, 10}},
      // Behind damage the scan restarted the counts at a non-IDR keyframe.
      {"restart", {0, 2, 10, 12}, {true, false, true, false}, {2}, {10, 10, 10, 10}},
      // Counts far apart are no dropped pictures.
      {"wide jump", {0, 2, 200, 202}, {true, false, false, false}, {}, {10, 10, 10, 10}},
      // Pictures lost in damage that the scan read through (P6 to P12), their time lost with the sound.
      {"lost in damage", {0, 2, 4, 14, 16}, {true, false, false, false, false}, {}, {10, 10, 10, 10, 10}, {3}},
      // I0 P6 B2, damage (B4 P12 B8 B10), P18 B14 B16: B4 went with the damage, not dropped by the camera.
      {"lost in front of damage", {0, 6, 2, 18, 14, 16}, {true, false, false, false, false, false}, {},
       {10, 10, 10, 10, 10, 10}, {3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PictureDurations(c.pocs, c.sync, 10, c.restarts, 1, c.lost), c.durations);
  }
  EXPECT_TRUE(PictureDurations({}, {}, 10).empty());
  EXPECT_TRUE(PictureDurations({4, 4}, {true, false}, 10).empty());
  // Pictures of 12.5 units (48 per second in 1/600): each ends at its time rounded, the dropped
  // B-picture's too, so none drifts.
  EXPECT_EQ(PictureDurations({0, 4, 2, 8, 10}, {true, false, false, false, false}, 25, {}, 2),
            (std::vector<int32_t>{13, 12, 25, 13, 12}));
}

// Pictures decoded before one and shown after it, counted per coded sequence.
TEST(Mp4RepairCompositionTest, ReorderDepthCountsPicturesHeldBack) {
  struct Case {
    const char* name;
    std::vector<int32_t> pocs;
    std::vector<bool> sync;
    std::vector<size_t> restarts;
    int32_t depth;
  };
  const Case cases[] = {
      {"decode order", {0, 2, 4, 6}, {true, false, false, false}, {}, 0},
      {"one B-picture", {0, 4, 2, 8, 6}, {true, false, false, false, false}, {}, 1},
      // I0 P8 B4 b2 b6: b2 follows P8 and B4.
      {"pyramid", {0, 8, 4, 2, 6}, {true, false, false, false, false}, {}, 2},
      // The second IDR sequence starts its counts again: the first one's pictures show before it.
      {"two sequences", {0, 2, 4, 0, 2}, {true, false, false, true, false}, {}, 0},
      // Behind damage the scan restarted the counts at a non-IDR keyframe.
      {"restart", {0, 8, 2, 4}, {true, false, true, false}, {2}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReorderDepth(c.pocs, c.sync, c.restarts), c.depth);
  }
  EXPECT_EQ(ReorderDepth({}, {}), 0);
}

// MPEG-4 Part 2 pictures in decode order I P B B P B B (the first behind a GOV header) show as
// I B B P B B P.
TEST(Mp4RepairCompositionTest, Mpeg4VopTypesGiveThePresentationOrder) {
  AVCodecContext* reference = avcodec_alloc_context3(nullptr);
  ASSERT_TRUE(reference);
  reference->codec_id = AV_CODEC_ID_MPEG4;
  PictureOrder order(reference);
  const int types[] = {0, 1, 2, 2, 1, 2, 2};
  for (size_t i = 0; i < std::size(types); i++) {
    std::vector<uint8_t> vop{0, 0, 1, 0xB6, static_cast<uint8_t>(types[i] << 6), 0x55, 0x55, 0x55};
    if (i == 0) vop.insert(vop.begin(), {0, 0, 1, 0xB3, 0x00, 0x10, 0x20});
    order.Add(vop.data(), static_cast<int32_t>(vop.size()), static_cast<int64_t>(vop.size()));
  }
  std::vector<int32_t> counts;
  ASSERT_TRUE(order.Counts(&counts));
  EXPECT_EQ(counts, (std::vector<int32_t>{0, 3, 1, 2, 6, 4, 5}));
  int32_t shift = 0;
  const std::vector<bool> sync{true, false, false, false, false, false, false};
  EXPECT_EQ(CompositionOffsets(counts, sync, std::vector<int32_t>(7, 10), &shift),
            (std::vector<int32_t>{10, 30, 0, 0, 30, 0, 0}));
  EXPECT_EQ(shift, 10);
  avcodec_free_context(&reference);
}

// MPEG-4 pictures I P B B P B B with damage ('|') among the pictures behind: B-VOPs behind it that
// outnumber the pattern of two follow an I- or P-VOP that the damage took, so the P-VOP held in
// front of it shows before them; damage that took a B-VOP alone, or too few B-VOPs behind it to
// tell, leaves the P-VOP to show where the next I- or P-VOP places it.
TEST(Mp4RepairCompositionTest, Mpeg4BVopsBehindALostAnchorShowBehindTheOneHeld) {
  struct Case {
    const char* name;
    std::vector<int> types;  // 3: damage
    std::vector<int32_t> counts;
  };
  const Case cases[] = {
      {"a P-VOP lost", {0, 1, 2, 2, 1, 2, 2, 3, 2, 2, 1, 2, 2}, {0, 3, 1, 2, 6, 4, 5, 7, 8, 11, 9, 10}},
      {"a B-VOP and a P-VOP lost", {0, 1, 2, 2, 1, 2, 3, 2, 2, 1, 2, 2}, {0, 3, 1, 2, 5, 4, 6, 7, 10, 8, 9}},
      {"a B-VOP lost", {0, 1, 2, 2, 1, 2, 3, 1, 2, 2}, {0, 3, 1, 2, 5, 4, 8, 6, 7}},
      {"a P-VOP lost, no B-VOP behind", {0, 1, 2, 2, 1, 2, 2, 3, 1, 2, 2}, {0, 3, 1, 2, 6, 4, 5, 9, 7, 8}},
  };
  AVCodecContext* reference = avcodec_alloc_context3(nullptr);
  ASSERT_TRUE(reference);
  reference->codec_id = AV_CODEC_ID_MPEG4;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PictureOrder order(reference);
    for (size_t i = 0; i < c.types.size(); i++) {
      if (c.types[i] == 3) {
        order.Lost();
        continue;
      }
      std::vector<uint8_t> vop{0, 0, 1, 0xB6, static_cast<uint8_t>(c.types[i] << 6), 0x55, 0x55, 0x55};
      if (i == 0) vop.insert(vop.begin(), {0, 0, 1, 0xB3, 0x00, 0x10, 0x20});
      order.Add(vop.data(), static_cast<int32_t>(vop.size()), static_cast<int64_t>(vop.size()));
    }
    std::vector<int32_t> counts;
    ASSERT_TRUE(order.Counts(&counts));
    EXPECT_EQ(counts, c.counts);
  }
  avcodec_free_context(&reference);
}

// A scene cut on a keyframe: an IDR picture alone, the next one an IDR picture again, both with
// count 0. Decode order I0 P4 B2 | I0 | I0 P4 B2 shows as I B P | I | I B P.
TEST(Mp4RepairCompositionTest, IdrPicturesOneAfterTheOtherEachStartASequence) {
  const std::vector<int32_t> pocs{0, 4, 2, 0, 0, 4, 2};
  const std::vector<bool> sync{true, false, false, true, true, false, false};
  int32_t shift = 0;
  EXPECT_EQ(CompositionOffsets(pocs, sync, std::vector<int32_t>(7, 10), &shift),
            (std::vector<int32_t>{10, 20, 0, 10, 10, 20, 0}));
  EXPECT_EQ(shift, 10);
  EXPECT_EQ(ReorderDepth(pocs, sync), 1);
}

// I0 P6 B2 | I0 P6 B2 B4 with the first sequence's B4 passed over (its time held behind B2): the second
// sequence shows at its own decode time, not a picture later behind the first one's P6.
TEST(Mp4RepairCompositionTest, TimeHeldForPicturesPassedOverKeepsTheNextSequenceInPlace) {
  const std::vector<int32_t> pocs{0, 6, 2, 0, 6, 2, 4};
  const std::vector<bool> sync{true, false, false, true, false, false, false};
  int32_t shift = 0;
  EXPECT_EQ(CompositionOffsets(pocs, sync, std::vector<int32_t>(7, 10), &shift, {}, {0, 0, 10, 0, 0, 0, 0}),
            (std::vector<int32_t>{10, 30, 0, 10, 30, 0, 0}));
  EXPECT_EQ(shift, 10);
}

// Decode order I0 P4 B2 P8 B6, then behind damage that took the next sync sample unseen P8 B6 P12 B10:
// the counts that come again are of another sequence, which shows behind the first, each in its order
// (the track's pictures all lost their order).
TEST(Mp4RepairCompositionTest, CountsThatComeAgainWithoutASyncSampleStartASequence) {
  const std::vector<int32_t> pocs{0, 4, 2, 8, 6, 8, 6, 12, 10};
  const std::vector<bool> sync{true, false, false, false, false, false, false, false, false};
  int32_t shift = 0;
  EXPECT_EQ(CompositionOffsets(pocs, sync, std::vector<int32_t>(9, 10), &shift),
            (std::vector<int32_t>{10, 20, 0, 20, 0, 20, 0, 20, 0}));
  EXPECT_EQ(shift, 10);
}

}  // namespace
}  // namespace mp4repair_test
