/*
 * Maps each clip's source time to output media time for an export: speed segments, frame rate
 * scale and the overlap at each cut. RenderExporterSource::Build walks the clips in order, picks a
 * frame rate scale for each file clip, sorts its segments into freeze or frame insert, then builds
 * the clip with its start and the previous cut's length. The clip widens its outer segments to
 * cover half of each cut, and the mapping and repeat methods read that widened state, so they
 * belong after Build. Source times and media times are both in milliseconds, and a segment's
 * factor converts the first into the second.
 */
#include "render_exporter_source.h"

#include <algorithm>
#include <iomanip>
#include <sstream>

#include "Util/Media/video_timebase_util.h"
#include "asset/emu_json.h"
#include "compare.h"
#include "llog.h"

namespace wrex {

namespace {
// Tolerance in milliseconds for comparing segment borders, so rounding noise doesn't create tiny
// filler segments.
constexpr double kEps = 1e-6;
}

#define FIXED std::fixed << std::setprecision(6)

// factor is media time per source time: 100 ms of source at factor 2 lasts 200 ms in the output,
// so values above 1 slow the clip down.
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
  // A slowed segment with no explicit scal gets one here: 3 when rp is positive, which later
  // counts as a freeze, otherwise 1, which counts as frame insert. A nonzero scal from the caller
  // is kept.
  if (factor > 1.0 && scal == 0) scal = rp > 0 ? 3 : 1;
}

ExporterClip2::ExporterClip2(int32_t clipType, const std::vector<std::string>& urls, int64_t mediaPartSize)
    : mediaPartSize_(mediaPartSize), clipType_(clipType), urls_(urls) {}

void ExporterClip2::SetSrcDurationMs(double ms) {
  totalSrcDurationMs_ = ms;
  CHECK(greate(totalSrcDurationMs_, 0.)) << " error totalSrcDurationMs_ " << FIXED << totalSrcDurationMs_;
}

