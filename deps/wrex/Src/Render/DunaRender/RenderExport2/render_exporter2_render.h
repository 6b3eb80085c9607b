// The export's GPU renderer: per clip it takes the application's render model
// and decides on stitching and fusion, computes the dual-fisheye maps of each
// frame on two task queues while the render thread uploads and draws, renders
// every unit offscreen into an output frame and hands it to the output
// callback; transitions between clips run on the same object.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "Core/OffscreenEnv.h"
#include "brenkbase/DispatchQueue.h"
#include "cpu_stitch_road.h"
#include "duna_composite_rendermodel.h"
#include "dynamic_stitcher.h"
#include "iexport_render.h"
#include "lottie_filter.h"
#include "render_exporter_base.h"
#include "render_notifier.h"
#include "renderexport2_offscreen_render.h"
#include "sequence_source.h"
#include "sticky_error.h"
#include "stitch_fusion.h"
#include "wrex_error.h"

namespace wrex::frender {

class RenderExporter2Render : public IExportRender {
 public:
  // The maps of one frame-carrying unit, empty when its stitch failed.
  struct StitchResult {
    std::optional<kovrender::DynamicStitcher::Result> result;
  };
  // The two lenses' fusion maps of one unit, empty when fusion or stitching failed.
  struct FusionResult {
    std::optional<kovrender::StitchFusion::Result> result;
  };
  struct ColorAdjustResult {
    std::shared_ptr<kovrender::ImageCPUData> map;
  };
  struct OptStitchResult {
    std::shared_ptr<kovrender::ImageCPUData> map;
  };
  struct RotationState {
    float y = 0.0f, x = 0.0f, z = 0.0f;  // radians about the y, x and z axes
  };
  using RotationCallback = std::function<void(double mediaTimeMs, const std::shared_ptr<RotationState>&)>;

  static const std::string kDomain;

  RenderExporter2Render(int renderWidth, int renderHeight, int targetFrameInsertW, int targetFrameInsertH,
                        AVPixelFormat fmt, AVPixelFormat cutsceneFmt, int asyncRenderCnt, int asyncCutsceneRenderCnt);
  ~RenderExporter2Render() override;
  RenderExporter2Render(const RenderExporter2Render&) = delete;
  RenderExporter2Render& operator=(const RenderExporter2Render&) = delete;

  void SetClearColor(const glm::vec4& color);
  void SetRenderNotifier(const std::shared_ptr<RenderNotifier>& notifier) { renderNotifier_ = notifier; }
  void SetRotationCallback(const RotationCallback& callback) { rotationCallback_ = callback; }
  // Samples of the export pass: 0 (default) chooses per clip by what its model
  // draws (one sample, no depth, for full-frame models); 1 or more fixes it.
  void SetTargetSamples(int samples) { targetSamples_ = samples; }
  // Draws every unit, also one the clip's flat model would only copy (off by
  // default: such a unit's frame goes on without upload, draw and read-back).
  void SetForceDraw(bool force) { forceDraw_ = force; }
  // Units handed on without drawing since construction.
  int64_t PassedThroughUnits() const { return passedThrough_; }
  // Where stitched units are drawn: by default on the processor when the GL
  // renderer is a software one and the clip's model is one the processor road
  // reproduces (CpuStitchGeometryOf), else through GL.
  enum class StitchRoad { kAuto, kGl, kCpu };
  void SetStitchRoad(StitchRoad road) { stitchRoad_ = road; }
  // Units drawn on the processor since construction.
  int64_t CpuStitchedUnits() const { return cpuStitched_; }

  FErrorPtr Start();
  FErrorPtr ClipStart(int clipIndex);
  FErrorPtr ClipEnd(int clipIndex);
  FErrorPtr End();
  FErrorPtr Deinit();
  // Any thread, final: units not begun are skipped, the unit being rendered
  // stops before its next step (upload, maps, draw, hand-over) and the
  // clip-start and stitch-result waits end. Stitching not begun is skipped.
  void Cancel();
  bool IsCancelled() const { return cancelled_; }

  // Filter thread: waits for the clip start and queues the unit's stitch.
  FErrorPtr PrepareUnit(const std::shared_ptr<RenderInput>& input);
  // Render thread.
  FErrorPtr RenderUnit(const std::shared_ptr<RenderInput>& input);
  FErrorPtr Render(const std::shared_ptr<RenderInput>& input);

