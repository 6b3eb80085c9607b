/*
 * Records texture copies and CPU synchronisation into a command buffer through one blit encoder.
 * Create must succeed first, the recording calls follow, and EndEncoding closes the pass before
 * the command buffer is committed. Nothing is copied at the time of the call: the GPU does the
 * work once the command buffer runs. The recording methods return nothing, so a refused request
 * shows up only in the log.
 */
#include "metal_blit_encoder.h"

#include "llog.h"
#include "metal_command_buffer.h"
#include "metal_texture.h"

namespace lumo {

namespace {
// Returns void so that void methods can log and leave in a single return statement.
void LogCondition(const char* function, const char* condition) {
  LOG(3) << "lumo: " << function << ": " << condition;
}
}  // namespace

aError MetalBlitCommandEncoder::Create(std::shared_ptr<MetalCommandBuffer> command_buffer) {
  if (metal_id_) return MetalError("Duplicate create MetalBlitCommandEncoder.");
  MTLHandle encoder = command_buffer ? MTLCommandBufferBlitCommandEncoder(command_buffer->GetMetalId()) : nullptr;
  if (!encoder) return MetalError("Create MetalBlitCommandEncoder failed.");
  // Members are set only after the encoder exists, so a failed Create can be tried again. The
  // device is read before the move empties command_buffer.
  metal_id_ = encoder;
  device_ = command_buffer->GetDevice();
  command_buffer_ = std::move(command_buffer);
  return aError();
}

void MetalBlitCommandEncoder::SyncResource(std::shared_ptr<MetalTexture> texture) {
  if (!metal_id_) {
    LOG(3) << "lumo: MetalBlitCommandEncoder is not created.";
    return;
  }
  MTLBlitEncoderSynchronizeResource(metal_id_, ResolveTexture(texture.get()));
}

void MetalBlitCommandEncoder::CopyFromTextureROI(std::shared_ptr<MetalTexture> src_tx, cv::Rect_<int> roi,
                                                 std::shared_ptr<MetalTexture> dst_tx, cv::Point_<int> origin) {
  // An empty rectangle is no error and leaves silently, even before Create.
  if (roi.width * roi.height == 0) return;
  if (nullptr == metal_id_) return LogCondition(__func__, "nullptr == metal_id_");
  // The rectangle may touch the far edge but not cross it: x = 90 with width 20 is refused on a
  // texture 100 wide.
  if (!src_tx || roi.x < 0 || roi.y < 0 || roi.x + roi.width > src_tx->GetWidth() ||
      roi.y + roi.height > src_tx->GetHeight())
    return LogCondition(__func__,
                        "roi.x < 0 || roi.y < 0 || roi.x + roi.width > src_tx->GetWidth() || roi.y + roi.height > "
                        "src_tx->GetHeight()");
  if (!dst_tx || origin.x + roi.width > dst_tx->GetWidth() || origin.y + roi.height > dst_tx->GetHeight())
    return LogCondition(__func__,
                        "origin.x + roi.width > dst_tx->GetWidth() || origin.y + roi.height > dst_tx->GetHeight()");
  MTLBlitEncoderCopyFromTexture(
      metal_id_, ResolveTexture(src_tx.get()), 0, 0,
      MTLOrigin{static_cast<unsigned long>(roi.x), static_cast<unsigned long>(roi.y), 0},
      MTLSize{static_cast<unsigned long>(roi.width), static_cast<unsigned long>(roi.height), 1},
      ResolveTexture(dst_tx.get()), 0, 0,
      MTLOrigin{static_cast<unsigned long>(origin.x), static_cast<unsigned long>(origin.y), 0});
}

aError MetalBlitCommandEncoder::EndEncoding() {
  // A repeated call succeeds without effect, since Metal does not allow an encoder to be ended
  // twice.
  if (is_encoded_) return aError();
  if (!metal_id_) return MetalError("MetalBlitCommandEncoder is not created.");
  MTLEncoderEndEncoding(metal_id_);
  is_encoded_ = true;
  return aError();
}

}  // namespace lumo
