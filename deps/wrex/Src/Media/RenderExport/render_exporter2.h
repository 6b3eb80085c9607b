// The export engine: one export of a source into one file, run on an event
// thread of its own. Start posts the export; it ends in exactly one of
// onFailure, onFinish, onCancel and onInterrupt. Release before the last
// reference goes, never from a callback.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

extern "C" {
#include <libavutil/rational.h>
}

#include "asset/media_sample.h"
#include "codec/output_setting_key.h"
#include "event_dispatcher.h"
#include "event_handler.h"
#include "exporter2.h"
#include "exporter_info2.h"
#include "render_exporter_source.h"
#include "render_input_base.h"
#include "wrex_error.h"

namespace zor {
class MediaAssetTrack;
}

namespace wrex {

class AudioExport;
class BlockDenoiseFilter;
class CutsceneCacheMgr2;
class FrameMapper2;
class MediaFrameReader;
class MediaWriteFilter;
class OriginalFrameInsertFilter;
class OriginalRepeatFrameFilter;
class PtsHandle;
class RenderFrameInsertFilter;
class VideoRenderFilter;
struct AudioSpatialInfo;
struct ClipBlockDenoiseData;
struct ClipSequenceDenoiseData;
struct PlaneRenderNotifier;
struct RenderNotifier;
template <typename Unit>
class ExportFilter;
namespace frender {
class PlanePostRender;
class RenderExporter2Render;
}  // namespace frender

class RenderExporter2 : public Exporter2,
                        public zor::EventHandler,
                        public std::enable_shared_from_this<RenderExporter2> {
 public:
  using ClipPtr = std::shared_ptr<ExporterClip2>;
  using SamplePtr = std::shared_ptr<zor::MediaSample>;
  using UnitPtr = std::shared_ptr<InputUnit>;
  using DecodeSettingCallback = std::function<void(zor::OutputSettings&)>;

  static constexpr uint32_t kStartEvent = 0;

  RenderExporter2();
  ~RenderExporter2() override;
  RenderExporter2(const RenderExporter2&) = delete;
  RenderExporter2& operator=(const RenderExporter2&) = delete;

  void SetNotifier(const std::shared_ptr<Notifier>& notifier) { notifier_ = notifier; }
  void SetRenderNotifier(const std::shared_ptr<RenderNotifier>& notifier);
  void SetPlaneRenderNotifier(const std::shared_ptr<PlaneRenderNotifier>& notifier);
  void SetConfigurationVideoDecodeSettingCallBack(const DecodeSettingCallback& callback) {
    videoDecodeSettingCallBack_ = callback;
  }

  void Start(const std::shared_ptr<RenderExporterSource>& source, const std::shared_ptr<ExporterInfo2>& info);
  // Any thread; returns at once. Every stage stops before its next step and
  // the export ends in onCancel, without the frames still on the way.
  virtual void Cancel();
  bool IsCancelled() const { return cancelled_.load(); }
  virtual void Release();
  // Any thread.
  virtual void Interrupt();
  virtual int Reserved() { return 0; }
  void HandleEvent(const std::shared_ptr<zor::Event>& event) override;

  // Steps of the export, public for the tests; all run on the event thread.
  FErrorPtr InitReader(const ClipPtr& clip, bool hardwareDecode);
  void NotifyError(const FErrorPtr& err);
  // Logs the error and tells the notifier that the export failed; the chain has ended.
  void ReportFailure(const FErrorPtr& err);
  void NotifyCancel();
  void NotifyInterrupt();
  void NotifyInfo(int type, const std::string& domain, const std::string& description);
  void Finish();

  // Audio path.
  FErrorPtr WriteCachedAudio(bool flush);
  FErrorPtr FilterAudioInternal(const UnitPtr& unit);
  FErrorPtr FilterAudioCutscene(const UnitPtr& unit);
  FErrorPtr WriteAudio();
  FErrorPtr SyncAudioToVideo(int clipIndex);
  FErrorPtr ComplementAudio(int clipIndex, double& audioMs, double endAudioMs, double audioDurationMs);
  FErrorPtr ComplementAudioCutCache(int clipIndex, double& audioMs, double endMs, double audioDurationMs);

  // Forced frames of clips whose nominal rate is below the real one.
  FErrorPtr ForceAddVideoFrame(const ClipPtr& clip, const UnitPtr& unit);
  FErrorPtr ForceAddAudioFrame(const ClipPtr& clip, const UnitPtr& unit);

  // The export loop of one clip.
  FErrorPtr LoopExport(const ClipPtr& prevClip, const ClipPtr& clip);
  FErrorPtr NextSample(std::vector<SamplePtr>& samples);
  void LoopReset(int clipIndex);

  // Transitions.
  void PushCutsceneCache(const SamplePtr& sample);
  bool IncreaseCutseneCnt(int unused, const std::string& tag);
  void CheckRenderCutWait(int clipIndex, double mediaMs, const std::string& tag);
  FErrorPtr FilterCutScene(const UnitPtr& unit);

  // For the tests: stages the audio path works on without a full start.
  void SetAudioStages(const std::shared_ptr<AudioExport>& audioExport,
                      const std::shared_ptr<MediaWriteFilter>& writeFilter, double audioFrameDurationMs);
  std::list<UnitPtr>& AudioCacheList() { return audioCacheList_; }
  std::list<SamplePtr>& AudioCutCacheList() { return audioCutCacheList_; }
  double LastAudioMediaMs() const { return lastAudioMediaMs_; }
  std::shared_ptr<MediaFrameReader> Reader();

 private:
  void PerformStart(const std::shared_ptr<zor::Event>& event);
  void NotifyReaderError(const FErrorPtr& err);
  void SetReader(const std::shared_ptr<MediaFrameReader>& reader);
  void SetFirstFilter(const std::shared_ptr<ExportFilter<InputUnit>>& filter);
  FErrorPtr SendToFirstFilter(const UnitPtr& unit);
  void ChooseColorSpace(const std::vector<ClipPtr>& clips, const std::shared_ptr<ExporterInfo2>& info);
  FErrorPtr EndClipAudio(const ClipPtr& clip);
  FErrorPtr SetUpClipLoop(const ClipPtr& prevClip, const ClipPtr& clip);
  FErrorPtr SetUpTransitions(const ClipPtr& prevClip, const ClipPtr& clip);
  bool OnUpdateInputUnit(const ClipPtr& clip, const UnitPtr& unit);
  void ReportProgress(double p);
  // Loop passes: 0 continue, 1 skip, 2 end, 3 error (the error in err).
  int VideoPass(const ClipPtr& clip, const UnitPtr& unit, FErrorPtr& err);
  int AudioPass(const ClipPtr& clip, const UnitPtr& unit, FErrorPtr& err);
  int RepeatHead(const ClipPtr& clip, const UnitPtr& unit, FErrorPtr& err);
  int RepeatTail(const ClipPtr& clip, const UnitPtr& unit, FErrorPtr& err);

  std::shared_ptr<zor::EventDispatcher> dispatcher_;
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> interrupted_{false};
  std::shared_ptr<Notifier> notifier_;
  std::shared_ptr<RenderNotifier> renderNotifier_;
  std::shared_ptr<PlaneRenderNotifier> planeRenderNotifier_;
  std::shared_ptr<AudioExport> audioExport_;
  std::shared_ptr<MediaFrameReader> reader_;
  DecodeSettingCallback videoDecodeSettingCallBack_;
  std::function<void(int, std::shared_ptr<ClipBlockDenoiseData>&)> onGetBlockDenoiseData_;
  std::function<void(int, std::shared_ptr<ClipSequenceDenoiseData>&)> OnGetSequenceDenoiseData_;
  std::function<void(int, SamplePtr&)> onGetImageClipMediaSample_;
  std::shared_ptr<FrameMapper2> freezeFrameMapper_;
  std::shared_ptr<FrameMapper2> frameInsertMapper_;
  std::shared_ptr<FrameMapper2> blockDenoiseFrameMapper_;
  std::shared_ptr<VideoRenderFilter> videoRenderFilter_;
  // Orders Cancel and Interrupt against the start replacing the chain head,
  // the reader and the transition cache.
  std::mutex filterMutex_;
  std::shared_ptr<ExportFilter<InputUnit>> firstFilter_;
  std::shared_ptr<MediaWriteFilter> mediaWriteFilter_;
  std::shared_ptr<RenderFrameInsertFilter> renderFrameInsertFilter_;
  std::shared_ptr<OriginalRepeatFrameFilter> originalRepeatFrameFilter_;
  std::shared_ptr<OriginalFrameInsertFilter> originalFrameInsertFilter_;
  std::shared_ptr<BlockDenoiseFilter> blockDenoiseFilter_;
  std::shared_ptr<frender::PlanePostRender> planePostRender_;
  std::shared_ptr<frender::RenderExporter2Render> render_;
  std::shared_ptr<CutsceneCacheMgr2> endCutCacheMgr_;
  std::list<SamplePtr> audioCutCacheList_;
  std::shared_ptr<PtsHandle> ptsHandle_;
  double lastAudioMediaMs_ = -1;
  double audioFrameDurationMs_ = 0;
  std::chrono::steady_clock::time_point startTime_;
  double lastProgress_ = 0;
  double outputDurationMs_ = 0;
  bool asyncDecode_ = false;
  double videoFrameDurationMs_ = 33.0;
  AVRational videoFramerate_{30, 1};
  std::mutex spatialInfoMutex_;
  std::list<std::pair<double, std::shared_ptr<AudioSpatialInfo>>> audioRenderSpatialInfoList_;
  bool clipHasAudio_ = false;
  std::shared_ptr<zor::MediaAssetTrack> clipAudioTrack_;
  std::function<bool(int, double, double, double, std::vector<unsigned char>&)> onGetDashboard_;
  bool renderCutWorkaround_ = false;
  bool hasEdgeInsets_ = false;

  // Per-clip loop state.
  int32_t postFrameCount_ = 0;
  bool clipFirstFrameSeen_ = false;
  std::list<UnitPtr> audioCacheList_;
  double videoReachEnd_ = 0;
  double audioReachEnd_ = 0;
  std::atomic<bool> clipRepeatCutHead_{false};
  bool hasRepeatInterval_ = false;
  std::atomic<int32_t> endCutCacheSize_{0};
  std::atomic<int32_t> renderCutFrame_{0};
  std::atomic<int32_t> renderCutOutFrame_{0};
  std::shared_ptr<zor::MediaSampleMeta> lastVideoMeta_;
  std::shared_ptr<zor::MediaSampleMeta> lastAudioMeta_;
  UnitPtr lastVideoDecUnit_;
  int64_t lastAudioPts_ = -1;
};

}  // namespace wrex
