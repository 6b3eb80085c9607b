// Recordings for the export engine tests (Debian's ffmpeg, once per build
// folder) and a notifier that counts the engine's callbacks.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "exporter_info2.h"
#include "render_exporter_source.h"

namespace wrex {
namespace test {

struct EngineFixtures {
  std::string h264;    // H.264 (B-frames) + AAC 48 kHz stereo, 160x96, 30 fps, 1 s
  std::string hevc;    // HEVC, 160x96, 30 fps, 0.5 s, no audio
  std::string remote;  // H.264 + AAC 320x240, 2 s, index first
  std::string pal;     // H.264 + AAC 48 kHz stereo, 160x96, 25 fps, 2 s
  std::string music;   // AAC 44.1 kHz stereo, 660 Hz, 2 s
  std::string fullHd;  // H.264 (B-frames) + AAC 48 kHz stereo, 1920x1080, 30 fps, 1 s
  std::string root;
};
const EngineFixtures& EngineFiles();

// Counts every callback; one outcome per export is checked by the tests.
class CountingNotifier {
 public:
  CountingNotifier();
  std::shared_ptr<Notifier> notifier;

  std::atomic<int> failures{0}, finishes{0}, cancels{0}, interrupts{0}, progresses{0};
  std::mutex mutex;
  std::condition_variable cond;
  FErrorPtr error;
  std::vector<int> infoTypes;
  std::vector<double> progress;

  int Outcomes() const { return failures + finishes + cancels + interrupts; }
  // Bounded wait for the first outcome.
  bool WaitOutcome(std::chrono::milliseconds limit = std::chrono::seconds(60));
};

// One file clip over the whole recording, as the application builds it.
std::shared_ptr<ExporterFileClip2> WholeFileClip(const std::vector<std::string>& urls, double durationMs, double fps);

}  // namespace test
}  // namespace wrex
