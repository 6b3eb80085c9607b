/*
 * Computes one lens's flow map on the GPU in two halves, leaving the host free in between. Init
 * builds the pipeline, the output texture and two input buffers once; Submit fills the buffers and
 * commits a job; Wait blocks until it ends and copies the texture out. Jobs share these resources,
 * so each Submit needs its Wait before the next Submit.
 */
#include "stillwake_map_metal.h"

#include <vector>

#include "llog.h"
#include "metal_buffer.h"
#include "metal_command_buffer.h"
#include "metal_compute_encoder.h"
#include "metal_context.h"
#include "metal_formats.h"
#include "metal_texture.h"

namespace stillwake {

namespace {
// One sample is four floats, 16 bytes, which is the stride of the kernel's float4 array: 51 x 16 =
// 816.
constexpr size_t kQuatBytes = kReadoutSamples * 4 * sizeof(float);
static_assert(kQuatBytes == 816, "51 float4 samples");
}  // namespace

int StillwakeMapMetal::Init(int width, int height) {
  context_ = lumo::MetalContext::GetDefaultContext();
  if (!context_) return -1;
  pipeline_ = context_->NewPipelineState("stillwake", kStillwakeKernelSource, "CalcMap");
  if (!pipeline_) {
    zor::LLogMessage("StillwakeMapMetal", "Init", __LINE__, 3).self() << "new pipeline fail";
    return -1;
  }
  mapTexture_ = context_->NewTexture(width, height, lumo::MetalPixelFormat::kRG32Float, lumo::MetalTextureUsage(2),
                                     lumo::MetalStorageMode::kDefault);
  if (!mapTexture_) {
    zor::LLogMessage("StillwakeMapMetal", "Init", __LINE__, 3).self() << "new texture fail";
    return -1;
  }
  paramBuffer_ = context_->NewBuffer(sizeof(StillwakeGpuParam), true);
  quatBuffer_ = context_->NewBuffer(kQuatBytes, true);
  if (!paramBuffer_ || !quatBuffer_) {
    zor::LLogMessage("StillwakeMapMetal", "Init", __LINE__, 3).self() << "new buffer fail";
    return -1;
  }
  // Stored last, so after a failed first Init the size is still 0 x 0 and Submit turns down a
  // non-empty map.
  width_ = width;
  height_ = height;
  return 0;
}

int StillwakeMapMetal::Submit(const StillwakeGpuParam& param, const double* quats, cv::Mat map) {
  // Dropped before any check, so that after a failed Submit the next Wait returns -1 instead of
  // delivering an older job.
  commandBuffer_.reset();
  if (map.cols != width_ || map.rows != height_) {
    zor::LLogMessage("StillwakeMapMetal", "Submit", __LINE__, 3).self()
        << "map size change:" << "[" << map.cols << " x " << map.rows << "]";
    return -1;
  }
  std::vector<float> q(kReadoutSamples * 4);
  for (size_t i = 0; i < q.size(); ++i) q[i] = static_cast<float>(quats[i]);
  quatBuffer_->Upload(reinterpret_cast<const uint8_t*>(q.data()));
  paramBuffer_->Upload(reinterpret_cast<const uint8_t*>(&param));
  auto command = context_->NewCommandBuffer();
  if (!command) return -1;
  auto encoder = context_->NewComputeCommandEncoder(command);
  auto fail = [](const lumo::aError& e) {
    zor::LLogMessage("StillwakeMapMetal", "Submit", __LINE__, 3).self() << "lumo: " << e.toString();
    return -1;
  };
  if (!encoder) return fail(lumo::aError(-30, "no compute encoder"));
  lumo::aError e = encoder->SetComputePipelineSate(pipeline_);
  if (e.code != 0) return fail(e);
  // The slot numbers must match texture(0), buffer(0) and buffer(1) in CalcMap.
  encoder->SetTexture(mapTexture_, 0, true);
  encoder->SetBuffer(paramBuffer_, 0, 0, false);
  encoder->SetBuffer(quatBuffer_, 1, 0, false);
  e = encoder->Dispatch(static_cast<uint32_t>(width_), static_cast<uint32_t>(height_));
  if (e.code != 0) return fail(e);
  e = encoder->EndEncoding();
  if (e.code != 0) return fail(e);
  if (command->Commit().code != 0) return -1;
  commandBuffer_ = command;
  // Copies the Mat header, not the pixels: the caller's memory must stay alive until Wait has
  // written to it.
  result_ = map;
  return 0;
}

int StillwakeMapMetal::Wait() {
  if (!commandBuffer_) return -1;
  // Moving the job out makes a second Wait without a new Submit return -1.
  auto command = std::move(commandBuffer_);
  if (command->WaitUntilCompleted().code != 0) return -1;
  return mapTexture_->Download(result_).code == 0 ? 0 : -1;
}

}  // namespace stillwake
