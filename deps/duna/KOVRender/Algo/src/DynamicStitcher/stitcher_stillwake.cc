// Stillwake flow maps in the stitcher: set-up per frame size, the map of each
// frame, and the seam flow applied to it.
#include <opencv2/core/cuda.hpp>

#include "AsyncMapUpdater.h"
#include "cv_util.h"
#include "lens_transform.h"
#include "multi_stillwake_system.h"
#include "sequence_stabilizer.h"
#include "stitch_type_names.h"
#include "stitcher_impl.h"

namespace kovrender {

// A different stabilizer object drops stillwake_, which was initialised with the gyros of the
// previous one, and the last result with it. Setting the same object again keeps both. A null
// pointer clears the stabilizers and leaves it to the next SureInitStillwake to drop stillwake_.
void StitcherImpl::SetStabilizer(const std::shared_ptr<Stabilizer>& stabilizer) {
  if (stabilizer) {
    if (stabilizer.get() != static_cast<Stabilizer*>(stabilizer_.get())) {
      stillwake_.reset();
      lastResult_ = DynamicStitcher::Result();
    }
    stabilizer_ = std::dynamic_pointer_cast<SequenceStabilizer>(stabilizer);
    // Only a SequenceStabilizer can drive the flow maps. For another type stabilizer_ stays null,
    // which SureInitStillwake reads as switched off.
    if (!stabilizer_) {
      LOG(1) << "Not sequence stabilizer, stillwake will disable";
      singleStabilizer_ = std::dynamic_pointer_cast<SingleGyroStabilizer>(stabilizer);
    }
    return;
  }
  // This test must come before the reset below, since it asks whether a stabilizer was in use
  // until now.
  if (stabilizer_ && enableStillwake_) lastResult_ = DynamicStitcher::Result();
  stabilizer_.reset();
  singleStabilizer_.reset();
}

// Brings stillwake_ in line with the current settings before each frame: dropped when disabled or
// without a stabilizer, kept when the frame size is unchanged, otherwise built anew. It expects
// lensOffset_ to be filled.
void StitcherImpl::SureInitStillwake(int frameWidth, int frameHeight) {
  if (!enableStillwake_ || !stabilizer_) {
    if (stillwake_) {
      stillwake_.reset();
      stabQuat_.reset();
      LOG(1) << "stillwake turn to OFF";
    }
    return;
  }
  if (stillwake_) {
    if (stillwakeSize_[0] == frameWidth && stillwakeSize_[1] == frameHeight) return;
    LOG(1) << "stillwake dst size changed: " << stillwakeSize_[0] << "x" << stillwakeSize_[1] << "->" << frameWidth
           << "x" << frameHeight;
    stillwake_.reset();
  }
  const zor::Timer start = std::chrono::steady_clock::now();
  CHECK(!lensOffset_.empty());
  stillwake_ = std::make_shared<stillwake::MultiStillwakeSystem>();
  // Vulkan wins when both GPU paths are supported, and the CPU is used when neither is.
  const auto type = stillwakeVulkanSupported_  ? stillwake::StillwakeRender2::VULKAN
                    : stillwakeMetalSupported_ ? stillwake::StillwakeRender2::METAL
                                               : stillwake::StillwakeRender2::CPU;
  stillwake_->computeType_ = type;
  LOG(1) << "stillwake ON, compute type: " << ComputeTypeToString(type) << ", dst size: " << frameWidth << "x"
         << frameHeight;
  const stillwake::Size map(width_, height_), src(frameWidth, frameHeight);
  auto gyros = stabilizer_->GetMultiZorStabilizer();
  if (stabilizer_->HasMultiImu()) {
    // The aligned flag lives in the stabilizer, not in stillwake_, so a rebuild for a new frame
    // size does not align the same gyros a second time.
    if (!stabilizer_->GetMultiZorStabilizerAligned()) {
      stillwake::MultiStillwakeSystem::AlignAttitudeToWn(
          gyros, zor::QuaternionList(gyros.size(), Eigen::Quaterniond::Identity()));
      stabilizer_->SetMultiZorStabilizerAligned(true);
    }
    stillwake_->initMultiImu(lensOffset_, map, map, src, gyros, true);
    LOG(1) << "stillwake init with multi stabilizer";
  } else {
    stillwake_->init(lensOffset_, map, map, src, gyros.empty() ? nullptr : gyros[0], true);
    LOG(1) << "stillwake init with single stabilizer";
  }
  // The stabilizer counts in milliseconds and stillwake in seconds, so 16 ms becomes 0.016.
  stillwake_->sweepTime_ = stabilizer_->GetSweepTimeMs() * 0.001;
  stillwake_->referenceRotation_ = Eigen::Quaterniond::Identity();
  // The lens maps are stacked, height_ rows for each lens, with two floats per pixel. With height_
  // 960 and two lenses there are 1920 rows, and the second lens starts at row 960.
  stillwakeMap_.create(lensCount_ * height_, width_, CV_32FC2);
  // This is the source frame size, not the map size; the next call compares against it to decide
  // on a rebuild.
  stillwakeSize_[0] = frameWidth;
  stillwakeSize_[1] = frameHeight;
  const int64_t ms = ElapsedMs(start);
  if (ms >= 31) LOG(2) << "init stillwake cost: " << ms;
}

// Computes the flow map of one frame and returns the inverse of the rotation that came with it, or
// nullopt while stillwake is off. SureInitStillwake must have run first, since it allocates
// stillwakeMap_.
std::optional<glm::quat> StitcherImpl::CalStillwakeMap(const zor::IdxTimed& time, cv::Mat&, const zor::Timer* timer) {
  if (!stillwake_) return std::nullopt;
  CHECK(lensCount_ > 0);
  // Each lens needs its own time, in seconds, and its own sweep mode. The second pair is added
  // below for two lenses.
  std::vector<double> times{stabilizer_->GyroTimeMs(time, 0) * 0.001};
  std::vector<zor::SweepMode> modes{zor::SweepY};
  if (lensCount_ == 1) {
    // Set again for each frame, so a frame reported out of bounds gets a sweep time of 0 and the
    // next one inside the bounds gets the real value back.
    stillwake_->sweepTime_ =
        stabilizer_->CheckIfOutofBoundry(time, zor::SweepY) ? 0.0 : stabilizer_->GetSweepTimeMs() * 0.001;
  }
  if (lensCount_ == 2) {
    times.push_back(stabilizer_->GyroTimeMs(time, 1) * 0.001);
    modes.push_back(zor::SweepY);
  }
  // The view points into the memory of stillwakeMap_, so no copy is needed afterwards.
  stillwake::MapView view{stillwakeMap_.ptr<float>(), stillwakeMap_.rows, stillwakeMap_.cols, stillwakeMap_.cols};
  const Eigen::Quaterniond q = stabilizer_->HasMultiImu()
                                   ? stillwake_->getEquirectangleFlowMapMultiIMU(times, modes, view)
                                   : stillwake_->getEquirectangleFlowMap(times, modes, view);
  if (timer && perfTrace_) LOG(1) << "[stitch]    until get stilwake map: " << ElapsedMs(*timer);
  const glm::quat r = Stabilizer::QuatFromSteadyrig(
      glm::quat(static_cast<float>(q.w()), static_cast<float>(q.x()), static_cast<float>(q.y()),
                static_cast<float>(q.z())));
  // The conjugate divided by the squared length is the inverse even when r is not of unit length:
  // for r = (2, 0, 0, 0) it gives (0.5, 0, 0, 0), and their product is 1.
  return glm::conjugate(r) / glm::dot(r, r);
}

// The order matters: blender and stillwake are set up first, then the flow map is computed, handed
// to the blender with the frames, and only then are the stitched maps read back. A false return
// means that a blender step failed.
bool StitcherImpl::StillwakeAndBlenderToMap(const std::shared_ptr<StitchInput>& input, cv::Mat& left, cv::Mat& right,
                                            cv::Mat& alpha, std::optional<glm::quat>& rotation) {
  std::lock_guard<std::recursive_mutex> lock(blenderMutex_);
  if (!SureInitBlender(*input)) return false;
  const auto& frame0 = input->samples[0]->GetFrame();
  SureInitStillwake(frame0 ? frame0->width : 0, frame0 ? frame0->height : 0);
  const zor::Timer timer = std::chrono::steady_clock::now();
  if (perfTrace_) LOG(1) << "[stillwake&stitch] performance trace ==>";
  rotation = CalStillwakeMap(input->time, stillwakeMap_, &timer);
  // Plain TEMPLATE stitching works from the map alone, so the blender gets frames only in these
  // modes.
  if (stitchMode_ == DynamicStitchType::IMAGE || stitchMode_ == DynamicStitchType::VIDEO ||
      (stitchMode_ == DynamicStitchType::TEMPLATE && policeCameraFlag_)) {
    // A one-lens stitcher has no blender to hand the map to.
    if (stillwake_ && blender_ && !SetStillwakeMapToBlender(stillwakeMap_, &timer)) return false;
    if (!SetFrameToBlender(*input, &timer)) return false;
  }
  if (stitchMode_ == DynamicStitchType::TEMPLATE) {
    // With stillwake off, the static dewarp map takes the place of the per-frame one.
    GetTemplateStitchResult(stillwake_ ? stillwakeMap_ : staticDewarpMap_, left, right, alpha);
  } else {
    CHECK(blender_ != nullptr);
    GetMapFromBlender(input->samples.size() > 1, &left, &right, &alpha, &timer);
  }
  if (perfTrace_) LOG(1) << "[stillwake&stitch] performance trace end ==<< total: " << ElapsedMs(timer);
  return true;
}

bool StitcherImpl::StillwakeApplyToMapUpdaterAndGetMap(zor::stitcher::AsyncMapUpdater* updater, bool flowOnGpu,
                                                       bool twoSamples, const cv::Mat& flowX, const cv::Mat& flowY,
                                                       cv::Mat& left, cv::Mat& right) {
  CHECK(stillwake_ != nullptr);
  updater->setFlow(flowX, flowY);
  // left and right below are row views that share the memory of this clone. Cloning keeps the seam
  // flow out of stillwakeMap_.
  cv::Mat copy = stillwakeMap_.clone();
  // With one sample the coordinates are converted before the split and the flow update. With two
  // samples the conversion comes last, separately for each side.
  if (!twoSamples) zor::Transform::convertFisheye2SphereMap_57KTo4K(copy, 0);
  left = copy.rowRange(0, height_);
  right = copy.rowRange(height_, 2 * height_);
  if (flowOnGpu) {
    // OpenCV reports CUDA failures by throwing, which is turned into a false return here. left and
    // right are already assigned by then, so a caller must go by the return value.
    try {
      cv::cuda::GpuMat l, r;
      l.upload(left);
      r.upload(right);
      updater->updateFisheye2SphereMapUsingLastFlow(l, r);
      l.download(left);
      r.download(right);
    } catch (const cv::Exception& e) {
      LOG(3) << "AsyncMapUpdater update map using last flow fail, because" << e.what();
      return false;
    }
  } else {
    updater->updateFisheye2SphereMapUsingLastFlow(left, right);
  }
  if (twoSamples) {
    left = ConvertTo2FisheyeMergedMap(left, true);
    right = ConvertTo2FisheyeMergedMap(right, false);
  }
  return true;
}

}  // namespace kovrender
