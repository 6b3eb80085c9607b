// Clips of an export: speed segments on the source timeline and the file clip
// that places a recording's range on the output timeline.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace wrex {

// One speed segment, source milliseconds [startTimeMs, endTimeMs).
struct ExporterTimeScale2 {
  ExporterTimeScale2(double factor, double startTimeMs, double endTimeMs, double rp = 0, double cDM = 0,
                     int32_t mtbl = -1, bool kO = false, int32_t scal = 0);

  double factor;       // output ms per source ms: above 1 slowed down, below 1 sped up
  double startTimeMs;
  double endTimeMs;
  double cDM;
  int32_t mtbl;        // frames blended per output frame in a fast segment; below 1: no blur
  double rp;           // positive: an unset slowed segment becomes a freeze (kind 3)
  bool kO;
  int32_t scal;        // kind: 0, 1, 2 frame insertion, 3 freeze, 4 repeat single
};

// How a clip's audio is handled; 1 selects beamforming.
enum ClipAudioMode2 : int32_t { ClipAudioMode2Default = 0, ClipAudioMode2Beamforming = 1 };

class ExporterClip2 {
 public:
  virtual ~ExporterClip2() = default;

  // Source range the clip uses.
  virtual double GetStartTimeMs() const = 0;
  virtual double GetEndTimeMs() const = 0;
  // Source time to output time; outside the extended range it clamps (and logs),
  // and still reports true.
  virtual bool MapSrcTimeToMediaTime(double srcTimeMs, double& mediaTimeMs) = 0;
  // The media offset of the first decoded frame of a repeat-interval clip.
  virtual void SetFirstFrameMediaTime(double /*firstSrcMs*/) {}
  // Progress time of the n-th tail copy after srcTimeMs; false when clamped.
  virtual bool RepeatTailSrcTimeToSrcProgressTime(double srcTimeMs, int n, double& progressMs) = 0;
  // Progress time of the n-th head copy before source time 0.
  virtual bool RepeatHeadSrcProgressTime(int n, double& progressMs) = 0;
  // Places the clip on the output timeline; called once, after the source set
  // outputFps_ (and for a file clip exporterFpsScale_).
  virtual void Build(int clipIndex, double startMediaTimeMs, double preCutDurationMediaMs) = 0;
  virtual bool HasEndFreezeOrRepeat() { return false; }
  virtual bool HasEndFrameInsert() { return false; }

  // Transition to the next clip is under way at this media time.
  bool IsCutPrev(double mediaMs) const;
  // The transition from the previous clip still covers this media time.
  bool IsPrevCutNext(double mediaMs) const;
  // Past the clip's cut end; logs with the tag when so.
  bool IsMediaExceed(double mediaMs, const std::string& tag) const;
  void SetCutsceneRepeatTailOver(bool over);
  bool IsCutsceneRepeatTailOver() const { return cutsceneRepeatTailOver_.load(); }
  bool HasPrevCut() const { return hasPrevCut_; }
  double GetPrevCutRepeatHeadSrcMs() const { return prevCutRepeatHeadSrcMs_.load(); }
  // The head is handled once: back to -1.
  void ClearPrevCutRepeatHeadSrcMs() { prevCutRepeatHeadSrcMs_.exchange(-1); }
  double GetPrevCutRepeatHeadFirstSrcMs() const { return prevCutRepeatHeadFirstSrcMs_; }
  double GetFirstFrameMediaTime() const { return firstFrameMediaTime_; }
  double GetInputFrameIntervalMs() const { return inputFrameIntervalMs_; }
  double GetOutputFrameIntervalMs() const { return outputFrameIntervalMs_; }
  double GetPreCutDurationMediaMs() const { return preCutDurationMediaMs_; }
  // The clip's timeline keys for the source's information dump.
  std::string DumpTimelineKeys() const;

