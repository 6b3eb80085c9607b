/*
 * Turns each input texture into a cartoon frame by way of a buffer queue, the effect and one
 * output buffer. Init sets up all three for a frame size and remembers success or failure; Process
 * then copies the texture into the queue, takes one item out, runs the effect and gives the item
 * back. With pixel buffers the effect works on the buffers directly; with CPU memory the frame
 * travels through inputImage_ and outputImage_.
 */
#include "cartoon_handle.h"

#include "handle_kinds.h"
#include "llog.h"

namespace kovrender {

CartoonHandle::CartoonHandle(CopyMode copyMode, ImageTransferType transferType, AlgoAccelType accelType)
    : copyMode_(copyMode), transferType_(transferType), accelType_(accelType) {}

CartoonHandle::~CartoonHandle() = default;

bool CartoonHandle::Init(Torvik::AppContext* appContext, int width, int height) {
  const bool sameSize = width == width_ && height == height_;
  // A fresh handle has size 0x0 with both flags clear, so its first call reaches init even for
  // 0x0.
  if (sameSize && (initialized_ || failed_)) return initialized_;
  width_ = width;
  height_ = height;
  hasResult_ = false;
  initialized_ = init(appContext, width, height);
  failed_ = !initialized_;
  return initialized_;
}

bool CartoonHandle::init(Torvik::AppContext* appContext, int width, int height) {
  const HandleKinds kinds = ResolveHandleKinds(accelType_, transferType_, lumo::CartoonStyle::IsComputeTypeSupport,
                                               kInputWording);
  // The resolved kinds replace the requested ones, so a later Init for another size starts from
  // them.
  accelType_ = kinds.accel;
  transferType_ = kinds.transfer;
  const AccelerationBuffer::Type bufferType = AlgoUtil::InferAcceBufferType(transferType_);

  if (!InitBufferQueue(bufferQueue_, copyMode_, width, height, 9, bufferType, appContext, PaddingType::NONE))
    return false;
  if (!InitOutputBuffer(outputBuffer_, transferType_, width, height, 6, bufferType, appContext, inputImage_,
                        outputImage_))
    return false;
  LOG(1) << "image transfer type:" << transferType_ << " copy mode:" << copyMode_ << " algo accel type:" << accelType_;

  cartoonType_ = std::make_unique<lumo::CartoonStyle>();
  const lumo::aError opened = cartoonType_->open(kinds.compute);
  if (!opened.ok()) {
    LOG(3) << "Cartoon open failed. errorInfo:" << opened.toString();
    return false;
  }
  cartoonType_->SetPixelFormat(lumo::ePixelFormat::BGRA32);
  return true;
}

bool CartoonHandle::Process(Torvik::Gfx& gfx, const Torvik::Id& texture, const Torvik::Id& pass) {
  CHECK(initialized_) << "Process before a successful Init";
  while (bufferQueue_->FreeSize() > 0) bufferQueue_->Blit(texture, pass, gfx, false, 0.0);
  std::shared_ptr<BufferItem> item = bufferQueue_->Fetch();
  if (!item) return false;
  lumo::aError err;
  switch (transferType_) {
    case ImageTransferType::AHARDWAREBUFFER: break;
    case ImageTransferType::CVPIXELBUFFER:
      err = RepeatWhileAgain([&] {
        return cartoonType_->CartoonFrame(item->buffer->GetPixelBufferRef(), outputBuffer_->GetPixelBufferRef());
      });
      break;
    default:
      DownloadInto(*item->buffer, inputImage_);
      // The buffers hold RGBA while the effect was set to BGRA32, so red and blue are swapped on
      // the way in and back on the way out.
      SwapRedBlue(inputImage_);
      err = RepeatWhileAgain([&] { return cartoonType_->CartoonFrame(inputImage_, outputImage_); });
      // The upload length comes from width_ and height_, 8294400 bytes for 1920x1080, so an output
      // of another shape is turned into an error before its data is read.
      if (err.ok() && !SameShape(outputImage_, inputImage_)) err = lumo::aError(-10, "output size differs from input");
      if (err.ok()) {
        SwapRedBlue(outputImage_);
        outputBuffer_->UploadData(outputImage_.data, width_ * height_ * 4);
      }
      break;
  }
  bool ok = err.ok();
  if (!ok) {
    LOG(3) << "cartoonType_->CartoonFrame failed. errorString:" << err.toString();
  } else {
    outputBuffer_->MakeToShaderSampled();
    if (transferType_ != ImageTransferType::AHARDWAREBUFFER) hasResult_ = true;
  }
  bufferQueue_->Release(item);
  return ok;
}

}  // namespace kovrender
