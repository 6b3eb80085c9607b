// Choosing, making and feeding the seam blender of the stitcher.
#include <cmath>

#include <opencv2/core/cuda.hpp>
#include <opencv2/imgproc.hpp>

#include "AsyncMapUpdater.h"
#include "av_toolbox/frame_util.h"
#include "cv_util.h"
#include "lens_transform.h"
#include "metal_feature.h"
#include "stitch_type_names.h"
#include "stitcher_impl.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace kovrender {

namespace {

// Hardware-buffer formats an FFmpeg build may add; this build has none.
bool IsAndroidHardwareBuffer(int) { return false; }

std::string FormatName(int format) {
  const char* name = format < 0 ? nullptr : av_get_pix_fmt_name(static_cast<AVPixelFormat>(format));
  return name ? name : "null";
}

// Writes *format only on success, so the caller's value survives a failure.
bool SwFormatOf(AVFrame* frame, int* format) {
  AVPixelFormat f = AV_PIX_FMT_NONE;
  AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
  if (!zor::VideoFrameSwFormat(frame, &f, &range)) return false;
  *format = f;
  return true;
}

bool IsRgb(int f) { return f == AV_PIX_FMT_RGBA || f == AV_PIX_FMT_RGB24; }

}  // namespace

// With useStageFrame_ set there is no fallback to the plain frame: a missing stage frame comes
// back as null, and callers must check for it.
std::shared_ptr<AVFrame> StitcherImpl::FrameOf(const std::shared_ptr<zor::MediaSample>& sample) const {
  if (useStageFrame_) return sample->GetStageFrame();
  return sample->GetFrame();
}

// Picks mode, blender type and frame source from the samples, the requested mode and the support
// flags set by InitCommon; before InitCommon both flags are false and only CPU types can be
// chosen. It changes no field, so SureInitBlender can compare the answer with the blender it
// holds.
StitcherImpl::BlenderConfig StitcherImpl::ChooseBlenderConfig(const StitchInput& input) const {
  CHECK(lensCount_ > 1);
  // The defaults of BlenderConfig: TEMPLATE on NV12_CPU without stage frames.
  const BlenderConfig fallback;
  std::vector<std::shared_ptr<AVFrame>> frames, stages;
  for (const auto& sample : input.samples) {
    if (!sample || !sample->GetFrame()) {
      LOG(3) << "original frame is null!";
      return fallback;
    }
    frames.push_back(sample->GetFrame());
    if (auto stage = sample->GetStageFrame()) stages.push_back(stage);
  }
  // Stage frames count only as a full set: with two frames but one stage frame the list is emptied
  // and the choice goes on with the original frames.
  if (!stages.empty() && stages.size() != frames.size()) {
    LOG(3) << "orignal sample group have: " << frames.size() << " frames, but stage frames only have: "
           << stages.size();
    stages.clear();
  }
  // One blender type serves both lenses, so their formats must agree. Differing stage frames only
  // lose the stage option, while differing original frames end in the fallback.
  if (frames.size() > 1) {
    if (stages.size() > 1 && stages[0]->format != stages[1]->format) {
      LOG(3) << "stage frame in video sample group have different format!";
      stages.clear();
    }
    if (frames[0]->format != frames[1]->format) {
      LOG(3) << "frame in video sample group have different format!";
      return fallback;
    }
  }
  const int format = frames.empty() ? -1 : frames[0]->format;
  DynamicStitchType mode = reqStitchType_;
  // IMAGE with two samples goes on as VIDEO, because the IMAGE branch of SetFrameToBlender accepts
  // exactly one input.
  if (mode == DynamicStitchType::IMAGE && frames.size() > 1) mode = DynamicStitchType::VIDEO;
  // In VIDEO mode a single RGB frame is switched to IMAGE on BGR_CPU, and two RGB frames fall back
  // to TEMPLATE. RGBA in the other modes passes on to the returns below.
  if (format == AV_PIX_FMT_RGBA || (format == AV_PIX_FMT_RGB24 && mode == DynamicStitchType::VIDEO)) {
    if (mode == DynamicStitchType::VIDEO && frames.size() == 1) {
      LOG(2) << "use image dynamic stitch mode instead of video because frame is rgb format";
      return {DynamicStitchType::IMAGE, zor::BGR_CPU, false};
    }
    if (mode == DynamicStitchType::VIDEO) {
      LOG(3) << "5.7k rgb frames? either image nor video dynamic stitch mode not support";
      return fallback;
    }
  }
  if (mode == DynamicStitchType::TEMPLATE) return {DynamicStitchType::TEMPLATE, zor::NV12_CPU, false};
  if (mode == DynamicStitchType::IMAGE)
    return {DynamicStitchType::IMAGE, IsRgb(format) ? zor::BGR_CPU : zor::NV12_CPU, false};
  // TEMPLATE and IMAGE have returned by now; what is left prefers Vulkan, then OpenCL, then the
  // CPU. Stage frames are used only when Vulkan can share with GL.
  if (vulkanSupported_)
    return {mode, zor::VULKAN, lumo::vulkan_feature::VulkanSupportGlShare() && !stages.empty()};
  if (openCl2Supported_) return {mode, zor::OPENCL2_SVM, false};
  return {mode, zor::NV12_CPU, false};
}

