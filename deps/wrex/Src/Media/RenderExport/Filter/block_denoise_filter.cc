/*
 * Sends rendered units through a temporal denoiser on the filter's own worker and hands the
 * results to the next filter. Filter queues UnitTask, which adds one record per frame to
 * insertInfoList_ and feeds the image; images that come back take the oldest record in NextFilter
 * and so regain their meta and insert data. SendEof empties the list when a clip ends or the frame
 * size changes. The denoisers, the list and denoiseCount_ have no lock, so the clip setters may
 * run only while the worker is idle.
 */
#include "block_denoise_filter.h"

#include <algorithm>
#include <cmath>

#include "compare.h"
#include "ex_mat_color_type.h"
#include "frame_insert.h"
#include "llog.h"

namespace wrex {

namespace {

// Number of frames of a run whose originals stay in their records. A run that ends with 6 frames
// or fewer goes on undenoised from these; from the seventh on, SendEof drains the denoiser
// instead.
constexpr int kHeldFrames = 6;

FErrorPtr FramePtsIndexError() {
  return NewWrexError(-1, "block denoise firmwareFramePts arrayIndexOutOfBounds", "renderExport2");
}

}  // namespace

BlockDenoiseFilter::BlockDenoiseFilter(int32_t width, int32_t height, int32_t queueCapacity)
    : ExportFilter<OutputUnit>(true, queueCapacity, "BlockDenoiseFilter"), width_(width), height_(height) {
  CheckWHValid();
}

BlockDenoiseFilter::~BlockDenoiseFilter() = default;

// Only logs: a size that is not a multiple of 8 is still used.
void BlockDenoiseFilter::CheckWHValid() {
  if (width_ % 8 != 0) LOG(3) << " error ios block w " << width_;
  if (height_ % 8 != 0) LOG(3) << " error ios block w " << height_;
}

int32_t BlockDenoiseFilter::GetPixelFormat() const {
  const int type = GetImageType();
  if (type == EX_MAT_COLOR_RGBA) return 3;
  if (type == EX_MAT_COLOR_I420) return 6;
  CHECK(false) << " unsupport color type for block denoise " << type;
  return -1;
}

// Null data, or data with an empty curve or table, removes the block denoiser. Otherwise the curve
// and table are sorted and the curve shortened in place, so the caller's object changes too.
FErrorPtr BlockDenoiseFilter::SetClipBlockDenoiseData(int clipIndex, const std::shared_ptr<ClipBlockDenoiseData>& data) {
  clipBlockDenoiseData_ = data;
  curveTimes_.clear();
  curveIndex_ = 0;
  if (data && (data->levelCurve.empty() || data->paramTable.empty())) {
    LOG(2) << " clipIndex " << clipIndex << " block data without level curve or param table, used as none";
    clipBlockDenoiseData_.reset();
  }
  if (!clipBlockDenoiseData_) {
    LOG(2) << " clipIndex " << clipIndex << " set block data null";
    algoBlockDenoise_.reset();
    return kWrexNoError;
  }
  auto& curve = data->levelCurve;
  std::stable_sort(curve.begin(), curve.end(), [](const auto& a, const auto& b) { return a.time < b.time; });
  std::vector<ClipBlockDenoiseData::Point> compact;
  // Each run of equal levels shrinks to its first and last point, which keeps the shape of the
  // curve. Levels 2, 2, 2, 5 at 0, 10, 20, 30 ms keep the points at 0, 20 and 30.
  for (size_t start = 0; start < curve.size();) {
    size_t end = start;
    while (end + 1 < curve.size() && equal(curve[end + 1].level, curve[start].level)) ++end;
    compact.push_back(curve[start]);
    if (end > start) compact.push_back(curve[end]);
    start = end + 1;
  }
  curve = compact;
  // curveTimes_ and levelKeys_ run parallel to the curve and the table, and GetBlockParam uses one
  // index for both, so they are filled only after sorting and shortening.
  for (const auto& point : curve) curveTimes_.push_back(point.time);
  auto& table = data->paramTable;
  std::stable_sort(table.begin(), table.end(), [](const auto& a, const auto& b) { return a.level < b.level; });
  levelKeys_.clear();
  for (const auto& entry : table) levelKeys_.push_back(entry.level);

  algoBlockDenoise_ = std::make_shared<AlgoBlockDenoise>();
  auto param = std::make_shared<AlgoBlockDenoise::AlgoBlockDenoiseParam>();
  param->maxReferFrameNum = 3;
  param->referDirection = 1;
  param->width = width_;
  param->height = height_;
  param->computeType = blockDenoiseParam_ && blockDenoiseParam_->useCpu ? 1 : -1;
  param->pixelFormat = GetPixelFormat();
  if (width_ == -1 || height_ == -1) LOG(3) << " error init block param w " << width_ << " h " << height_;
  auto error = algoBlockDenoise_->Prepare(param);
  if (error) {
    SetError(error);
    return error;
  }
  algoSequenceDenoise_.reset();
  return kWrexNoError;
}

FErrorPtr BlockDenoiseFilter::SetClipSequenceDenoiseData(int clipIndex,
                                                         const std::shared_ptr<ClipSequenceDenoiseData>& data) {
  clipSequenceDenoiseData_ = data;
  if (!data) {
    LOG(2) << " clipIndex " << clipIndex << " set sequence data null";
    algoSequenceDenoise_.reset();
    return kWrexNoError;
  }
  algoSequenceDenoise_ = std::make_shared<AlgoSequenceDenoise>();
  auto param = std::make_shared<AlgoSequenceDenoise::AlgoSequenceDenoiseParam>();
  param->noiseLevel = 3.0;
  param->computeType = data->useCpu ? 1 : -1;
  param->pixelFormat = GetPixelFormat();
  if (width_ == -1 || height_ == -1) LOG(3) << " error init sequence denoise param w " << width_ << " h " << height_;
  auto error = algoSequenceDenoise_->Prepare(param);
  if (error) {
    SetError(error);
    return error;
  }
  // UnitTask and SendEof ask for the block denoiser first, so one left from before would win over
  // this one.
  algoBlockDenoise_.reset();
  return kWrexNoError;
}

// Reads a level off the curve at the frame's time, then picks the table entry nearest to it. It
// relies on the non-empty, sorted curve and table that SetClipBlockDenoiseData leaves. curveIndex_
// is kept between calls and only moves forward, so times have to rise within a clip.
FErrorPtr BlockDenoiseFilter::GetBlockParam(double timeMs, int32_t& refNum, int32_t& strength) {
  const auto& data = *clipBlockDenoiseData_;
  double time = timeMs;
  if (!data.firmwareFramePts.empty()) {
    if (data.fpsNum <= 0 || data.fpsDen <= 0) return FramePtsIndexError();
    // The time becomes a frame number, and the pts stored for that frame replaces it. The 0.1
    // keeps a time just short of a frame start out of the previous frame: at 30/1, 66.6 ms gives
    // 1.998 + 0.1 and so index 2.
    const double index = std::floor(time / (double(data.fpsDen) * (1000.0 / double(data.fpsNum))) + 0.1);
    if (index < 0 || index >= double(data.firmwareFramePts.size())) return FramePtsIndexError();
    time = data.firmwareFramePts[static_cast<size_t>(index)];
  }
  const auto& curve = data.levelCurve;
  size_t i = curveIndex_;
  double level;
  if (!greate(time, curveTimes_[i])) {
    level = curve[i].level;
  } else {
    while (i + 1 < curveTimes_.size() && greate(time, curveTimes_[i + 1])) ++i;
    if (i + 1 >= curveTimes_.size()) {
      level = curve[i].level;
    } else {
      // Points (0 ms, level 2) and (100 ms, level 4) give 2.5 at 25 ms. The time lies above the
      // left point and not above the right one, so the divisor is not zero.
      level = curve[i].level +
              (curve[i + 1].level - curve[i].level) * (time - curveTimes_[i]) / (curveTimes_[i + 1] - curveTimes_[i]);
    }
  }
  curveIndex_ = i;
  const auto& table = data.paramTable;
  const ClipBlockDenoiseData::Param* pick = &table.front();
  if (greate(level, levelKeys_.front())) {
    size_t g = 0;
    while (g < levelKeys_.size() && greate(level, levelKeys_[g])) ++g;
    if (g == levelKeys_.size()) {
      pick = &table.back();
    } else {
      // levelKeys_[g] is the first key not below the level, so g is at least 1 and the two keys
      // differ. With keys 2 and 4, level 3 has ratio 0.5 and stays with the entry for 2, while 3.2
      // has 0.6 and takes the one for 4.
      const double ratio = (level - levelKeys_[g - 1]) / (levelKeys_[g] - levelKeys_[g - 1]);
      pick = greate(ratio, 0.5) ? &table[g] : &table[g - 1];
    }
  }
  refNum = pick->refNum;
  strength = pick->strength;
  return kWrexNoError;
}

// The next filter starts on the worker, so its failure shows up in Error() and not in the return
// value.
FErrorPtr BlockDenoiseFilter::Start() {
  RunTask([this] { SetError(nextFilter_->Start()); });
  return kWrexNoError;
}

FErrorPtr BlockDenoiseFilter::FilterClipStart(int clipIndex) {
  RunTask([this, clipIndex] {
    if (denoiseCount_ != 0) {
      LOG(3) << " dnoise clip start clip " << clipIndex << " and dnoise cnt not 0 but " << denoiseCount_;
      denoiseCount_ = 0;
    }
    // Old records would be paired with the new clip's images, so they are dropped.
    if (!insertInfoList_.empty()) {
      LOG(3) << " BlockDenoiseFilter::FilterClipStart but not empty size " << insertInfoList_.size();
      insertInfoList_.clear();
    }
    nextFilter_->FilterClipStart(clipIndex);
  });
  return kWrexNoError;
}

FErrorPtr BlockDenoiseFilter::Filter(const std::shared_ptr<OutputUnit>& unit) {
  if (auto error = Error()) return error;
  const auto& meta = unit->sample_->meta;
  if (unit->isCutscene_) {
    LOG(3) << " block filter cut scene " << MetaToString(meta);
    return kWrexNoError;
  }
  CheckTimeError(meta->cutsceneClipIndex, meta->srcProgressTimeMs, meta->mediaTimeMs);
  RunTask([this, unit] { UnitTask(unit); });
  return kWrexNoError;
}

void BlockDenoiseFilter::UnitTask(const std::shared_ptr<OutputUnit>& unit) {
  if (Error()) return;
  if (!algoBlockDenoise_ && !algoSequenceDenoise_) {
    SetError(nextFilter_->Filter(unit));
    return;
  }
  const auto& frame = unit->sample_->frame;
  if (frame->width != width_ || frame->height != height_) {
    LOG(3) << "reset denoise filter w from " << width_ << "x" << height_ << " to " << frame->width << "x"
           << frame->height;
    // Set before SendEof, which hands the new size to the block denoiser's Reset after the frames
    // of the old size have been passed on.
    width_ = frame->width;
    height_ = frame->height;
    CheckWHValid();
    if (auto error = SendEof(true)) {
      SetError(error);
      return;
    }
  }
  // A unit refused before the denoiser takes it leaves no record: one record a frame fed.
  cv::Mat image = frameMapper_->MapAVFrame2CVMat(frame);
  if (image.empty()) {
    SetError(NewFrameMapError("block denoise cannot map frame to image"));
    return;
  }
  int32_t refNum = 0, strength = 0;
  if (algoBlockDenoise_) {
    if (auto paramError = GetBlockParam(unit->sample_->meta->srcTimeMs, refNum, strength)) {
      SetError(paramError);
      return;
    }
  }
  ++denoiseCount_;
  auto info = std::make_shared<UnitInfo>();
  info->insertInfo = unit->insertInfo_;
  *info->meta = *unit->sample_->meta;
  info->frameInsertCnt = unit->frameInsertCnt_;
  info->preFrameInsert = unit->renderFlag_;
  insertInfoList_.push_back(info);
  // The frame is shared, not copied.
  if (denoiseCount_ <= kHeldFrames) info->frameToWR = frame;
  // From here on the run counts as long enough to drain the denoiser, so the held frames are
  // released.
  if (denoiseCount_ == kHeldFrames + 1)
    for (auto& held : insertInfoList_) held->frameToWR.reset();
  std::vector<cv::Mat> results;
  bool wait = false;
  FErrorPtr error;
  if (algoBlockDenoise_) {
    error = algoBlockDenoise_->Denoise(image, refNum, strength, results, wait);
  } else if (algoSequenceDenoise_) {
    error = algoSequenceDenoise_->Denoise(image, results, wait);
  } else {
    CHECK(false) << " algoBlockDenoise_ and algoSequenceDenoise_ changed to be null ";
  }
  if (error) {
    SetError(error);
    return;
  }
  // While wait is set, the records stay in the list for images still to come.
  if (!wait) SetError(FilterInternal(results));
}

FErrorPtr BlockDenoiseFilter::FilterInternal(std::vector<cv::Mat>& results) {
  if (results.empty()) {
    LOG(3) << " BlockDenoiseFilter denoiseResult empty";
    return kWrexNoError;
  }
  while (!results.empty()) {
    if (auto error = NextFilter(results.front())) return error;
    results.erase(results.begin());
  }
  return kWrexNoError;
}

// The pairing holds only if the denoiser returns one image per frame, in the order fed. The record
// is removed before the next filter runs, so an error there does not bring it back.
FErrorPtr BlockDenoiseFilter::NextFilter(const cv::Mat& image) {
  CHECK(!insertInfoList_.empty()) << " insertInfoList_ empty";
  auto sample = MatToSample(image);
  if (!sample) return NewFrameMapError("block denoise cannot map image to frame");
  const auto front = insertInfoList_.front();
  sample->meta = front->meta;
  auto unit = std::make_shared<OutputUnit>(sample, false);
  unit->insertInfo_ = front->insertInfo;
  unit->frameInsertCnt_ = front->frameInsertCnt;
  unit->renderFlag_ = front->preFrameInsert;
  insertInfoList_.pop_front();
  return nextFilter_->Filter(unit);
}

// Ends a run of frames. With reset the denoisers stay and take more frames of the clip; without it
// they are released, and the next clip has to set its own. An error while passing frames on
// returns early and leaves the count and the denoisers as they are.
FErrorPtr BlockDenoiseFilter::SendEof(bool reset) {
  if (insertInfoList_.empty()) {
    LOG(1) << " SendEof when insert info empty " << (reset ? 1 : 0);
  } else if (denoiseCount_ > kHeldFrames) {
    std::vector<cv::Mat> results;
    FErrorPtr error;
    if (algoBlockDenoise_)
      error = algoBlockDenoise_->DenoiseEof(results);
    else if (algoSequenceDenoise_)
      error = algoSequenceDenoise_->DenoiseEof(results);
    else
      LOG(3) << " SendEof but neight block nor sequence denoise";
    if (error) return error;
    if (auto passError = FilterInternal(results)) return passError;
    CHECK(insertInfoList_.empty()) << " denoise over but error insertInfoList_ size " << insertInfoList_.size();
  } else {
    LOG(1) << " error denoise algorithm with eof when size too less but " << denoiseCount_ << " info size "
           << insertInfoList_.size() << " reset " << (reset ? 1 : 0);
    // The run was too short for the denoiser, so the original frames go on with their records. No
    // more than 6 frames were counted, so frameToWR has not been released.
    while (!insertInfoList_.empty()) {
      const auto front = insertInfoList_.front();
      CHECK(front->frameToWR != nullptr) << " insertInfoList_ size " << insertInfoList_.size();
      auto sample = std::make_shared<zor::MediaSample>(front->frameToWR);
      sample->meta = front->meta;
      auto unit = std::make_shared<OutputUnit>(sample, false);
      unit->insertInfo_ = front->insertInfo;
      unit->frameInsertCnt_ = front->frameInsertCnt;
      unit->renderFlag_ = front->preFrameInsert;
      if (auto error = nextFilter_->Filter(unit)) return error;
      insertInfoList_.pop_front();
    }
  }
  FErrorPtr result = kWrexNoError;
  if (reset) {
    if (algoBlockDenoise_)
      result = algoBlockDenoise_->Reset(width_, height_);
    else if (algoSequenceDenoise_)
      result = algoSequenceDenoise_->Reset();
  } else {
    algoBlockDenoise_.reset();
    algoSequenceDenoise_.reset();
  }
  denoiseCount_ = 0;
  return result;
}

// Waits for the worker, so the clip's units have been handled on return and the setters for the
// next clip do not race with it.
FErrorPtr BlockDenoiseFilter::FilterClipEnd(int clipIndex) {
  RunTask([this, clipIndex] { ClipEndTask(clipIndex); });
  WaitAllTasks();
  return Error();
}

void BlockDenoiseFilter::ClipEndTask(int clipIndex) {
  if (!insertInfoList_.empty()) {
    if (auto error = SendEof(false)) {
      SetError(error);
      return;
    }
  } else if (clipBlockDenoiseData_) {
    LOG(3) << " BlockDenoiseFilter::FilterClipEnd clipBlockDenoiseData_ not null but insert list empty";
  } else if (clipSequenceDenoiseData_) {
    LOG(3) << " BlockDenoiseFilter::FilterClipEnd clipSequenceDenoiseData_ not null but insert list empty";
  }
  clipBlockDenoiseData_.reset();
  clipSequenceDenoiseData_.reset();
  SetError(nextFilter_->FilterClipEnd(clipIndex));
}

FErrorPtr BlockDenoiseFilter::End() {
  RunTask([this] {
    if (!insertInfoList_.empty())
      LOG(3) << " cancelled or error? BlockDenoiseFilter::End but not empty size " << insertInfoList_.size();
    if (nextFilter_) SetError(nextFilter_->End());
  });
  WaitAllTasks();
  return kWrexNoError;
}

// Runs on the caller's thread and not through the queue, so a cancel does not wait behind queued
// units.
void BlockDenoiseFilter::FilterCancel() {
  if (nextFilter_) nextFilter_->FilterCancel();
  ExportFilter<OutputUnit>::FilterCancel();
}

}  // namespace wrex