// The source duration has to be stored before the segments are rebuilt, because the rebuild clamps
// endTimeMs_ against it.
ExporterFileClip2::ExporterFileClip2(const std::vector<std::string>& urls, double startTimeMs, double endTimeMs,
                                     double srcDurationMs, double frameRate,
                                     const std::vector<ExporterTimeScale2>& timeScales, double realFrameRate,
                                     int64_t mediaPartSize)
    : ExporterClip2(1, urls, mediaPartSize), startTimeMs_(startTimeMs), endTimeMs_(endTimeMs) {
  CHECK(!urls_.empty()) << " file clip without url";
  SetSrcDurationMs(srcDurationMs);
  SetFramerate(frameRate);
  // Without a usable real rate the average rate stands in, so realFramerate_ stays positive for
  // the divisions in Build, and forceAddFrame_ is left alone.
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

// Returns segments sorted by start, with each uncovered stretch of the trim range filled at factor
// 1.0. With a trim of 0-1000 and one given segment 200-400 at factor 2, the result is 0-200 at 1,
// 200-400 at 2 and 400-1000 at 1. The list is taken by value because it is sorted in place.
std::vector<ExporterTimeScale2> ExporterFileClip2::RebuildAllTimescales(std::vector<ExporterTimeScale2> given) {
  // Clamp first: the filler segments and the final trim below both use endTimeMs_.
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
  // Seeded with the first segment's own end, so the loop adds no filler ahead of it; the lead-in
  // was handled just above.
  double prevEnd = given.front().endTimeMs;
  for (const auto& scale : given) {
    if (scale.startTimeMs - prevEnd > kEps) result.emplace_back(1.0, prevEnd, scale.startTimeMs);
    result.push_back(scale);
    prevEnd = scale.endTimeMs;
  }
  if (endTimeMs_ - given.back().endTimeMs > kEps) result.emplace_back(1.0, given.back().endTimeMs, endTimeMs_);
  // A given segment may run past the trim end, so the last one is cut back to it.
  if (greate(result.back().endTimeMs, endTimeMs_)) {
    LOG(3) << FIXED << " fix bad time scale end from " << result.back().endTimeMs << " to " << endTimeMs_;
    result.back().endTimeMs = endTimeMs_;
  }
  return result;
}

// Fixes the clip's place on the media timeline. preCut is the media length of the cut shared with
// the previous clip, 0 if there is none. outputFps_, exporterFpsScale_ and cutDurationMediaMs_
// must be set beforehand. Call it once per clip, since each call widens the first and last
// segments again.
void ExporterFileClip2::Build(int clipIndex, double startMediaTimeMs, double preCut) {
  clipIndex_ = clipIndex;
  if (zor::CheckEmuJsonType(urls_.front()) != zor::kEmuJsonNotPlaylist) LOG(1) << " emu clip " << clipIndex;

  // Media length of the trimmed range alone, without the cut overlap. Segments outside the trim
  // are skipped and straddling ones count only their inside part. For 0-200 at 1, 200-400 at 2 and
  // 400-1000 at 1 this gives 200 + 400 + 600 = 1200 ms.
  double duration = 0;
  for (const auto& scale : timeScales_) {
    if (scale.startTimeMs - endTimeMs_ > kEps || scale.endTimeMs - startTimeMs_ <= kEps) continue;
    duration += (std::min(endTimeMs_, scale.endTimeMs) - std::max(startTimeMs_, scale.startTimeMs)) * scale.factor;
  }

  // These rates are divisors just below, so zero has to stop here.
  CHECK(greate(framerate_, 0.)) << " error framerate_ ";
  CHECK(greate(realFramerate_, 0.)) << " error real framerate ";
  CHECK(greate(outputFps_, 0.)) << " error outputFps_ ";
  inputFrameIntervalMs_ = 1000 / realFramerate_;
  outputFrameIntervalMs_ = 1000 / outputFps_;
  if (equal(inputFrameIntervalMs_, outputFrameIntervalMs_))
    LOG(1) << FIXED << " frame interval input " << inputFrameIntervalMs_ << " output " << outputFrameIntervalMs_;

  // Half of the cut reaches back before the clip's start. It is a media length, so dividing by
  // factor turns it into source time: a 1000 ms cut at factor 2 moves the start back 250 ms.
  if (greate(preCut, 0.)) {
    ExporterTimeScale2& first = timeScales_.front();
    first.startTimeMs -= 0.5 * preCut / first.factor;
    // A negative start means the source has no frames for that stretch, so the head frame must be
    // repeated. With a start of 100, the 250 ms above leads to -150.
    if (less(first.startTimeMs, 0.)) {
      const double frameScale = first.factor / exporterFpsScale_;
      LOG(1) << FIXED << " clip start " << first.startTimeMs
             << " < 0.0 , need copy start frame for prev clip cutscene clip index " << clipIndex << " frameScale "
             << frameScale << " factor " << first.factor;
      // When frameScale is below 1, fewer frames go out than come in, so the repeat window grows
      // by the skipped input frames plus 2 ms. At 60 fps input, factor 1 and fps scale 2,
      // frameScale is 0.5 and the window is (2 - 1) * 16.67 + 2 = 18.67 ms.
      prevCutRepeatHeadSrcMs_.exchange(less(frameScale, 1.0) ? (1 / frameScale - 1) * inputFrameIntervalMs_ + 2.0
                                                             : 0.0);
      prevCutRepeatHeadFirstSrcMs_ = first.startTimeMs;
    }
    hasPrevCut_ = true;
  }
  // The other half of the cut to the next clip extends the last segment, again converted to source
  // time.
  if (greate(cutDurationMediaMs_, 0.)) {
    ExporterTimeScale2& last = timeScales_.back();
    last.endTimeMs += 0.5 * cutDurationMediaMs_ / last.factor;
    // With a single url the limit stops one input frame and 1.5 ms short of the end: 10000 ms at
    // 25 fps gives 10000 - 40 - 1.5 = 9958.5. A segment end beyond the limit is kept as it is and
    // only turns on tail repeat.
    tailSrcLimitMs_ = urls_.size() == 1 ? totalSrcDurationMs_ - inputFrameIntervalMs_ - 1.5 : totalSrcDurationMs_;
    if (greate(last.endTimeMs, tailSrcLimitMs_)) {
      LOG(1) << FIXED << "file clip end " << last.endTimeMs << " > " << tailSrcLimitMs_
             << " need copy end frame for current clip cutscene " << clipIndex;
      cutRepeatTail_.exchange(true);
    }
  }
  // Read after both widenings, so the extended range includes the cut halves, even where it lies
  // outside the real source.
  extendedStartSrcTimeMs_ = timeScales_.front().startTimeMs;
  extendedEndSrcTimeMs_ = timeScales_.back().endTimeMs;
  // Media length of the stretch before source time 0: a start of -150 at factor 2 gives 300 ms. It
  // is 0 when the start is not negative.
  extendedMediaTimeMs_ =
      less(extendedStartSrcTimeMs_, 0.) ? std::abs(extendedStartSrcTimeMs_ * timeScales_.front().factor) : 0;
  durationMediaMs_ = duration;
  if (greate(preCut, 0.)) preCutDurationMediaMs_ = preCut;
  startMediaTimeMs_ = startMediaTimeMs;

  // Adding a large start time and taking it away again can lose low bits of a double. These two
  // round trips only log such a loss; nothing is corrected.
  const double pre = (preCutDurationMediaMs_ + startMediaTimeMs_) - startMediaTimeMs_;
  if (notEqual(pre, preCutDurationMediaMs_))
    LOG(3) << FIXED << " preCutDurationMediaMs mismatch (" << pre << " != " << preCutDurationMediaMs_ << ")";
  const double cutStart = GetCutStartMediaTimeMs();
  const double cut = (cutDurationMediaMs_ + cutStart) - cutStart;
  if (notEqual(cut, cutDurationMediaMs_))
    LOG(3) << FIXED << " cutDurationMediaMs mismatch (" << cut << " != " << cutDurationMediaMs_ << ")";
}

// g is how many output frames each input frame must fill in the last segment. Factor 2 with fps
// scale 2 gives 1, so nothing is inserted; factor 4 gives 2. The 1.0001 bound absorbs rounding.
// scal 0 has to be accepted because a factor of 1 with a forced scale of 0.5 also gives g = 2.
bool ExporterFileClip2::HasEndFrameInsert() {
  const ExporterTimeScale2& last = timeScales_.back();
  const double g = last.factor / exporterFpsScale_;
  return greate(g, 1.0001) && last.scal >= 0 && last.scal <= 2;
}

// Same test for scal 3 and 4, so this and HasEndFrameInsert can't both be true.
bool ExporterFileClip2::HasEndFreezeOrRepeat() {
  const ExporterTimeScale2& last = timeScales_.back();
  const double g = last.factor / exporterFpsScale_;
  return greate(g, 1.0001) && (last.scal == 3 || last.scal == 4);
}


// True from the start of the cut to the next clip, where this clip is the outgoing side. There is
// no upper bound here; IsMediaExceed tests the end.
bool ExporterClip2::IsCutPrev(double mediaMs) const {
  return greate(cutDurationMediaMs_, 0.) && greateEqual(mediaMs, GetCutStartMediaTimeMs());
}

// The incoming side: true up to and including the end of the cut shared with the previous clip.
bool ExporterClip2::IsPrevCutNext(double mediaMs) const {
  return hasPrevCut_ && lessEqual(mediaMs, GetPrevCutEndMediaTimeMs());
}

bool ExporterClip2::IsMediaExceed(double mediaMs, const std::string& tag) const {
  const bool exceed = greate(mediaMs, GetCutEndMediaTimeMs());
  if (exceed)
    LOG(3) << FIXED << tag << " clip index " << clipIndex_ << " workaroud although IsMediaExceed media " << mediaMs
           << " > " << GetCutEndMediaTimeMs() << " for first media not 0 but " << firstFrameMediaTime_;
  return exceed;
}

void ExporterClip2::SetCutsceneRepeatTailOver(bool over) {
  LOG(1) << "set repeat tail over to avoid duplicate repeat in freeze/frameinsert/original_repeat_last clip "
         << clipIndex_;
  cutsceneRepeatTailOver_.exchange(over);
}

// Reads values that the clip's Build fills in, such as the extended range and the repeat state, so
// dump after building.
std::string ExporterClip2::DumpTimelineKeys() const {
  std::ostringstream o;
  o << "\n " << urls_.front() << "\ntype " << (IsFileClip() ? "video" : "image") << "\naudM " << audioMode_
    << "\nst " << GetStartTimeMs() << "\net " << GetEndTimeMs() << "\nstm " << startMediaTimeMs_ << "\npCDM "
    << preCutDurationMediaMs_ << "\npCStM " << GetPrevCutStartMediaTimeMs() << "\npCEtM "
    << GetPrevCutEndMediaTimeMs() << "\ncDM " << cutDurationMediaMs_ << "\ncStM " << GetCutStartMediaTimeMs()
    << "\ncEtM " << GetCutEndMediaTimeMs() << "\npCRPHSrc " << prevCutRepeatHeadSrcMs_.load() << "\npCRPHFirSrg "
    << prevCutRepeatHeadFirstSrcMs_ << "\ncRPT " << cutRepeatTail_.load() << "\ntailSrc " << tailSrcLimitMs_
    << "\nexSrc " << extendedStartSrcTimeMs_ << "\nexMed " << extendedMediaTimeMs_ << "\nexEnd "
    << extendedEndSrcTimeMs_ << "\nsilen " << silent_ << "\nfcnt " << frameCount_ << "\ntotalSrc "
    << totalSrcDurationMs_ << "\nMeddurMs " << GetMediaDurationMs() << "\n}\n";
  return o.str();
}

// Adds up the scaled length of each segment before srcTimeMs, then the scaled part of the segment
// that holds it. With the clip at media 5000 and segments 0-200 at 1 and 200-400 at 2, source 300
// maps to 5000 + 200 + 200 = 5400. Times outside the range are clamped, and the result is true
// even then.
bool ExporterFileClip2::MapSrcTimeToMediaTime(double srcTimeMs, double& mediaTimeMs) {
  if (less(srcTimeMs, extendedStartSrcTimeMs_)) {
    LOG(3) << FIXED << "FileClip[" << clipIndex_ << "]: map src time to media time, src time: " << srcTimeMs
           << ", extended clip start time in src: " << extendedStartSrcTimeMs_
           << ", clamp to use clip start src time to map, mapped to: " << startMediaTimeMs_;
    mediaTimeMs = startMediaTimeMs_;
    return true;
  }
  const double cutEnd = GetCutEndMediaTimeMs();
  // No early return is needed: the loop then adds every segment and the final min brings the sum
  // down to cutEnd.
  if (greate(srcTimeMs, extendedEndSrcTimeMs_))
    LOG(3) << FIXED << "FileClip[" << clipIndex_ << "]: map src time to media time src time:" << srcTimeMs
           << ", clip end time in src: " << extendedEndSrcTimeMs_
           << ", clamp to clip end src time to map, mapped to: " << cutEnd;
  double acc = startMediaTimeMs_;
  for (const auto& scale : timeScales_) {
    if (greateEqual(scale.endTimeMs, srcTimeMs)) {
      acc += (srcTimeMs - scale.startTimeMs) * scale.factor;
      break;
    }
    acc += (scale.endTimeMs - scale.startTimeMs) * scale.factor;
  }
  mediaTimeMs = acc < startMediaTimeMs_ ? startMediaTimeMs_ : std::min(cutEnd, acc);
  return true;
}

// Applies only to clips that DecideFrameRate gave a rebuild interval; for others
// firstFrameMediaTime_ is left as it was.
void ExporterFileClip2::SetFirstFrameMediaTime(double firstSrcMs) {
  if (rebuildInterval_ <= 0) return;
  const double f = timeScales_.front().factor;
  const double s = timeScales_.front().startTimeMs;
  const double frameScale = rebuildFps_ / outputFps_;
  // With a repeated head, the frame rate ratio scales only the real source time, not the stretch
  // before 0. Going from 25 to 30 fps at factor 1 with s = -100, a first frame at 40 gives 33.33 +
  // 100 = 133.33.
  if (less(s, 0.)) {
    firstFrameMediaTime_ = (frameScale * firstSrcMs - s) * f;
    LOG(1) << FIXED << " clip " << clipIndex_ << " repeat head SetFirstFrameMediaTime firstSrcMs " << firstSrcMs
           << " startMs " << s << " firstFrameMediaTime_ " << firstFrameMediaTime_ << " " << f;
  } else {
    firstFrameMediaTime_ = (firstSrcMs - s) * f * frameScale;
    LOG(1) << FIXED << " clip " << clipIndex_ << " GetRebuildFps " << rebuildFps_ << " GetRepeatTailFps "
           << outputFps_ << " SetFirstFrameMediaTime " << firstSrcMs << " startMs " << s << " firstFrameMediaTime_ "
           << firstFrameMediaTime_ << " " << f;
  }
}

// Source position of the n-th output frame in the repeated head, counted from the negative start.
// At 30 fps output, factor 2 and a head at -150, n = 3 gives 100 / 2 - 150 = -100.
bool ExporterFileClip2::RepeatHeadSrcProgressTime(int n, double& progressMs) {
  progressMs = n * outputFrameIntervalMs_ / timeScales_.front().factor + prevCutRepeatHeadFirstSrcMs_;
  return true;
}

// Steps n output frames on from srcTimeMs, in source time: at 25 fps output and factor 2, n = 2
// from 9960 gives 10000. Returns false when srcTimeMs is outside the extended range, with
// progressMs still filled in from the nearer end.
bool ExporterFileClip2::RepeatTailSrcTimeToSrcProgressTime(double srcTimeMs, int n, double& progressMs) {
  const double lf = timeScales_.back().factor;
  if (less(srcTimeMs, extendedStartSrcTimeMs_)) {
    LOG(3) << FIXED << "FileClip: RepeatTailSrcTimeToSrcProgressTime src time to media time, src time: " << srcTimeMs
           << ", extended clip start time in src: " << extendedStartSrcTimeMs_
           << ", clamp to use clip start src time to map, mapped to: " << startMediaTimeMs_;
    progressMs = n * outputFrameIntervalMs_ / lf + extendedStartSrcTimeMs_;
    return false;
  }
  if (greate(srcTimeMs, extendedEndSrcTimeMs_)) {
    LOG(3) << FIXED << "FileClip: RepeatTailSrcTimeToSrcProgressTime src time to media time " << srcTimeMs
           << ", clip end time in src: " << extendedEndSrcTimeMs_
           << ", clamp to clip end src time to map, mapped to: " << GetCutEndMediaTimeMs();
    progressMs = extendedEndSrcTimeMs_;
    return false;
  }
  progressMs = n * outputFrameIntervalMs_ / lf + srcTimeMs;
  return true;
}

double RenderExporterSource::GetTotalDurationMs() const {
  CHECK(built_) << " get total duration not built";
  return totalDurationMs_;
}

// Yields input frames per rebuilt frame, never below 1.0. Near-integer ratios from the table are
// snapped: 59.94 over 30 is 1.998 and becomes 2.0. Unsnapped, a segment of factor 2 would give 2 /
// 1.998 = 1.001, pass the 1.0001 bound and count as needing extra frames.
void RenderExporterSource::SyncGetExporterFpsScale(double in, double rb, double& scale) {
  const double ratio = in / rb;
  scale = ratio;
  struct Fix {
    double rebuild, input, scale;
    const char* prefix;
    const char* suffix;
  };
  static const Fix kFixes[] = {
      {30, 239.76, 8.0, "a fix inputFps ", " to 8.0"}, {30, 179.82, 6.0, "b fix inputFps ", " to 6.0"},
      {30, 119.88, 4.0, "c fix inputFps ", " to 4.0"}, {30, 59.94, 2.0, "e fix inputFps ", " to 2.0"},
      {25, 99.9, 4.0, "f fix inputFps ", " to 4.0"},   {25, 49.95, 2.0, "g fix inputFps ", " to 2.0"},
  };
  bool known = false;
  for (const auto& fix : kFixes) {
    if (!fpsEqual(rb, fix.rebuild)) continue;
    known = true;
    if (!fpsEqual(in, fix.input)) continue;
    LOG(1) << FIXED << fix.prefix << in << " rebuildFps " << rb << " exporterFpsScale from " << ratio << fix.suffix;
    scale = fix.scale;
    break;
  }
  if (!known && fpsEqual(rb, 29.97))
    LOG(3) << FIXED << " special inputFps " << in << " rebuildFps " << rb << " exporterFpsScale " << ratio;
  // An input slower than the rebuild rate, such as 20 over 30, ends up at 1.0 instead of 0.67.
  // DecideFrameRate applies its forced value after this call so that it can go lower.
  if (scale < 1.0) {
    LOG(3) << FIXED << "force to 1.0 for less exporterFpsScale " << scale << " inputFps " << in << " rebuildFps "
           << rb;
    scale = 1.0;
  }
}

// Chooses the rate the clip is rebuilt to and derives exporterFpsScale_ from it. Has to run before
// the clip's Build, which divides by that scale.
void RenderExporterSource::DecideFrameRate(ExporterFileClip2& clip, double o, std::string& dump) {
  std::ostringstream d;
  const double r = clip.GetRealFramerate();
  // Negative means nothing is forced; the computed scale is then used.
  double force = -1;
  double rebuild = o;
  const bool outputNtscOr30 = equal(o, 30) || equal(o, 29.97);
  // Input of about 15 fps: each frame fills two at 30 or 29.97 output, hence 0.5. Other outputs
  // use the plain ratio, for example 15 / 25 = 0.6.
  if (greate(r, 14) && less(r, 16)) {
    if (outputNtscOr30) {
      force = 0.5;
    } else {
      LOG(3) << FIXED << " error input fps " << r << " outputFps " << o;
      force = r / o;
    }
    LOG(1) << FIXED << " low " << r << " to high " << o << " forceExporterFpsScale " << force;
  } else if (outputNtscOr30) {
    double repeatFps = 0;
    int interval = 0;
    auto in = [r](double lo, double hi) { return r > lo && r < hi; };
    // Rates near 25 and its doubles are rebuilt to 25, those near 24 to 24. One extra frame per
    // interval then makes up 30: 25 + 25 / 5 and 24 + 24 / 4.
    if (in(24.5, 26) || in(49, 51) || in(99, 101) || in(199, 201)) {
      repeatFps = 25;
      interval = 5;
    } else if (in(23, 24.5)) {
      repeatFps = 24;
      interval = 4;
    }
    if (interval > 0) {
      if (notEqual(o, 30)) LOG(3) << FIXED << " repeat fps is " << repeatFps << " and  output not 30 but " << o;
      clip.rebuildInterval_ = interval;
      clip.rebuildFps_ = repeatFps;
      d << "\nrbInter " << interval << "\nrbFps " << repeatFps;
      hasRepeatInterval_ = true;
      // The scale is now measured against the rebuilt rate, so 50 fps input gives 50 / 25 = 2 and
      // not 50 / 30 = 1.67.
      rebuild = repeatFps;
    }
  }
  double scale = 1.0;
  SyncGetExporterFpsScale(r, rebuild, scale);
  if (greate(force, 0.)) scale = force;
  clip.exporterFpsScale_ = scale;
  d << "\nfpssca " << scale;
  dump += d.str();
}

// Only raises the source-wide freeze and insert flags and never clears them, so one matching
// segment in any clip is enough. Factors outside the two tables are logged but handled like the
// rest.
void RenderExporterSource::ClassifySegments(const ExporterFileClip2& clip, std::string& dump) {
  static const double kInsert[] = {2, 4, 8, 16, 32, 64};
  static const double kDiscard[] = {0.5, 0.25, 0.125};
  std::ostringstream d;
  int k = 0;
  for (const auto& s : clip.GetAllTimeScales()) {
    if (s.factor > 1) {
      if (std::find(std::begin(kInsert), std::end(kInsert), s.factor) == std::end(kInsert))
        LOG(3) << FIXED << " special insert frame timescale " << s.factor;
    } else if (s.factor < 0.9) {
      if (std::find(std::begin(kDiscard), std::end(kDiscard), s.factor) == std::end(kDiscard))
        LOG(3) << FIXED << " special discard frame timescale " << s.factor;
    }
    const double g = s.factor / clip.GetFrameScale();
    if (greate(g, 1.0001) && (s.scal == 3 || s.scal == 4))
      hasFreeze_ = true;
    else if (greate(g, 1.0001) && s.scal >= 0 && s.scal <= 2)
      hasFrameInsert_ = true;
    d << "\nts[" << k++ << "] "
      << "\n{\nt:" << s.startTimeMs << "-" << s.endTimeMs << " "
      << "\nfa:" << s.factor << " "
      << "\nrp:" << s.rp << " "
      << "\nkO:" << s.kO << "\ncDM:" << s.cDM << "\nmtbl " << s.mtbl << "\nscal " << s.scal << "\n}";
  }
  dump += d.str();
}

namespace {

std::string DumpAudioClip(const ExportAudioClip& c) {
  std::ostringstream d;
  d << "\n{\nurl:" << c.url << "\npos:" << c.pos << " "
    << "\nstart:" << c.start << " "
    << "\nend:" << c.end << "\ntotal:" << c.total << "\nvol " << c.vol << "\nfadin " << c.fadin << "\nfadout "
    << c.fadout;
  // A pointer dynamic_cast gives null for other clip types, so the extra field is printed only
  // where it exists.
  if (auto bgm = dynamic_cast<const ExportBGMClip*>(&c)) d << "\nloop " << bgm->loop;
  if (auto effect = dynamic_cast<const AudioEffectClip*>(&c)) d << "\nweight_ " << effect->weight_;
  d << "\n}";
  return d.str();
}

}  // namespace

// Builds the clips in timeline order, because each one needs the summed start and the cut length
// of the one before it. Audio lists are only logged and used to set hasAudio_.
void RenderExporterSource::Build(double o) {
  if (!clips_.empty()) {
    // The last clip has no next clip to overlap with, so a leftover cut would stretch its tail for
    // nothing.
    clips_.back()->cutDurationMediaMs_ = 0;
    LOG(1) << "\nexport source info :\n{ ";
    double start = 0, preCut = 0, total = 0;
    for (size_t i = 0; i < clips_.size(); ++i) {
      const auto& clip = clips_[i];
      std::ostringstream head;
      std::string dump;
      if (greate(clip->cutDurationMediaMs_, 0.)) hasCutscene_ = true;
      head << "\n{\n[" << i << "]";
      // Must precede the clip's Build, which checks this rate and divides by it.
      clip->outputFps_ = o;
      if (clip->GetClipType() == 1) {
        auto* fileClip = dynamic_cast<ExporterFileClip2*>(clip.get());
        CHECK(fileClip != nullptr) << " error file clip cast";
        head << "\nfps " << fileClip->GetFramerate() << "\nrealFps " << fileClip->GetRealFramerate();
        dump = head.str();
        DecideFrameRate(*fileClip, o, dump);
        ClassifySegments(*fileClip, dump);
      } else {
        dump = head.str();
      }
      clip->Build(static_cast<int>(i), start, preCut);
      // Hands this clip's cut to the next one, so both sides extend by half of the same length.
      preCut = clip->cutDurationMediaMs_;
      if (!clip->silent_) hasAudio_ = true;
      dump += clip->DumpTimelineKeys();
      LOG(1) << dump;
      // Two separate sums: start places the next clip, total becomes the export's duration. They
      // use different getters and are not interchangeable.
      start += clip->GetMediaDurationMs();
      total += clip->GetDurationMediaMs();
    }
    LOG(1) << FIXED << "\noutfps " << o;
    LOG(1) << FIXED << "\nexport2 total duration " << total << "\n}";
    totalDurationMs_ = total;
  }
  if (!bgmClips_.empty()) {
    LOG(1) << "\n bgm clip Infos: ";
    for (const auto& c : bgmClips_) LOG(1) << "{\n " << DumpAudioClip(*c) << "\n}";
    hasAudio_ = true;
  }
  if (!audioEffectClips_.empty()) {
    LOG(1) << "\n effect clip Infos: ";
    for (const auto& c : audioEffectClips_) LOG(1) << "{\n " << DumpAudioClip(*c) << "\n}";
    hasAudio_ = true;
  } else if (!hasAudio_) {
    LOG(3) << " export2 no audio?";
  }
  if (hasFreeze_) LOG(1) << " has freeze";
  if (hasFrameInsert_) LOG(1) << " has frame insert";
  if (hasRepeatInterval_) LOG(1) << " has repeat interval";
  // Set last, and also when there are no clips, so GetTotalDurationMs passes its check after any
  // completed Build.
  built_ = true;
}
}  // namespace wrex