// Keeps the current blender while mode, type and frame formats still match, and builds a new one
// otherwise. InitCommon must have run, since its support flags and static map are read on the way.
bool StitcherImpl::SureInitBlender(const StitchInput& input) {
  // SureInit and RunTask already hold this mutex when they call, so it has to be recursive.
  std::lock_guard<std::recursive_mutex> lock(blenderMutex_);
  // One lens has no seam, so this succeeds without a blender. It must precede ChooseBlenderConfig,
  // whose CHECK demands more than one lens.
  if (lensCount_ == 1) return true;
  const BlenderConfig config = ChooseBlenderConfig(input);
  if (blender_ && (config.type != blenderType_ || config.mode != stitchMode_)) {
    LOG(1) << "re-init blender";
    blender_.reset();
    hasBlender_ = false;
    blenderInited_ = false;
  }
  if (config.stage != useStageFrame_) {
    LOG(1) << "use stage frame for blender?  " << (useStageFrame_ ? "yes" : "no");
    // FrameOf reads this flag, so it must be current before the frames are fetched below.
    useStageFrame_ = config.stage;
  }
  if (blender_) {
    // A blender whose init failed stays as a marker: later inputs fail here at once instead of
    // repeating the init, until a new type or mode drops it.
    if (!blenderInited_) return false;
    // TEMPLATE feeds no pixels to the blender, so a change of frame format does not matter.
    if (config.mode == DynamicStitchType::TEMPLATE) return true;
    const std::shared_ptr<AVFrame> frame = FrameOf(input.samples[0]);
    int sw = -1;
    if (!frame || !SwFormatOf(frame.get(), &sw)) {
      LOG(3) << "hwframe format not support: " << FormatName(frame ? frame->format : -1);
      return false;
    }
    // Both formats are compared because hardware frames of one outer format can hold different
    // software formats: CUDA frames going from NV12 to YUV420P differ only in sw, yet need a new
    // blender.
    if (frame->format == frameFormat_ && sw == frameSwFormat_) return true;
    LOG(1) << "re-init blender";
    blender_.reset();
    hasBlender_ = false;
    cudaContext_ = nullptr;
  }
  const zor::Timer start = std::chrono::steady_clock::now();
  const std::shared_ptr<AVFrame> frame = FrameOf(input.samples[0]);
  int sw = AV_PIX_FMT_YUV420P;
  if (config.mode != DynamicStitchType::TEMPLATE) {
    if (!frame || !SwFormatOf(frame.get(), &sw)) {
      LOG(3) << "hwframe format not support: " << FormatName(frame ? frame->format : -1);
      return false;
    }
    if (sw != AV_PIX_FMT_YUV420P && sw != AV_PIX_FMT_RGB24 && sw != AV_PIX_FMT_YUVJ420P && sw != AV_PIX_FMT_NV12 &&
        sw != AV_PIX_FMT_RGBA && !IsAndroidHardwareBuffer(frame->format)) {
      LOG(3) << "hwframe have software format not support: " << FormatName(sw);
      return false;
    }
  }
  frameSwFormat_ = sw;
  frameFormat_ = frame ? frame->format : -1;
  stitchMode_ = config.mode;
  blenderType_ = config.type;
  useStageFrame_ = config.stage;
  LOG(1) << "blender type: " << BlendTypeToString(config.type);
  if (frame && frame->format == AV_PIX_FMT_CUDA) cudaContext_ = GetCudaContextFromSample(input.samples[0]);
  LOG(1) << "lens offset: " << lensOffset_;
  blender_ = std::make_unique<zor::stitcher::SeamlessBlender>(config.type, zor::PANOTYPE_PANORAMA);
  hasBlender_ = true;
  zor::stitcher::SeamlessBlender& b = *blender_;
  if (input.samples.size() > 1) b.setFisheyeArrangement(zor::FISHEYEARRANGEMENT_SPLIT);
  b.setRealTimeRunning(blendRealTimeRunning_);
  b.setStitchModeOfDIS(AlgoUtil::ConvertStitchModeOfDIS(stitchModeOfDIS_));
  b.setBeltImgIntensityAdjustFlag(beltImgIntensityAdjustFlag_);
  b.setOptflowType(AlgoUtil::ConvertOptFlowType(opticalFlowType_));
  b.setSpeed(AlgoUtil::ConvertSpeed(opticalFlowResolutionLevel_));
  // Radians to degrees, then a sixteenth of that: 0.5 gives 28.65 degrees and a rate of about
  // 1.79.
  b.setBlenderAnlgeRate(static_cast<float>(blendAngle_) * 57.29577951308232f * 0.0625f);
  b.setMapSize(width_, height_);
  b.setFisheyeSize(frame ? frame->width : 0, frame ? frame->height : 0);
  if (blendOptimize_) {
    b.setTARNVOStandUpFlag(true);
    b.setSmallestBlendAngle(0.0f);
  } else {
    b.setSmallestBlendAngle(1.0f);
  }
  b.setBeltImgAccuracyLevel(accuracyLevel_);
  // The roads draw through the maps this blender gives back at the texels' centres; its belts read
  // the lenses there too, so the seam flow measures the lenses and not that half texel.
  b.setBeltReadAtTexelCentres(true);
  b.setDroneFlag(droneFlag_);
  b.setTARNYUL2ColdShoeFlag(static_cast<int>(coldShoeMode_));
  if (isYul3Selfie_) b.set4KSelfiVideoFlag(true);
  if (isYul3BulletTime_) b.setBulletTimeVideoFlag(true);
  b.setPoliceCamFlag(policeCameraFlag_);
  b.setBlendUsingFisheyeMask(policeCameraFlag_ || blendUsingFisheyeMask_);
  b.setDynamicAlphaFlag(policeCameraFlag_ || blendDynamicAlphaFlag_);
  const lumo::aError e = b.init(lensOffset_);
  blenderInited_ = e.code == 0;
  if (!blenderInited_) {
    LOG(3) << "blender init fail, reason:" << e.toString();
    return false;
  }
  // Offset versions 2 and 3 start from the static map, so InitCommon must have filled
  // staticDewarpMap_ before this.
  if ((offsetVersion_ == 2 || offsetVersion_ == 3) && !SetStillwakeMapToBlender(staticDewarpMap_, nullptr))
    return false;
  const lumo::aError d = b.initDynamicStitcher(0, 20, "", true, true, true, true, 60, 7);
  if (d.code != 0) {
    LOG(3) << "blender init DynamicStitcher fail, reason:" << d.toString();
    return false;
  }
  if (asyncStitch_) {
    // A new updater is made instead of initialising the old one again, so a published AsyncResult
    // that still shares the old one is not disturbed by a rebuild.
    mapUpdater_ = std::make_shared<zor::stitcher::AsyncMapUpdater>(zor::PLATFORM_CPU);
    mapUpdater_->init(b);
  }
  const int64_t ms = ElapsedMs(start);
  if (ms >= 31) LOG(2) << "init blender cost: " << ms << "ms";
  return true;
}

