/*
 * Runs BlockDenoiseFilter between decoded video frames and a recording filter that keeps the units
 * it is handed. A test sets the clip's denoise data, starts the clip, feeds frames, ends the clip
 * and the filter, then checks the recorded units for count, order, metadata and pixels. An output
 * that still points to the input's frame shows that the picture passed untouched, and a different
 * pointer shows that it was processed. Other tests look at the parameter lookup directly, or at
 * how errors and refusals come back from the clip end.
 */
#include <gtest/gtest.h>

#include "block_denoise_filter.h"
#include "chain_test_support.h"
#include "ex_mat_color_type.h"
#include "test_sources.h"

namespace wrex {
namespace {

using zor::test::LogCapture;
using DenoiseRecorder = test::RecordingFilter<OutputUnit>;

// Decoded on first use and then shared by the tests, which compare outputs with these very frame
// pointers.
const std::vector<std::shared_ptr<zor::MediaSample>>& Noisy() {
  static const auto frames = test::DecodeVideo(test::Fixtures().noisy, 25);
  return frames;
}
const std::vector<std::shared_ptr<zor::MediaSample>>& Clean() {
  static const auto frames = test::DecodeVideo(test::Fixtures().clean, 25);
  return frames;
}

// Curve points are {time, level}; table rows are {level, refNum, strength}.
std::shared_ptr<ClipBlockDenoiseData> BlockData(std::vector<ClipBlockDenoiseData::Point> curve,
                                                std::vector<ClipBlockDenoiseData::Param> table) {
  auto data = std::make_shared<ClipBlockDenoiseData>();
  data->levelCurve = std::move(curve);
  data->paramTable = std::move(table);
  return data;
}

// The strength that suits noise=alls=20 on every frame.
std::shared_ptr<ClipBlockDenoiseData> StrongData() { return BlockData({{0, 1}}, {{1, 3, 1000}}); }

// Starts the filter with a queue capacity of 1 and an I420 mapper. The destructor does not end it,
// so each test calls End itself.
struct DenoiseChain {
  explicit DenoiseChain(int w = 160, int h = 96)
      : filter(std::make_shared<BlockDenoiseFilter>(w, h, 1)), next(std::make_shared<DenoiseRecorder>()) {
    filter->SetFrameMapper(test::Mapper(EX_MAT_COLOR_I420, "BlockDenoiseFrameMapper"));
    filter->SetNextFiler(next);
    filter->Start();
  }
  // Expects each Filter call to succeed, so a frame that fails in its task may only be the last
  // one fed.
  void Feed(const std::vector<std::shared_ptr<zor::MediaSample>>& frames, size_t count) {
    for (size_t i = 0; i < count; ++i) EXPECT_EQ(filter->Filter(test::MakeOutputUnit(frames[i])), kWrexNoError);
  }
  std::shared_ptr<BlockDenoiseFilter> filter;
  std::shared_ptr<DenoiseRecorder> next;
};

// The curve and the table are given out of order on purpose: setting the data must sort both, in
// the caller's own object.
TEST(BlockDenoiseFilter, BlockParameters) {
  DenoiseChain chain;
  auto data = BlockData({{1000, 100}, {0, 0}}, {{40, 4, 400}, {10, 1, 100}, {20, 2, 200}});
  ASSERT_EQ(chain.filter->SetClipBlockDenoiseData(0, data), kWrexNoError);
  EXPECT_EQ(data->levelCurve.front().time, 0);
  EXPECT_EQ(data->paramTable.front().level, 10);
  // Traced: 50 gives level 5, below the table, so the first row; 300 gives level 30, halfway from
  // 20 to 40, so the lower row; 310 gives 31, past halfway, so the upper row; 2000 lies beyond the
  // curve and keeps the last row. The closing 100 gave refNum 1 earlier and now gives 4, since the
  // search has moved on.
  struct Case {
    double time;  // the level is time / 10
    int refNum;
  };
  // The search only moves forward: times rise within the clip.
  for (const Case& c : {Case{50, 1}, Case{100, 1}, Case{300, 2}, Case{310, 4}, Case{500, 4}, Case{2000, 4},
                        Case{100, 4}}) {
    int32_t refNum = 0, strength = 0;
    ASSERT_EQ(chain.filter->GetBlockParam(c.time, refNum, strength), kWrexNoError);
    EXPECT_EQ(refNum, c.refNum) << c.time;
    EXPECT_EQ(strength, c.refNum * 100) << c.time;
  }
  // A later clip searches from the first point again.
  ASSERT_EQ(chain.filter->SetClipBlockDenoiseData(1, data), kWrexNoError);
  int32_t refNum = 0, strength = 0;
  chain.filter->GetBlockParam(100, refNum, strength);
  EXPECT_EQ(refNum, 1);

  // Runs of two equal levels stay whole, so all four points remain. Time 1500 lies midway between
  // levels 10 and 30 and hits row 20 exactly.
  auto steps = BlockData({{0, 10}, {1000, 10}, {2000, 30}, {3000, 30}}, {{10, 1, 1}, {20, 2, 2}, {40, 4, 4}});
  ASSERT_EQ(chain.filter->SetClipBlockDenoiseData(2, steps), kWrexNoError);
  EXPECT_EQ(steps->levelCurve.size(), 4u);
  chain.filter->GetBlockParam(1500, refNum, strength);
  EXPECT_EQ(refNum, 2);
  chain.filter->GetBlockParam(2500, refNum, strength);
  EXPECT_EQ(refNum, 2);  // level 30: ratio 0.5 takes the lower entry

  // In a run of three equal levels the middle point goes: 0, 200 and 300 remain, and the curve
  // keeps its shape.
  auto runs = BlockData({{0, 5}, {100, 5}, {200, 5}, {300, 9}}, {{5, 1, 1}});
  chain.filter->SetClipBlockDenoiseData(3, runs);
  ASSERT_EQ(runs->levelCurve.size(), 3u);
  EXPECT_EQ(runs->levelCurve[1].time, 200);
  chain.filter->FilterClipEnd(0);
  chain.filter->End();
}

TEST(BlockDenoiseFilter, FramePtsIndexErrors) {
  DenoiseChain chain;
  auto data = StrongData();
  data->firmwareFramePts.assign(100, 0.0);
  ASSERT_EQ(chain.filter->SetClipBlockDenoiseData(0, data), kWrexNoError);
  int32_t refNum = 0, strength = 0;
  // At about 29.97 frames a second, 3303.3 ms is index 99, the last of 100 entries. 3336.6 ms
  // works out at 99.998 and has to round up to 100, one past the end.
  EXPECT_EQ(chain.filter->GetBlockParam(3303.3, refNum, strength), kWrexNoError);  // index 99
  auto error = chain.filter->GetBlockParam(3336.6, refNum, strength);
  ASSERT_NE(error, kWrexNoError);
  EXPECT_EQ(error->code, -1);
  EXPECT_EQ(error->domain, "renderExport2");
  EXPECT_EQ(error->description, "block denoise firmwareFramePts arrayIndexOutOfBounds");
  // Changed after the data was set: the filter has to see the edit through the shared object. A
  // zero rate must fail even at time 0.
  data->fpsNum = 0;
  EXPECT_NE(chain.filter->GetBlockParam(0, refNum, strength), kWrexNoError);

  // In the unit task the error is kept and later units are refused.
  data->fpsNum = 30000;
  data->firmwareFramePts.assign(2, 0.0);
  chain.filter->FilterClipStart(0);
  auto late = test::MakeOutputUnit(Noisy()[0]);
  // About index 150, far beyond the two entries left.
  late->sample_->meta->srcTimeMs = 5000;
  chain.filter->Filter(late);
  chain.filter->FilterClipEnd(0);
  // The refusal returns the stored error itself; the next check makes sure that the two are not
  // merely both null.
  EXPECT_EQ(chain.filter->Filter(test::MakeOutputUnit(Noisy()[1])), chain.filter->Error());
  ASSERT_NE(chain.filter->Error(), kWrexNoError);
  chain.filter->End();
}

// A frame past the end of the firmware times fails the filter; the frames before it
// leave in order at the clip end, which returns the failure (with the held frames
// of the denoiser, with those of a clip too short for it and with a failure on the
// unit that would have ended the undenoised frames' hold).
TEST(BlockDenoiseFilter, FrameBeyondTheFirmwareTimesFailsTheClipEnd) {
  for (const size_t frames : {10, 7, 4}) {
    SCOPED_TRACE(std::to_string(frames) + " frames");
    DenoiseChain chain;
    auto data = StrongData();
    data->fpsNum = 25;
    data->fpsDen = 1;
    // One entry short: at 25 frames a second frame i looks up index i, so only the last frame
    // fails. Of 10 frames, 9 must still come out.
    data->firmwareFramePts.resize(frames - 1);
    for (size_t i = 0; i + 1 < frames; ++i) data->firmwareFramePts[i] = Noisy()[i]->meta->srcTimeMs;
    ASSERT_EQ(chain.filter->SetClipBlockDenoiseData(0, data), kWrexNoError);
    chain.filter->FilterClipStart(0);
    chain.Feed(Noisy(), frames);
    const FErrorPtr clipEnd = chain.filter->FilterClipEnd(0);
    ASSERT_NE(clipEnd, kWrexNoError);
    EXPECT_EQ(clipEnd->description, "block denoise firmwareFramePts arrayIndexOutOfBounds");
    chain.filter->End();
    const auto& out = chain.next->units;
    ASSERT_EQ(out.size(), frames - 1);
    for (size_t i = 0; i < out.size(); ++i)
      EXPECT_EQ(out[i]->sample_->meta->mediaTimeMs, Noisy()[i]->meta->mediaTimeMs) << i;
  }
}

TEST(BlockDenoiseFilter, EmptyCurveOrTableIsNoData) {
  DenoiseChain chain;
  LogCapture log;
  EXPECT_EQ(chain.filter->SetClipBlockDenoiseData(0, BlockData({}, {{1, 1, 1}})), kWrexNoError);
  EXPECT_NE(log.Stop().find(" clipIndex 0 block data without level curve or param table, used as none"),
            std::string::npos);
  chain.filter->FilterClipStart(0);
  chain.Feed(Noisy(), 3);
  chain.filter->FilterClipEnd(0);
  chain.filter->End();
  ASSERT_EQ(chain.next->units.size(), 3u);
  EXPECT_EQ(chain.next->units[0]->sample_->frame, Noisy()[0]->frame);
}

// Pairs unit i with clean frame i, so the units must be in input order from the first frame; from
// must be less than to.
double MeanPsnr(const std::vector<std::shared_ptr<OutputUnit>>& units, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += test::LumaPsnr(*units[i]->sample_->frame, *Clean()[i]->frame);
  return sum / double(to - from);
}

TEST(BlockDenoiseFilter, TwentyFramesLeaveInOrderDenoised) {
  ASSERT_EQ(Noisy().size(), 25u);
  ASSERT_EQ(Clean().size(), 25u);
  DenoiseChain chain;
  ASSERT_EQ(chain.filter->SetClipBlockDenoiseData(0, StrongData()), kWrexNoError);
  chain.filter->SetClipSequenceDenoiseData(0, nullptr);
  chain.filter->FilterClipStart(0);
  for (size_t i = 0; i < 20; ++i) {
    auto unit = test::MakeOutputUnit(Noisy()[i]);
    // Different values per unit, so that a mix-up of metadata between the held units would show.
    unit->frameInsertCnt_ = int(i);
    unit->renderFlag_ = i % 2;
    chain.filter->Filter(unit);
  }
  // Without the wait the count below would race with the filter's tasks. Three of the 20 units are
  // still held and leave at the clip end.
  chain.filter->WaitAllTasks();
  EXPECT_EQ(chain.next->units.size(), 17u);
  chain.filter->FilterClipEnd(0);
  chain.filter->End();
  const auto& out = chain.next->units;
  ASSERT_EQ(out.size(), 20u);
  double noisy = 0;
  for (size_t i = 0; i < 20; ++i) {
    EXPECT_EQ(out[i]->sample_->meta->mediaTimeMs, Noisy()[i]->meta->mediaTimeMs);
    EXPECT_EQ(out[i]->frameInsertCnt_, int(i));
    EXPECT_EQ(out[i]->renderFlag_, bool(i % 2));
    EXPECT_NE(out[i]->sample_->frame, Noisy()[i]->frame);
    noisy += test::LumaPsnr(*Noisy()[i]->frame, *Clean()[i]->frame) / 20;
  }
  const double denoised = MeanPsnr(out, 0, 20);
  RecordProperty("noisy_luma_psnr", std::to_string(noisy));
  RecordProperty("denoised_luma_psnr", std::to_string(denoised));
  // Compared with the clean frames, denoising must gain more than 2 dB over the noisy input.
  EXPECT_GT(denoised, noisy + 2.0);
}

// Five frames are too few for the denoiser, so they come out in order with their original frames,
// and the log says so.
TEST(BlockDenoiseFilter, ShortClipLeavesUndenoised) {
  DenoiseChain chain;
  chain.filter->SetClipBlockDenoiseData(0, StrongData());
  chain.filter->FilterClipStart(0);
  chain.Feed(Noisy(), 5);
  LogCapture log;
  chain.filter->FilterClipEnd(0);
  EXPECT_NE(log.Stop().find(" error denoise algorithm with eof when size too less but 5 info size 5 reset 0"),
            std::string::npos);
  ASSERT_EQ(chain.next->units.size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(chain.next->units[i]->sample_->frame, Noisy()[i]->frame);
    EXPECT_EQ(chain.next->units[i]->sample_->meta->mediaTimeMs, Noisy()[i]->meta->mediaTimeMs);
  }
  // The denoiser was dropped: the next clip without data passes through.
  chain.filter->SetClipBlockDenoiseData(1, nullptr);
  chain.filter->FilterClipStart(1);
  chain.Feed(Noisy(), 1);
  chain.filter->FilterClipEnd(1);
  chain.filter->End();
  EXPECT_EQ(chain.next->units.back()->sample_->frame, Noisy()[0]->frame);
}

// The frames held for the clip end go on at the clip end; a refusal there fails the
// clip end, not only the filter's own record.
TEST(BlockDenoiseFilter, RefusedFlushFailsTheClipEnd) {
  // Of 20 frames, 17 have left before the clip end, so 17 and 18 refuse the first and second
  // flushed unit. With 5 frames all are held, and 2 refuses the third.
  struct Case {
    size_t frames;
    int failAt;  // index among the units the next filter takes
  };
  for (const Case c : {Case{20, 18}, Case{20, 17}, Case{5, 2}}) {
    SCOPED_TRACE(std::to_string(c.frames) + " frames, refused at " + std::to_string(c.failAt));
    DenoiseChain chain;
    ASSERT_EQ(chain.filter->SetClipBlockDenoiseData(0, StrongData()), kWrexNoError);
    chain.filter->FilterClipStart(0);
    chain.Feed(Noisy(), c.frames);
    chain.filter->WaitAllTasks();
    // Makes sure that the refusal falls in the flush and not on a unit sent earlier; failAt is set
    // only once the tasks are idle.
    ASSERT_LE(chain.next->units.size(), size_t(c.failAt));
    chain.next->failAt = c.failAt;
    const FErrorPtr clipEnd = chain.filter->FilterClipEnd(0);
    ASSERT_NE(clipEnd, kWrexNoError);
    EXPECT_EQ(clipEnd->code, -77);
    // Nothing may follow the refused unit, yet End must still reach the next filter.
    EXPECT_EQ(chain.next->units.size(), size_t(c.failAt));
    chain.filter->End();
    EXPECT_EQ(chain.next->ends, 1);
    ASSERT_NE(chain.filter->Error(), kWrexNoError);
    EXPECT_EQ(chain.filter->Error()->code, -77);
  }
}

// Three small frames are too few to denoise and must leave untouched before the denoiser reopens
// at 352x288. The log ends in reset 1 here, where the short clip's ends in reset 0.
TEST(BlockDenoiseFilter, SizeChangeFlushesAndReopens) {
  const auto padded = test::DecodeVideo(test::Fixtures().padded, 10);
  ASSERT_EQ(padded.size(), 10u);
  DenoiseChain chain;
  chain.filter->SetClipBlockDenoiseData(0, StrongData());
  chain.filter->FilterClipStart(0);
  chain.Feed(Noisy(), 3);
  LogCapture log;
  chain.Feed(padded, 10);
  chain.filter->FilterClipEnd(0);
  const std::string text = log.Stop();
  EXPECT_NE(text.find("reset denoise filter w from 160x96 to 352x288"), std::string::npos);
  EXPECT_NE(text.find(" error denoise algorithm with eof when size too less but 3 info size 3 reset 1"),
            std::string::npos);
  const auto& out = chain.next->units;
  // The 3 flushed frames come first, then the 10 large ones, hence the i - 3 below.
  ASSERT_EQ(out.size(), 13u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(out[i]->sample_->frame, Noisy()[i]->frame);
  for (size_t i = 3; i < 13; ++i) {
    EXPECT_EQ(out[i]->sample_->frame->width, 352);
    EXPECT_EQ(out[i]->sample_->meta->mediaTimeMs, padded[i - 3]->meta->mediaTimeMs);
  }
  chain.filter->End();
}

// The filter is built for 320x240 but gets 160x96 at once, so it reopens with no frame held and
// none may be lost.
TEST(BlockDenoiseFilter, FirstFrameOfAnotherSizeReopensAtOnce) {
  DenoiseChain chain(320, 240);
  chain.filter->SetClipBlockDenoiseData(0, StrongData());
  chain.filter->FilterClipStart(0);
  LogCapture log;
  chain.Feed(Noisy(), 8);
  chain.filter->FilterClipEnd(0);
  EXPECT_NE(log.Stop().find(" SendEof when insert info empty 1"), std::string::npos);
  EXPECT_EQ(chain.next->units.size(), 8u);
  chain.filter->End();
}

// With both kinds of data set, this checks order and that a middle frame was replaced, not the
// picture quality.
TEST(BlockDenoiseFilter, SequenceDenoiserRoad) {
  DenoiseChain chain;
  chain.filter->SetClipBlockDenoiseData(0, StrongData());
  auto sequence = std::make_shared<ClipSequenceDenoiseData>();
  sequence->useCpu = true;
  ASSERT_EQ(chain.filter->SetClipSequenceDenoiseData(0, sequence), kWrexNoError);
  chain.filter->FilterClipStart(0);
  chain.Feed(Noisy(), 20);
  chain.filter->FilterClipEnd(0);
  chain.filter->End();
  const auto& out = chain.next->units;
  ASSERT_EQ(out.size(), 20u);
  for (size_t i = 0; i < 20; ++i) EXPECT_EQ(out[i]->sample_->meta->mediaTimeMs, Noisy()[i]->meta->mediaTimeMs);
  EXPECT_NE(out[10]->sample_->frame, Noisy()[10]->frame);
}

// The second constructor argument marks the unit as a transition; Filter accepts it without an
// error but nothing reaches the next filter.
TEST(BlockDenoiseFilter, TransitionUnitsAreDropped) {
  DenoiseChain chain;
  chain.filter->FilterClipStart(0);
  LogCapture log;
  EXPECT_EQ(chain.filter->Filter(std::make_shared<OutputUnit>(test::Reshare(Noisy()[0]), true)), kWrexNoError);
  EXPECT_NE(log.Stop().find(" block filter cut scene  meta time clip 0"), std::string::npos);
  chain.filter->FilterClipEnd(0);
  chain.filter->End();
  EXPECT_TRUE(chain.next->units.empty());
}

}  // namespace
}  // namespace wrex
