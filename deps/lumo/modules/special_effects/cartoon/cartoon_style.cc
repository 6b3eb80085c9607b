/*
 * Puts one interface in front of the cartoon back ends: open chooses the implementation, the first
 * usable frame initialises it and fixes the size, and later frames are checked against that size
 * and passed on. open has to succeed before frames are accepted. Both CartoonFrame overloads share
 * the same initialised flag and size.
 */
#include "cartoon_style.h"

#include <CoreVideo/CoreVideo.h>

#include "cartoon_style_cpu.h"
#include "cartoon_style_metal.h"
#include "exception_guard.h"
#include "llog.h"
#include "metal_feature.h"

namespace lumo {

bool CartoonStyle::IsComputeTypeSupport(eComputeType type) {
  switch (type) {
    case eComputeType::CPU: return true;
    case eComputeType::METAL: return metal_feature::MpsSupport();
    case eComputeType::VULKAN: return vulkan_feature::VulkanSupport();
    default: return false;
  }
}

aError CartoonStyle::open(eComputeType type) {
  if (impl_) return aError();
  LOG(1) << "CartoonStyle compute type:" << type;
  std::shared_ptr<CartoonStyleBase> impl;
  if (type == eComputeType::CPU)
    impl = std::make_shared<CartoonStyleCpu>();
  else if (type == eComputeType::METAL && AppleSystemInfo::AvailableSystemVersion(101300, 90000))
    impl = std::make_shared<CartoonStyleMetal>();
  // impl_ and computeType_ are set only once an implementation exists, so after a failure open can
  // be called again with another type.
  if (!impl) return aError(-3, "");
  impl_ = std::move(impl);
  computeType_ = type;
  return aError();
}

void CartoonStyle::SetPixelFormat(ePixelFormat format) {
  if (impl_) impl_->set_pixel_format(format);
}

aError CartoonStyle::CartoonFrame(cv::Mat in, cv::Mat& out) {
  if (!impl_) return aError(-11, "");
  return CatchExceptions([&]() -> aError {
    const bool empty = !in.data || in.empty();
    if (!inited_) {
      // Before the first real frame there is no size to initialise with, so an empty input is an
      // error here; later it is passed on.
      if (empty) return aError(-21, "");
      aError err = impl_->Init(in.cols, in.rows);
      if (!err.ok()) return err;
      // Set only after Init has succeeded, so a failed start is tried again with the next frame.
      inited_ = true;
      width_ = in.cols;
      height_ = in.rows;
    } else if (!empty && (in.cols != width_ || in.rows != height_)) {
      // The pipeline's images and tables belong to the first frame's size.
      return aError(-10, "input size change");
    }
    return impl_->CartoonFrame(in, out);
  });
}

aError CartoonStyle::CartoonFrame(CVPixelBufferRef in, CVPixelBufferRef out) {
  if (!impl_) return aError(-11, "");
  if (computeType_ != eComputeType::METAL) return aError(-3, "");
  return CatchExceptions([&]() -> aError {
    if (!inited_) {
      if (!in) return aError(-21, "");
      const int width = int(CVPixelBufferGetWidth(in)), height = int(CVPixelBufferGetHeight(in));
      aError err = impl_->Init(width, height);
      if (!err.ok()) return err;
      inited_ = true;
      width_ = width;
      height_ = height;
    } else if (in && (int(CVPixelBufferGetWidth(in)) != width_ || int(CVPixelBufferGetHeight(in)) != height_)) {
      return aError(-10, "input size change");
    }
    // The local reference keeps the implementation alive for the whole call. The cast relies on
    // the METAL check above, because open pairs that type with CartoonStyleMetal.
    const std::shared_ptr<CartoonStyleBase> keep = impl_;
    return static_cast<CartoonStyleMetal*>(keep.get())->CartoonFrame(in, out);
  });
}

}  // namespace lumo
