/*
 * Improves frames with an HDR stage, a denoise stage, or HDR followed by denoise, as mode_
 * selects. Init settles the transfer kind, opens the stages and allocates the buffers and images
 * that mode and transfer kind need, so mode_ has to be set before it. Process queues the texture,
 * takes one item and hands it to process, which runs the stages and leaves the picture in
 * finalResultBuffer_, where ResultTexture finds it. Between the two stages the frame sits in
 * hdrResultBuffer_ or outputImage_, depending on the transfer kind.
 */
#include "color_plus_handle.h"

#include <opencv2/imgproc.hpp>

#include "handle_kinds.h"
#include "llog.h"

namespace kovrender {
namespace {

bool UsesHdr(ColorPlusMode mode) { return mode == ColorPlusMode::HDR_DENOISE || mode == ColorPlusMode::HDR; }
bool UsesDenoise(ColorPlusMode mode) { return mode == ColorPlusMode::HDR_DENOISE || mode == ColorPlusMode::DENOISE; }

}  // namespace

ColorPlusHandle::ColorPlusHandle(CopyMode copyMode, ImageTransferType transferType, AlgoAccelType accelType)
    : copyMode_(copyMode), transferType_(transferType), accelType_(accelType) {}

ColorPlusHandle::~ColorPlusHandle() = default;

bool ColorPlusHandle::Init(Torvik::AppContext* appContext, int width, int height, ColorPlusVersion version, bool) {
  // mode_ is not compared: setting it after a successful Init does not rebuild the buffers while
  // size and version stay the same.
  const bool same = width == width_ && height == height_ && version == version_;
  if (same && (initialized_ || failed_)) return initialized_;
  CHECK(mode_ != ColorPlusMode::NONE);
  version_ = version;
  width_ = width;
  height_ = height;
  hasResult_ = false;
  initialized_ = init(appContext);
  failed_ = !initialized_;
  return initialized_;
}

bool ColorPlusHandle::init(Torvik::AppContext* appContext) {
  const auto lumoVersion = static_cast<lumo::singleImageHdr::AlgVer>(version_);
  CHECK(lumo::singleImageHdr::AlgVer::V1 == lumoVersion || lumo::singleImageHdr::AlgVer::V2 == lumoVersion);
  if (width_ <= 0 || height_ <= 0) {
    LOG(3) << "colour plus size " << width_ << "x" << height_ << " is empty.";
    return false;
  }
  // The HDR stage's probe decides, also when only the denoise stage runs.
  const HandleKinds kinds = ResolveHandleKinds(accelType_, transferType_, lumo::singleImageHdr::IsComputeTypeSupport,
                                               kColorPlusWording);
  accelType_ = kinds.accel;
  transferType_ = kinds.transfer;
  const AccelerationBuffer::Type bufferType = AlgoUtil::InferAcceBufferType(transferType_);
  // Splits the transfer kinds in two: platform buffers, where the HDR result needs a buffer of its
  // own, and the rest, where it lands in outputImage_ first.
  const bool shared =
      transferType_ == ImageTransferType::AHARDWAREBUFFER || transferType_ == ImageTransferType::CVPIXELBUFFER;

  if (!InitBufferQueue(bufferQueue_, copyMode_, width_, height_, shared ? 12 : 9, bufferType, appContext,
                       PaddingType::NONE))
    return false;
  LOG(1) << "image transfer type:" << transferType_ << " copy mode:" << copyMode_ << " algo accel type:" << accelType_
         << " version:" << version_ << " colorplus mode:" << mode_;

  if (UsesHdr(mode_)) {
    // A new object replaces the old one before opening, so a repeated Init starts the stage from
    // scratch instead of reopening one in use.
    hdr_ = lumo::singleImageHdr();
    const lumo::aError err = hdr_.open(kinds.compute, static_cast<lumo::singleImageHdr::AlgVer>(version_));
    if (!err.ok()) LOG(3) << "HDR open failed. errorNo:" << err.code << " errorString:" << err.toString();
    hdr_.setPixelFormat(lumo::ePixelFormat::BGRA32);
  }
  if (UsesDenoise(mode_)) {
    denoise_ = lumo::sequenceDenoise();
    const lumo::aError err = denoise_.open(kinds.compute);
    if (!err.ok()) LOG(3) << "HDR open failed. errorNo:" << err.code << " errorString:" << err.toString();
    denoise_.setPixelFormat(lumo::ePixelFormat::BGRA32);
  }

  auto make = [&](unsigned usage, AccelerationBuffer::Type type) {
    auto buffer = std::make_shared<AccelerationBuffer>(width_, height_, usage, ColorFormat::RGBA, type);
    return buffer->Init(appContext) ? buffer : nullptr;
  };
  // Dropped first, so no buffer or image of the old size survives a failed rebuild, and the null
  // check at the end judges what this run made.
  hdrResultBuffer_.reset();
  finalResultBuffer_.reset();
  inputImage_ = cv::Mat();
  outputImage_ = cv::Mat();
  switch (mode_) {
    case ColorPlusMode::HDR_DENOISE:
      if (!shared) {
        finalResultBuffer_ = make(6, bufferType);
        outputImage_ = cv::Mat::zeros(height_, width_, CV_8UC4);
      } else {
        hdrResultBuffer_ = make(13, bufferType);
        if (!hdrResultBuffer_) {
          LOG(2) << "hdrResultBuffer_ init failed.";
          return false;
        }
        finalResultBuffer_ = make(13, bufferType);
      }
      inputImage_ = cv::Mat::zeros(height_, width_, CV_8UC4);
      break;
    case ColorPlusMode::HDR:
      hdrResultBuffer_ = make(shared ? 13 : 6, bufferType);
      if (!hdrResultBuffer_) {
        LOG(2) << "hdrResultBuffer_ init failed.";
        return false;
      }
      // One buffer under both names: with HDR alone the first stage's output is the final result.
      finalResultBuffer_ = hdrResultBuffer_;
      if (!shared) {
        inputImage_ = cv::Mat::zeros(height_, width_, CV_8UC4);
        outputImage_ = cv::Mat::zeros(height_, width_, CV_8UC4);
      }
      break;
    case ColorPlusMode::DENOISE:
      // The denoiser works on CPU images whatever the transfer kind is, so its result is uploaded
      // into an ordinary OpenGL texture.
      finalResultBuffer_ = make(6, AccelerationBuffer::Type::OPENGL);
      inputImage_ = cv::Mat::zeros(height_, width_, CV_8UC4);
      break;
    default: break;
  }
  if ((UsesHdr(mode_) || UsesDenoise(mode_)) && !finalResultBuffer_) {
    LOG(2) << "finalResultBuffer_ init failed.";
    return false;
  }
  return true;
}

Torvik::Id ColorPlusHandle::ResultTexture() {
  // Proves that the buffer exists, not that it holds a picture; HasResult answers that.
  CHECK(finalResultBuffer_ != nullptr);
  CHECK(finalResultBuffer_->GetTorvikID().IsValid());
  return finalResultBuffer_->GetTorvikID();
}

bool ColorPlusHandle::Process(Torvik::Gfx& gfx, const Torvik::Id& texture, const Torvik::Id& pass) {
  CHECK(initialized_) << "Process before a successful Init";
  while (bufferQueue_->FreeSize() > 0) bufferQueue_->Blit(texture, pass, gfx, false, 0.0);
  std::shared_ptr<BufferItem> item = bufferQueue_->Fetch();
  if (!item) return false;
  // Each early failure return inside process still passes through the Release below, so the item
  // goes back to the queue either way.
  const bool ok = process(*item);
  // Set on success and cleared by a rebuilding Init, so a failed frame does not withdraw an
  // earlier result.
  if (ok && (UsesHdr(mode_) || UsesDenoise(mode_))) hasResult_ = true;
  bufferQueue_->Release(item);
  return ok;
}

// The stages take BGRA; the buffers hand out and take RGBA.
bool ColorPlusHandle::process(BufferItem& item) {
  if (UsesHdr(mode_)) {
    if (transferType_ == ImageTransferType::CVPIXELBUFFER) {
      hdr_.setInputCvPixBuffer({item.buffer->GetPixelBufferRef()});
      hdr_.setOutputCvPixBuffer(hdrResultBuffer_->GetPixelBufferRef());
      const lumo::aError err = RepeatWhileAgain([&] { return hdr_.updateInputCvPixBuffer(false); });
      if (!err.ok()) {
        LOG(3) << "updateInputCvPixBuffer error." << " errorCode:" << err.code << " errorString:" << err.toString();
        return false;
      }
    } else if (transferType_ == ImageTransferType::AHARDWAREBUFFER) {
      CHECK(false);
    } else {
      CHECK(accelType_ != AlgoAccelType::OPENCL);
      DownloadInto(*item.buffer, inputImage_);
      SwapRedBlue(inputImage_);
      lumo::aError err = RepeatWhileAgain([&] { return hdr_.hdrVideoFrame(inputImage_, outputImage_); });
      // Later steps treat outputImage_ as a full frame of width_ * height_ * 4 bytes, so another
      // shape counts as a failure.
      if (err.ok() && !SameShape(outputImage_, inputImage_)) err = lumo::aError(-10, "output size differs from input");
      if (!err.ok()) {
        LOG(3) << "hdrVideoFrame error." << " errorCode:" << err.code << " errorString:" << err.toString();
        return false;
      }
    }
    if (mode_ == ColorPlusMode::HDR) {
      // With pixel buffers the stage has already written hdrResultBuffer_, which is the final
      // buffer in this mode; just the CPU path still has a result to upload.
      if (transferType_ == ImageTransferType::CPUMEM) {
        SwapRedBlue(outputImage_);
        finalResultBuffer_->UploadData(outputImage_.data, width_ * height_ * 4);
      }
      finalResultBuffer_->MakeToShaderSampled();
      return true;
    }
  }
  if (UsesDenoise(mode_)) {
    // Picks the denoiser's BGRA source. DENOISE takes the queued frame; HDR_DENOISE takes the HDR
    // result, straight from outputImage_ in CPU memory, or downloaded from hdrResultBuffer_ and
    // swapped with pixel buffers.
    cv::Mat* input = &inputImage_;
    if (mode_ == ColorPlusMode::DENOISE) {
      DownloadInto(*item.buffer, inputImage_);
      SwapRedBlue(inputImage_);
    } else if (transferType_ == ImageTransferType::CPUMEM) {
      input = &outputImage_;  // the HDR result, already BGRA
    } else {
      DownloadInto(*hdrResultBuffer_, inputImage_);
      SwapRedBlue(inputImage_);
    }
    std::vector<cv::Mat> outputs;
    const lumo::aError err = RepeatWhileAgain([&] { return denoise_.denoiseVideoFrame(*input, outputs); });
    if (!err.ok()) {
      LOG(3) << "denoise error." << " errorCode:" << err.code << " errorString:" << err.toString();
      return false;
    }
    // A call without error can still deliver no frame, and front() on an empty vector is
    // undefined, so emptiness is tested first.
    if (outputs.empty() || !SameShape(outputs.front(), *input)) {
      LOG(3) << "Something error. errorCode:" << err.code << " errorString:" << err.toString();
      return false;
    }
    cv::Mat result;  // a copy: the denoiser may keep its output
    cv::cvtColor(outputs.front(), result, cv::COLOR_BGRA2RGBA);
    finalResultBuffer_->UploadData(result.data, width_ * height_ * 4);
    finalResultBuffer_->MakeToShaderSampled();
  }
  return true;
}

}  // namespace kovrender
