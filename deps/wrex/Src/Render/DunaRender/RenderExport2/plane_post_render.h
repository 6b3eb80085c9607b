// The last GPU stage of an export: each rendered unit's frame is drawn once
// more through the clip's flat model into a new frame of the output size and
// pixel format (UYVY422 through YUV420P and libyuv), with the dashboard of an
// overlay filter, and handed to the owner through the render output callback.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <glm/glm.hpp>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "foffscreen_render.h"
#include "iexport_render.h"
#include "render_notifier.h"
#include "render_output_base.h"
#include "wrex_error.h"

namespace wrex {
namespace frender {

class PlanePostRender : public IExportRender {
 public:
  static const std::string kDomain;

  PlanePostRender(int width, int height, int targetFrameInsertW, int targetFrameInsertH, AVPixelFormat pixelFormat,
                  int asyncRenderCnt);
  ~PlanePostRender() override;

  void SetPlaneRenderNotifier(const std::shared_ptr<PlaneRenderNotifier>& notifier) { notifier_ = notifier; }
  void SetClearColor(const glm::vec4& color) { clearColor_ = color; }
  // Draws every unit, also one the flat model would only copy (off by default:
  // such a unit goes straight to the output without upload, draw and read-back).
  void SetForceDraw(bool force) { forceDraw_ = force; }
  // Samples of the drawing pass, given to the offscreen renderer (0: by what the model draws).
  void SetTargetSamples(int samples) { targetSamples_ = samples; }
  // Units handed on without drawing since construction.
  int64_t PassedThroughUnits() const { return passedThrough_; }

  FErrorPtr Start();
  FErrorPtr ClipStart(int clipIndex);
  // Calls the output callback once, on this thread, when it returns no error.
  FErrorPtr RenderUnit(const std::shared_ptr<OutputUnit>& unit);
  FErrorPtr ClipEnd(int clipIndex);
  FErrorPtr End();
  FErrorPtr Deinit();

  void GetDstMediaSample(int width, int height, std::shared_ptr<zor::MediaSample>& sample);
  void NewExportAVFrame(int width, int height, AVPixelFormat format, std::shared_ptr<AVFrame>& frame);

  const std::shared_ptr<FOffscreenRender>& GetOffscreenRender() const { return offscreenRender_; }

 private:
  FErrorPtr Fail();
  void PutDashboard(const zor::MediaSampleMeta& meta);
  // The rendered YUV420P frame as UYVY422; false when it cannot be allocated.
  bool ToUyvy(const std::shared_ptr<zor::MediaSample>& sample);

  int32_t width_;
  int32_t height_;
  int32_t targetFrameInsertW_;
  int32_t targetFrameInsertH_;
  std::shared_ptr<FOffscreenRender> offscreenRender_;
  std::optional<glm::vec4> clearColor_;
  AVPixelFormat pixelFormat_;
  FErrorPtr error_ = kWrexNoError;
  int32_t asyncRenderCnt_;
  std::shared_ptr<PlaneRenderNotifier> notifier_;
  bool forceDraw_ = false;
  int targetSamples_ = 0;
  int64_t passedThrough_ = 0;
};

}  // namespace frender
}  // namespace wrex
