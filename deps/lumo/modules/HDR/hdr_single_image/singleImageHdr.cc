/*
 * Turns a compute type and version into one implementation object and forwards frames to it along
 * two paths: cv::Mat frames through hdrVideoFrame, or bound Metal pixel buffers through
 * updateInputCvPixBuffer. Both paths initialise the implementation on first use and share the
 * inited_ flag, so a facade settles on the path that ran first. open has to come before the other
 * calls, which otherwise return -11 or do nothing. The stored type and version decide the later
 * downcasts, so they must keep matching the object that open created.
 */
#include "singleImageHdr.h"

#include <system_error>

#include "exception_guard.h"
#include "llog.h"
#include "metal_feature.h"
#include "singleImageHdrCpu.h"
#include "singleImageHdrMetal.h"
#include "singleImageHdrMetalV2.h"

namespace lumo {

// Reports what the platform offers, which is wider than what open accepts: OPENCL, CUDA and VULKAN
// get -3 there even when this returns true.
bool singleImageHdr::IsComputeTypeSupport(eComputeType type) {
  switch (type) {
    case eComputeType::CPU: return true;
    case eComputeType::METAL: return metal_feature::MetalSupport();
    case eComputeType::OPENCL: return ocl_feature::Cl2Support();
    case eComputeType::CUDA: return cud_feature::CudaSupport();
    case eComputeType::VULKAN: return vulkan_feature::VulkanSupport();
    default: return false;
  }
}

aError singleImageHdr::open(eComputeType type, AlgVer ver) {
  LOG(1) << "single image hdr compute type:" << type << " Alg version:" << int(ver);
  std::shared_ptr<singleImageHdrBase> impl;
  if (type == eComputeType::CPU)
    impl = std::make_shared<singleImageHdrCpu>(int(ver));
  else if (type == eComputeType::METAL && ver == V1)
    impl = std::make_shared<singleImageHdrMetal>();
  else if (type == eComputeType::METAL)
    impl = std::make_shared<singleImageHdrMetalV2>();
  else
    return aError(-3, "");
  // Members change only once an implementation exists, so a refused type leaves the earlier state
  // intact. inited_ and mediaType_ are not reset here, hence the rule of one open per facade.
  impl_ = std::move(impl);
  computeType_ = type;
  algVer_ = ver;
  return aError();
}

aError singleImageHdr::setPixelFormat(ePixelFormat fmt) {
  if (!impl_) return aError(-11, "");
  return impl_->setPixelFormat(fmt);
}

// Does nothing, without an error, before open or for a type other than METAL. The local shared_ptr
// keeps the implementation alive during the call.
void singleImageHdr::setInputCvPixBuffer(const std::vector<CVPixelBufferRef>& src) {
  std::shared_ptr<singleImageHdrBase> impl = impl_;
  if (computeType_ != eComputeType::METAL || !impl) return;
  if (algVer_ == V1)
    static_cast<singleImageHdrMetal*>(impl.get())->setInputCvPixBuffer(src);
  else
    static_cast<singleImageHdrMetalV2*>(impl.get())->setSrcTexture(src);
}

void singleImageHdr::setOutputCvPixBuffer(const CVPixelBufferRef& dst) {
  std::shared_ptr<singleImageHdrBase> impl = impl_;
  if (computeType_ != eComputeType::METAL || !impl) return;
  if (algVer_ == V1)
    static_cast<singleImageHdrMetal*>(impl.get())->setOutputCvPixBuffer(dst);
  else
    static_cast<singleImageHdrMetalV2*>(impl.get())->setDstTexture(dst);
}

aError singleImageHdr::updateInputCvPixBuffer(bool flush) {
  if (computeType_ != eComputeType::METAL) return aError(-10, "");
  std::shared_ptr<singleImageHdrBase> impl = impl_;
  if (!impl) {
    LOG(3) << "lumo: please open first";
    return aError(-11, "not open");
  }
  return CatchExceptions([&]() -> aError {
    if (!inited_) {
      // The Metal implementations take the size from the bound pixel buffers.
      aError err = impl->init(0, 0);
      // inited_ is still false here, so a failed init is tried again on the next call.
      if (!err.ok()) return err;
      inited_ = true;
    }
    if (algVer_ == V1) return static_cast<singleImageHdrMetal*>(impl.get())->updateInputCvPixBuffer(flush);
    return static_cast<singleImageHdrMetalV2*>(impl.get())->update(flush);
  });
}

// The first frame fixes the size, and later non-empty frames must match it. An empty frame is
// refused with -21 while the size is unknown, but is passed on to the implementation afterwards.
aError singleImageHdr::hdrVideoFrame(const cv::Mat& in, cv::Mat& out) {
  if (!impl_) {
    LOG(3) << "lumo: please open first";
    return aError(-11, "not open");
  }
  return CatchExceptions([&]() -> aError {
    try {
      const bool empty = in.data == nullptr || in.total() == 0;
      // A planar YUV420 matrix holds one and a half image heights.
      const int height = impl_->pixelFormat() == ePixelFormat::YUV420 ? in.rows * 2 / 3 : in.rows;
      if (!inited_) {
        if (empty) return aError(-21, "");
        aError err = impl_->init(in.cols, height);
        if (!err.ok()) return err;
        inited_ = true;
        mediaType_ = 1;
      }
      if (!empty && (in.cols != impl_->width() || height != impl_->height()))
        return aError(-10, "input size change");
      // mediaType_ becomes 1 only when this method did the initialising. A facade first
      // initialised through pixel buffers still holds 0 and is turned away here.
      if (mediaType_ != 1) return aError(-10, "video media type change");
      return impl_->hdrVideoFrame(in, out);
    } catch (const std::system_error& e) {
      LOG(3) << "lumo: system_error:" << e.what();
      return aError(-4, "system_error");
    }
  });
}

}  // namespace lumo
