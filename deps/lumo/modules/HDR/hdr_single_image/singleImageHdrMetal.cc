/*
 * Runs the enhance pass on the GPU and leaves the luminance fusion to cpuStep. There are two ways
 * in: hdrImage and hdrVideoFrame upload matrices through slot 0, while updateInputCvPixBuffer
 * reads wrapped pixel buffers and alternates between slots 0 and 1. For the second way the input
 * buffers must be set before init, which chooses frame size, pipelines and textures by them. In
 * video, hdrLuma_ belongs to the previous frame until cpuStep replaces it. Code -20 means that no
 * result is ready yet, and -21 that the stream is over.
 */
#include "singleImageHdrMetal.h"

#include "llog.h"
#include "metal_buffer.h"
#include "metal_command_buffer.h"
#include "metal_compute_encoder.h"
#include "metal_context.h"
#include "metal_library.h"
#include "metal_texture.h"
#include "singleImageHdrMetalCommon.h"

namespace lumo {

using namespace sih_metal;

singleImageHdrMetal::singleImageHdrMetal() = default;
singleImageHdrMetal::~singleImageHdrMetal() = default;

aError singleImageHdrMetal::init(int width, int height) {
  cv::Size frame(width, height);
  if (input_pixel_buffers_.empty()) {
    if (pixelFormat_ != ePixelFormat::BGR24 && pixelFormat_ != ePixelFormat::BGRA32)
      return aError(-10, "metal not support yuv420");
  } else {
    frame = PixelBufferSize(input_pixel_buffers_[0]);
  }
  // A zero size has no working size.
  if (frame.width <= 0 || frame.height <= 0) return aError(-10, "");
  width_ = frame.width;
  height_ = frame.height;
  const cv::Size work = WorkingSize(width_, height_);
  singleImageHdrBase::init(work.width, work.height);

  context_ = MetalContext::GetDefaultContext();
  if (!context_) return aError(-30, "GetDefaultContext");
  enhance_pipeline_ = context_->NewPipelineState(library_name_, kSingleImageHdrV1KernelSrc, "enhance");
  if (!enhance_pipeline_) return aError(-30, "NewPipelineState");
  const bool buffers = !input_pixel_buffers_.empty();
  if (!buffers) {
    auto src = NewTexture(context_, width_, height_, MetalPixelFormat::kRGBA8Unorm, kRead);
    if (!src) return aError(-30, "NewTexture");
    src_textures_.push_back(src);
  } else {
    LOG(1) << "input image using cvPixelbuffer";
    const char* kernel = skinProtect_ ? "BGRA2ScaledGrayAreaWithSkin" : "BGRA2ScaledGrayArea";
    LOG(1) << "Using gray kernel: " << kernel;
    gray_pipeline_ = context_->NewPipelineState(library_name_, kSingleImageHdrV1KernelSrc, kernel);
    if (!gray_pipeline_) return aError(-30, "NewPipelineState");
    // One input buffer still needs two slots, because consecutive frames alternate between them.
    const size_t slots = input_pixel_buffers_.size() == 1 ? 2 : input_pixel_buffers_.size();
    if (skinProtect_) {
      for (size_t i = 0; i < slots; ++i) {
        auto skin = NewTexture(context_, work.width, work.height, MetalPixelFormat::kR32Float, kReadWrite);
        if (!skin) return aError(-30, "NewTexture");
        skin_textures_.push_back(skin);
      }
    }
    if (input_pixel_buffers_.size() == 1) {
      auto copy = NewTexture(context_, width_, height_, MetalPixelFormat::kRGBA8Unorm, kRead);
      if (!copy) return aError(-30, "NewTexture");
      src_textures_.push_back(copy);
    }
  }
  // An output buffer set earlier is already wrapped in hdr_texture_ and must stay the target.
  if (!hdr_texture_) {
    hdr_texture_ = NewTexture(context_, width_, height_, MetalPixelFormat::kRGBA8Unorm, kWriteTarget);
    if (!hdr_texture_) return aError(-30, "NewTexture");
  }
  eh_texture_ = NewTexture(context_, work.width, work.height, MetalPixelFormat::kR16Float, kRead);
  if (!eh_texture_) return aError(-30, "NewTexture");
  // With one input buffer the list holds the wrapped buffer and its copy, so two gray textures
  // result; the matrix path gets one. A kernel writes them on the pixel-buffer path, hence the
  // write usage.
  for (size_t i = 0; i < src_textures_.size(); ++i) {
    auto gray = NewTexture(context_, work.width, work.height, MetalPixelFormat::kR8Unorm, buffers ? kReadWrite : kRead);
    if (!gray) return aError(-30, "NewTexture");
    gray_textures_.push_back(gray);
  }
  weight_buffer_ = context_->NewBuffer(4, true);
  if (!weight_buffer_) return aError(-30, "NewBuffer");
  return aError();
}

// Before init the gray list is empty, so an encode call made too early fails here instead of
// indexing past the end.
bool singleImageHdrMetal::slotInRange(size_t slot) const {
  if (slot < src_textures_.size() && slot < gray_textures_.size()) return true;
  LOG(3) << "lumo: texture index:" << slot << " >= " << src_textures_.size();
  return false;
}

std::shared_ptr<MetalCommandBuffer> singleImageHdrMetal::EncodeConverter(size_t slot) {
  if (!slotInRange(slot)) return nullptr;
  auto cmd = NewCommandBuffer(context_, "NewCommandBuffer");
  if (!cmd) return nullptr;
  const bool one = input_pixel_buffers_.size() == 1;
  auto encoder = std::make_shared<MetalComputeCommandEncoder>();
  SIH_ENCODE_STEP(encoder->Create(cmd));
  SIH_ENCODE_STEP(encoder->SetComputePipelineSate(gray_pipeline_));
  // A single buffer is read at index 0 for every frame, since new pixels arrive there; only the
  // gray and skin targets alternate.
  SIH_ENCODE_STEP(encoder->SetTexture(one ? src_textures_[0] : src_textures_[slot], 0, false));
  SIH_ENCODE_STEP(encoder->SetTexture(gray_textures_[slot], 1, true));
  if (skinProtect_) SIH_ENCODE_STEP(encoder->SetTexture(skin_textures_[slot], 2, true));
  const auto& gray = gray_textures_[slot];
  SIH_ENCODE_STEP(encoder->Dispatch(uint32_t(gray->GetWidth()), uint32_t(gray->GetHeight())));
  SIH_ENCODE_STEP(encoder->EndEncoding());
  // The delay line of a single input buffer starts with the first frame.
  if (one && frame_count_ == 0) cmd->CopyTexture(src_textures_[0], src_textures_[1]);
  return cmd;
}

// Empty src and gray mean that the textures already hold the data, as on the pixel-buffer path.
// The caller has to commit the returned command buffer.
std::shared_ptr<MetalCommandBuffer> singleImageHdrMetal::EncodeEnhance(const cv::Mat& src, const cv::Mat& gray,
                                                                       const cv::Mat& eh, float weight, size_t slot) {
  if (!slotInRange(slot)) return nullptr;
  if (!src.empty()) SIH_ENCODE_STEP(src_textures_[slot]->Upload(src));
  if (!gray.empty()) SIH_ENCODE_STEP(gray_textures_[slot]->Upload(gray));
  // The upload works from a converted copy, so cpuStep may overwrite hdrLuma_ while the GPU runs.
  SIH_ENCODE_STEP(UploadLuma(eh, *eh_texture_));
  weight_buffer_->Upload(reinterpret_cast<const uint8_t*>(&weight));
  auto cmd = NewCommandBuffer(context_, "NewCommandBuffer");
  if (!cmd) return nullptr;
  const bool one = input_pixel_buffers_.size() == 1;
  auto encoder = std::make_shared<MetalComputeCommandEncoder>();
  SIH_ENCODE_STEP(encoder->Create(cmd));
  SIH_ENCODE_STEP(encoder->SetComputePipelineSate(enhance_pipeline_));
  // With one buffer, index 0 already shows frame N, so the pixels of frame N-1 come from the copy
  // at index 1.
  SIH_ENCODE_STEP(encoder->SetTexture(one ? src_textures_[1] : src_textures_[slot], 0, false));
  SIH_ENCODE_STEP(encoder->SetTexture(gray_textures_[slot], 1, false));
  SIH_ENCODE_STEP(encoder->SetTexture(eh_texture_, 2, false));
  SIH_ENCODE_STEP(encoder->SetTexture(hdr_texture_, 3, true));
  SIH_ENCODE_STEP(encoder->SetBuffer(weight_buffer_, 0, 0, false));
  SIH_ENCODE_STEP(encoder->Dispatch(uint32_t(width_), uint32_t(height_)));
  SIH_ENCODE_STEP(encoder->EndEncoding());
  // Encoded after the enhance pass, so frame N replaces N-1 in the copy only once N-1 has been
  // read. The next call expects it there.
  if (one) cmd->CopyTexture(src_textures_[0], src_textures_[1]);
  return cmd;
}

// Frame 0 goes to slot 0 and returns -20; frame 1 goes to slot 1 while slot 0 is enhanced. A flush
// then finds frame_count_ at 2, so slot is 0 and 1 - 0 = 1 selects the last frame. With two input
// buffers the caller fills them in this order and leaves the previous one untouched until the call
// returns.
aError singleImageHdrMetal::updateInputCvPixBuffer(bool flush) {
  const size_t count = input_pixel_buffers_.size();
  if (count < 1 || count > 2) return aError(-10, "invalid intput cvPiexBuffer count");
  if (finished_) return aError(-21, "");
  const size_t slot = size_t(frame_count_ & 1);
  if (flush) {
    finished_ = true;
    if (frame_count_ == 0) return aError(-21, "");
    auto cmd = EncodeEnhance(cv::Mat(), cv::Mat(), hdrLuma_, strength_, 1 - slot);
    if (!cmd) return aError(-30, "EncodeEnhance");
    cmd->Commit();
    cmd->WaitUntilCompleted();
    return aError();
  }
  auto gray = EncodeConverter(slot);
  if (!gray) return aError(-30, "EncodeConverter");
  gray->Commit();
  // The gray plane must be complete before the download, as cpuStep gets no frame here and works
  // from exposures_[0].
  gray->WaitUntilCompleted();
  gray_textures_[slot]->Download(exposures_[0]);
  if (skinProtect_) skin_textures_[slot]->Download(skinConfidence_);
  if (frame_count_ == 0) {
    frame_count_ = 1;
    cpuStep(cv::Mat(), bgraFrame_);
    return aError(-20, "");
  }
  ++frame_count_;
  // The enhance of the previous frame runs on the GPU while the CPU works on this one.
  auto cmd = EncodeEnhance(cv::Mat(), cv::Mat(), hdrLuma_, strength_, 1 - slot);
  if (!cmd) return aError(-30, "EncodeEnhance");
  cmd->Commit();
  cpuStep(cv::Mat(), bgraFrame_);
  cmd->WaitUntilCompleted();
  return aError();
}

aError singleImageHdrMetal::hdrVideoFrame(const cv::Mat& in, cv::Mat& out) {
  if (finished_) return aError(-21, "");
  // A filled bgraFrame_ stands for a frame not yet delivered: the first call returns -20, the
  // second delivers frame 0, and an empty input delivers the last frame and closes the stream.
  const bool pending = !bgraFrame_.empty();
  if (in.empty()) {
    finished_ = true;
    if (!pending) return aError(-21, "");
    auto cmd = EncodeEnhance(bgraFrame_, exposures_[0], hdrLuma_, strength_, 0);
    if (!cmd) return aError(-30, "EncodeEnhance");
    cmd->Commit();
    cmd->WaitUntilCompleted();
    downloadAndConvert(hdr_texture_, out);
    return aError();
  }
  if (!pending) {
    cpuStep(in, bgraFrame_);
    return aError(-20, "");
  }
  // Encoding comes first because it uploads the previous frame's image, gray plane and luminance,
  // which cpuStep then replaces. The download takes its size from the new bgraFrame_, so all
  // frames must share one size.
  auto cmd = EncodeEnhance(bgraFrame_, exposures_[0], hdrLuma_, strength_, 0);
  if (!cmd) return aError(-30, "EncodeEnhance");
  cmd->Commit();
  cpuStep(in, bgraFrame_);
  cmd->WaitUntilCompleted();
  downloadAndConvert(hdr_texture_, out);
  return aError();
}

// Waits for its own frame, so the result is ready on return; finished_ plays no part.
aError singleImageHdrMetal::hdrImage(const cv::Mat& in, cv::Mat& out) {
  if (in.empty()) return aError(-10, "input is empty.");
  cpuStep(in, bgraFrame_);
  auto cmd = EncodeEnhance(bgraFrame_, exposures_[0], hdrLuma_, strength_, 0);
  if (!cmd) return aError(-30, "EncodeEnhance");
  cmd->Commit();
  cmd->WaitUntilCompleted();
  downloadAndConvert(hdr_texture_, out);
  return aError();
}

void singleImageHdrMetal::downloadAndConvert(std::shared_ptr<MetalTexture> tex, cv::Mat& out) {
  DownloadFrame(*tex, pixelFormat_, bgraFrame_.size(), download_mat_, out);
}

// The list stores bare references without retaining them, so the caller keeps the buffers alive.
void singleImageHdrMetal::setInputCvPixBuffer(const std::vector<CVPixelBufferRef>& src) {
  if (src.size() > 2) {
    LOG(3) << "lumo: " << "setInputCvPixBuffer" << ": " << "src.size() > 2";
    return;
  }
  if (!context_) context_ = MetalContext::GetDefaultContext();
  for (size_t i = 0; i < src.size(); ++i) {
    if (i == input_pixel_buffers_.size()) {
      input_pixel_buffers_.push_back(src[i]);
      std::shared_ptr<MetalTexture> tex;
      const aError err = WrapPixelBuffer(context_, src[i], tex, kRead);
      if (!err.ok()) {
        LOG(3) << "lumo: " << err;
        return;
      }
      src_textures_.push_back(tex);
    } else if (i < input_pixel_buffers_.size() && src[i] != input_pixel_buffers_[i]) {
      if (src_textures_.size() <= i) src_textures_.resize(i + 1);
      const aError err = WrapPixelBuffer(context_, src[i], src_textures_[i], kRead);
      if (!err.ok()) {
        LOG(3) << "lumo: " << err;
        return;
      }
      // Recorded only after a successful wrap, so a failed buffer is tried again on the next call.
      input_pixel_buffers_[i] = src[i];
    }
  }
}

// Works before init, which then keeps the wrapped texture, or between frames to switch the target.
// The reference is stored last, so a failed wrap leaves the old target in use and can be retried.
void singleImageHdrMetal::setOutputCvPixBuffer(const CVPixelBufferRef& dst) {
  if (!context_) context_ = MetalContext::GetDefaultContext();
  if (dst == output_pixel_buffer_) return;
  const aError err = WrapPixelBuffer(context_, dst, hdr_texture_, kWrite);
  if (!err.ok()) {
    LOG(3) << "lumo: " << err;
    return;
  }
  output_pixel_buffer_ = dst;
}

}  // namespace lumo
