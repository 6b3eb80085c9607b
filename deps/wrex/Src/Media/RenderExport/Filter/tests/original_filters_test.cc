/*
 * Feeds hand-timed input units to OriginalFrameInsertFilter and OriginalRepeatFrameFilter and
 * compares the units that reach a recording filter linked behind them. The insert filter spreads
 * copies of a marked unit over the gap to the next one, so it holds a unit back until its
 * successor or the clip end arrives. The repeat filter places units on a grid of frame durations
 * and adds an extra one after a set number. Chain and RepeatChain start their filter and open clip
 * 0, which leaves FilterClipEnd and End to the test. The insert filter hands work to tasks, so
 * tests that look at its result in mid-clip call WaitAllTasks first.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "chain_test_support.h"
#include "ex_mat_color_type.h"
#include "frame_insert.h"
#include "original_frame_insert_filter.h"
#include "original_repeat_frame_filter.h"
#include "test_sources.h"

namespace wrex {
namespace {

using zor::test::LogCapture;
using InRecorder = test::RecordingFilter<InputUnit>;

// A unit at the media (and source) time; kind 'f' freeze, 'r' repeat, 'd' discard, 'D' direct.
std::shared_ptr<InputUnit> U(double ms, const std::string& kind = "", int count = 3, size_t frame = 0) {
  // An index past the 12 decoded frames throws from at(). Most cases keep frame 0, because only
  // the times matter to them.
  auto unit = test::MakeInputUnit(test::AvFrames().at(frame));
  auto& m = *unit->samples_.front()->meta;
  m.srcTimeMs = m.srcProgressTimeMs = m.mediaTimeMs = ms;
  unit->limitMediaTimeMs_ = ms;
  // Letters combine, so "rd" is a repeat that is also discarded. With both 'f' and 'r' the later
  // letter wins, since each one makes a new InsertInfo. The count is ignored without one of these
  // two.
  for (char k : kind) {
    if (k == 'f' || k == 'r') {
      unit->insertInfo_ = std::make_shared<InsertInfo>();
      (k == 'f' ? unit->insertInfo_->freezeCnt : unit->insertInfo_->repeatCnt) = count;
    }
    if (k == 'd') unit->discard_ = true;
    if (k == 'D') unit->repeatTail_ = true;
  }
  return unit;
}

// Three decimals make times such as 100 / 3 comparable as text, "33.333", without a tolerance.
std::vector<std::string> Times(InRecorder& r) {
  std::vector<std::string> out;
  for (const auto& u : r.units) {
    char text[32];
    snprintf(text, sizeof(text), "%.3f", u->samples_.front()->meta->mediaTimeMs);
    out.push_back(text);
  }
  return out;
}

struct Chain {
  Chain() : filter(std::make_shared<OriginalFrameInsertFilter>(1)), next(std::make_shared<InRecorder>()) {
    filter->SetFrameMapper(test::Mapper(EX_MAT_COLOR_I420, "FreezeFrameMapper"));
    filter->SetNextFiler(next);
    filter->Start();
    filter->FilterClipStart(0);
  }
  // Expects success for each unit, so it suits only input whose failure, if any, surfaces after
  // the call.
  void Feed(const std::vector<std::shared_ptr<InputUnit>>& units) {
    for (const auto& u : units) EXPECT_EQ(filter->Filter(u), kWrexNoError);
  }
  std::shared_ptr<OriginalFrameInsertFilter> filter;
  std::shared_ptr<InRecorder> next;
};

TEST(OriginalFrameInsertFilter, Runs) {
  ASSERT_EQ(test::AvFrames().size(), 12u);
  struct Case {
    const char* name;
    std::vector<std::shared_ptr<InputUnit>> units;
    std::vector<std::string> expected;
    const char* logged;
  };
  // Copies are spaced by the gap divided by the count: a freeze of 3 at 0 followed by 100 gives 0,
  // 33.333 and 66.667, then the unit at 100. A run still open at the clip end has no successor and
  // reuses the previous gap, hence 100 and 150. With no earlier gap either, the marked unit goes
  // out once. A discarded unit can still close a run: the one at 100 sets the 50 ms spacing but is
  // not sent itself. A null log text means the log is not checked, not that it must be empty.
  const Case cases[] = {
      {"no marked units, discarded ones dropped", {U(0), U(33, "d"), U(66)}, {"0.000", "66.000"}, nullptr},
      {"freeze 3 then a plain unit",
       {U(0, "f"), U(100, "", 3, 9)},
       {"0.000", "33.333", "66.667", "100.000"},
       " first input freeze, sec non-freeze but less repeatIntervalMediaMs_ -1.000000"},
      {"two repeats, then the clip ends",
       {U(0, "r", 2), U(100, "r", 2)},
       {"0.000", "50.000", "100.000", "150.000"},
       " originalFrameInsert_ not null when FilterClipEnd"},
      {"a single marked unit at the end", {U(0), U(30, "r", 3)}, {"0.000", "30.000"},
       "GetRepeatLastFrame first and sec input empty frameIndex_ "},
      {"a direct unit inside a run drops the held unit",
       {U(0, "r", 2), U(100, "D"), U(200)},
       {"100.000", "200.000"},
       " IsFilterRenderDirect but orginal frame insert still not null?"},
      {"a discarded marked unit runs, a discarded plain one ends the run",
       {U(0, "rd", 2), U(100, "d"), U(200)},
       {"0.000", "50.000", "200.000"},
       nullptr},
  };
  for (const auto& c : cases) {
    Chain chain;
    LogCapture log;
    chain.Feed(c.units);
    chain.filter->FilterClipEnd(0);
    chain.filter->End();
    const std::string text = log.Stop();
    EXPECT_EQ(Times(*chain.next), c.expected) << c.name;
    if (c.logged) EXPECT_NE(text.find(c.logged), std::string::npos) << c.name;
    // End has already run, but the recorder counts it in ends and not in calls, so the clip end is
    // still the last entry.
    EXPECT_EQ(chain.next->calls.back(), "clip end 0") << c.name;
    EXPECT_EQ(chain.next->ends.load(), 1);
  }
}

// At the clip end the second run takes the earlier 100 ms gap over its own count, 100 / 4 = 25.
// The unit at 100 passes the limit of 120, its first copy at 125 exceeds it, and the rest of the
// run is dropped.
TEST(OriginalFrameInsertFilter, SourceProgressLimitStopsTheLastCopies) {
  Chain chain;
  chain.filter->onSrcProgressExceed_ = [](double ms) { return ms > 120; };
  chain.Feed({U(0, "r", 2), U(100, "r", 4)});
  LogCapture log;
  chain.filter->FilterClipEnd(0);
  EXPECT_NE(log.Stop().find(" original insert src progress exceed 125.000000"), std::string::npos);
  EXPECT_EQ(Times(*chain.next), (std::vector<std::string>{"0.000", "50.000", "100.000"}));
  chain.filter->End();
}

TEST(OriginalFrameInsertFilter, ErrorOfTheNextFilterIsKept) {
  Chain chain;
  // failAt counts units from zero: the unit at 0 is recorded and the copy at 30 is refused.
  chain.next->failAt = 1;
  chain.Feed({U(0, "r", 3), U(90)});
  // The refusal happens in a task, so without this wait the next Filter call could return before
  // the error is recorded.
  chain.filter->WaitAllTasks();
  auto error = chain.filter->Filter(U(120));
  ASSERT_NE(error, kWrexNoError);
  EXPECT_EQ(error->code, -77);
  EXPECT_EQ(chain.next->units.size(), 1u);
  chain.filter->FilterClipEnd(0);
  chain.filter->End();
}

// The copies sent at the clip end: a refusal there fails the clip end.
TEST(OriginalFrameInsertFilter, RefusedLastCopyFailsTheClipEnd) {
  Chain chain;
  chain.Feed({U(0, "r", 2), U(100, "r", 2)});
  chain.filter->WaitAllTasks();
  // Confirms that part of the second run is still held back. It also means no task is running
  // while failAt is changed below.
  ASSERT_LT(chain.next->units.size(), 4u);
  // Index 3 is the copy at 150, which goes out only from FilterClipEnd, so the error has to come
  // from that call's own return value.
  chain.next->failAt = 3;
  const FErrorPtr error = chain.filter->FilterClipEnd(0);
  ASSERT_NE(error, kWrexNoError);
  EXPECT_EQ(error->code, -77);
  EXPECT_EQ(Times(*chain.next), (std::vector<std::string>{"0.000", "50.000", "100.000"}));
  chain.filter->End();
}

// The repeat at 0 is held, waiting for a successor. After the cancel, the unit at 100 is accepted
// without an error but neither closes the run nor is passed on, so End finds the run still open
// and logs it.
TEST(OriginalFrameInsertFilter, CancelReachesTheNextFilterAndLeavesTheRun) {
  Chain chain;
  chain.Feed({U(0, "r", 3)});
  chain.filter->WaitAllTasks();
  chain.filter->FilterCancel();
  EXPECT_EQ(chain.next->cancels.load(), 1);
  EXPECT_FALSE(chain.next->IsNotCancelled());
  chain.Feed({U(100)});
  LogCapture log;
  chain.filter->End();
  EXPECT_NE(log.Stop().find("cancelled? originalFrameInsert_ not null when end"), std::string::npos);
  EXPECT_TRUE(chain.next->units.empty());
}

TEST(OriginalRepeatFrameFilter, FrameRates) {
  struct Case {
    double fps, durationMs;
  };
  // Rates near an NTSC one snap to it: 23.976 gives 1001 / 24 = 41.708333 and 29.975 gives 1001 /
  // 30 = 33.366667, where plain division would give 33.361134. 24.5 is not near enough and stays
  // 1000 / 24.5.
  for (const Case& c : {Case{23.976, 41.708333}, Case{29.975, 33.366667}, Case{25.0, 40.0}, Case{24.5, 40.816327}}) {
    OriginalRepeatFrameFilter filter(c.fps, 1);
    EXPECT_NEAR(filter.FrameDurationMs(), c.durationMs, 1e-6) << c.fps;
  }
}

struct RepeatChain {
  explicit RepeatChain(int interval, double fps = 25.0)
      : filter(std::make_shared<OriginalRepeatFrameFilter>(fps, 1)), next(std::make_shared<InRecorder>()) {
    filter->SetNextFiler(next);
    filter->Start();
    filter->SetRepeatFrameInterval(interval);
    filter->FilterClipStart(0);
  }
  // An entry of -1 marks a unit to which the filter gave no new time.
  std::vector<double> Rebuilt() {
    std::vector<double> out;
    for (const auto& u : next->units) out.push_back(u->rebuildMediaTimeMs_);
    return out;
  }
  std::shared_ptr<OriginalRepeatFrameFilter> filter;
  std::shared_ptr<InRecorder> next;
};

// After units 0 to 3 the fourth is sent once more, so the input at 160 ms moves to slot 5 at 200
// ms. Eight inputs fill ten slots, 0 to 360 ms.
TEST(OriginalRepeatFrameFilter, EveryFourUnitsFillFiveSlots) {
  RepeatChain chain(4);
  for (int i = 0; i < 8; ++i) chain.filter->Filter(U(i * 40.0));
  chain.filter->FilterClipEnd(0);
  std::vector<double> expected;
  for (int i = 0; i < 10; ++i) expected.push_back(i * 40.0);
  EXPECT_EQ(chain.Rebuilt(), expected);
  ASSERT_EQ(chain.next->units.size(), 10u);
  // The repeat shares the picture but has its own metadata, so a change to the times of one leaves
  // the other alone.
  EXPECT_EQ(chain.next->units[4]->samples_[0]->frame, chain.next->units[3]->samples_[0]->frame);
  EXPECT_NE(chain.next->units[4]->samples_[0]->meta, chain.next->units[3]->samples_[0]->meta);
  chain.filter->End();
}

TEST(OriginalRepeatFrameFilter, NoIntervalPassesUnchanged) {
  // Both values switch the filter to passing units on. Discarded units are still dropped, which
  // leaves two of the three.
  for (int interval : {-1, 0}) {
    RepeatChain chain(interval);
    auto dropped = U(40, "d");
    for (const auto& u : {U(0), dropped, U(80)}) chain.filter->Filter(u);
    chain.filter->FilterClipEnd(0);
    EXPECT_EQ(chain.Rebuilt(), (std::vector<double>{-1, -1})) << interval;
    chain.filter->End();
  }
}

TEST(OriginalRepeatFrameFilter, ClipEndInsideAnIntervalWarns) {
  RepeatChain chain(4);
  for (int i = 0; i < 3; ++i) chain.filter->Filter(U(i * 40.0));
  LogCapture log;
  chain.filter->FilterClipEnd(0);
  EXPECT_NE(log.Stop().find("FilterClipEnd clip 0 renderFrameCnt_ 3 frameInterval_ 4"), std::string::npos);
  EXPECT_EQ(chain.next->calls.back(), "clip end 0");
  chain.filter->End();
}

TEST(OriginalRepeatFrameFilter, RepeatTailTakesGridTimes) {
  RepeatChain chain(4);
  chain.filter->Filter(U(0));
  chain.filter->Filter(U(40));
  auto tail = U(500, "D");
  tail->firstTailFrameMediaMs_ = 1000;
  // The three entries become 1000 + 80, 1000 + 120 and 1000 + 160 on a single unit. The unit's own
  // time of 500 does not enter into them.
  tail->repeatHeadSrcProgressMsList = {80, 120, 160};
  chain.filter->Filter(tail);
  chain.filter->FilterClipEnd(0);
  ASSERT_EQ(chain.next->units.size(), 3u);
  EXPECT_EQ(chain.next->units[2]->repeatHeadMediaMsList, (std::list<double>{1080, 1120, 1160}));
  chain.filter->End();
}

TEST(OriginalRepeatFrameFilter, MotionBlurSubFrameAfterTheLastFrame) {
  // An interval of 100 is never reached by four units, so no repeat disturbs the times.
  RepeatChain chain(100);
  for (int i = 0; i < 3; ++i) chain.filter->Filter(U(i * 40.0));
  // The sub-frame lies between the slots 80 and 120 and must come out at 100, not be moved to the
  // next whole slot.
  auto sub = U(100);
  sub->motionBlur_ = std::make_shared<MotionBlur>();
  sub->motionBlur_->motionblurIndex = 1;
  sub->motionBlur_->discardTotal = 4;
  chain.filter->Filter(sub);
  chain.filter->FilterClipEnd(0);
  EXPECT_EQ(chain.Rebuilt(), (std::vector<double>{0, 40, 80, 100}));
  chain.filter->End();
}

// The head and media times advance separately: taking 0 and 40 from one leaves the other at 0.
// Each call uses up a slot, so the order of the lines matters.
TEST(OriginalRepeatFrameFilter, GridCounters) {
  OriginalRepeatFrameFilter filter(25.0, 1);
  EXPECT_EQ(filter.GetRebuildRepeatHead(), 0.0);
  EXPECT_EQ(filter.GetRebuildRepeatHead(), 40.0);
  EXPECT_EQ(filter.GetRebuildMediaTime(), 0.0);
  EXPECT_EQ(filter.GetRebuildMediaTime(), 40.0);
  int count = 0;
  // Slots 0 and 40 are taken and the next one, 80, is already beyond 60, so the call returns -1
  // and sets count to -1 as well.
  EXPECT_EQ(filter.GetRebuildMediaTimeRepeatForInsertFrame(3, 60.0, count), -1.0);
  EXPECT_EQ(count, -1);
  EXPECT_EQ(filter.GetRebuildMediaTime(), 80.0);  // the refused call changed no counter
  EXPECT_EQ(filter.GetRebuildMediaTimeRepeatForInsertFrame(3, 200.0, count), 200.0);
  EXPECT_EQ(count, 3);
}

}  // namespace
}  // namespace wrex
