/*
 * Splits the correction between CPU and GPU: the CPU compensates, brightens and computes the
 * transmission map, and one Metal kernel removes the haze and applies the colour table. A still
 * passes through both parts in one call. A video call commits the GPU work for the frame prepared
 * by the previous call, prepares its own frame while the GPU runs, and then waits. Between calls
 * the pending frame lives in compensated_, trans_map_, atmospheric_light_ and
 * compensation_skipped_, so it must be uploaded before the next one is prepared. Init must succeed
 * before any frame is processed.
 */
#include "underwater_correction_metal_v2.h"

#include <opencv2/imgproc.hpp>

#include "cv_pixel_buffer_pack.h"
#include "cvt_color.h"
#include "llog.h"
#include "lumo_check.h"
#include "metal_buffer.h"
#include "metal_command_buffer.h"
#include "metal_compute_encoder.h"
#include "metal_context.h"
#include "metal_library.h"
#include "metal_texture.h"

#include <CoreVideo/CoreVideo.h>

namespace lumo {

namespace {

// Usage is a set of bits, so 3 is reading and writing together.
const MetalTextureUsage kRead = MetalTextureUsage(1);
const MetalTextureUsage kWrite = MetalTextureUsage(2);
const MetalTextureUsage kReadWrite = MetalTextureUsage(3);

// For functions that return a pointer and so cannot hand back an error code. The do-while makes
// the macro a single statement, also under an if without braces.
#define LUMO_NULL_IF(cond)                               \
  do {                                                   \
    if (cond) {                                          \
      LOG(3) << "lumo: " << __func__ << ": " << #cond;   \
      return nullptr;                                    \
    }                                                    \
  } while (0)

bool EmptyMat(const cv::Mat& m) { return m.data == nullptr || m.dims == 0 || m.total() == 0; }

}  // namespace

UnderwaterCorrectionMetalV2::UnderwaterCorrectionMetalV2(int width, int height)
    : UnderwaterCorrectionSimdV2(width, height) {}

UnderwaterCorrectionMetalV2::~UnderwaterCorrectionMetalV2() {
  trans_map_.release();
  compensated_.release();
  bgra_src_.release();
  lut_stride_buf_.reset();
  atmosph_light_buf_.reset();
  lut_tex_.reset();
  trans_map_tex_.reset();
  dst_bgra_tex_.reset();
  src_bgra_tex_.reset();
  remove_water_lut_pls_.reset();
  // The context goes last, after the objects created from it.
  ctx_.reset();
}

// Does not call the base Init, so it repeats the size check. The initialized_ flag is set at the
// very end: a first Init that fails halfway leaves the processing calls returning -11.
aError UnderwaterCorrectionMetalV2::Init() {
  LUMO_FAIL_IF(height_ < 64 || width_ < 64, -10);
  ctx_ = MetalContext::GetDefaultContext();
  LUMO_FAIL_IF(nullptr == ctx_, -30);
  remove_water_lut_pls_ = ctx_->NewPipelineState("metal_kernel::underwater_v2_kernel_src", kUnderwaterV2KernelSource,
                                                 "RemoveWaterThenLut");
  LUMO_FAIL_IF(nullptr == remove_water_lut_pls_, -30);
  // A shader reads an Uint texture as whole numbers 0..255, whereas it writes the Unorm
  // destination below as fractions 0..1.
  src_bgra_tex_ = ctx_->NewTexture(width_, height_, MetalPixelFormat::kRGBA8Uint, kReadWrite, MetalStorageMode::kDefault);
  LUMO_FAIL_IF(nullptr == src_bgra_tex_, -30);
  dst_bgra_tex_ =
      ctx_->NewTexture(width_, height_, MetalPixelFormat::kRGBA8Unorm, kReadWrite, MetalStorageMode::kDefault);
  LUMO_FAIL_IF(nullptr == dst_bgra_tex_, -30);
  // The map has the reduced haze size: a 1920 x 1080 frame has a 480 x 270 map, while the kernel
  // still covers the full frame.
  trans_map_tex_ = ctx_->NewTexture(haze_size_.width, haze_size_.height, MetalPixelFormat::kR32Float, kRead,
                                    MetalStorageMode::kDefault);
  LUMO_FAIL_IF(nullptr == trans_map_tex_, -30);
  // Twelve bytes hold the three floats of the light; the stride buffer below holds three 32-bit
  // integers.
  atmosph_light_buf_ = ctx_->NewBuffer(12, true);
  LUMO_FAIL_IF(nullptr == atmosph_light_buf_, -30);
  lut_stride_buf_ = ctx_->NewBuffer(12, true);
  LUMO_FAIL_IF(nullptr == lut_stride_buf_, -30);
  lut_stride_buf_->Memset(0);
  initialized_ = true;
  return aError(0, "");
}

aError UnderwaterCorrectionMetalV2::AdjustLut() {
  if (lut_adjusted_) return aError(0, "");
  UnderwaterCorrectionBase::AdjustLut();
  const cv::Mat& table = adjusted_lut_.table;
  // A change of strength keeps the table's size, so the texture is reused and only its content is
  // uploaded again.
  if (!lut_tex_ || lut_tex_->GetWidth() != table.cols || lut_tex_->GetHeight() != table.rows) {
    lut_tex_ = ctx_ ? ctx_->NewTexture(table.cols, table.rows, MetalPixelFormat::kRGBA8Uint, kReadWrite,
                                       MetalStorageMode::kDefault)
                    : nullptr;
    LUMO_FAIL_IF(nullptr == lut_tex_, -30);
  }
  cv::Mat bgra;
  // The texture has four channels and the table three, so an alpha channel is added.
  cv::cvtColor(table, bgra, cv::COLOR_BGR2BGRA);
  LUMO_RETURN_IF_FAILED(lut_tex_->Upload(bgra));
  if (!lut_stride_buf_) {
    lut_stride_buf_ = ctx_ ? ctx_->NewBuffer(12, true) : nullptr;
    LUMO_FAIL_IF(nullptr == lut_stride_buf_, -30);
  }
  const int32_t strides[3] = {adjusted_lut_.range, adjusted_lut_.step, adjusted_lut_.nodes};
  lut_stride_buf_->Upload(reinterpret_cast<const uint8_t*>(strides));
  return aError(0, "");
}

// Only records the work: the caller commits the buffer and decides when to wait, which lets the
// video path use the CPU in between. Returns null on failure, also as long as no table has been
// uploaded by AdjustLut.
std::shared_ptr<MetalCommandBuffer> UnderwaterCorrectionMetalV2::ConfigRemoveWaterThenLutCmdBuf() {
  LUMO_NULL_IF(!lut_tex_);
  std::shared_ptr<MetalCommandBuffer> cmd_buf = ctx_->NewCommandBuffer();
  LUMO_NULL_IF(nullptr == cmd_buf);
  auto encoder = std::make_shared<MetalComputeCommandEncoder>();
  aError err = encoder->Create(cmd_buf);
  if (!err.ok()) {
    LOG(3) << "lumo: " << err;
    return nullptr;
  }
  err = encoder->SetComputePipelineSate(remove_water_lut_pls_);
  if (!err.ok()) {
    LOG(3) << "lumo: " << err;
    return nullptr;
  }
  // The texture and buffer indices are an agreement with the kernel's parameters and must change
  // together with them.
  encoder->SetTexture(src_bgra_tex_, 0, false);
  encoder->SetTexture(trans_map_tex_, 1, false);
  encoder->SetTexture(lut_tex_, 2, false);
  // With a pixel buffer as output, the kernel writes straight into the texture that
  // CheckPixelbufffer bound to it.
  if (dst_is_shared_)
    encoder->SetTexture(dst_bgra_tex_->GetSharedTextureId(0), 3, true);
  else
    encoder->SetTexture(dst_bgra_tex_, 3, true);
  encoder->SetBuffer(atmosph_light_buf_, 0, 0, false);
  encoder->SetBuffer(lut_stride_buf_, 1, 0, false);
  err = encoder->Dispatch(static_cast<uint32_t>(width_), static_cast<uint32_t>(height_));
  if (!err.ok()) {
    LOG(3) << "lumo: " << err;
    return nullptr;
  }
  // Metal requires the encoder to be ended before its command buffer is committed.
  err = encoder->EndEncoding();
  if (!err.ok()) {
    LOG(3) << "lumo: " << err;
    return nullptr;
  }
  return cmd_buf;
}

// Copies a frame's light, compensated image and transmission map to the GPU.
aError UnderwaterCorrectionMetalV2::UploadFrame(const cv::Mat& compensated, const cv::Mat& trans_map) {
  // Reads the carried light from the member, so a video call must run this before the next frame
  // updates it.
  const float light[3] = {atmospheric_light_[0], atmospheric_light_[1], atmospheric_light_[2]};
  atmosph_light_buf_->Upload(reinterpret_cast<const uint8_t*>(light));
  LUMO_RETURN_IF_FAILED(src_bgra_tex_->Upload(compensated));
  LUMO_RETURN_IF_FAILED(trans_map_tex_->Upload(trans_map));
  return aError(0, "");
}

aError UnderwaterCorrectionMetalV2::ProcessImage(const cv::Mat& in, cv::Mat& out) {
  LUMO_FAIL_IF(!initialized_, -11);
  // The pending video frame keeps its skip flag.
  struct KeepFlag {
    bool& flag;
    const bool kept;
    // Runs on every return below, including the early error returns.
    ~KeepFlag() { flag = kept; }
  } keep{compensation_skipped_, compensation_skipped_};
  // Unlike an empty video frame, an empty still does not set eof_.
  if (EmptyMat(in)) return aError(-21, "");
  LUMO_RETURN_IF_FAILED(CheckParam(in, out, false));
  LUMO_FAIL_IF(CV_8U != in.depth(), -10);
  brighten_exponent_ = 0.f;
  atmospheric_light_ = cv::Vec3f(0.f, 0.f, 0.f);
  LUMO_RETURN_IF_FAILED(ConvertImageFormat(in, pixel_format_, ePixelFormat::BGRA32, bgra_src_, false,
                                           eColorRange::FULL, eYuvEnc::BT601));
  // The caller's out doubles as the BGRA working image until the result is downloaded into it.
  ChannelCompensateBrighten(bgra_src_, out, 0);
  if (compensation_skipped_) {
    LUMO_RETURN_IF_FAILED(ConvertImageFormat(out, ePixelFormat::BGRA32, pixel_format_, out, false, eColorRange::FULL,
                                             eYuvEnc::BT601));
    return aError(0, "");
  }
  // A map of its own: the pending video frame keeps its images.
  cv::Mat trans_map;
  HazeTransmissionMapCalc(out, trans_map);
  LUMO_RETURN_IF_FAILED(AdjustLut());
  LUMO_RETURN_IF_FAILED(UploadFrame(out, trans_map));
  std::shared_ptr<MetalCommandBuffer> cmd_buf = ConfigRemoveWaterThenLutCmdBuf();
  LUMO_FAIL_IF(nullptr == cmd_buf, -30);
  cmd_buf->Commit();
  cmd_buf->WaitUntilCompleted();
  LUMO_RETURN_IF_FAILED(dst_bgra_tex_->Download(out));
  LUMO_RETURN_IF_FAILED(
      ConvertImageFormat(out, ePixelFormat::BGRA32, pixel_format_, out, false, eColorRange::FULL, eYuvEnc::BT601));
  return aError(0, "");
}

aError UnderwaterCorrectionMetalV2::ProcessVideoFrame(const cv::Mat& in, cv::Mat& out) {
  LUMO_FAIL_IF(!initialized_, -11);
  if (eof_) return aError(-21, "");
  LUMO_RETURN_IF_FAILED(CheckParam(in, out, false));
  const bool has_input = !EmptyMat(in);
  LUMO_FAIL_IF(has_input && CV_8U != in.depth(), -10);
  // The input is copied into bgra_src_ before out is written, and is not read again afterwards.
  if (has_input)
    LUMO_RETURN_IF_FAILED(ConvertImageFormat(in, pixel_format_, ePixelFormat::BGRA32, bgra_src_, false,
                                             eColorRange::FULL, eYuvEnc::BT601));
  std::shared_ptr<MetalCommandBuffer> cmd_buf;
  // Frames A, B and then an empty input return -20, A, B; further calls return -21.
  if (frame_count_ > 0) {
    if (compensation_skipped_) {
      LUMO_RETURN_IF_FAILED(ConvertImageFormat(compensated_, ePixelFormat::BGRA32, pixel_format_, out, true,
                                               eColorRange::FULL, eYuvEnc::BT601));
    } else {
      // The download needs a BGRA image. On the final empty input bgra_src_ still has the size of
      // the last frame.
      if (out.rows != bgra_src_.rows || out.cols != bgra_src_.cols || out.type() != bgra_src_.type())
        out.create(bgra_src_.rows, bgra_src_.cols, bgra_src_.type());
      LUMO_RETURN_IF_FAILED(UploadFrame(compensated_, trans_map_));
      cmd_buf = ConfigRemoveWaterThenLutCmdBuf();
      LUMO_FAIL_IF(nullptr == cmd_buf, -30);
      cmd_buf->Commit();
    }
    // The pending frame has been dealt with above, so an empty input means nothing is left for
    // later calls.
    eof_ = !has_input;
  }
  if (has_input) {
    // Overwrites the pending frame and its skip flag, so it must stay after the upload and commit
    // above.
    ChannelCompensateBrighten(bgra_src_, compensated_, 0);
    if (!compensation_skipped_) HazeTransmissionMapCalc(compensated_, trans_map_);
  }
  // Tests the command buffer, not compensation_skipped_, because that flag now describes the new
  // frame.
  if (cmd_buf) {
    cmd_buf->WaitUntilCompleted();
    LUMO_RETURN_IF_FAILED(dst_bgra_tex_->Download(out));
    LUMO_RETURN_IF_FAILED(
        ConvertImageFormat(out, ePixelFormat::BGRA32, pixel_format_, out, false, eColorRange::FULL, eYuvEnc::BT601));
  }
  // Comes after the wait because it may rewrite the table texture the GPU was reading. New
  // parameters therefore reach the table from the next call's output on. The first call has no GPU
  // work and prepares the table for the second.
  LUMO_RETURN_IF_FAILED(AdjustLut());
  const bool had_pending = frame_count_ > 0;
  frame_count_ += 1;
  return aError(had_pending ? 0 : -20, "");
}

// Besides checking sizes, this binds out as the kernel's destination, so it must run before the
// command buffer is recorded.
aError UnderwaterCorrectionMetalV2::CheckPixelbufffer(CVPixelBufferRef in, CVPixelBufferRef out) {
  LUMO_FAIL_IF(!initialized_, -11);
  if (in) {
    const int w = static_cast<int>(CVPixelBufferGetWidth(in)), h = static_cast<int>(CVPixelBufferGetHeight(in));
    LUMO_FAIL_IF_AS(w != width_ || h != height_, -10, "in_pack.Width() != width_ || in_pack.Height() != height_");
  }
  if (out) {
    // The kernel writes width_ x height_ pixels into the buffer.
    const int w = static_cast<int>(CVPixelBufferGetWidth(out)), h = static_cast<int>(CVPixelBufferGetHeight(out));
    LUMO_FAIL_IF_AS(w != width_ || h != height_, -10, "out_pack.Width() != width_ || out_pack.Height() != height_");
    // On the first pixel buffer, the texture made by Init is dropped in favour of shared ones; the
    // flag is not set back here.
    if (!dst_is_shared_) {
      dst_bgra_tex_.reset();
      dst_is_shared_ = true;
    }
    LUMO_RETURN_IF_FAILED(ctx_->GetMetalSharedTextures(out, dst_bgra_tex_, kWrite));
  }
  return aError(0, "");
}

// The same one-frame delay as the cv::Mat version, but without format conversion, hence the BGRA32
// requirement.
aError UnderwaterCorrectionMetalV2::ProcessVideoFrame(CVPixelBufferRef in, CVPixelBufferRef out) {
  LUMO_FAIL_IF(pixel_format_ != ePixelFormat::BGRA32, -10);
  if (eof_) return aError(-21, "");
  LUMO_RETURN_IF_FAILED(CheckPixelbufffer(in, out));
  std::shared_ptr<MetalCommandBuffer> cmd_buf;
  if (frame_count_ > 0) {
    // An output is needed only when a frame is pending, so the first call may pass null.
    LUMO_FAIL_IF_AS(nullptr == out, -10, "nullptr == out_pxbuf");
    if (compensation_skipped_) {
      CVPixelBufferPack pack(out);
      // A skipped frame never reaches the GPU; its unchanged pixels are copied into the buffer.
      LUMO_RETURN_IF_FAILED(pack.Upload(compensated_));
    } else {
      LUMO_RETURN_IF_FAILED(UploadFrame(compensated_, trans_map_));
      cmd_buf = ConfigRemoveWaterThenLutCmdBuf();
      LUMO_FAIL_IF(nullptr == cmd_buf, -30);
      cmd_buf->Commit();
    }
    eof_ = in == nullptr;
  }
  if (in) {
    if (bgra_src_.rows != height_ || bgra_src_.cols != width_ || bgra_src_.type() != CV_8UC4)
      bgra_src_.create(height_, width_, CV_8UC4);
    CVPixelBufferPack pack(in);
    LUMO_RETURN_IF_FAILED(pack.Download(bgra_src_));
    ChannelCompensateBrighten(bgra_src_, compensated_, 0);
    if (!compensation_skipped_) HazeTransmissionMapCalc(compensated_, trans_map_);
  }
  // No download follows, since the kernel has written into the memory of out itself.
  if (cmd_buf) cmd_buf->WaitUntilCompleted();
  LUMO_RETURN_IF_FAILED(AdjustLut());
  const bool had_pending = frame_count_ > 0;
  frame_count_ += 1;
  return aError(had_pending ? 0 : -20, "");
}

}  // namespace lumo
