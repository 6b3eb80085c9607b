/*
 * Forwards a stitcher's settings and calls to a StitcherImpl that it owns. Setters store a value
 * there or pass it on, with checks or extra rules for the accuracy level, the stitch type and the
 * debug level. Frames go through Process, which fills the caller's Result.
 * StitchMapFromImageCPUData stands apart: it touches no stitcher state and splits a packed map
 * into one map per lens.
 */
#include "dynamic_stitcher.h"

#include "Core/AppContext.h"
#include "stitcher_impl.h"

namespace kovrender {

DynamicStitcher::DynamicStitcher(const std::string& lensOffset, int width, int height, double blendAngle,
                                 int hwFlags)
    : impl_(new StitcherImpl(lensOffset, width, height, blendAngle, hwFlags)) {
  LOG(1) << "dynamic stitcher created: " << static_cast<const void*>(this);
}

DynamicStitcher::~DynamicStitcher() {
  delete impl_;
  LOG(1) << "dynamic stitcher destructed: " << static_cast<const void*>(this);
}

// The context itself is not kept here, just its gfx pointer; passing null clears that.
void DynamicStitcher::SetRenderContext(Torvik::AppContext* context) { impl_->gfx_ = context ? context->gfx() : nullptr; }
void DynamicStitcher::SetStabilizer(const std::shared_ptr<Stabilizer>& stabilizer) { impl_->SetStabilizer(stabilizer); }
void DynamicStitcher::SetEnableStillwake(bool enable) { impl_->SetEnableStillwake(enable); }
void DynamicStitcher::SetDynamicStitchAccuracyLevel(int level) {
  CHECK(0 == level || 1 == level);
  impl_->accuracyLevel_ = level;
}
void DynamicStitcher::SetDroneFlag(bool on) { impl_->droneFlag_ = on; }
void DynamicStitcher::SetBlendOptimize(bool on) { impl_->blendOptimize_ = on; }
void DynamicStitcher::SetStitchType(DynamicStitchType type) {
  // One lens has no partner to be matched with, so whatever type is asked for becomes TEMPLATE;
  // lensCount_ must therefore be known before this call.
  impl_->reqStitchType_ = impl_->lensCount_ == 1 ? DynamicStitchType::TEMPLATE : type;
  // With three lenses and a type other than TEMPLATE, this logs and sets refused_, while the
  // requested type stays stored. The flag keeps repeated calls from logging again, and this setter
  // does not clear it.
  if (impl_->lensCount_ > 2 && impl_->reqStitchType_ != DynamicStitchType::TEMPLATE && !impl_->refused_) {
    LOG(3) << "dynamic stitcher refuses " << impl_->lensCount_ << " lenses without template stitch type";
    impl_->refused_ = true;
  }
}
void DynamicStitcher::SetAsyncStitch(bool on) { impl_->asyncStitch_ = on; }
void DynamicStitcher::SetStitchInterval(int interval) { impl_->stitchInterval_ = interval; }
void DynamicStitcher::SetColdShoeMode(ColdShoeMode mode) { impl_->coldShoeMode_ = mode; }
void DynamicStitcher::SetBlendRealTimeRunning(bool on) { impl_->blendRealTimeRunning_ = on; }
void DynamicStitcher::SetBlendUsingFisheyeMask(bool on) { impl_->blendUsingFisheyeMask_ = on; }
void DynamicStitcher::SetBlendDynamicAlphaFlag(bool on) { impl_->blendDynamicAlphaFlag_ = on; }
void DynamicStitcher::SetStitchModeOfDIS(StitchModeOfDIS mode) { impl_->stitchModeOfDIS_ = mode; }
void DynamicStitcher::SetBeltImgIntensityAdjustFlag(bool on) { impl_->beltImgIntensityAdjustFlag_ = on; }
void DynamicStitcher::SetOpticalFlowType(OpticalFlowType type) { impl_->opticalFlowType_ = type; }
void DynamicStitcher::SetOpticalFlowResolutionLevel(OpticalFlowResolutionLevel level) {
  impl_->opticalFlowResolutionLevel_ = level;
}
void DynamicStitcher::SetIsYul3Selfie(bool on) { impl_->isYul3Selfie_ = on; }
void DynamicStitcher::SetIsYul3BulletTime(bool on) { impl_->isYul3BulletTime_ = on; }
void DynamicStitcher::SetPoliceCameraFlag(bool on) { impl_->policeCameraFlag_ = on; }
void DynamicStitcher::SetDebug(int level, const std::string& path) {
  impl_->debugLevel_ = level;
  impl_->debugPath_ = path;
  // Level 10 and up also turns on perfTrace_; going back to a lower level does not turn it off
  // here.
  if (level > 9) impl_->perfTrace_ = true;
}

bool DynamicStitcher::IsInited() const { return impl_->IsInited(); }
void DynamicStitcher::SureInit(const std::shared_ptr<FrameTextureData>& frame) { impl_->SureInit(frame); }
bool DynamicStitcher::Process(const std::shared_ptr<FrameTextureData>& frame, const zor::IdxTimed& time,
                              Result& result) {
  return impl_->Process(frame, time, result);
}
std::shared_ptr<ImageCPUData> DynamicStitcher::GetColorAdjustMap(int width, int height) {
  return impl_->GetColorAdjustMap(width, height);
}
std::shared_ptr<ImageCPUData> DynamicStitcher::GetFisheyeAlphaMap(int width, int height, float blendAngle) {
  return impl_->GetFisheyeAlphaMap(width, height, blendAngle);
}

// Undoes the packing of MergeUVMap. Each element is read as four floats: left x, left y, right x,
// right y. When merged is set, x refers to the side-by-side picture and is stretched back to each
// lens's own 0..1 range: (0.3, 0.4, 0.8, 0.6) gives left (0.6, 0.4) and right (0.6, 0.6).
void DynamicStitcher::StitchMapFromImageCPUData(const ImageCPUData* data, bool merged, cv::Mat& left,
                                                cv::Mat& right) {
  const int w = data->GetWidth(), h = data->GetHeight();
  // create keeps the existing memory when size and type already match, so other cv::Mat headers
  // sharing it see the new values.
  left.create(h, w, CV_32FC2);
  right.create(h, w, CV_32FC2);
  const float* src = reinterpret_cast<const float*>(data->GetData().Data());
  for (int r = 0; r < h; ++r) {
    cv::Vec2f* l = left.ptr<cv::Vec2f>(r);
    cv::Vec2f* q = right.ptr<cv::Vec2f>(r);
    for (int c = 0; c < w; ++c) {
      const float* p = src + 4 * (static_cast<size_t>(r) * w + c);
      if (merged) {
        l[c] = cv::Vec2f(2 * p[0], p[1]);
        q[c] = cv::Vec2f(2 * (p[2] - 0.5f), p[3]);
      } else {
        l[c] = cv::Vec2f(p[0], p[1]);
        q[c] = cv::Vec2f(p[2], p[3]);
      }
    }
  }
}

}  // namespace kovrender