// Collects one BGR or luma matrix per sample, then hands them over as stitchMode_ asks. It expects
// a preceding successful SureInitBlender for the same input, which settles the mode and which
// frames FrameOf returns.
bool StitcherImpl::SetFrameToBlender(const StitchInput& input, const zor::Timer* timer) {
  std::vector<cv::Mat> bgr, luma;
  std::vector<std::shared_ptr<AVFrame>> held;
  bool isBgr = false;
  for (const auto& sample : input.samples) {
    const std::shared_ptr<AVFrame> frame = FrameOf(sample);
    CHECK(frame != nullptr) << "use stage frame ? " << (useStageFrame_ ? 1 : 0);
    if (stitchMode_ == DynamicStitchType::TEMPLATE) return true;
    int sw = -1;
    if (!SwFormatOf(frame.get(), &sw)) {
      LOG(3) << "frame format not support: " << FormatName(frame->format);
      return false;
    }
    if (IsRgb(sw)) {
      const int channels = sw == AV_PIX_FMT_RGBA ? 4 : 3;
      cv::Mat packed(frame->height, frame->width, CV_8UC(channels));
      zor::CopyVideoPlane(frame.get(), packed.data, 0, frame->width * channels);
      cv::Mat out;
      cv::cvtColor(packed, out, channels == 4 ? cv::COLOR_RGBA2BGR : cv::COLOR_RGB2BGR);
      bgr.push_back(out);
      isBgr = true;
      Trace(timer, "[stitch]    until prepare bgr: ");
    } else {
      // A software frame's luma plane is read where it lies: the blender only
      // reads it, and the frames are held until it is done.
      const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(frame->format));
      // Hardware frames, frames without a first plane and strides smaller than the width, negative
      // ones included, cannot be wrapped like this and take the copying branch.
      if (desc && !(desc->flags & AV_PIX_FMT_FLAG_HWACCEL) && frame->data[0] && frame->linesize[0] >= frame->width) {
        luma.emplace_back(frame->height, frame->width, CV_8UC1, frame->data[0], size_t(frame->linesize[0]));
      } else {
        cv::Mat y(frame->height, frame->width, CV_8UC1);
        zor::CopyVideoPlane(frame.get(), y.data, 0, frame->width);
        luma.push_back(y);
      }
      held.push_back(frame);
      Trace(timer, "[stitch]    until copy y plane: ");
    }
  }
  const std::vector<cv::Mat>& inputs = isBgr ? bgr : luma;
  if (stitchMode_ == DynamicStitchType::VIDEO) {
    const double now = input.time.clipTimeMs;
    const bool dis = opticalFlowType_ == OpticalFlowType::DISFLOW;
    // A jump in source time, forwards or backwards, makes the earlier frames useless for the next
    // flow. From 400 ms to 1000 ms the gap is 600, which resets DISFLOW but no other flow type; a
    // gap of exactly 500 does not reset. The value -1 means no frame was fed yet.
    if (lastFrameSrcTimeMs_ != -1.0 && std::abs(now - lastFrameSrcTimeMs_) > (dis ? 500.0 : 2000.0)) {
      LOG(2) << "frame not continious, reset stitcher, previous frame src time: " << lastFrameSrcTimeMs_
             << "ms, current: " << now << "ms";
      if (dis)
        blender_->resetOpticalFlow();
      else
        blender_->resetDynamicStitcher();
    }
    lastFrameSrcTimeMs_ = now;
    if (inputs.size() >= 2) {
      if (blender_->setFrame(inputs[0], inputs[1]) != 0) {
        LOG(3) << "blender set bgr frame fail";
        return false;
      }
    } else if (inputs.size() == 1) {
      if (blender_->setFrame(inputs[0]) != 0) {
        LOG(3) << "blender set yPlane frame fail";
        return false;
      }
    }
    Trace(timer, "[stitch]    until set frame: ");
  } else if (stitchMode_ == DynamicStitchType::IMAGE) {
    CHECK(inputs.size() == 1) << "image inputs should has one frame, currently: " << inputs.size();
    // The reset comes before every image, so what the dynamic stitcher kept from the previous one
    // does not carry over.
    blender_->resetDynamicStitcher();
    if (isBgr) {
      if (blender_->setImage(inputs[0]) != 0) {
        LOG(3) << "blender set bgr image fail";
        return false;
      }
    } else if (blender_->setImage(luma) != 0) {
      LOG(3) << "blender set yPlane image fail";
      return false;
    }
    Trace(timer, "[stitch]    until set image: ");
  }
  return true;
}

