// The application's callbacks of the render stages as the render tests need
// them: one model per clip from a factory, every per-frame notice ignored.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "chain_test_support.h"
#include "render_notifier.h"

namespace wrex {
namespace test {

using ModelFactory = std::function<std::shared_ptr<kovrender::RenderModel>()>;

std::shared_ptr<kovrender::RenderModel> PlaneModel();
// A plane stitching model over the stitcher tests' lens pair of the given lens size.
std::shared_ptr<kovrender::RenderModel> StitchingModel(int lensSize);
std::shared_ptr<RenderNotifier> MakeRenderNotifier(const ModelFactory& model);
// Plane models for every clip.
std::shared_ptr<PlaneRenderNotifier> MakePlaneNotifier();

// The end of a chain that holds every unit (for at most 20 s) while the gate is shut.
struct GatedFilter : RecordingFilter<OutputUnit> {
  FErrorPtr Filter(const std::shared_ptr<OutputUnit>& unit) override {
    std::unique_lock<std::mutex> lock(gateMutex);
    gateCond.wait_for(lock, std::chrono::seconds(20), [this] { return open; });
    lock.unlock();
    return RecordingFilter<OutputUnit>::Filter(unit);
  }
  void Open() {
    std::lock_guard<std::mutex> lock(gateMutex);
    open = true;
    gateCond.notify_all();
  }
  std::mutex gateMutex;
  std::condition_variable gateCond;
  bool open = true;
};

}  // namespace test
}  // namespace wrex
