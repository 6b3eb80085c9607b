// Fixtures of the render-model and renderer tests: files made by Debian's
// ffmpeg, their first frame decoded and uploaded as a frame group, RGBA
// samples to render into, and swscale references.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Core/AppContext.h"
#include "asset/media_sample.h"
#include "composite_render_model.h"
#include "Engine/Base/OrthographicCamera.h"
#include "media_texture_group.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace kovrender {
namespace test {

// A composite that draws nothing itself and keeps the frame textures it receives.
struct RecordingComposite : CompositeRenderModel {
  RecordingComposite() : CompositeRenderModel(RenderModelType(RenderModelType::PLANE)) {}
  void UpdateModel(const RenderModelType&) override {}
  bool SupportModel(const RenderModelType&) override { return true; }
  int RequiredTextureCount(VideoStream) const override { return 2; }
  std::shared_ptr<Torvik::Camera> GetCamera() override { return camera; }
  bool OnUpdateMediaTexture(const std::vector<std::shared_ptr<FrameTextureData>>& frames, zor::IdxTimed) override {
    received = frames;
    return true;
  }
  void OnInit() override {}
  std::vector<std::shared_ptr<FrameTextureData>> received;
  std::shared_ptr<Torvik::Camera> camera = std::make_shared<Torvik::OrthographicCamera>();
};

std::shared_ptr<AVFrame> AllocFrame(int w, int h, AVPixelFormat format);
// The first video frame of a file.
std::shared_ptr<AVFrame> DecodeFirstFrame(const std::string& path);
// A shared file made once per build folder by `ffmpeg <args> <dir>/<name>`; empty on failure.
std::string MakeMedia(const std::string& name, const std::vector<std::string>& args);
// The frame uploaded by the loader that takes it; stream 1 marks a secondary-stream sample.
std::shared_ptr<MediaTextureGroup> UploadGroup(Torvik::AppContext* ctx, const std::shared_ptr<AVFrame>& frame,
                                               double rotation = 0, int stream = 0, int serial = 0);
std::shared_ptr<zor::MediaSample> RgbaSample(int w, int h);
// A w x h RGBA frame of a raw file (rows top first); null when the size does not match.
std::shared_ptr<AVFrame> ReadRawRgba(const std::string& path, int w, int h);
// swscale's RGBA of a frame (the matrix and range of the frame).
std::shared_ptr<AVFrame> SwsRgba(const AVFrame* src, int w, int h);
// Largest channel difference (alpha aside) of two RGBA frames of one size.
int MaxDiff(const AVFrame* a, const AVFrame* b);
// Channel values (alpha aside) that differ by more than `bound`.
int CountAbove(const AVFrame* a, const AVFrame* b, int bound);
double Psnr(const AVFrame* a, const AVFrame* b);
// RGB of pixel (x, y), top row first.
const uint8_t* Pixel(const AVFrame* rgba, int x, int y);

}  // namespace test
}  // namespace kovrender
