// Clips of an export: speed segments on the source timeline and the file clip
// that places a recording's range on the output timeline.
#pragma once

#include <atomic>
#include <cstdint>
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

  // Places the clip on the output timeline; called once, after the source set
  // outputFps_ (and for a file clip exporterFpsScale_).
  virtual void Build(int clipIndex, double startMediaTimeMs, double preCutDurationMediaMs) = 0;
  virtual bool HasEndFreezeOrRepeat() { return false; }
  virtual bool HasEndFrameInsert() { return false; }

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

  void Build(int clipIndex, double startMediaTimeMs, double preCutDurationMediaMs) override;
  bool HasEndFreezeOrRepeat() override;
  bool HasEndFrameInsert() override;

  void SetFramerate(double frameRate);
  void SetRealFrameRate(double realFrameRate);
  // Sorted by start, holes filled with factor-1 segments, covering the used range.
  std::vector<ExporterTimeScale2> RebuildAllTimescales(std::vector<ExporterTimeScale2> timeScales);

  double GetStartTimeMs() const { return startTimeMs_; }
  double GetEndTimeMs() const { return endTimeMs_; }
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

}  // namespace wrex
