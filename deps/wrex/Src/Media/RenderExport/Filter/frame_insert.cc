/*
 * Fills the gap between two neighbouring units with extra frames, for input units before the
 * render and output units after it. SetInput slides a window of two units and works out the source
 * and media intervals; GetFrame then gives one frame a call, first a copy of the first unit, then
 * interpolated or repeated ones. The caller has to fetch the frames of a pair before setting the
 * next. The last unit has no successor, so GetRepeatLastFrame serves it with copies. Mapping
 * failures are kept in error_, which stops GetFrame after the initial copy.
 */
#include "frame_insert.h"

#include <iomanip>

#include "compare.h"
#include "ex_mat_color_type.h"
#include "llog.h"

namespace wrex {

namespace {

bool IsRepeat(const std::shared_ptr<InputUnit>& unit) { return unit->insertInfo_ && unit->insertInfo_->repeatCnt > 0; }

// Times are read from the front sample only, so a unit with two samples needs its meta there.
const zor::MediaSampleMeta& Meta(const std::shared_ptr<InputUnit>& unit) { return *unit->samples_.front()->meta; }
const zor::MediaSampleMeta& Meta(const std::shared_ptr<OutputUnit>& unit) { return *unit->sample_->meta; }

// CopyInput does not take these fields over, so GetFrame calls this right after it.
void CopyRenderFlags(const InputUnit& from, InputUnit& to) {
  to.renderFlag_ = from.renderFlag_;
  to.frameInsertFlag_ = from.frameInsertFlag_;
  to.limitMediaTimeMs_ = from.limitMediaTimeMs_;
}

}  // namespace

bool IsFreezeOrRepeatUnit(const std::shared_ptr<InputUnit>& unit) {
  const auto& info = unit->insertInfo_;
  return info && (info->freezeCnt > 0 || info->repeatCnt > 0);
}

std::string MetaToString(const std::shared_ptr<zor::MediaSampleMeta>& meta) {
  return zor::StringPrintf(" meta time clip %d meta src %f src progress %f media %f segment (%d,%f) seg clip src %f rotate %f",
                           meta->cutsceneClipIndex, meta->srcTimeMs, meta->srcProgressTimeMs, meta->mediaTimeMs,
                           meta->srcIdxTimed.segmentIndex, meta->srcIdxTimed.timeMs, meta->srcIdxTimed.clipTimeMs,
                           meta->rotation);
}

FrameInsert::FrameInsert(bool isPano, bool twoSamples)
    : algoFrameInsert_(std::make_shared<AlgoFrameInsert>()), isPano_(isPano) {
  // With two samples per unit, each sample has its own interpolator, because SetFrame and
  // GetInterpImage work on one image pair each.
  if (twoSamples) secAlgoFrameInsert_ = std::make_shared<AlgoFrameInsert>();
}

void FrameInsert::SetFrameMapper(const std::shared_ptr<FrameMapper2>& mapper) {
  FrameMapperManager::SetFrameMapper(mapper);
  // Read after the base class has the mapper, and given to both interpolators so that they agree
  // on the image layout.
  const auto type = static_cast<ExMatColorType2>(GetImageType());
  algoFrameInsert_->SetImageType(type);
  if (secAlgoFrameInsert_) secAlgoFrameInsert_->SetImageType(type);
}

// Returns false and sets error_ if either image is empty; the callers then leave before SetFrame.
bool FrameInsert::MapPair(const std::shared_ptr<AVFrame>& a, const std::shared_ptr<AVFrame>& b, cv::Mat& mat1,
                          cv::Mat& mat2) {
  mat1 = frameMapper_->MapAVFrame2CVMat(a);
  mat2 = frameMapper_->MapAVFrame2CVMat(b);
  if (mat1.empty() || mat2.empty()) {
    error_ = NewFrameMapError("frame insert cannot map frame to image");
    return false;
  }
  return true;
}

// Steps shared by both variants once the pair is set: media interval and limit.
void FrameInsert::SetIntervalsAfterPair(double firstSrcMs, double secSrcMs, double firstMediaMs, double secMediaMs,
                                        bool secMarked, bool input) {
  repeatIntervalSrcMs_ = secSrcMs - firstSrcMs;
  // A marked second unit continues the run, so the media interval is measured anew and there is no
  // limit. An unmarked one ends the run: the interval of the pair before is kept if there is one,
  // and the second unit's media time becomes the limit that new frames must stay below.
  if (secMarked) {
    repeatIntervalMediaMs_ = secMediaMs - firstMediaMs;
    limitMediaMs_ = -1.0;
  } else {
    if (lessEqual(repeatIntervalMediaMs_, 0.0)) {
      if (input)
        LOG(3) << std::fixed << std::setprecision(6)
               << " first input freeze, sec non-freeze but less repeatIntervalMediaMs_ " << repeatIntervalMediaMs_;
      repeatIntervalMediaMs_ = secMediaMs - firstMediaMs;
    } else {
      LOG(1) << std::fixed << std::setprecision(6)
             << (input ? " use last freeze interval ms " : " use last frame-insert interval ms ")
             << repeatIntervalMediaMs_;
    }
    limitMediaMs_ = secMediaMs;
    LOG(1) << std::fixed << std::setprecision(6)
           << (input ? " sec input frame not freeze limit media " : " sec input frame not frame-insert limit media ")
           << limitMediaMs_ << " first media " << firstMediaMs << " interval ms " << (limitMediaMs_ - firstMediaMs);
  }
  if (lessEqual(repeatIntervalSrcMs_, 0.0)) {
    if (input)
      LOG(3) << " input repeatIntervalSrcMs_ less than 0, 25fps->30fps?";
    else
      LOG(3) << std::fixed << std::setprecision(6) << " output repeatIntervalSrcMs_ less than 0, 25fps->30fps?"
             << repeatIntervalSrcMs_;
  }
  // The earlier pair must have been used up. This compares the old values, so SetInput has to call
  // this method before it sets totalFrame_ and frameIndex_. A total of 0 is let through, because
  // GetFrame still gives one copy then and leaves the index at 1.
  if (totalFrame_ > 0)
    CHECK(frameIndex_ == totalFrame_) << " error frameIndex_  (" << frameIndex_ << " != " << totalFrame_ << ")";
}

// Works on a copy, so the source unit keeps its times and later frames can be counted from it
// again. Without advanceSrc, srcTimeMs stays on the picture being repeated while the progress
// times still move.
std::shared_ptr<zor::MediaSampleMeta> FrameInsert::AdvancedMeta(const zor::MediaSampleMeta& from, double sd,
                                                                double md, bool advanceSrc) const {
  auto meta = std::make_shared<zor::MediaSampleMeta>(from);
  if (advanceSrc) meta->srcTimeMs += sd;
  meta->srcProgressTimeMs += sd;
  SetInsertOffsetMs(*meta, md);
  meta->srcIdxTimed.timeMs += sd;
  meta->srcIdxTimed.clipTimeMs += sd;
  meta->mediaTimeMs += md;
  return meta;
}

// A limit of 0 or less means none. With an interval of 100 ms, 3 frames, a first media time of 200
// and a limit of 260, frame 1 at 233.3 passes and frame 2 at 266.7 is held back, so no new frame
// reaches the time of the next real unit.
bool FrameInsert::ReachesLimit(double mediaMs, const char* text, int k) const {
  if (!greate(limitMediaMs_, 0.0) || !greateEqual(mediaMs, limitMediaMs_)) return false;
  LOG(1) << std::fixed << std::setprecision(6) << text << mediaMs << " > " << limitMediaMs_ << " frameIndex_ " << k
         << " totalFrame_ " << totalFrame_;
  return true;
}

// ---- input variant

void FrameInsert::SetInput(const std::shared_ptr<InputUnit>& unit) {
  // The first unit only waits here, since a pair is needed before frames can be made.
  if (!firstInput_) {
    firstInput_ = unit;
    return;
  }
  // The window moves on by one: the old second unit starts the next pair.
  if (secInput_) firstInput_ = secInput_;
  secInput_ = unit;
  const auto& first = Meta(firstInput_);
  const auto& sec = Meta(secInput_);
  SetIntervalsAfterPair(first.srcTimeMs, sec.srcTimeMs, first.mediaTimeMs, sec.mediaTimeMs, IsFreezeOrRepeatUnit(unit),
                        true);
  // The count comes from the first unit, because the frames made lie between it and the second.
  totalFrame_ = firstInput_->GetFreezeOrRepeatCnt();
  if (lessEqual(repeatIntervalMediaMs_, 0.0)) {
    LOG(3) << std::fixed << std::setprecision(6) << " error input repeatIntervalMediaMs_ " << repeatIntervalMediaMs_;
    // Gives the frames a rising media time when the pair has no usable interval: 3 frames get
    // 99.99 ms.
    repeatIntervalMediaMs_ = totalFrame_ * 33.33;
    LOG(3) << std::fixed << std::setprecision(6) << " workaround to " << repeatIntervalMediaMs_;
  }
  frameIndex_ = 0;
  // A repeat shows the first unit's own frames, so nothing has to be mapped or interpolated.
  if (IsRepeat(firstInput_)) return;
  cv::Mat mat1, mat2;
  if (!MapPair(firstInput_->samples_[0]->frame, secInput_->samples_[0]->frame, mat1, mat2)) return;
  algoFrameInsert_->SetFrame(mat1, mat2);
  if (secAlgoFrameInsert_) {
    cv::Mat sec1, sec2;
    if (!MapPair(firstInput_->samples_.at(1)->frame, secInput_->samples_.at(1)->frame, sec1, sec2)) return;
    secAlgoFrameInsert_->SetFrame(sec1, sec2);
  }
}

// With a count of 4 and a media interval of 100 ms, the calls give the copy at +0 and then images
// 0, 1 and 2 of 3 at +25, +50 and +75. Once the count is reached, outUnit is left as it was; at
// the media limit it is reset.
void FrameInsert::GetFrame(std::shared_ptr<InputUnit>& outUnit) {
  const int k = frameIndex_, n = totalFrame_;
  if (!secInput_) {
    if (n == 0) return;
    CHECK(totalFrame_ == 0) << " original frame insert secUnit null but error totalFrame_ " << n;
  }
  // Comes before the test against n, so a first unit with a count of 0 still goes out once. That
  // later test also keeps n from being 0 in the division.
  if (k == 0) {
    CopyInput(firstInput_, outUnit);
    CopyRenderFlags(*firstInput_, *outUnit);
    SetInsertOffsetMs(*outUnit->samples_.front()->meta, 0.0);
    frameIndex_ = 1;
    return;
  }
  if (k >= n || error_) return;
  const double f = double(k) / n;
  const double sd = repeatIntervalSrcMs_ * f, md = f * repeatIntervalMediaMs_;
  std::shared_ptr<InputUnit> unit;
  const bool repeat = IsRepeat(firstInput_);
  if (repeat) {
    CopyInput(firstInput_, unit);
    CopyRenderFlags(*firstInput_, *unit);
  } else {
    std::vector<std::shared_ptr<zor::MediaSample>> samples;
    cv::Mat image;
    algoFrameInsert_->GetInterpImage(k - 1, n - 1, image);
    samples.push_back(MatToSample(image));
    if (secAlgoFrameInsert_) {
      cv::Mat second;
      secAlgoFrameInsert_->GetInterpImage(k - 1, n - 1, second);
      samples.push_back(MatToSample(second));
    }
    // Both samples are checked before the unit is built, so a failed mapping does not give a unit
    // with only one good picture.
    for (const auto& s : samples) {
      if (!s || !s->frame) {
        error_ = NewFrameMapError("freeze frame insert cannot map image to frame");
        return;
      }
    }
    unit = std::make_shared<InputUnit>(samples, nullptr);
    unit->insertInfo_ = firstInput_->insertInfo_;
  }
  // A repeated picture keeps its source time; an interpolated one moves on with the fraction.
  auto meta = AdvancedMeta(Meta(firstInput_), sd, md, !repeat);
  if (ReachesLimit(meta->mediaTimeMs, " skip freeze frame insert output unit: media exceed ", k)) {
    outUnit.reset();
    return;
  }
  unit->limitMediaTimeMs_ = firstInput_->limitMediaTimeMs_ + md;
  unit->samples_.front()->meta = meta;
  outUnit = unit;
  frameIndex_ = k + 1;
}

// The caller counts index up from 0. From the unit's count on, outUnit is left unchanged.
void FrameInsert::GetRepeatLastFrame(std::shared_ptr<InputUnit>& outUnit, int index) {
  if (secInput_) {
    if (!IsFreezeOrRepeatUnit(secInput_)) {
      LOG(3) << " error no input frame insert for sec ";
      outUnit.reset();
      secInput_.reset();
      return;
    }
    const int n2 = secInput_->GetFreezeOrRepeatCnt();
    if (index >= n2) return;
    CopyInput(secInput_, outUnit);
    // There is no next unit to measure against, so the interval of the last pair is carried on.
    const double f = double(index) / n2;
    const double sd = repeatIntervalSrcMs_ * f;
    auto& meta = *outUnit->samples_.front()->meta;
    outUnit->SetProgressSrcTimeMs(meta.srcProgressTimeMs + sd);
    SetInsertOffsetMs(meta, sd);
    meta.mediaTimeMs += f * repeatIntervalMediaMs_;
    outUnit->limitMediaTimeMs_ = secInput_->limitMediaTimeMs_ + sd;
    return;
  }
  if (!firstInput_) {
    LOG(3) << "GetRepeatLastFrame first and sec input empty frameIndex_ " << frameIndex_ << " totalFrame_ "
           << totalFrame_;
    return;
  }
  if (!less(repeatIntervalSrcMs_, 0.0))
    LOG(3) << std::fixed << std::setprecision(6) << " only first input but interval not 0 but "
           << repeatIntervalSrcMs_;
  // Only one unit ever came, so it goes out itself, not as a copy, and is released so that it is
  // not given twice.
  outUnit = firstInput_;
  firstInput_.reset();
}

// The frames are shared but the meta is new, so the callers can shift times without changing the
// source unit. The meta goes on the front sample only.
void FrameInsert::CopyInput(const std::shared_ptr<InputUnit>& src, std::shared_ptr<InputUnit>& outUnit) {
  auto meta = std::make_shared<zor::MediaSampleMeta>(Meta(src));
  std::vector<std::shared_ptr<zor::MediaSample>> samples;
  samples.push_back(std::make_shared<zor::MediaSample>(src->samples_[0]->frame));
  if (src->samples_.size() == 2) samples.push_back(std::make_shared<zor::MediaSample>(src->samples_[1]->frame));
  outUnit = std::make_shared<InputUnit>(samples, nullptr);
  outUnit->samples_.front()->meta = meta;
  outUnit->insertInfo_ = src->insertInfo_;
}

// ---- output variant

void FrameInsert::CheckOutputPair(const cv::Mat& mat1, const cv::Mat& mat2) const {
  // Interpolation needs two images of equal size. The message reads both stored units, so they
  // must be set before the call.
  CHECK(mat1.cols == mat2.cols) << " render frame insert cols mismatch " << mat1.cols << " != " << mat2.cols
                                << " meta1 " << MetaToString(firstOutput_->sample_->meta) << " meta2 "
                                << MetaToString(secOutput_->sample_->meta);
  CHECK(mat1.rows == mat2.rows) << " render frame insert rows mismatch " << mat1.rows << " != " << mat2.rows
                                << " meta1 " << MetaToString(firstOutput_->sample_->meta) << " meta2 "
                                << MetaToString(secOutput_->sample_->meta);
}

void FrameInsert::SetInput(const std::shared_ptr<OutputUnit>& unit) {
  if (!firstOutput_) {
    firstOutput_ = unit;
    return;
  }
  if (secOutput_) firstOutput_ = secOutput_;
  secOutput_ = unit;
  const auto& first = Meta(firstOutput_);
  const auto& sec = Meta(secOutput_);
  SetIntervalsAfterPair(first.srcTimeMs, sec.srcTimeMs, first.mediaTimeMs, sec.mediaTimeMs, unit->HasFrameInsert(),
                        false);
  // A count carried by the second unit comes first; otherwise the first unit's own number is used.
  totalFrame_ = secOutput_->frameInsertCnt_ > 0 ? secOutput_->frameInsertCnt_ : firstOutput_->GetFrameInsertNum();
  if (lessEqual(repeatIntervalMediaMs_, 0.0)) {
    LOG(3) << std::fixed << std::setprecision(6) << " error output repeatIntervalMediaMs_ " << repeatIntervalMediaMs_;
    repeatIntervalMediaMs_ = totalFrame_ * 33.33;
    LOG(3) << std::fixed << std::setprecision(6) << " workaround to " << repeatIntervalMediaMs_;
  }
  // Reports less than 33 ms a frame, for example under 99 ms for 3 frames, and goes on with the
  // interval.
  if (less(repeatIntervalMediaMs_, totalFrame_ * 33.0))
    LOG(3) << std::fixed << std::setprecision(6) << "error too less media interval " << repeatIntervalMediaMs_
           << " totalFrame_ " << totalFrame_;
  frameIndex_ = 0;
  // Panorama pairs are mapped later, in GetFrame, when their first new image is asked for.
  if (isPano_) return;
  cv::Mat mat1, mat2;
  if (!MapPair(firstOutput_->sample_->frame, secOutput_->sample_->frame, mat1, mat2)) return;
  CheckOutputPair(mat1, mat2);
  algoFrameInsert_->SetFrame(mat1, mat2);
}

void FrameInsert::GetFrame(std::shared_ptr<OutputUnit>& outUnit) {
  const int k = frameIndex_, n = totalFrame_;
  if (!secOutput_) {
    if (n == 0) return;
    CHECK(totalFrame_ == 0) << " original frame insert secUnit null but error totalFrame_ " << n;
  }
  if (k == 0) {
    CopyOutput(firstOutput_, outUnit);
    SetInsertOffsetMs(*outUnit->sample_->meta, 0.0);
    frameIndex_ = 1;
    return;
  }
  if (k >= n || error_) return;
  cv::Mat image;
  if (!isPano_) {
    algoFrameInsert_->GetInterpImage(k - 1, n - 1, image);
  } else {
    // The panorama images of a pair are made in one go and then handed out one a call: a count of
    // 4 makes 3 images, for k = 1, 2 and 3.
    if (k == 1) {
      // Images left from an earlier pair would come out first and show the wrong pictures.
      if (!panoMats_.empty()) {
        LOG(3) << " pano mats not empty but " << panoMats_.size();
        panoMats_.clear();
      }
      cv::Mat mat1, mat2;
      if (!MapPair(firstOutput_->sample_->frame, secOutput_->sample_->frame, mat1, mat2)) return;
      CheckOutputPair(mat1, mat2);
      algoFrameInsert_->PanoImageInterp(mat1, mat2, n - 1, panoMats_);
      if (n >= 9) LOG(2) << " pano image interp too large " << n;
    }
    CHECK(!panoMats_.empty()) << " panoMats_ empty when frameIndex_ " << k;
    // The cv::Mat copy shares the pixel data by reference count, so erasing the entry does not
    // free the image.
    image = panoMats_.front();
    panoMats_.erase(panoMats_.begin());
  }
  auto sample = MatToSample(image);
  if (!sample) {
    error_ = NewFrameMapError("frame insert cannot map image to frame");
    return;
  }
  const double f = double(k) / n;
  sample->meta = AdvancedMeta(Meta(firstOutput_), repeatIntervalSrcMs_ * f, f * repeatIntervalMediaMs_, true);
  if (ReachesLimit(sample->meta->mediaTimeMs, " skip frame insert output unit: media exceed ", k)) {
    // An empty outUnit tells the caller that nothing more fits before the next real unit.
    outUnit.reset();
    return;
  }
  outUnit = std::make_shared<OutputUnit>(sample, false);
  frameIndex_ = k + 1;
}

// While a second unit is stored, outUnit must come in null. With a count of 3 and an interval of
// 99.99 ms, index 0, 1 and 2 give copies at +0, +33.33 and +66.66; index 3 resets outUnit and
// releases the second unit.
void FrameInsert::GetRepeatLastFrame(std::shared_ptr<OutputUnit>& outUnit, int index) {
  if (secOutput_) {
    CHECK(outUnit == nullptr) << " outUnit not null";
    LOG(1) << "GetRepeatLastFrame with sec output frameIndex_ " << frameIndex_ << " totalFrame_ " << totalFrame_;
    if (secOutput_->HasFrameInsert()) {
      const int n2 = secOutput_->GetFrameInsertNum();
      if (index < n2) {
        CopyOutput(secOutput_, outUnit);
        const double f = double(index) / n2;
        auto& meta = *outUnit->sample_->meta;
        meta.srcProgressTimeMs += repeatIntervalSrcMs_ * f;
        SetInsertOffsetMs(meta, repeatIntervalMediaMs_ * f);
        meta.mediaTimeMs += repeatIntervalMediaMs_ * f;
        return;
      }
    } else {
      LOG(3) << " error no output frame insert for sec";
    }
    outUnit.reset();
    secOutput_.reset();
    return;
  }
  if (!firstOutput_) {
    LOG(3) << "GetRepeatLastFrame first and sec output empty frameIndex_ " << frameIndex_ << " totalFrame_ "
           << totalFrame_;
    return;
  }
  outUnit = firstOutput_;
  if (less(repeatIntervalSrcMs_, 0.0))
    LOG(3) << std::fixed << std::setprecision(6) << " only one first output unit error " << repeatIntervalSrcMs_;
  firstOutput_.reset();
}

// The copy has its own meta, because GetRepeatLastFrame adds to the times of each copy; with a
// shared one the offsets would pile up in the stored unit. The frame itself is shared.
void FrameInsert::CopyOutput(const std::shared_ptr<OutputUnit>& src, std::shared_ptr<OutputUnit>& outUnit) {
  auto sample = std::make_shared<zor::MediaSample>(src->sample_->frame);
  sample->meta = std::make_shared<zor::MediaSampleMeta>(Meta(src));
  outUnit = std::make_shared<OutputUnit>(sample, false);
  outUnit->insertInfo_ = src->insertInfo_;
}

}  // namespace wrex
