// One exchange image of a chosen kind: it owns the wrapper of that kind and
// forwards every operation to it.
#pragma once

#include <memory>

#include <CoreVideo/CoreVideo.h>

#include "algo_types.h"
#include "buffer_wrapper.h"
#include "color_format.h"

namespace kovrender {

class AccelerationBuffer : public BufferWrapperInterface {
 public:
  using Type = AccelerationBufferType;

  // A kind outside 1 to 3 fails a check.
  AccelerationBuffer(int width, int height, unsigned usage, ColorFormat format, Type type);
  AccelerationBuffer(int width, int height, unsigned usage, ColorFormat format);
  ~AccelerationBuffer() override;

  bool Init(Torvik::AppContext* appContext) override;
  bool CopyFromTexture(const Torvik::Id& srcTexture, const Torvik::Id& srcPass, bool wait) override;
  bool CopyFromTexture(const Torvik::Id& srcTexture, const Torvik::Id& srcPass, bool wait, int srcX0, int srcY0,
                       int srcX1, int srcY1, int dstX0, int dstY0, int dstX1, int dstY1) override;
  bool CopyToTexture(const Torvik::Id& dstTexture, const Torvik::Id& dstPass, bool wait) override;
  bool DownloadData(void* data, int size) override;
  bool UploadData(const void* data, int size) override;
  int GetGLID() override;
  int GetWidth() override;
  int GetHeight() override;
  Torvik::Id GetTorvikID() override;
  Torvik::Id GetPassID() override;
  void MakeToShaderSampled() override;

  // The pixel buffer of a CVPIXELBUFFER buffer (not retained), else null.
  CVPixelBufferRef GetPixelBufferRef();
  Type GetType() const { return type_; }

 private:
  ColorFormat colorFormat_;
  Type type_;
  unsigned usage_;
  std::shared_ptr<BufferWrapperBase> buffer_;
};

}  // namespace kovrender
