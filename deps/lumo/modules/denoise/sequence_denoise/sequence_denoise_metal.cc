/*
 * Denoises on the GPU: the group's luma sits in a ring of textures, and one compute pass warps and
 * averages it into a luma image that is joined to the reference's chroma. The flows for a pass
 * must be in flows_ before it starts; denoiseOneGroup uses the time of the pass to compute those
 * of the next one. In a running stream the small-luma queue therefore slides during a pass, while
 * the frame queue and the texture ring slide after it. init must succeed first, as it creates the
 * pipeline, textures and buffers.
 */
#include "sequence_denoise_metal.h"

#include <string>

#include "llog.h"
#include "metal_buffer.h"
#include "metal_command_buffer.h"
#include "metal_compute_encoder.h"
#include "metal_context.h"
#include "metal_library.h"
#include "metal_texture.h"

namespace lumo {

// Texture slots are the num - 1 flows, the num luma planes and the output: for 7 frames 0 to 5, 6
// to 12 and 13. The flow sampler interpolates the small flow to frame size, while luma takes the
// nearest texel. j runs apart from i since the reference has no flow. The result is rounded: at
// level 6, a reference of 100 and one neighbour of 110 with weight 0.4 give 144 / 1.4 = 102.86,
// written as 103.
const char* const kSeqDenoiseKernelSrc = R"METAL(
#include <metal_stdlib>
using namespace metal;

#define WEIGHT_AVERATE(num)                                                                         \
kernel void weightAverage_##num(                                                                    \
    array<texture2d<float, access::sample>, num - 1> scaleFlowTextures [[texture(0)]],              \
    array<texture2d<uint, access::sample>, num> noiseTextures [[texture(num - 1)]],                 \
    texture2d<uint, access::write> denoiseTexture [[texture(2 * num - 1)]],                         \
    constant float* weightTable [[buffer(0)]],                                                      \
    constant uint& refIndex [[buffer(1)]],                                                          \
    uint2 gid [[thread_position_in_grid]]) {                                                        \
  const uint W = denoiseTexture.get_width(), H = denoiseTexture.get_height();                       \
  if (gid.x >= W || gid.y >= H) return;                                                             \
  constexpr sampler flow_sampler(coord::normalized, address::clamp_to_edge, filter::linear);        \
  constexpr sampler luma_sampler(coord::normalized, address::clamp_to_edge, filter::nearest);       \
  const float2 size = float2(W, H);                                                                 \
  const float2 centre = float2(gid) + 0.5f;                                                         \
  const int c = int(noiseTextures[refIndex].sample(luma_sampler, centre / size).x);                 \
  float sum = float(c), weight = 1.0f;                                                              \
  int j = 0;                                                                                        \
  for (int i = 0; i < num; ++i) {                                                                   \
    if (uint(i) == refIndex) continue;                                                              \
    const float2 f = scaleFlowTextures[j++].sample(flow_sampler, centre / size).xy;                 \
    const int a = int(noiseTextures[i].sample(luma_sampler, (f + centre) / size).x);                \
    const float w = weightTable[256 + c - a];                                                       \
    weight += w;                                                                                    \
    sum += w * float(a);                                                                            \
  }                                                                                                 \
  denoiseTexture.write(uint4(uint(sum / weight + 0.5f)), gid);                                      \
}

WEIGHT_AVERATE(5)
WEIGHT_AVERATE(7)
WEIGHT_AVERATE(8)
WEIGHT_AVERATE(9)
)METAL";

sequenceDenoiseMetal::~sequenceDenoiseMetal() = default;