  int GetClipType() const { return clipType_; }
  bool IsFileClip() const { return clipType_ == 1; }
  bool IsImageClip() const { return clipType_ == 0; }
  int GetClipIndex() const { return clipIndex_; }
  std::vector<ExporterTimeScale2> GetAllTimeScales() const { return timeScales_; }
  void SetSrcDurationMs(double ms);
  double GetTotalSrcDurationMs() const { return totalSrcDurationMs_; }
  double GetAfadeInputDurationMs() const { return afadeInputDurationMs_; }
  double GetAfadeOutputDurationMs() const { return afadeOutputDurationMs_; }
  double GetStartMediaTimeMs() const { return startMediaTimeMs_; }
  double GetPrevCutStartMediaTimeMs() const { return startMediaTimeMs_; }
  double GetPrevCutEndMediaTimeMs() const { return startMediaTimeMs_ + preCutDurationMediaMs_; }
  double GetDurationMediaMs() const { return durationMediaMs_; }
  double GetMediaDurationMs() const {
    return 0.5 * preCutDurationMediaMs_ + durationMediaMs_ - 0.5 * cutDurationMediaMs_;
  }
  double GetCutStartMediaTimeMs() const { return startMediaTimeMs_ + GetMediaDurationMs(); }
  double GetCutEndMediaTimeMs() const { return GetCutStartMediaTimeMs() + cutDurationMediaMs_; }
  double GetExtendedStartSrcTimeMs() const { return extendedStartSrcTimeMs_; }
  double GetExtendedEndSrcTimeMs() const { return extendedEndSrcTimeMs_; }
  double GetExtendedMediaTimeMs() const { return extendedMediaTimeMs_; }
  int GetFrameCount() const { return frameCount_; }
  // Last source time that still delivers a frame for the tail.
  double GetTailSrcLimitMs() const { return tailSrcLimitMs_; }
  // The following transition reaches past the tail limit: the end frame is copied.
  bool IsCutRepeatTail() const { return cutRepeatTail_.load(); }
  const std::vector<std::string>& GetUrls() const { return urls_; }

  double outputFps_ = -1;
  bool silent_ = false;
  double cutDurationMediaMs_ = 0;
  ClipAudioMode2 audioMode_{};
  double volume_ = 1.0;
  int64_t mediaPartSize_ = 0;
  double afadeInputDurationMs_ = 0;
  double afadeOutputDurationMs_ = 0;
  bool audioDenoise_ = false;
  float audioDenoiseWeight1_ = 0;
  float audioDenoiseWeight2_ = 0;

 protected:
  ExporterClip2(int32_t clipType, const std::vector<std::string>& urls, int64_t mediaPartSize);

  double inputFrameIntervalMs_ = 0;
  double outputFrameIntervalMs_ = 0;
  double firstFrameMediaTime_ = 0;
  std::vector<ExporterTimeScale2> timeScales_;
  double durationMediaMs_ = 0;
  double preCutDurationMediaMs_ = 0;
  double startMediaTimeMs_ = 0;
  bool hasPrevCut_ = false;
  double extendedStartSrcTimeMs_ = 0;
  double extendedEndSrcTimeMs_ = 0;
  double tailSrcLimitMs_ = 0;
  std::atomic<bool> cutRepeatTail_{false};
  std::atomic<bool> cutsceneRepeatTailOver_{false};
  std::atomic<double> prevCutRepeatHeadSrcMs_{-1};
  double prevCutRepeatHeadFirstSrcMs_ = -1;
  double totalSrcDurationMs_ = 0;
  double extendedMediaTimeMs_ = 0;
  int32_t clipType_;
  int32_t frameCount_ = 0;
  int32_t clipIndex_ = -1;
  std::vector<std::string> urls_;
};

class ExporterFileClip2 : public ExporterClip2 {
 public:
  ExporterFileClip2(const std::vector<std::string>& urls, double startTimeMs, double endTimeMs,
                    double srcDurationMs, double frameRate, const std::vector<ExporterTimeScale2>& timeScales,
                    double realFrameRate, int64_t mediaPartSize);

  double GetStartTimeMs() const override { return startTimeMs_; }
  double GetEndTimeMs() const override { return endTimeMs_; }
  bool MapSrcTimeToMediaTime(double srcTimeMs, double& mediaTimeMs) override;
  void SetFirstFrameMediaTime(double firstSrcMs) override;
  bool RepeatTailSrcTimeToSrcProgressTime(double srcTimeMs, int n, double& progressMs) override;
  bool RepeatHeadSrcProgressTime(int n, double& progressMs) override;
  void Build(int clipIndex, double startMediaTimeMs, double preCutDurationMediaMs) override;
  bool HasEndFreezeOrRepeat() override;
  bool HasEndFrameInsert() override;