// A null output pointer means that map is not wanted; BlenderToFlow and GetTemplateStitchResult
// ask for the alpha alone. If the alpha index is out of range, *alpha stays as the caller passed
// it.
void StitcherImpl::GetMapFromBlender(bool twoInputs, cv::Mat* left, cv::Mat* right, cv::Mat* alpha,
                                     const zor::Timer* timer) {
  if (left) blender_->getLeftMap(*left, zor::MAPTYPE_STORED);
  if (right) blender_->getRightMap(*right, zor::MAPTYPE_STORED);
  if (alpha) {
    std::vector<cv::Mat> alphas;
    blender_->getLeftTemplateAlpha(alphas, zor::MAPTYPE_STORED);
    const int index = blender_->getAlphaIndex();
    if (index >= 0 && index < static_cast<int>(alphas.size())) *alpha = alphas[index];
  }
  Trace(timer, "[stitch]    until get map: ");
  if (twoInputs) {
    if (left) *left = ConvertTo2FisheyeMergedMap(*left, true);
    if (right) *right = ConvertTo2FisheyeMergedMap(*right, false);
  }
}

// Gives the seam flow and alpha of one input on its own stillwake map. The map has to reach the
// blender before the frame, and the flow is read only after both. RunTask calls this with
// blenderMutex_ held.
bool StitcherImpl::BlenderToFlow(const StitchInput& input, cv::Mat& flowX, cv::Mat& flowY, cv::Mat& alpha) {
  CHECK(!input.stillwakeMap.empty());
  if (!SureInitBlender(input)) return false;
  const zor::Timer timer = std::chrono::steady_clock::now();
  if (perfTrace_) LOG(1) << "[stitch] performance trace ==>";
  // The worker leaves stillwake_ to the render thread: the input's map says it was on.
  if (!SetStillwakeMapToBlender(input.stillwakeMap, &timer)) return false;
  if (!SetFrameToBlender(input, &timer)) return false;
  blender_->getFlow(flowX, flowY);
  GetMapFromBlender(input.samples.size() > 1, nullptr, nullptr, &alpha, &timer);
  if (perfTrace_) LOG(1) << "[stitch] performance trace end ==<< total: " << ElapsedMs(timer);
  return true;
}