aError sequenceDenoiseMetal::init(int width, int height, eMediaType /*media*/) {
  // The kernel is compiled for a fixed group size and its source holds just these four; the
  // function name requested below ends in the count.
  if (ref_count_ != 5 && ref_count_ != 7 && ref_count_ != 8 && ref_count_ != 9) {
    LOG(3) << "lumo: no support refcount:" << ref_count_;
    return aError(-10, "");
  }
  sequenceDenoiseBase::init(width, height, eMediaType::VIDEO);
  denoised_luma_.create(height, width, CV_8UC1);
  luma_roi_ = cv::Rect(0, 0, width, height);
  context_ = MetalContext::GetDefaultContext();
  if (!context_) return aError(-30, "Create metal context failed");
  pipeline_ = context_->NewPipelineState("seq_denoise_kernel_src", kSeqDenoiseKernelSrc,
                                         "weightAverage_" + std::to_string(ref_count_));
  if (!pipeline_) return aError(-30, "NewPipelineState failed");
  const MetalTextureUsage read = MetalTextureUsage(1), write = MetalTextureUsage(6);
  flow_textures_.resize(ref_count_ - 1);
  for (auto& t : flow_textures_) {
    t = context_->NewTexture(small_width_, small_height_, MetalPixelFormat::kRG32Float, read,
                             MetalStorageMode::kDefault);
    if (!t) return aError(-30, "NewTexture failed");
  }
  noise_textures_.resize(ref_count_);
  for (auto& t : noise_textures_) {
    t = context_->NewTexture(width_, height_, MetalPixelFormat::kR8Uint, read, MetalStorageMode::kDefault);
    if (!t) return aError(-30, "NewTexture failed");
  }
  denoise_texture_ = context_->NewTexture(width_, height_, MetalPixelFormat::kR8Uint, write, MetalStorageMode::kDefault);
  if (!denoise_texture_) return aError(-30, "NewTexture failed");
  // The base init above has filled the table. It is uploaded once, here, so a later change of the
  // noise level does not reach the kernel.
  weight_table_buffer_ = context_->NewBuffer(weight_table_.size() * sizeof(float), true);
  if (!weight_table_buffer_) return aError(-30, "NewBuffer failed");
  weight_table_buffer_->Upload(reinterpret_cast<const uint8_t*>(weight_table_.data()));
  ref_index_buffer_ = context_->NewBuffer(4, true);
  if (!ref_index_buffer_) return aError(-30, "NewBuffer failed");
  return aError();
}

std::shared_ptr<MetalCommandBuffer> sequenceDenoiseMetal::ConfigWeightAverage(unsigned int refIndex) {
  auto cmd = context_->NewCommandBuffer();
  if (!cmd) return nullptr;
  const uint32_t index = refIndex;
  // One index buffer serves all passes, so a pass must have completed before the next is encoded;
  // RunKernel waits for that.
  ref_index_buffer_->Upload(reinterpret_cast<const uint8_t*>(&index));
  MetalComputeCommandEncoder encoder;
  aError err = encoder.Create(cmd);
  if (!err.ok()) {
    LOG(3) << "lumo: " << err;
    return nullptr;
  }
  encoder.SetComputePipelineSate(pipeline_);
  int t = 0;
  for (auto& f : flow_textures_) encoder.SetTexture(f, t++, false);
  for (auto& n : noise_textures_) encoder.SetTexture(n, t++, false);
  encoder.SetTexture(denoise_texture_, t, true);
  encoder.SetBuffer(weight_table_buffer_, 0, 0, false);
  encoder.SetBuffer(ref_index_buffer_, 1, 0, false);
  encoder.Dispatch(uint32_t(width_), uint32_t(height_));
  err = encoder.EndEncoding();
  if (!err.ok()) {
    LOG(3) << "lumo: " << err;
    return nullptr;
  }
  return cmd;
}

void sequenceDenoiseMetal::uploadNoiseTexture(const cv::Mat& yuv) {
  const cv::Mat luma = yuv(luma_roi_);
  // Textures fill in order at first; after that the oldest one is overwritten and moved to the
  // back, so in a video stream texture i matches yuv_queue_[i] again once both have slid.
  if (uploaded_count_ < int(noise_textures_.size())) {
    noise_textures_[uploaded_count_]->Upload(luma);
    ++uploaded_count_;
  } else {
    auto oldest = noise_textures_.front();
    oldest->Upload(luma);
    noise_textures_.pop_front();
    noise_textures_.push_back(oldest);
  }
}

aError sequenceDenoiseMetal::RunKernel(unsigned int refIndex, const std::function<void()>& meanwhile) {
  // The reference's flow is left out and the rest close up: for index 3 of 7, flows 0, 1, 2, 4, 5,
  // 6 go to slots 0 to 5, which is how the kernel counts them.
  size_t t = 0;
  for (size_t j = 0; j < flows_.size() && t < flow_textures_.size(); ++j)
    if (j != refIndex) flow_textures_[t++]->Upload(flows_[j]);
  auto cmd = ConfigWeightAverage(refIndex);
  // An encoding that failed leaves nothing to commit: the frame is not emitted.
  if (!cmd) return aError(-30, "ConfigWeightAverage failed");
  cmd->Commit();
  // The callback may refill flows_, since this pass's flows were uploaded before the commit. The
  // result is downloaded after the wait, when the kernel has finished writing it.
  if (meanwhile) meanwhile();
  cmd->WaitUntilCompleted();
  denoise_texture_->Download(denoised_luma_);
  return aError();
}

