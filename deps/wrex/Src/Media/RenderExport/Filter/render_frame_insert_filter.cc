/*
 * Takes rendered units as tasks, replaces stretches marked for frame insertion with the frames a
 * FrameInsert yields, crops oversized frames, runs the transition hooks, draws the overlays and
 * calls the next filter. The clip start, the units, the clip end and End all go through RunTask,
 * so the inserter and the next filter meet them as tasks too. Each frame sent on, inserted or not,
 * passes through NextFilterInternal. A failure is kept by SetError and stops later units, while
 * isOver_ stops them without an error. The next filter must be set before FilterClipStart, and
 * FilterClipEnd drains an inserter that is still open.
 */
#include "render_frame_insert_filter.h"

#include <algorithm>
#include <cstring>
#include <iomanip>

#include <opencv2/imgproc.hpp>

#include "ex_mat_color_type.h"
#include "llog.h"

namespace wrex {

RenderFrameInsertFilter::RenderFrameInsertFilter(bool isSpherical, int width, int height, int queueCapacity)
    : ExportFilter<OutputUnit>(true, queueCapacity, "RenderFrameInsertFilter"),
      isPano_(isSpherical),
      width_(width),
      height_(height) {}

RenderFrameInsertFilter::~RenderFrameInsertFilter() = default;

void RenderFrameInsertFilter::SetNextFiler(const std::shared_ptr<ExportFilter<OutputUnit>>& next) {
  if (nextFilter_) LOG(3) << " RenderFrameInsertFilter::SetNextFiler update";
  nextFilter_ = next;
}

// A failing next filter does not show in the return value; it is recorded in the task and found
// through Error().
FErrorPtr RenderFrameInsertFilter::Start() {
  RunTask([this] {
    if (nextFilter_) SetError(nextFilter_->Start());
  });
  return kWrexNoError;
}

FErrorPtr RenderFrameInsertFilter::FilterClipStart(int clipIndex) {
  CHECK(nextFilter_ != nullptr) << "RenderFrameInsertFilter FilterClipStart but no nextFilter ";
  RunTask([this, clipIndex] { SetError(nextFilter_->FilterClipStart(clipIndex)); });
  // The time check is reset here and run in Filter, both on the caller's thread and outside the
  // tasks.
  ResetTimeCheck();
  return kWrexNoError;
}

FErrorPtr RenderFrameInsertFilter::Filter(const std::shared_ptr<OutputUnit>& unit) {
  CHECK(unit != nullptr) << "RenderFrameInsertFilter unit null";
  if (auto error = Error()) return error;
  if (unit->isCutscene_) {
    LOG(3) << " render frame insert filter with cutscene?";
    return kWrexNoError;
  }
  const auto& meta = unit->sample_->meta;
  CheckTimeError(meta->cutsceneClipIndex, meta->srcProgressTimeMs, meta->mediaTimeMs);
  RunTask([this, unit] { UnitTask(unit); });
  return kWrexNoError;
}

// Example with units 1 and 2 marked for insertion and 3 plain: 1 opens the inserter and is held; 2
// is fed in, and the frames then ready go on in its place; 3 is fed in, the remaining frames go
// on, the inserter is dropped and 3 itself follows with overlays on.
void RenderFrameInsertFilter::UnitTask(const std::shared_ptr<OutputUnit>& unit) {
  if (!IsNotCancelled() || Error() || isOver_.load()) return;
  if (renderFrameInsert_) {
    renderFrameInsert_->SetInput(unit);
    // One input can yield several frames or none, so the inserter is polled until it hands back
    // null.
    while (IsNotCancelled()) {
      std::shared_ptr<OutputUnit> frame;
      renderFrameInsert_->GetFrame(frame);
      if (auto error = renderFrameInsert_->Error()) {
        SetError(error);
        return;
      }
      if (!frame) break;
      if (auto error = NextFilterInternal(frame, true)) {
        SetError(error);
        return;
      }
      if (isOver_.load()) return;
    }
  }
  if (!IsNotCancelled()) return;
  if (unit->HasFrameInsert()) {
    // The unit went into the open inserter above; setting it again would feed it twice.
    if (renderFrameInsert_) return;
    renderFrameInsert_ = std::make_shared<FrameInsert>(isPano_, false);
    renderFrameInsert_->SetFrameMapper(frameMapper_);
    renderFrameInsert_->SetInput(unit);
    return;
  }
  bool overlay = unit->renderFlag_;
  if (renderFrameInsert_) {
    renderFrameInsert_.reset();
    overlay = true;
  }
  SetError(NextFilterInternal(unit, overlay));
}

FErrorPtr RenderFrameInsertFilter::NextFilterInternal(const std::shared_ptr<OutputUnit>& unit, bool overlay) {
  const int w = unit->sample_->frame->width;
  if (w != width_) {
    if (w > width_) {
      if (auto error = ClipOutputUnit(unit)) return error;
    } else {
      LOG(3) << " error too less than w " << w << " < " << width_;
    }
  }
  // Read again after the width crop, which already took off all four insets. With insets of 10 a
  // side, 1940x1100 becomes 1920x1080 at once and must not be cropped a second time.
  const int h = unit->sample_->frame->height;
  if (h != height_) {
    if (h > height_) {
      if (auto error = ClipOutputUnit(unit)) return error;
    } else {
      LOG(3) << " error too less than h " << h << " < " << height_;
    }
  }
  // The hooks can end the export (over), swallow the unit (drop) or take charge of it (taken); in
  // each case the unit must not also reach the next filter from here.
  bool taken = false, over = false, drop = false;
  auto result = PrevCutsceneRender(unit, taken, over, drop);
  if (over) {
    isOver_.exchange(true);
    return kWrexNoError;
  }
  if (drop) return kWrexNoError;
  if (result || taken) return result;
  bool taken2 = false;
  result = NextCutsceneCache(unit, taken2, over, drop);
  if (over) {
    isOver_.exchange(true);
    return kWrexNoError;
  }
  if (drop) return kWrexNoError;
  if (result || taken2) return result;
  if (onPostFrameCntExceed_ && onPostFrameCntExceed_()) {
    isOver_.exchange(true);
    return kWrexNoError;
  }
  if (overlay) {
    // Without a mapper the type is -1, which matches neither format, so no overlay is drawn. The
    // dashboard goes on first and the watermark covers it.
    const int type = frameMapper_ ? GetImageType() : -1;
    if (onGetDashboard_) {
      const auto& meta = *unit->sample_->meta;
      std::vector<unsigned char> bytes;
      if (onGetDashboard_(meta.srcTimeMs, meta.srcProgressTimeMs, meta.mediaTimeMs, bytes)) {
        if (type == EX_MAT_COLOR_RGBA)
          FusionDashboardRGBA(unit, bytes);
        else if (type == EX_MAT_COLOR_I420)
          FusionDashboardYUV(unit, bytes);
      }
    }
    if (watermarkRect_) {
      if (type == EX_MAT_COLOR_RGBA)
        FusionWatermarkRGBA(unit);
      else if (type == EX_MAT_COLOR_I420)
        FusionWatermarkYUV(unit);
    }
    // The fusion methods return nothing, so their mapping failures are picked up here before the
    // frame goes on.
    if (auto error = Error()) return error;
  }
  return nextFilter_->Filter(unit);
}

// Needs edgeInfo_ to be set. I420 chroma has half the luma resolution, so an odd inset would fall
// between chroma samples: 5 becomes 4 and 3 becomes 2. The log line is written once per filter.
EdgeInsets_s2<int> RenderFrameInsertFilter::UsableInsets(int colorType) {
  EdgeInsets_s2<int> e = *edgeInfo_;
  if (colorType != EX_MAT_COLOR_I420) return e;
  if ((e.left | e.right | e.bottom | e.top) & 1) {
    if (!oddInsetsLogged_)
      LOG(3) << " odd edge insets for I420 rounded down to even: " << e.left << " " << e.right << " " << e.bottom
             << " " << e.top;
    oddInsetsLogged_ = true;
    e.left &= ~1;
    e.right &= ~1;
    e.bottom &= ~1;
    e.top &= ~1;
  }
  return e;
}

cv::Mat RenderFrameInsertFilter::MapUnit(const std::shared_ptr<OutputUnit>& unit) {
  cv::Mat mat = frameMapper_->MapAVFrame2CVMat(unit->sample_->frame);
  if (mat.empty()) SetError(NewFrameMapError("render frame insert cannot map frame to image"));
  return mat;
}

void RenderFrameInsertFilter::TakeMat(const std::shared_ptr<OutputUnit>& unit, const cv::Mat& mat) {
  auto frame = frameMapper_->MapCVMat2AVFrame(mat);
  if (!frame) {
    SetError(NewFrameMapError("render frame insert cannot map image to frame"));
    return;
  }
  if (frame != unit->sample_->frame) unit->sample_->frame = frame;
}

// Without insets, or with insets that leave nothing of the frame, the unit stays at its size and
// no error is returned.
FErrorPtr RenderFrameInsertFilter::ClipOutputUnit(const std::shared_ptr<OutputUnit>& unit) {
  if (!edgeInfo_) return kWrexNoError;
  if (isPano_) LOG(3) << " set edge info when pano?";
  cv::Mat mat = MapUnit(unit);
  if (mat.empty()) return Error();
  const int type = GetImageType();
  const auto e = UsableInsets(type);
  cv::Mat cropped;
  if (type == EX_MAT_COLOR_I420) {
    cv::Mat y, u, v;
    SplitYUV(mat, y, u, v);
    const int yw = y.cols - e.left - e.right, yh = y.rows - e.top - e.bottom;
    const int uw = u.cols - e.left / 2 - e.right / 2, uh = u.rows - e.top / 2 - e.bottom / 2;
    if (yw <= 0 || yh <= 0 || uw <= 0 || uh <= 0) {
      LOG(3) << " edge insets larger than frame " << y.cols << "x" << y.rows;
      return kWrexNoError;
    }
    // The clones make the cut planes continuous; MergeYUV copies each plane as one block and would
    // otherwise pick up the pixels beside the crop.
    cv::Mat cy = y(cv::Rect(e.left, e.top, yw, yh)).clone();
    cv::Mat cu = u(cv::Rect(e.left / 2, e.top / 2, uw, uh)).clone();
    cv::Mat cv2 = v(cv::Rect(e.left / 2, e.top / 2, uw, uh)).clone();
    MergeYUV(cy, cu, cv2, cropped);
  } else {
    const int w = mat.cols - e.left - e.right, h = mat.rows - e.top - e.bottom;
    if (w <= 0 || h <= 0) {
      LOG(3) << " edge insets larger than frame " << mat.cols << "x" << mat.rows;
      return kWrexNoError;
    }
    cropped = mat(cv::Rect(e.left, e.top, w, h)).clone();
  }
  TakeMat(unit, cropped);
  return Error();
}

// Expects a continuous single-channel mat with the planes stacked. For a 160x96 picture it has 144
// rows: Y is 15360 bytes at 0, U 3840 at 15360 and V 3840 at 19200. The planes are copies, so
// changing them leaves the source alone.
void RenderFrameInsertFilter::SplitYUV(const cv::Mat& i420, cv::Mat& y, cv::Mat& u, cv::Mat& v) {
  const int r = i420.rows, c = i420.cols;
  y = cv::Mat::zeros(2 * r / 3, c, CV_8UC1);
  u = cv::Mat::zeros(r / 3, c / 2, CV_8UC1);
  v = cv::Mat::zeros(r / 3, c / 2, CV_8UC1);
  const size_t total = i420.total();
  auto copy = [&](cv::Mat& dst, size_t offset, size_t bytes) {
    // Clamped to the plane and to what is left of the source, since the integer divisions need not
    // agree for odd sizes.
    bytes = std::min({bytes, dst.total(), offset < total ? total - offset : 0});
    if (bytes) memcpy(dst.data, i420.data + offset, bytes);
  };
  copy(y, 0, size_t(4 * r * c / 6));
  copy(u, size_t(4 * r * c / 6), size_t(r * c / 6));
  copy(v, size_t(5 * r * c / 6), size_t(r * c / 6));
}

void RenderFrameInsertFilter::MergeYUV(const cv::Mat& y, const cv::Mat& u, const cv::Mat& v, cv::Mat& dst) {
  dst = cv::Mat(3 * y.rows / 2, y.cols, CV_8UC1);
  const size_t room = dst.total();
  size_t at = 0;
  for (const cv::Mat* plane : {&y, &u, &v}) {
    const size_t bytes = std::min(plane->total(), room - at);
    memcpy(dst.data + at, plane->data, bytes);
    at += bytes;
  }
}

// Blends straight alpha in place: plane 100, mark 200 and alpha 51 give 80 + 40 = 120. The
// rectangle must lie inside the plane, and watermark and alpha must have its size.
void RenderFrameInsertFilter::FusionChannel(cv::Mat& plane, const cv::Mat& watermark, const cv::Mat& alpha,
                                            const Rect_s<int>& rect) {
  cv::Mat region = plane(cv::Rect(rect.x, rect.y, rect.width, rect.height));
  cv::Mat inverse = 255 - alpha;
  cv::multiply(region, inverse, region, 1.0 / 255);
  cv::Mat mark;
  cv::multiply(watermark, alpha, mark, 1.0 / 255);
  cv::add(region, mark, region);
}

void RenderFrameInsertFilter::FusionWatermarkYUV(const std::shared_ptr<OutputUnit>& unit) {
  if (!watermarkYuvChannels_) {
    LOG(3) << " FusionWatermarkYUV but yuv channels null";
    return;
  }
  cv::Mat mat = MapUnit(unit);
  if (mat.empty()) return;
  cv::Mat y, u, v;
  SplitYUV(mat, y, u, v);
  const auto& w = *watermarkYuvChannels_;
  const Rect_s<int> rect = *watermarkRect_;
  const Rect_s<int> half{rect.x / 2, rect.y / 2, rect.width / 2, rect.height / 2};
  FusionChannel(y, *w.y, *w.alpha, rect);
  FusionChannel(u, *w.u, *w.alphaHalf, half);
  FusionChannel(v, *w.v, *w.alphaHalf, half);
  // MergeYUV gives mat a new buffer, so the mapped image is not written to.
  MergeYUV(y, u, v, mat);
  TakeMat(unit, mat);
}

void RenderFrameInsertFilter::FusionWatermarkRGBA(const std::shared_ptr<OutputUnit>& unit) {
  if (watermarkRgbaChannels_.empty()) {
    LOG(3) << " FusionWatermarkRGBA but rgba channels null";
    return;
  }
  cv::Mat mat = MapUnit(unit);
  if (mat.empty()) return;
  const Rect_s<int>& r = *watermarkRect_;
  // A view into mat: the merge below writes the blended channels straight back into the whole
  // image. Channel 3 of the picture is left as it was.
  cv::Mat region = mat(cv::Rect(r.x, r.y, r.width, r.height));
  std::vector<cv::Mat> channels;
  cv::split(region, channels);
  const Rect_s<int> whole{0, 0, r.width, r.height};
  for (int k = 0; k < 3; ++k) FusionChannel(channels[k], watermarkRgbaChannels_[k], watermarkRgbaChannels_[3], whole);
  cv::merge(channels, region);
  TakeMat(unit, mat);
}

void RenderFrameInsertFilter::FusionDashboardRGBA(const std::shared_ptr<OutputUnit>& unit,
                                                  const std::vector<unsigned char>& bytes) {
  if (bytes.empty()) return;
  cv::Mat mat = MapUnit(unit);
  if (mat.empty()) return;
  MixRGBAData(mat, bytes);
  TakeMat(unit, mat);
}

void RenderFrameInsertFilter::FusionDashboardYUV(const std::shared_ptr<OutputUnit>& unit,
                                                 const std::vector<unsigned char>& bytes) {
  if (bytes.empty()) return;
  cv::Mat mat = MapUnit(unit);
  if (mat.empty()) return;
  // The dashboard is RGBA, so the picture is converted, mixed and converted back; both conversions
  // need an even width and height.
  cv::cvtColor(mat, mat, cv::COLOR_YUV2RGBA_IYUV);
  MixRGBAData(mat, bytes);
  cv::cvtColor(mat, mat, cv::COLOR_RGBA2YUV_I420);
  TakeMat(unit, mat);
}

// The dashboard's colours count as already multiplied by alpha, unlike the watermark's: dash 100
// with alpha 128 over 200 gives 100 + 99.6, stored as 199. The bytes are packed without row
// padding, and a size other than rows * cols * 4 leaves the picture unchanged.
void RenderFrameInsertFilter::MixRGBAData(cv::Mat& rgba, const std::vector<unsigned char>& bytes) {
  if (bytes.size() != size_t(rgba.rows) * rgba.cols * 4) {
    LOG(3) << " error rgbaDashBorad size " << bytes.size() << " rows " << rgba.rows << ", cols" << rgba.cols;
    return;
  }
  for (int row = 0; row < rgba.rows; ++row) {
    uint8_t* pixel = rgba.ptr<uint8_t>(row);
    const unsigned char* dash = bytes.data() + size_t(row) * rgba.cols * 4;
    for (int i = 0; i < rgba.cols * 4; i += 4) {
      const int a = dash[i + 3];
      if (a == 0) continue;
      for (int k = 0; k < 3; ++k) {
        const double v = dash[i + k] + pixel[i + k] * (1.0 - a / 255.0);
        pixel[i + k] = v <= 0 ? 0 : v >= 255 ? 255 : static_cast<uint8_t>(v);
      }
    }
  }
}

// Waits for the queued units, so an error from any of them is returned here.
FErrorPtr RenderFrameInsertFilter::FilterClipEnd(int clipIndex) {
  RunTask([this, clipIndex] { ClipEndTask(clipIndex); });
  WaitAllTasks();
  return Error();
}

// An inserter is still open when the clip's last unit was marked for insertion. No closing unit
// will come, so its last frame is repeated, i counting up from 0, until the inserter gives null or
// the source progress limit is passed. It is then dropped, so that the next clip does not feed it.
void RenderFrameInsertFilter::ClipEndTask(int clipIndex) {
  if (renderFrameInsert_) {
    if (isOver_.load()) {
      renderFrameInsert_.reset();
    } else {
      LOG(2) << " renderFrameInsert not null when FilterClipEnd";
      std::shared_ptr<OutputUnit> stray;
      renderFrameInsert_->GetFrame(stray);
      if (stray) LOG(3) << " RenderFrameInsertFilter GetFrame FilterClipEnd not clean";
      for (int i = 0;; ++i) {
        std::shared_ptr<OutputUnit> frame;
        renderFrameInsert_->GetRepeatLastFrame(frame, i);
        if (!frame) break;
        const double t = frame->sample_->meta->srcProgressTimeMs;
        if (onSrcProgressExceed_ && onSrcProgressExceed_(t)) {
          LOG(3) << std::fixed << std::setprecision(6) << "frame insert src progress exceed " << t;
          break;
        }
        if (auto error = NextFilterInternal(frame, true)) {
          SetError(error);
          return;
        }
        if (isOver_.load()) return;
      }
      renderFrameInsert_.reset();
    }
  }
  SetError(nextFilter_->FilterClipEnd(clipIndex));
}

// An inserter left over here is discarded without being drained. A failure of the next filter's
// End is only recorded, not returned.
FErrorPtr RenderFrameInsertFilter::End() {
  RunTask([this] {
    if (renderFrameInsert_) {
      LOG(3) << "cancelled? ERROR renderFrameInsert not null when end";
      renderFrameInsert_.reset();
    }
    if (nextFilter_) SetError(nextFilter_->End());
  });
  WaitAllTasks();
  return kWrexNoError;
}

// Called directly and not as a task, so it does not queue behind waiting units.
void RenderFrameInsertFilter::FilterCancel() {
  if (nextFilter_) nextFilter_->FilterCancel();
  ExportFilter<OutputUnit>::FilterCancel();
}

}  // namespace wrex
