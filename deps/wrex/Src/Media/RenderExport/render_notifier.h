// The callbacks through which the export's renderers ask the application for
// per-clip render models and per-frame render parameters.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <glm/glm.hpp>

#include "lottie_filter.h"
#include "render_model.h"

namespace wrex {

// Where the multiview window and the main stream sit in the output (left, top,
// width, height as fractions, origin at the top left).
struct MultiviewRectInfo {
  glm::vec4 multiviewRect{0.0f};
  glm::vec4 mainStreamRect{0.0f};
  float blendRatio = 0.0f;
  bool mainRight = false;
};

struct RenderNotifier {
  using ModelPtr = std::shared_ptr<kovrender::RenderModel>;
  // (clip index, out: the clip's render model)
  std::function<void(int, ModelPtr&)> onGetRenderModel;
  // (clip index, source time, source progress time, repeat time, media time, render notify, frame-insert size)
  std::function<void(int, double, double, double, double, int, bool)> onUpdateRenderFrame;
  // (previous clip, next clip, out: the transition's render model)
  std::function<void(int, int, ModelPtr&)> onGetCutsceneRenderModel;
  // (clip index, the four times, out: the multiview layout) -> multiview on
  std::function<bool(int, double, double, double, double, std::shared_ptr<MultiviewRectInfo>&)> onGetMultiviewRect;
  // (previous clip, its frame's source, progress and repeat times, the next frame's media time,
  //  next clip, the next frame's source, progress, repeat and media times)
  std::function<void(int, double, double, double, double, int, double, double, double, double)> onUpdateCutsceneFrame;
  // (previous clip, next clip, media time, transition start, transition duration, out: the update)
  std::function<void(int, int, double, double, double, std::shared_ptr<frender::LottieFilter::LottieUpdateInfo>&)>
      onUpdateLottie;
  // (clip index, the four times, out: crop left, top, width, height in output pixels); optional
  std::function<void(int, double, double, double, double, int&, int&, int&, int&)> onGetViewportCrop;
};

struct PlaneRenderNotifier {
  std::function<void(int, std::shared_ptr<kovrender::RenderModel>&)> onGetPlaneRenderModel;
  std::function<void(int, double, double, double, double)> onUpdatePlaneFrame;
  // (clip index, the four times, out width, out height, out RGBA bytes) -> has an image; optional
  std::function<bool(int, double, double, double, double, int&, int&, std::vector<uint8_t>&)> onGetDashboard;
  std::function<void()> onRenderAllClipsEnd;  // optional
};

}  // namespace wrex