// Expects flows_ to hold the flows for refIndex and leaves those for the next call. With newSmall
// the small queue slides first, so the new flows belong to the same index of the next group;
// without it the next index of the same group is prepared, and after the last index nothing is.
aError sequenceDenoiseMetal::denoiseOneGroup(unsigned int refIndex, std::vector<cv::Mat>& outs,
                                             const cv::Mat* newSmall) {
  const unsigned int R = ref_count_;
  aError err = RunKernel(refIndex, [&] {
    if (newSmall) {
      small_queue_.pop_front();
      small_queue_.push_back(*newSmall);
      opticalFlow(refIndex);
    } else if (refIndex + 1 < R) {
      opticalFlow(refIndex + 1);
    }
  });
  if (!err.ok()) return err;
  cv::Mat out;
  covertFromYuvImage(yuv_queue_[refIndex], denoised_luma_, out);
  outs.push_back(out);
  return aError();
}

aError sequenceDenoiseMetal::denoiseVideoFrame(const cv::Mat& frame, std::vector<cv::Mat>& outs) {
  const unsigned int R = ref_count_, H = R / 2;
  if (ended_) return aError(-21, "");
  if (!frame.empty()) {
    cv::Mat yuv, small;
    convertToYuvImage(frame, yuv, small);
    if (yuv_queue_.size() < R) {
      small_queue_.push_back(small);
      yuv_queue_.push_back(yuv);
      uploadNoiseTexture(yuv);
      if (yuv_queue_.size() < R) return aError(-20, "");
      // The first pass has no earlier one to prepare its flows. With a group of 7, frames 0 to 2
      // come out here, and the third pass leaves the flows for index 3 ready for the next call, be
      // it a frame or the flush.
      opticalFlow(0);
      emit_index_ = 0;
      for (unsigned int r = 0; r < H; ++r) {
        aError err = denoiseOneGroup(r, outs, nullptr);
        if (!err.ok()) return err;
        emit_index_ = int(r + 1);
      }
      return aError();
    }
    // The new frame is not part of this average: index H of the old group is emitted first, and
    // then the textures and yuv_queue_ slide. Uploading earlier would overwrite the oldest luma,
    // which this pass still reads.
    aError err = denoiseOneGroup(H, outs, &small);
    if (!err.ok()) return err;
    uploadNoiseTexture(yuv);
    yuv_queue_.pop_front();
    yuv_queue_.push_back(yuv);
    return aError();
  }
  ended_ = true;
  if (yuv_queue_.size() < R) return aError(-21, "");
  // Starts at the index whose flows the last pass prepared; for a group of 7, indices 3 to 6
  // finish the stream.
  for (; emit_index_ < int(R); ++emit_index_) {
    aError err = denoiseOneGroup(unsigned(emit_index_), outs, nullptr);
    if (!err.ok()) return err;
  }
  return aError();
}

aError sequenceDenoiseMetal::denoiseImage(std::vector<cv::Mat>& images, unsigned int refIndex, cv::Mat& out) {
  if (refIndex >= images.size()) {
    LOG(3) << "lumo: refindex:" << refIndex << " >= image count:" << images.size();
    return aError(-10, "");
  }
  cv::Mat kept;
  for (size_t i = 0; i < images.size(); ++i) {
    cv::Mat yuv, small;
    convertToYuvImage(images[i], yuv, small);
    small_queue_.push_back(small);
    // Just the reference's full frame is kept, for its chroma; the others live on as textures and
    // small luma.
    if (i == refIndex) kept = yuv;
    uploadNoiseTexture(yuv);
    images[i].release();
  }
  opticalFlow(refIndex);
  aError err = RunKernel(refIndex, nullptr);
  small_queue_.clear();
  if (!err.ok()) return err;
  covertFromYuvImage(kept, denoised_luma_, out);
  return aError();
}

}  // namespace lumo
