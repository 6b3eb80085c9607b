#include "render_exporter_source.h"

#include <algorithm>
#include <iomanip>

#include "Util/Media/video_timebase_util.h"
#include "asset/emu_json.h"
#include "compare.h"
#include "llog.h"

namespace wrex {

namespace {
constexpr double kEps = 1e-6;
}

#define FIXED std::fixed << std::setprecision(6)

ExporterTimeScale2::ExporterTimeScale2(double factor_, double startTimeMs_, double endTimeMs_, double rp_,
                                       double cDM_, int32_t mtbl_, bool kO_, int32_t scal_)
    : factor(factor_),
      startTimeMs(startTimeMs_),
      endTimeMs(endTimeMs_),
      cDM(cDM_),
      mtbl(mtbl_),
      rp(rp_),
      kO(kO_),
      scal(scal_) {
  CHECK(greateEqual(startTimeMs, 0.)) << " error ExporterTimeScale2 startTimeMs " << FIXED << startTimeMs;
  CHECK(greate(endTimeMs, 0.)) << " error ExporterTimeScale2 endTimeMs " << FIXED << endTimeMs;
  if (factor > 1.0 && scal == 0) scal = rp > 0 ? 3 : 1;
}

ExporterClip2::ExporterClip2(int32_t clipType, const std::vector<std::string>& urls, int64_t mediaPartSize)
    : mediaPartSize_(mediaPartSize), clipType_(clipType), urls_(urls) {}

void ExporterClip2::SetSrcDurationMs(double ms) {
  totalSrcDurationMs_ = ms;
  CHECK(greate(totalSrcDurationMs_, 0.)) << " error totalSrcDurationMs_ " << FIXED << totalSrcDurationMs_;
}

ExporterFileClip2::ExporterFileClip2(const std::vector<std::string>& urls, double startTimeMs, double endTimeMs,
                                     double srcDurationMs, double frameRate,
                                     const std::vector<ExporterTimeScale2>& timeScales, double realFrameRate,
                                     int64_t mediaPartSize)
    : ExporterClip2(1, urls, mediaPartSize), startTimeMs_(startTimeMs), endTimeMs_(endTimeMs) {
  CHECK(!urls_.empty()) << " file clip without url";
  SetSrcDurationMs(srcDurationMs);
  SetFramerate(frameRate);
  if (realFrameRate <= 0) {
    LOG(3) << FIXED << " error realFps " << realFrameRate << " workaround to fps " << frameRate << " url "
           << urls_.front();
    SetRealFrameRate(frameRate);
  } else {
    SetRealFrameRate(realFrameRate);
    if (less(frameRate, realFrameRate)) {
      LOG(3) << FIXED << " force add frame for avg fps " << frameRate << " real fps " << realFrameRate;
      forceAddFrame_ = true;
    }
  }
  timeScales_ = RebuildAllTimescales(timeScales);
  CHECK(greateEqual(startTimeMs_, 0.)) << " error exporter file clip start ";
  CHECK(greateEqual(endTimeMs_, 0.)) << " error exporter file clip end ";
}

void ExporterFileClip2::SetFramerate(double frameRate) {
  CHECK(greate(frameRate, 0.)) << " error frameRate " << FIXED << frameRate;
  framerate_ = frameRate;
  frameTimeBase_ = {1, AChoosProresFrameRate(frameRate)};
}

void ExporterFileClip2::SetRealFrameRate(double realFrameRate) {
  CHECK(greate(realFrameRate, 0.)) << " error realFrameRate " << FIXED << realFrameRate;
  realFramerate_ = realFrameRate;
}

std::vector<ExporterTimeScale2> ExporterFileClip2::RebuildAllTimescales(std::vector<ExporterTimeScale2> given) {
  if (greate(endTimeMs_, totalSrcDurationMs_)) {
    LOG(3) << FIXED << " end time exceed force from " << endTimeMs_ << " to " << totalSrcDurationMs_;
    endTimeMs_ = totalSrcDurationMs_;
  }
  std::vector<ExporterTimeScale2> result;
  if (given.empty()) {
    result.emplace_back(1.0, startTimeMs_, endTimeMs_);
    return result;
  }
  std::stable_sort(given.begin(), given.end(), [](const ExporterTimeScale2& a, const ExporterTimeScale2& b) {
    return a.startTimeMs < b.startTimeMs && b.startTimeMs - a.startTimeMs > kEps;
  });
  if (given.front().startTimeMs - startTimeMs_ > kEps)
    result.emplace_back(1.0, startTimeMs_, given.front().startTimeMs);
  double prevEnd = given.front().endTimeMs;
  for (const auto& scale : given) {
    if (scale.startTimeMs - prevEnd > kEps) result.emplace_back(1.0, prevEnd, scale.startTimeMs);
    result.push_back(scale);
    prevEnd = scale.endTimeMs;
  }
  if (endTimeMs_ - given.back().endTimeMs > kEps) result.emplace_back(1.0, given.back().endTimeMs, endTimeMs_);
  if (greate(result.back().endTimeMs, endTimeMs_)) {
    LOG(3) << FIXED << " fix bad time scale end from " << result.back().endTimeMs << " to " << endTimeMs_;
    result.back().endTimeMs = endTimeMs_;
  }
  return result;
}

void ExporterFileClip2::Build(int clipIndex, double startMediaTimeMs, double preCut) {
  clipIndex_ = clipIndex;
  if (zor::CheckEmuJsonType(urls_.front()) != zor::kEmuJsonNotPlaylist) LOG(1) << " emu clip " << clipIndex;

  double duration = 0;
  for (const auto& scale : timeScales_) {
    if (scale.startTimeMs - endTimeMs_ > kEps || scale.endTimeMs - startTimeMs_ <= kEps) continue;
    duration += (std::min(endTimeMs_, scale.endTimeMs) - std::max(startTimeMs_, scale.startTimeMs)) * scale.factor;
  }

  CHECK(greate(framerate_, 0.)) << " error framerate_ ";
  CHECK(greate(realFramerate_, 0.)) << " error real framerate ";
  CHECK(greate(outputFps_, 0.)) << " error outputFps_ ";
  inputFrameIntervalMs_ = 1000 / realFramerate_;
  outputFrameIntervalMs_ = 1000 / outputFps_;
  if (equal(inputFrameIntervalMs_, outputFrameIntervalMs_))
    LOG(1) << FIXED << " frame interval input " << inputFrameIntervalMs_ << " output " << outputFrameIntervalMs_;

  if (greate(preCut, 0.)) {
    ExporterTimeScale2& first = timeScales_.front();
    first.startTimeMs -= 0.5 * preCut / first.factor;
    if (less(first.startTimeMs, 0.)) {
      const double frameScale = first.factor / exporterFpsScale_;
      LOG(1) << FIXED << " clip start " << first.startTimeMs
             << " < 0.0 , need copy start frame for prev clip cutscene clip index " << clipIndex << " frameScale "
             << frameScale << " factor " << first.factor;
      prevCutRepeatHeadSrcMs_.exchange(less(frameScale, 1.0) ? (1 / frameScale - 1) * inputFrameIntervalMs_ + 2.0
                                                             : 0.0);
      prevCutRepeatHeadFirstSrcMs_ = first.startTimeMs;
    }
    hasPrevCut_ = true;
  }
  if (greate(cutDurationMediaMs_, 0.)) {
    ExporterTimeScale2& last = timeScales_.back();
    last.endTimeMs += 0.5 * cutDurationMediaMs_ / last.factor;
    tailSrcLimitMs_ = urls_.size() == 1 ? totalSrcDurationMs_ - inputFrameIntervalMs_ - 1.5 : totalSrcDurationMs_;
    if (greate(last.endTimeMs, tailSrcLimitMs_)) {
      LOG(1) << FIXED << "file clip end " << last.endTimeMs << " > " << tailSrcLimitMs_
             << " need copy end frame for current clip cutscene " << clipIndex;
      cutRepeatTail_.exchange(true);
    }
  }
  extendedStartSrcTimeMs_ = timeScales_.front().startTimeMs;
  extendedEndSrcTimeMs_ = timeScales_.back().endTimeMs;
  extendedMediaTimeMs_ =
      less(extendedStartSrcTimeMs_, 0.) ? std::abs(extendedStartSrcTimeMs_ * timeScales_.front().factor) : 0;
  durationMediaMs_ = duration;
  if (greate(preCut, 0.)) preCutDurationMediaMs_ = preCut;
  startMediaTimeMs_ = startMediaTimeMs;

  const double pre = (preCutDurationMediaMs_ + startMediaTimeMs_) - startMediaTimeMs_;
  if (notEqual(pre, preCutDurationMediaMs_))
    LOG(3) << FIXED << " preCutDurationMediaMs mismatch (" << pre << " != " << preCutDurationMediaMs_ << ")";
  const double cutStart = GetCutStartMediaTimeMs();
  const double cut = (cutDurationMediaMs_ + cutStart) - cutStart;
  if (notEqual(cut, cutDurationMediaMs_))
    LOG(3) << FIXED << " cutDurationMediaMs mismatch (" << cut << " != " << cutDurationMediaMs_ << ")";
}

bool ExporterFileClip2::HasEndFrameInsert() {
  const ExporterTimeScale2& last = timeScales_.back();
  const double g = last.factor / exporterFpsScale_;
  return greate(g, 1.0001) && last.scal >= 0 && last.scal <= 2;
}

bool ExporterFileClip2::HasEndFreezeOrRepeat() {
  const ExporterTimeScale2& last = timeScales_.back();
  const double g = last.factor / exporterFpsScale_;
  return greate(g, 1.0001) && (last.scal == 3 || last.scal == 4);
}

}  // namespace wrex