  void SetFramerate(double frameRate);
  void SetRealFrameRate(double realFrameRate);
  // Sorted by start, holes filled with factor-1 segments, covering the used range.
  std::vector<ExporterTimeScale2> RebuildAllTimescales(std::vector<ExporterTimeScale2> timeScales);

  double GetFramerate() const { return framerate_; }
  double GetRealFramerate() const { return realFramerate_; }
  bool IsForceAddFrame() const { return forceAddFrame_; }
  std::pair<int32_t, int32_t> GetFrameTimeBase() const { return frameTimeBase_; }
  // Source frames per output frame slot.
  double GetFrameScale() const { return exporterFpsScale_; }

  double exporterFpsScale_ = 1.0;
  double rebuildFps_ = 0;
  int32_t rebuildInterval_ = -1;

 private:
  bool forceAddFrame_ = false;
  double framerate_ = -1;
  double realFramerate_ = -1;
  double startTimeMs_;
  double endTimeMs_;
  std::pair<int32_t, int32_t> frameTimeBase_{1, 1};
};

// An audio clip laid over the export audio: a part [start, end] of a file
// (milliseconds; end 0 or less: to the file's end) placed at pos on the output
// timeline (negative: at once).
struct ExportAudioClip {
  virtual ~ExportAudioClip() = default;

  int64_t tag = 0;
  std::string url;
  double pos = -1;
  double start = 0;
  double end = 0;
  double vol = 1.0;  // negative: no volume filter
  double fadin = 0;
  double fadout = 0;
  double total = 0;  // the file's duration
};

struct ExportBGMClip : ExportAudioClip {
  bool loop = false;
};

struct AudioEffectClip : ExportAudioClip {
  double weight_ = 0.5;
};

// What one export contains: clips in timeline order, background music and
// audio effects. Build lays the clips out once, with the output frame rate.
class RenderExporterSource {
 public:
  using ClipPtr = std::shared_ptr<ExporterClip2>;

  void AddClip(const ClipPtr& clip) { clips_.push_back(clip); }
  void AddBGMClip(const std::shared_ptr<ExportBGMClip>& clip) { bgmClips_.push_back(clip); }
  void AddAudioEffectClip(const std::shared_ptr<AudioEffectClip>& clip) { audioEffectClips_.push_back(clip); }

  std::vector<ClipPtr> GetExporterClips() const { return clips_; }
  std::vector<std::shared_ptr<ExportBGMClip>> GetBGMClips() const { return bgmClips_; }
  std::vector<std::shared_ptr<AudioEffectClip>> GetAudioEffectClips() const { return audioEffectClips_; }
  double GetBGMWeight() const { return bgmWeight_; }
  double GetTotalDurationMs() const;
  bool HasCutscene() const { return hasCutscene_; }
  bool HasFreeze() const { return hasFreeze_; }
  bool HasRepeatInterval() const { return hasRepeatInterval_; }
  bool HasAudio() const { return hasAudio_; }

  void Build(double outputFps);
  // Input frames per output frame slot for an input rate brought to rebuildFps.
  static void SyncGetExporterFpsScale(double inputFps, double rebuildFps, double& scale);

 private:
  void DecideFrameRate(ExporterFileClip2& clip, double outputFps, std::string& dump);
  void ClassifySegments(const ExporterFileClip2& clip, std::string& dump);

  bool built_ = false;
  bool hasAudio_ = false;
  double totalDurationMs_ = 0;
  std::vector<ClipPtr> clips_;
  std::vector<std::shared_ptr<ExportBGMClip>> bgmClips_;
  std::vector<std::shared_ptr<AudioEffectClip>> audioEffectClips_;
  bool hasCutscene_ = false;
  bool hasFreeze_ = false;
  bool hasFrameInsert_ = false;
  bool hasRepeatInterval_ = false;
  double bgmWeight_ = 0.5;
};

}  // namespace wrex
