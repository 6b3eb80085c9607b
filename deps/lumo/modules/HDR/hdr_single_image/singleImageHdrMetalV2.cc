/*
 * Brightens single images or video frames by fusing three exposures of a reduced gray picture on
 * the CPU and applying the fused luma to the full-size colour on the GPU. Frames enter either as
 * matrices through hdrCpuMatImplement or as pixel buffers through update, and both paths end in
 * calcHdrSubmit. Video runs one frame late: each call finishes the previous frame's GPU pass while
 * the CPU fuses the current one, so the first call yields no picture and a flush fetches the last.
 * Pixel buffers must be set before init, which sizes and counts textures by them.
 */
#include "singleImageHdrMetalV2.h"

#include <opencv2/core.hpp>

#include "llog.h"
#include "lumo_check.h"
#include "metal_command_buffer.h"
#include "metal_compute_encoder.h"
#include "metal_context.h"
#include "metal_library.h"
#include "metal_texture.h"
#include "singleImageHdrMetalCommon.h"

namespace lumo {

using namespace sih_metal;

// Both texture lists get two empty slots at once, because setSrcTexture fills src_textures_ by
// index before init has run.
singleImageHdrMetalV2::singleImageHdrMetalV2()
    : src_textures_(2), gray_textures_(2), task_group_(std::make_unique<tbb::task_group>()) {}

singleImageHdrMetalV2::~singleImageHdrMetalV2() = default;

// A zero width means the size comes from the first pixel buffer; otherwise the given size is used.
// The fusion works at WorkingSize, while the source texture keeps the full frame size.
aError singleImageHdrMetalV2::init(int width, int height) {
  cv::Size frame(width, height);
  if (width == 0 && !input_pixel_buffers_.empty()) {
    frame = PixelBufferSize(input_pixel_buffers_[0]);
  } else if (input_pixel_buffers_.empty() && pixelFormat_ != ePixelFormat::BGR24 &&
             pixelFormat_ != ePixelFormat::BGRA32) {
    // The matrix path sizes its textures by the matrix: a planar frame cannot be uploaded.
    return aError(-10, "metal not support yuv420");
  }
  // Catches a bad size from either origin, the arguments or the pixel buffer, before it is used
  // for an allocation.
  if (frame.width <= 0 || frame.height <= 0) return aError(-10, "");
  width_ = frame.width;
  height_ = frame.height;
  const cv::Size work = WorkingSize(width_, height_);
  singleImageHdrBase::init(work.width, work.height);
  // The maps are prepared before the Metal resources because initMetalRes uploads closenessMap_
  // straight away.
  initV2Maps();
  return initMetalRes(width_, height_, work.width, work.height, closenessMap_);
}

// What is allocated depends on how many pixel buffers are set: none for the matrix path, one for a
// buffer that is refilled for each frame, two for alternating buffers.
aError singleImageHdrMetalV2::initMetalRes(int width, int height, int workWidth, int workHeight,
                                           const cv::Mat& closeness) {
  if (!context_) context_ = MetalContext::GetDefaultContext();
  if (!context_) return aError(-30, "GetDefaultContext");
  gray_pipeline_ = context_->NewPipelineState("SIHV2", kSingleImageHdrV2KernelSrc, "cvt2ScaledGrayKernel");
  hdr_pipeline_ = context_->NewPipelineState("SIHV2", kSingleImageHdrV2KernelSrc, "hdrKernel");
  if (!gray_pipeline_ || !hdr_pipeline_) return aError(-30, "NewPipelineState");
  const bool buffers = !input_pixel_buffers_.empty();
  // With a single buffer the caller overwrites the frame before its final pass has run, so a
  // second texture keeps a copy of the previous frame.
  if (input_pixel_buffers_.size() == 1) {
    src_textures_[1] = NewTexture(context_, width, height, MetalPixelFormat::kRGBA8Unorm, kRead);
    if (!src_textures_[1]) return aError(-30, "NewTexture");
  }
  gray_textures_[0] = NewTexture(context_, workWidth, workHeight, MetalPixelFormat::kR8Unorm, kReadWrite);
  if (!gray_textures_[0]) return aError(-30, "NewTexture");
  // Only the pixel buffer path alternates between two gray slots. The matrix path uses slot 0
  // alone, since it waits for the previous pass before it uploads.
  if (buffers) {
    gray_textures_[1] = NewTexture(context_, workWidth, workHeight, MetalPixelFormat::kR8Unorm, kReadWrite);
    if (!gray_textures_[1]) return aError(-30, "NewTexture");
  }
  // The fused luma is stored on the 0..255 scale, not 0..1: the kernel compares it with 230 and
  // with gray times 255.
  eh_texture_ = NewTexture(context_, workWidth, workHeight, MetalPixelFormat::kR16Float, kRead);
  // The table is indexed by channel value across and by the mean of the pixel's three channels
  // down, hence 256 by 256.
  weight_texture_ = NewTexture(context_, 256, 256, MetalPixelFormat::kR32Float, kRead);
  if (!eh_texture_ || !weight_texture_) return aError(-30, "NewTexture");
  weight_texture_->Upload(closeness);
  return aError();
}

// Commits the gray reduction but does not wait, so the caller must wait on the returned buffer
// before it downloads the gray texture.
std::shared_ptr<MetalCommandBuffer> singleImageHdrMetalV2::Cvt2ScaledGraySubmit(int slot) {
  auto cmd = NewCommandBuffer(context_, "NewCommandBuffer fail");
  if (!cmd) return nullptr;
  const bool one = input_pixel_buffers_.size() == 1;
  auto encoder = std::make_shared<MetalComputeCommandEncoder>();
  SIH_ENCODE_STEP(encoder->Create(cmd));
  encoder->SetComputePipelineSate(gray_pipeline_);
  // A single buffer always holds the newest frame in texture 0; with two buffers the slot picks
  // the one that belongs to this frame.
  SIH_ENCODE_STEP(encoder->SetTexture(one ? src_textures_[0] : src_textures_[size_t(slot)], 0, false));
  const auto& gray = gray_textures_[size_t(slot)];
  SIH_ENCODE_STEP(encoder->SetTexture(gray, 1, true));
  SIH_ENCODE_STEP(encoder->Dispatch(uint32_t(gray->GetWidth()), uint32_t(gray->GetHeight())));
  SIH_ENCODE_STEP(encoder->EndEncoding());
  // Only the first frame is saved here. Later ones are saved by calcHdrSubmit, once its pass has
  // read the older copy; copying here would destroy the previous frame before that pass.
  if (one && frame_count_ == 0) cmd->CopyTexture(src_textures_[0], src_textures_[1]);
  SIH_ENCODE_STEP(cmd->Commit());
  return cmd;
}

// Source, gray and eh textures must all belong to the same frame, and none may be overwritten
// until the returned buffer has completed. The grid is the size of dst, so the smaller gray and eh
// textures are sampled up to it.
std::shared_ptr<MetalCommandBuffer> singleImageHdrMetalV2::calcHdrSubmit(std::shared_ptr<MetalTexture> dst,
                                                                         int slot) {
  auto cmd = NewCommandBuffer(context_, "NewCommandBuffer fail");
  if (!cmd) return nullptr;
  const bool one = input_pixel_buffers_.size() == 1;
  auto encoder = std::make_shared<MetalComputeCommandEncoder>();
  SIH_ENCODE_STEP(encoder->Create(cmd));
  SIH_ENCODE_STEP(encoder->SetComputePipelineSate(hdr_pipeline_));
  // With one buffer, texture 1 holds the frame to finish, because texture 0 may already carry the
  // next one.
  SIH_ENCODE_STEP(encoder->SetTexture(one ? src_textures_[1] : src_textures_[size_t(slot)], 0, false));
  SIH_ENCODE_STEP(encoder->SetTexture(gray_textures_[size_t(slot)], 1, false));
  SIH_ENCODE_STEP(encoder->SetTexture(eh_texture_, 2, false));
  SIH_ENCODE_STEP(encoder->SetTexture(dst, 3, true));
  SIH_ENCODE_STEP(encoder->SetTexture(weight_texture_, 4, false));
  SIH_ENCODE_STEP(encoder->Dispatch(uint32_t(dst->GetWidth()), uint32_t(dst->GetHeight())));
  SIH_ENCODE_STEP(encoder->EndEncoding());
  // Encoded after the pass, so the old copy is read first and then replaced by the current frame,
  // ready for the next call.
  if (one) cmd->CopyTexture(src_textures_[0], src_textures_[1]);
  SIH_ENCODE_STEP(cmd->Commit());
  return cmd;
}

// Blocking variant for the matrix path: slot 0 is fixed, and the download starts only after the
// GPU has finished writing dst.
aError singleImageHdrMetalV2::calcHdrAndDownload(std::shared_ptr<MetalTexture> dst, cv::Mat& out) {
  auto cmd_buf = calcHdrSubmit(dst, 0);
  if (nullptr == cmd_buf) return FailedCheck(-30, __func__, "nullptr == cmd_buf");
  cmd_buf->WaitUntilCompleted();
  downloadAndConvert(dst, out);
  return aError();
}

aError singleImageHdrMetalV2::update(bool flush) {
  if (!output_pixel_buffer_ || !dst_texture_) {
    LOG(3) << "lumo: dst pixel buffer not set";
    return aError(-10, "dst pixel buffer not set");
  }
  return update(dst_texture_, flush);
}

// Frame n uses slot n % 2, and its result reaches dst during call n + 1. Code -20 means that the
// frame was taken but no picture is ready; -21 means that there is nothing to flush.
aError singleImageHdrMetalV2::update(std::shared_ptr<MetalTexture> dst, bool flush) {
  if (input_pixel_buffers_.empty()) {
    LOG(3) << "lumo: src pixel buffer not set";
    return aError(-10, "src pixel buffer not set");
  }
  if (flush) {
    if (finished_ || frame_count_ < 1) return aError(-21, "");
    // The last frame taken has index frame_count_ - 1: after three frames that is 2, so slot 0.
    auto cmd_buf = calcHdrSubmit(dst, (frame_count_ - 1) % 2);
    if (nullptr == cmd_buf) return FailedCheck(-30, __func__, "nullptr == cmd_buf");
    cmd_buf->WaitUntilCompleted();
    finished_ = true;
    return aError();
  }
  const int slot = frame_count_ % 2;
  auto gray = Cvt2ScaledGraySubmit(slot);
  if (nullptr == gray) return FailedCheck(-30, __func__, "nullptr == cmd_buf");
  // The CPU reads the gray texture next, so the reduction has to be complete.
  gray->WaitUntilCompleted();
  gray_textures_[size_t(slot)]->Download(exposures_[0]);
  std::shared_ptr<MetalCommandBuffer> previous;
  if (frame_count_ > 0) {
    // The final pass of the previous frame runs while the CPU fuses this one.
    previous = calcHdrSubmit(dst, 1 - slot);
    if (nullptr == previous) return FailedCheck(-30, __func__, "nullptr == cmd_buf");
  }
  // The second exposure is the gray picture through a 256-entry tone table, and the third comes
  // from makeI3. Weights are computed from all three, so they must be filled first.
  cv::LUT(exposures_[0], cv::Mat(1, 256, CV_8UC1, toneLutV2_.data()), exposures_[1]);
  makeI3(exposures_[0], exposures_[2]);
  calWeights(exposures_, weights_);
  fuseExposures();
  // The previous pass still reads eh_texture_, so uploading the new luma before this wait would
  // mix two frames. It also ends the copy of a single source buffer before the caller may refill
  // it.
  if (previous) previous->WaitUntilCompleted();
  UploadLuma(hdrLuma_, *eh_texture_);
  // The counter is tested before it is incremented, so only the first frame returns -20.
  return frame_count_++ == 0 ? aError(-20, "") : aError();
}

// Serves stills and video. A still is uploaded, processed and read back in one call; a video call
// returns the previous frame's picture, and an empty matrix asks for the last one.
aError singleImageHdrMetalV2::hdrCpuMatImplement(const cv::Mat& in, cv::Mat& out) {
  if (!dst_texture_) dst_texture_ = NewTexture(context_, in.cols, in.rows, MetalPixelFormat::kRGBA8Unorm, kWrite);
  if (!src_textures_[0])
    src_textures_[0] = NewTexture(context_, in.cols, in.rows, MetalPixelFormat::kRGBA8Unorm, kRead);
  // An empty matrix has no size to build textures from, so missing textures are an error only when
  // there is a frame to process.
  if (!in.empty() && (!dst_texture_ || !src_textures_[0])) return aError(-30, "NewTexture");
  const bool video = mode_ == 2;
  if (in.empty()) {
    if (!video) return aError(-21, "");
    if (finished_ || frame_count_ < 1) return aError(-21, "");
    aError err = calcHdrAndDownload(dst_texture_, out);
    if (!err.ok()) return err;
    finished_ = true;
    return aError();
  }
  std::shared_ptr<MetalCommandBuffer> previous;
  // Submitted first, while the textures still hold the previous frame. The conversion and fusion
  // that follow touch only CPU data, so they can overlap with it.
  if (video && frame_count_ > 0) {
    previous = calcHdrSubmit(dst_texture_, 0);
    if (nullptr == previous) return FailedCheck(-30, __func__, "nullptr == cmd_buf");
  }
  convertInput(in, exposures_[0], bgraFrame_);
  cv::LUT(exposures_[0], cv::Mat(1, 256, CV_8UC1, toneLutV2_.data()), exposures_[1]);
  makeI3(exposures_[0], exposures_[2]);
  calWeights(exposures_, weights_);
  fuseExposures();
  if (previous) {
    // The uploads below overwrite the source, gray and eh textures that this pass reads, so it
    // must end first.
    previous->WaitUntilCompleted();
    // The previous result is read back beside the uploads of this frame.
    task_group_->run([this, &out] { downloadAndConvert(dst_texture_, out); });
  }
  src_textures_[0]->Upload(bgraFrame_);
  gray_textures_[0]->Upload(exposures_[0]);
  UploadLuma(hdrLuma_, *eh_texture_);
  if (video) {
    // The task writes to the caller's out by reference, so it must be joined before the method
    // returns.
    task_group_->wait();
  } else {
    aError err = calcHdrAndDownload(dst_texture_, out);
    if (!err.ok()) return err;
  }
  // In still mode the short circuit leaves frame_count_ alone, so stills do not disturb the video
  // sequence.
  return video && frame_count_++ == 0 ? aError(-20, "") : aError();
}

aError singleImageHdrMetalV2::hdrImage(const cv::Mat& in, cv::Mat& out) {
  mode_ = 1;
  return hdrCpuMatImplement(in, out);
}

aError singleImageHdrMetalV2::hdrVideoFrame(const cv::Mat& in, cv::Mat& out) {
  mode_ = 2;
  return hdrCpuMatImplement(in, out);
}

// The download goes through the shared download_mat_, so two calls must not run at once. The size
// is taken from bgraFrame_, which convertInput has to have set.
void singleImageHdrMetalV2::downloadAndConvert(std::shared_ptr<MetalTexture> tex, cv::Mat& out) {
  DownloadFrame(*tex, pixelFormat_, bgraFrame_.size(), download_mat_, out);
}

// Each handle is compared with the one recorded at its index, so passing the same buffers for
// every frame wraps them only once. A shorter list later on leaves the extra entries in place.
void singleImageHdrMetalV2::setSrcTexture(const std::vector<CVPixelBufferRef>& src) {
  if (src.size() > 2) {
    LOG(3) << "lumo: " << "setSrcTexture" << ": " << "src.size() > 2";
    return;
  }
  if (!context_) context_ = MetalContext::GetDefaultContext();
  for (size_t i = 0; i < src.size(); ++i) {
    const bool added = i == input_pixel_buffers_.size();
    if (!added && src[i] == input_pixel_buffers_[i]) continue;
    if (added)
      input_pixel_buffers_.push_back(src[i]);
    else
      input_pixel_buffers_[i] = src[i];
    const aError err = WrapPixelBuffer(context_, src[i], src_textures_[i], kRead);
    if (!err.ok()) {
      LOG(3) << "lumo: " << err;
      return;
    }
  }
}

void singleImageHdrMetalV2::setDstTexture(const CVPixelBufferRef& dst) {
  if (!context_) context_ = MetalContext::GetDefaultContext();
  // The same handle for every frame costs nothing, since the existing wrapper texture is kept.
  if (dst == output_pixel_buffer_) return;
  // Recorded first: a buffer that failed to wrap is not tried again.
  output_pixel_buffer_ = dst;
  const aError err = WrapPixelBuffer(context_, dst, dst_texture_, kWrite);
  if (!err.ok()) LOG(3) << "lumo: " << err;
}

}  // namespace lumo