  // Transitions, on the render thread.
  FErrorPtr CutsceneStart(int prevClipIndex, int nextClipIndex, double startMs, double endMs);
  FErrorPtr CutsceneEnd(int prevClipIndex, int nextClipIndex);
  FErrorPtr RenderCutsceneUnit(const std::shared_ptr<RenderInput>& input);
  FErrorPtr RenderCutscene(const std::shared_ptr<RenderInput>& input, int width, int height);
  // False when the transition's frames cannot be loaded.
  bool UpdateCutsceneMediaUnit(const std::shared_ptr<RenderInput>& input,
                               const std::shared_ptr<LottieFilter::LottieUpdateInfo>& lottie);
  void GetCutsceneDstMediaSample(int width, int height, std::shared_ptr<zor::MediaSample>& out);
  static void NewExportAVFrameCutscene(int width, int height, AVPixelFormat format, std::shared_ptr<AVFrame>& out);

  // False (logged) when the source cannot prepare the group, e.g. a pixel format no loader takes.
  bool queueSampleGroup(const std::shared_ptr<kovrender::SequenceSource>& textureSource,
                        const std::vector<std::shared_ptr<zor::MediaSample>>& samples,
                        const std::vector<std::shared_ptr<zor::MediaSample>>& cutsceneSamples);
  // The error of a unit whose frames queueSampleGroup could not load: it names their pixel format.
  static FErrorPtr UploadError(const std::vector<std::shared_ptr<zor::MediaSample>>& samples);
  void GetDstMediaSample(int width, int height, std::shared_ptr<zor::MediaSample>& out);
  static void NewExportAVFrame(int width, int height, AVPixelFormat format, std::shared_ptr<AVFrame>& out);
  // (x, y, z, w) -> the three angles of the rotation.
  static glm::vec3 QuatToEulerAngles(const glm::quat& q);

  void CheckStitchEmpty(const std::string& caller);
  void SetStitchResult(const std::shared_ptr<StitchResult>& res);
  void SetFusionResult(const std::shared_ptr<FusionResult>& res);
  void SetColorAdjustResult(const std::shared_ptr<ColorAdjustResult>& res);
  void SetOptStitchResult(const std::shared_ptr<OptStitchResult>& res);
  // Each waits for its result; after a cancel it returns at once with out null.
  void GetStitchResult(std::shared_ptr<StitchResult>& out);
  void GetFusionResult(std::shared_ptr<FusionResult>& out);
  void GetColorAdjustResult(std::shared_ptr<ColorAdjustResult>& out);
  void GetOptStitchResult(std::shared_ptr<OptStitchResult>& out);

  // Read-only views for callers and tests.
  bool HasStitch() const { return hasStitch_; }
  bool HasFusion() const { return hasFusion_; }
  bool HasColorAdjust() const { return hasColorAdjust_; }
  bool HasOptimizeStitch() const { return hasOptimizeStitch_; }
  bool IsClipStarted() const { return clipStart_; }
  // The current clip's render model type as decided (render thread).
  const kovrender::RenderModelType& ClipRenderModelType() const { return clipType_; }
  FErrorPtr LastError() const;
  const std::shared_ptr<RenderExport2OffscreenRender>& OffscreenRender() const { return offscreenRender_; }
  const std::shared_ptr<kovrender::SequenceSource>& Source() const { return sequenceSource_; }
  Torvik::AppContext* Context() const;

 private:
  void StartAsyncStitch(const std::shared_ptr<RenderInput>& input, bool colorAdjust, bool optStitch);
  void stitchTask(const std::shared_ptr<RenderInput>& input, bool colorAdjust, bool optStitch);
  void fusionTask(const std::shared_ptr<kovrender::FrameTextureData>& frame, const cv::Mat& map1,
                  const cv::Mat& map2, const std::shared_ptr<FusionResult>& res);
  void setupStitcher(const kovrender::RenderModelType& type, const std::shared_ptr<kovrender::Stabilizer>& stabilizer);
  void attachMaps(const std::shared_ptr<RenderInput>& input,
                  const std::shared_ptr<kovrender::MediaTextureGroup>& group);
  // Keeps the first render error; later operations return it.
  FErrorPtr setLastError(const FErrorPtr& error);
  // The unit's frame when drawing it would only copy it: the frame of a unit
  // that brings one, else that of the last unit handed on undrawn; null otherwise.
  std::shared_ptr<zor::MediaSample> identityFrameOf(const RenderInput& input, int width, int height) const;
  FErrorPtr renderOut(const std::shared_ptr<RenderInput>& input, int width, int height,
                      const std::shared_ptr<kovrender::MediaTextureGroup>& group);
  // Draws a stitched unit on the processor when the road takes it: true with
  // the unit's outcome in `result`, false (nothing taken) for the GL road.
  bool cpuStitchUnit(const std::shared_ptr<RenderInput>& input, int width, int height, FErrorPtr& result);
  // Uploads a frame the processor road took and draws it through GL with its maps.
  FErrorPtr glDrawOfCpuFrame(const std::shared_ptr<RenderInput>& input, int width, int height,
                             const std::shared_ptr<zor::MediaSample>& frame, const CpuStitchMaps& maps);

