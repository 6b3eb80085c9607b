// Blit pass: rectangle copies between textures and CPU synchronisation.
#pragma once

#include <opencv2/core.hpp>

#include "metal_resource.h"

namespace lumo {

// Forward declarations are enough, as only shared pointers to these types appear here.
class MetalCommandBuffer;
class MetalTexture;

class MetalBlitCommandEncoder : public MetalResourceOnDevice {
 public:
  aError Create(std::shared_ptr<MetalCommandBuffer> command_buffer);
  void SyncResource(std::shared_ptr<MetalTexture> texture);
  void CopyFromTextureROI(std::shared_ptr<MetalTexture> src_tx, cv::Rect_<int> roi, std::shared_ptr<MetalTexture> dst_tx,
                          cv::Point_<int> origin);
  aError EndEncoding();

 private:
  // Keeps the command buffer alive as long as this encoder object.
  std::shared_ptr<MetalCommandBuffer> command_buffer_;
  // Set once by EndEncoding, which then treats further calls as done.
  bool is_encoded_ = false;
};

}  // namespace lumo