// Cuts a map with the lenses stacked on top of each other into left and right without looking at
// the frame. With height_ 960, rows 0 to 959 become left and 960 to 1919 right; a single lens gets
// a right map of zeros.
void StitcherImpl::GetTemplateStitchResult(const cv::Mat& templateMap, cv::Mat& left, cv::Mat& right,
                                           cv::Mat& alpha) {
  // The conversion below works in place, and the argument may be staticDewarpMap_, which must stay
  // as it is for later calls.
  cv::Mat m = templateMap.clone();
  if (lensCount_ == 2) zor::Transform::convertFisheye2SphereMap_57KTo4K(m, 0);
  left = m.rowRange(0, height_).clone();
  if (lensCount_ >= 2)
    right = m.rowRange(height_, 2 * height_).clone();
  else
    right = cv::Mat::zeros(height_, width_, CV_32FC2);
  // Without a blender there is no seam alpha, so every pixel gets full weight 1.0.
  if (blender_)
    GetMapFromBlender(false, nullptr, nullptr, &alpha, nullptr);
  else
    alpha = cv::Mat(height_, width_, CV_32FC1, cv::Scalar(1.0));
}

bool StitcherImpl::SetStillwakeMapToBlender(const cv::Mat& map, const zor::Timer* timer) {
  if (blenderType_ == zor::NV12_CUDA) {
    try {
      // The upload can throw, for instance when OpenCV has no CUDA support; the catch turns that
      // into a false return, so the caller drops this input.
      cv::cuda::GpuMat gpu;
      gpu.upload(map);
      blender_->setFisheye2SphereMapForStillWake(gpu);
    } catch (const cv::Exception& e) {
      LOG(3) << "blender type: NV12_CUDA, set stillwake map to blender fail, because:" << e.what();
      return false;
    }
  } else {
    // The blender gets its own copy, so nothing it does to the map can reach staticDewarpMap_ or
    // the input's map.
    blender_->setFisheye2SphereMapForStillWake(map.clone());
  }
  if (timer && perfTrace_) LOG(1) << "[stitch]    until set stilwake map: " << ElapsedMs(*timer);
  return true;
}

}  // namespace kovrender
