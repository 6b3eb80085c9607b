/*
 * Generates the engine tests' recordings with the ffmpeg tool, hands out their paths, and offers a
 * notifier that turns engine callbacks into counters a test can wait on. EngineFiles builds the
 * set on its first call and returns the same object afterwards. CountingNotifier guards its
 * counters, error and lists with one mutex, and WaitOutcome sleeps on the condition variable that
 * the four outcome callbacks signal.
 */
#include "engine_fixtures.h"

#include <gtest/gtest.h>

#include "fixture.h"

namespace wrex {
namespace test {

namespace {

// The path points into the EngineFixtures that Build owns on the heap, so that object must outlive
// the recipes.
struct Recipe {
  std::string* path;
  std::string name;
  std::vector<std::string> args;
};

std::unique_ptr<EngineFixtures> Build() {
  auto f = std::make_unique<EngineFixtures>();
  const std::vector<Recipe> recipes = {
      {&f->h264, "h264.mp4",
       {"-f", "lavfi", "-i", "testsrc2=size=160x96:rate=30", "-f", "lavfi", "-i",
        "sine=frequency=440:sample_rate=48000", "-ac", "2", "-t", "1", "-pix_fmt", "yuv420p", "-c:v", "libx264", "-bf",
        "2", "-g", "15", "-c:a", "aac"}},
      {&f->hevc, "hevc.mp4",
       {"-f", "lavfi", "-i", "testsrc2=size=160x96:rate=30", "-t", "0.5", "-pix_fmt", "yuv420p", "-c:v", "libx265",
        "-x265-params", "log-level=error"}},
      {&f->remote, "remote.mp4",
       {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30,noise=alls=40:allf=t:all_seed=5", "-f", "lavfi", "-i",
        "anoisesrc=seed=4:sample_rate=48000", "-t", "2", "-pix_fmt", "yuv420p", "-c:v", "libx264", "-g", "30", "-c:a",
        "aac", "-movflags", "+faststart"}},
      {&f->pal, "pal.mp4",
       {"-f", "lavfi", "-i", "testsrc2=size=160x96:rate=25", "-f", "lavfi", "-i",
        "sine=frequency=500:sample_rate=48000", "-ac", "2", "-t", "2", "-pix_fmt", "yuv420p", "-c:v", "libx264", "-g",
        "25", "-c:a", "aac"}},
      {&f->music, "music.m4a",
       {"-f", "lavfi", "-i", "sine=frequency=660:sample_rate=44100", "-ac", "2", "-t", "2", "-c:a", "aac"}},
      {&f->fullHd, "full_hd.mp4",
       {"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30", "-f", "lavfi", "-i",
        "sine=frequency=300:sample_rate=48000", "-ac", "2", "-t", "1", "-pix_fmt", "yuv420p", "-c:v", "libx264",
        "-preset", "veryfast", "-bf", "2", "-g", "30", "-b:v", "12M", "-c:a", "aac"}},
  };
  // Spells out every name and argument, so changing any recipe changes the text passed with the
  // folder name.
  std::string text;
  for (const auto& r : recipes) {
    text += "|" + r.name;
    for (const auto& a : r.args) text += " " + a;
  }
  f->root = fftest::SharedFixtureDir("engine-fixtures", text, [&](const std::string& root) {
    for (const auto& r : recipes) {
      std::vector<std::string> args = r.args;
      // The output path goes last, since ffmpeg applies the options before an output to that
      // output.
      args.push_back(root + "/" + r.name);
      if (!fftest::RunFfmpegTool(args)) return false;
    }
    return true;
  });
  // An ASSERT would not compile in a function that returns a value, so a failure is recorded and
  // Build carries on.
  EXPECT_FALSE(f->root.empty()) << "making the engine test recordings failed";
  for (const auto& r : recipes) *r.path = f->root + "/" + r.name;
  return f;
}

}  // namespace

const EngineFixtures& EngineFiles() {
  static const std::unique_ptr<EngineFixtures> files = Build();
  return *files;
}

CountingNotifier::CountingNotifier() : notifier(std::make_shared<Notifier>()) {
  // The count changes under the mutex although it is atomic: otherwise it could land between the
  // waiter's test and its sleep, and the wake-up would be lost.
  auto outcome = [this](std::atomic<int>& counter) {
    std::lock_guard<std::mutex> lock(mutex);
    ++counter;
    cond.notify_all();
  };
  notifier->onFailure = [this, outcome](const FErrorPtr& e) {
    {
      // Stored before the count rises, so a woken test finds the error set. The inner scope
      // releases the mutex, which outcome locks again and which is not recursive.
      std::lock_guard<std::mutex> lock(mutex);
      error = e;
    }
    outcome(failures);
  };
  notifier->onFinish = [this, outcome] { outcome(finishes); };
  notifier->onCancel = [this, outcome] { outcome(cancels); };
  notifier->onInterrupt = [this, outcome] { outcome(interrupts); };
  // Does not notify, as the wait depends on outcomes alone.
  notifier->onProgress = [this](double p) {
    std::lock_guard<std::mutex> lock(mutex);
    ++progresses;
    progress.push_back(p);
  };
  notifier->onInfo = [this](int type, const std::string&, const std::string& description) {
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_TRUE(description.empty());
    infoTypes.push_back(type);
  };
}

bool CountingNotifier::WaitOutcome(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mutex);
  // Returns at once if an outcome came earlier, and false if none came within the limit.
  return cond.wait_for(lock, limit, [this] { return Outcomes() > 0; });
}

std::shared_ptr<ExporterFileClip2> WholeFileClip(const std::vector<std::string>& urls, double durationMs, double fps) {
  // A single factor-1 segment spans the range, so 2000 ms of source is described at normal speed.
  return std::make_shared<ExporterFileClip2>(urls, 0, durationMs, durationMs, fps,
                                             std::vector<ExporterTimeScale2>{{1.0, 0, durationMs}}, 0, 0);
}

}  // namespace test
}  // namespace wrex
