#include <gtest/gtest.h>

#include "render_input_base.h"

namespace wrex {
namespace {

std::shared_ptr<zor::MediaSample> Sample(double srcMs) {
  std::shared_ptr<AVFrame> frame(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
  auto sample = std::make_shared<zor::MediaSample>(frame);
  sample->meta->srcTimeMs = srcMs;
  return sample;
}

TEST(InputUnit, CopySharesFramesButNotMetas) {
  auto first = Sample(40), second = Sample(41);
  first->meta->SetExtra("isVideoSample", true);
  auto unit = std::make_shared<InputUnit>(std::vector<std::shared_ptr<zor::MediaSample>>{first, second}, nullptr);
  unit->discard_ = true;
  unit->frameInsertCnt_ = 4;
  unit->repeatHeadMediaMsList = {1, 2};
  unit->insertInfo_ = std::make_shared<InsertInfo>();
  unit->motionBlur_ = std::make_shared<MotionBlur>();

  InputUnit copy(unit);
  ASSERT_EQ(copy.samples_.size(), 2u);
  EXPECT_EQ(copy.samples_[0]->frame, first->frame);
  EXPECT_EQ(copy.samples_[1]->frame, second->frame);
  EXPECT_NE(copy.samples_[0]->meta, first->meta);
  EXPECT_DOUBLE_EQ(copy.samples_[0]->meta->srcTimeMs, 40);
  EXPECT_DOUBLE_EQ(copy.samples_[1]->meta->srcTimeMs, -1);  // fresh meta
  EXPECT_TRUE(copy.IsVideo());
  EXPECT_TRUE(copy.discard_);
  EXPECT_EQ(copy.insertInfo_, unit->insertInfo_);
  EXPECT_EQ(copy.motionBlur_, unit->motionBlur_);
  EXPECT_EQ(copy.frameInsertCnt_, -1);
  EXPECT_TRUE(copy.repeatHeadMediaMsList.empty());
  EXPECT_FALSE(copy.HasCutscene());

  copy.SetMediaTimeMs(100);
  copy.SetMediaTimeMs(200);
  EXPECT_DOUBLE_EQ(copy.samples_[0]->meta->mediaTimeMs, 200);
  EXPECT_DOUBLE_EQ(first->meta->mediaTimeMs, -1);
}

TEST(InputUnit, CopyOfCutsceneUnit) {
  auto cut = Sample(7);
  cut->meta->cutsceneClipIndex = 2;
  auto unit = std::make_shared<InputUnit>(std::vector<std::shared_ptr<zor::MediaSample>>{Sample(1)}, cut);
  InputUnit copy(unit);
  ASSERT_TRUE(copy.HasCutscene());
  EXPECT_NE(copy.GetCutsceneSample(), cut);
  EXPECT_EQ(copy.GetCutsceneFrame(), cut->frame);
  EXPECT_EQ(copy.GetCutsceneSample()->meta->cutsceneClipIndex, 2);
  copy.SetCutsceneClipIndex(5);
  EXPECT_EQ(cut->meta->cutsceneClipIndex, 2);
}

TEST(InputUnit, InsertCountsAndFlags) {
  InputUnit unit({Sample(0)}, nullptr);
  EXPECT_FALSE(unit.IsVideo());
  EXPECT_FALSE(unit.IsImage());
  EXPECT_FALSE(unit.HasFrameInsert());
  EXPECT_FALSE(unit.IsMotionblurNonTarget());
  unit.insertInfo_ = std::make_shared<InsertInfo>();
  EXPECT_FALSE(unit.HasFrameInsert());
  unit.insertInfo_->freezeCnt = 0;
  unit.insertInfo_->repeatCnt = 3;
  EXPECT_EQ(unit.GetFreezeOrRepeatCnt(), 3);
  unit.insertInfo_->freezeCnt = 2;
  EXPECT_EQ(unit.GetFreezeOrRepeatCnt(), 2);
  unit.insertInfo_->frameInsertNum = 2;
  EXPECT_TRUE(unit.HasFrameInsert());
  EXPECT_EQ(unit.GetFrameInsertNum(), 2);
  unit.motionBlur_ = std::make_shared<MotionBlur>();
  EXPECT_TRUE(unit.IsMotionblurNonTarget());
}

}  // namespace
}  // namespace wrex
