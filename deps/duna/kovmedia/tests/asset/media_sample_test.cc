/*
 * Checks the metadata that travels with a media sample. The first test builds samples from a null
 * packet, a null frame and a real frame and looks at the defaults they start with. The second
 * shows that copied metas do not share their extras, and the last pins down when two metas count
 * as the same source frame.
 */
#include "asset/media_sample.h"

#include <gtest/gtest.h>

#include <vector>

namespace zor {
namespace {

std::shared_ptr<AVFrame> Frame(int key) {
  std::shared_ptr<AVFrame> f(av_frame_alloc(), [](AVFrame* p) { av_frame_free(&p); });
  f->key_frame = key;
  return f;
}

TEST(MediaSampleTest, ConstructorsMakeAFreshMeta) {
  // The typed null picks the packet constructor; a bare nullptr would fit the frame constructor
  // just as well.
  MediaSample fromNull(std::shared_ptr<KOVPacket>(nullptr));
  ASSERT_TRUE(fromNull.meta);
  EXPECT_EQ(fromNull.meta->cutsceneClipIndex, -1);
  EXPECT_DOUBLE_EQ(fromNull.meta->srcTimeMs, -1.0);
  EXPECT_EQ(fromNull.meta->srcIdxTimed.segmentIndex, -1);
  EXPECT_EQ(fromNull.meta->auxInt64, -1);
  EXPECT_TRUE(fromNull.meta->extras.empty());

  MediaSample nullFrame(std::shared_ptr<AVFrame>(nullptr));
  EXPECT_FALSE(nullFrame.GetFrame());
  EXPECT_EQ(nullFrame.meta->keyFrame, 0);

  auto frame = Frame(1);
  MediaSample decoded(frame);
  EXPECT_EQ(decoded.meta->keyFrame, 1);
  EXPECT_EQ(decoded.GetGpuFriendlyFrame(), frame);
  auto second = Frame(0);
  // Until this call the getter hands out the decoded frame; afterwards the two frames are kept
  // apart.
  decoded.SetGpuFriendlyFrame(second);
  EXPECT_EQ(decoded.GetGpuFriendlyFrame(), second);
  EXPECT_EQ(decoded.GetFrame(), frame);
}

TEST(MediaSampleTest, MetaCopiesOwnTheirExtrasAndKeysKeepTheirTexts) {
  MediaSampleMeta a;
  a.SetExtra(kMetaKeyNextVideoKeyframes, std::vector<int64_t>{1, 2});
  MediaSampleMeta b = a;
  b.SetExtra(kMetaKeyNextVideoKeyframes, std::vector<int64_t>{9});
  EXPECT_EQ(any_cast<std::vector<int64_t>>(a.extras.at(kMetaKeyNextVideoKeyframes)).size(), 2u);
  EXPECT_EQ(any_cast<std::vector<int64_t>>(b.extras.at(kMetaKeyNextVideoKeyframes)).size(), 1u);
  EXPECT_EQ(kMetaKeyAudioSampleOriginalSrcTimeMs.size(), 29u);
  EXPECT_EQ(kMetaKeyNextVideoPacketTs, "NextVideoPacketTs");
}

TEST(MediaSampleTest, SameSourceFrameRule) {
  MediaSampleMeta a;
  a.cutsceneClipIndex = 1;
  a.repeatKeyB = 2;
  a.repeatKeyC = 3;
  a.srcTimeMs = 100.0;
  MediaSampleMeta b = a;
  // 0.0005 ms apart is still the same frame, 0.002 ms is not, so times are compared with a
  // tolerance.
  b.srcTimeMs = 100.0005;
  EXPECT_TRUE(a.IsSameSourceFrame(b));
  b.srcTimeMs = 100.002;
  EXPECT_FALSE(a.IsSameSourceFrame(b));
  MediaSampleMeta unset = a;
  // A meta with an unset key (-1) matches nothing, not even itself.
  unset.repeatKeyC = -1;
  EXPECT_FALSE(unset.IsSameSourceFrame(unset));
}

}  // namespace
}  // namespace zor