  int renderWidth_, renderHeight_;
  int targetFrameInsertW_, targetFrameInsertH_;
  std::shared_ptr<Torvik::OffscreenEnv> env_;
  std::shared_ptr<RenderExport2OffscreenRender> offscreenRender_;
  std::shared_ptr<kovrender::SequenceSource> sequenceSource_;
  std::shared_ptr<RenderExport2OffscreenRender> cutsceneRender_;
  std::shared_ptr<kovrender::SequenceSource> cutsceneSource_;
  bool hasClearColor_ = false;
  glm::vec4 clearColor_{0.0f, 0.0f, 0.0f, 1.0f};
  std::thread::id renderThreadId_;
  AVPixelFormat format_;
  AVPixelFormat cutsceneFormat_;
  std::shared_ptr<brenk::DispatchQueue> dynamicSitichQueue_;
  std::shared_ptr<brenk::DispatchQueue> imageFusionQueue_;
  std::shared_ptr<kovrender::DynamicStitcher> dynamicStitcher_;
  std::shared_ptr<kovrender::StitchFusion> stitchFusion_;
  int queueCapacity_ = 2;
  std::atomic<bool> hasStitch_{false}, hasFusion_{false}, hasColorAdjust_{false}, hasOptimizeStitch_{false};
  std::mutex clipStartMutex_;
  std::condition_variable clipStartCondition_;
  std::atomic<bool> clipStart_{false};
  std::atomic<bool> cancelled_{false};
  bool clipEndSeen_ = false;  // a ClipEnd since the last ClipStart (guarded by clipStartMutex_)
  std::mutex stitchResMutex_;
  std::condition_variable stitchResCondition_;
  std::list<std::shared_ptr<StitchResult>> stitchResList_;
  std::mutex fusionResMutex_;
  std::condition_variable fusionResCondition_;
  std::list<std::shared_ptr<FusionResult>> fusionResList_;
  std::mutex colorAdjustMutex_;
  std::condition_variable colorAdjustCondition_;
  std::mutex optStitchMutex_;
  std::condition_variable optStitchCondition_;
  std::shared_ptr<ColorAdjustResult> colorAdjustRes_;
  std::shared_ptr<ColorAdjustResult> lastColorAdjustRes_;
  std::shared_ptr<OptStitchResult> optStitchRes_;
  std::shared_ptr<OptStitchResult> lastOptStitchRes_;
  bool colorAdjustMapDone_ = false, optStitchMapDone_ = false;
  StickyError lastError_;  // read on the filter thread, set on the render thread
  int colorAdjustMapWidth_ = 200, colorAdjustMapHeight_ = 100;
  int alphaMapWidth_ = 800, alphaMapHeight_ = 800;
  float alphaMapOcclusionRate_ = 0.0f;
  double cutsceneStartMs_ = -1.0, cutsceneEndMs_ = -1.0;
  bool verboseLog_ = false;
  int asyncRenderCnt_, asyncCutsceneRenderCnt_;
  std::shared_ptr<RenderNotifier> renderNotifier_;
  RotationCallback rotationCallback_;
  kovrender::RenderModelType clipType_{kovrender::RenderModelType::AUTO};
  int targetSamples_ = 0;
  bool forceDraw_ = false;
  std::atomic<int64_t> passedThrough_{0};
  // The frame of the last unit handed on undrawn, until a frame is uploaded
  // (render thread): a unit without a frame shows it again.
  std::shared_ptr<zor::MediaSample> undrawnFrame_;
  StitchRoad stitchRoad_ = StitchRoad::kAuto;
  bool softwareRenderer_ = false;  // of the context, asked at the first clip start
  std::unique_ptr<CpuStitchRoad> cpuStitch_;
  // The frame and maps of the last unit drawn on the processor, until a frame
  // goes through GL (render thread): a unit without a frame draws them again.
  std::shared_ptr<zor::MediaSample> cpuFrame_;
  CpuStitchMaps cpuMaps_;
  std::atomic<int64_t> cpuStitched_{0};
  // The output frames' buffers, reused once nothing refers to them (render thread).
  class FramePool;
  std::shared_ptr<FramePool> framePool_;
};

}  // namespace wrex::frender
