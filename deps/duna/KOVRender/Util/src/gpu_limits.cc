/*
 * Answers feature queries from a set filled once by a temporary offscreen context; codes outside
 * the probed range, or an invalid context, give false.
 */
#include "gpu_limits.h"

#include <mutex>
#include <set>
#include <thread>

#include "Core/OffscreenEnv.h"
#include "torvik_logger.h"

namespace kovrender {

namespace {

constexpr int kProbedFeatures = 18;  // codes 0..17

std::set<int>& Supported() {
  static std::set<int> features;
  return features;
}

void Probe() {
  Torvik::OffscreenEnv env(false, nullptr, false);
  Torvik::Gfx* gfx = env.appContext()->gfx();
  if (!gfx->IsValid()) return;
  for (int code = 0; code < kProbedFeatures; ++code) {
    if (gfx->QueryFeature(static_cast<Torvik::GfxFeature::Code>(code))) Supported().insert(code);
  }
}

}  // namespace

bool GPULimits::IsFeatureSupport(Torvik::GfxFeature::Code feature) {
  InitTorvikLogger();
  static std::once_flag once;
  std::call_once(once, [] {
    // A GL context is current per thread, so probing here leaves the caller's alone. The join
    // completes the set before anyone reads it.
    std::thread probe(Probe);
    probe.join();
  });
  return Supported().count(static_cast<int>(feature)) != 0;
}

}  // namespace kovrender
