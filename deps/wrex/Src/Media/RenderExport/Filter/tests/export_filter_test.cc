/*
 * Tests what the export filters inherit from their base: running tasks inline or on a worker,
 * cancelling, and checking that media times rise within a clip. A minimal filter records the
 * thread and media time of each unit it handles, and log captures show the messages that have no
 * return value. The last test covers the callback manager, which ends the process when a callback
 * is not set.
 */
#include <gtest/gtest.h>

#include <thread>

#include "chain_test_support.h"
#include "av_toolbox/frame_util.h"
#include "export_filter.h"
#include "test_sources.h"
#include "time_manager.h"

namespace wrex {
namespace {

using zor::test::LogCapture;

// A filter of the base alone: units run through RunTask.
class TaskFilter : public ExportFilter<OutputUnit> {
 public:
  explicit TaskFilter(bool withQueue) : ExportFilter<OutputUnit>(withQueue, 1, "TaskFilter") {}
  FErrorPtr Filter(const std::shared_ptr<OutputUnit>& unit) override {
    // Capturing unit by value keeps it alive until a queued task runs. The two vectors have no
    // lock, so tests read them only after WaitAllTasks.
    RunTask([this, unit] {
      threads.push_back(std::this_thread::get_id());
      seen.push_back(unit->sample_->meta->mediaTimeMs);
    });
    return kWrexNoError;
  }
  std::vector<std::thread::id> threads;
  std::vector<double> seen;
};

std::shared_ptr<OutputUnit> Unit(double mediaMs) {
  // The tests look only at the meta, so the picture is tiny and its pixels are left unset.
  auto sample = std::make_shared<zor::MediaSample>(zor::NewAVFrame(16, 16, AV_PIX_FMT_YUV420P, 32));
  sample->meta->mediaTimeMs = mediaMs;
  return std::make_shared<OutputUnit>(sample, false);
}

TEST(ExportFilter, TasksRunInlineWithoutQueueAndInOrderOnTheWorker) {
  TaskFilter inline_(false);
  inline_.Filter(Unit(1));
  inline_.WaitAllTasks();
  ASSERT_EQ(inline_.threads.size(), 1u);
  EXPECT_EQ(inline_.threads[0], std::this_thread::get_id());

  TaskFilter queued(true);
  for (int i = 0; i < 20; ++i) queued.Filter(Unit(i));
  queued.WaitAllTasks();
  ASSERT_EQ(queued.seen.size(), 20u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(queued.seen[i], i);
  EXPECT_NE(queued.threads[0], std::this_thread::get_id());
}

TEST(ExportFilter, CancelTwice) {
  TaskFilter filter(false);
  LogCapture log;
  EXPECT_TRUE(filter.IsNotCancelled());
  filter.FilterCancel();
  EXPECT_FALSE(filter.IsNotCancelled());
  filter.FilterCancel();
  const std::string text = log.Stop();
  // The space and line break after "cancel" tell the first message from "cancel twice?".
  EXPECT_NE(text.find("TaskFilter cancel \n"), std::string::npos) << text;
  EXPECT_NE(text.find("TaskFilter cancel twice?"), std::string::npos);
}

TEST(ExportFilter, CheckTimeError) {
  struct Case {
    double src1, media1, src2, media2;
    bool logged;
  };
  const Case cases[] = {
      {0.5, 1.0, 0.6, 1.0, true},        // equal media times
      {0.5, 1.0, 0.6, 1.0000005, true},  // within the tolerance
      {0.5, 1.0, 0.6, 0.5, true},        // going back
      {0.5, 1.0, 0.6, 1.1, false},
      {0.0, 1.0, 0.6, 0.5, false},  // the first source time 0 is not compared
  };
  for (const auto& c : cases) {
    // A new filter for each row keeps times from leaking between rows. The first call sets the
    // previous times and runs before the capture, so only the second call can produce the text
    // looked for.
    TaskFilter filter(false);
    filter.CheckTimeError(3, c.src1, c.media1);
    LogCapture log;
    filter.CheckTimeError(3, c.src2, c.media2);
    const std::string text = log.Stop();
    EXPECT_EQ(text.find("TaskFilter error clipIndex 3 media less equal ") != std::string::npos, c.logged)
        << c.src1 << " " << c.media1 << " " << c.src2 << " " << c.media2 << "\n"
        << text;
  }
  TaskFilter filter(false);
  filter.CheckTimeError(0, 5.0, 100.0);
  // Starting a clip forgets the previous times. Without that, the step from 100 back to 10 would
  // be logged as an error.
  filter.FilterClipStart(1);
  LogCapture log;
  filter.CheckTimeError(1, 6.0, 10.0);
  EXPECT_EQ(log.Stop().find("media less equal"), std::string::npos);
}

TEST(VideoRenderCallbackManager, CallsBackOrStops) {
  VideoRenderCallbackManager callbacks;
  auto unit = Unit(5);
  // The death checks run their statement in a child process, so callbacks is still usable here
  // afterwards.
  EXPECT_DEATH(callbacks.FilterCutsceneOutputUnit(unit), "FilterCutsceneOutputUnit nullptr");
  EXPECT_DEATH(callbacks.UpdateInputUnit(nullptr), "onUpdateInputUnit_ nullptr");
  callbacks.onFilterCutsceneOutputUnit_ = [](const std::shared_ptr<OutputUnit>& u) {
    return NewWrexError(int(u->sample_->meta->mediaTimeMs), "passed", "test");
  };
  // The media time 5 comes back as the error code, which proves that the callback got this unit
  // and its result was passed on.
  EXPECT_EQ(callbacks.FilterCutsceneOutputUnit(unit)->code, 5);
}

}  // namespace
}  // namespace wrex
