// One RGBA image that both sides of an algorithm handle reach: the GPU as an
// engine texture with a pass over it, the CPU or an algorithm as memory.
#pragma once

#include <cstdint>

#include "Core/AppContext.h"
#include "Gfx/Gfx.h"

namespace kovrender {

// Bits of a wrapper's usage; only OpenGLTextureWrapper reads them.
struct BufferUsage {
  static constexpr unsigned CPU_READ = 1;
  static constexpr unsigned CPU_WRITE = 2;
  static constexpr unsigned GPU_SAMPLING = 4;
  static constexpr unsigned GPU_RENDER_TARGET = 8;
};

class BufferWrapperInterface {
 public:
  virtual ~BufferWrapperInterface() = default;
  virtual bool Init(Torvik::AppContext* appContext) = 0;
  // Scales the whole source onto the whole buffer.
  virtual bool CopyFromTexture(const Torvik::Id& srcTexture, const Torvik::Id& srcPass, bool wait) = 0;
  // Swapping y0 and y1 of one side flips the image.
  virtual bool CopyFromTexture(const Torvik::Id& srcTexture, const Torvik::Id& srcPass, bool wait, int srcX0, int srcY0,
                               int srcX1, int srcY1, int dstX0, int dstY0, int dstX1, int dstY1) = 0;
  virtual bool CopyToTexture(const Torvik::Id& dstTexture, const Torvik::Id& dstPass, bool wait) = 0;
  virtual bool DownloadData(void* data, int size) = 0;
  virtual bool UploadData(const void* data, int size) = 0;
  virtual int GetGLID() = 0;
  virtual int GetWidth() = 0;
  virtual int GetHeight() = 0;
  // The texture shaders sample.
  virtual Torvik::Id GetTorvikID() = 0;
  virtual Torvik::Id GetPassID() = 0;
  virtual void MakeToShaderSampled() = 0;
};

class BufferWrapperBase : public BufferWrapperInterface {
 public:
  BufferWrapperBase(int width, int height, unsigned usage);
  ~BufferWrapperBase() override;
  BufferWrapperBase(const BufferWrapperBase&) = delete;
  BufferWrapperBase& operator=(const BufferWrapperBase&) = delete;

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

 protected:
  bool initialized_ = false;
  int width_;
  int height_;
  unsigned usage_;
  int glID_ = 0;
  Torvik::AppContext* appContext_ = nullptr;
  Torvik::ResourceLabel label_ = Torvik::InvalidResourceLabel;
  Torvik::Id texture_;
  Torvik::Id pass_;
};

// The source pass of a whole-image copy and its size: a valid pass gives its
// colour attachment's size; a render-target texture alone gets a temporary pass
// (destroyed at the next frame commit); neither keeps the fallback size.
struct CopySource {
  Torvik::Id pass;
  int width;
  int height;
};
CopySource ResolveCopySource(Torvik::Gfx& gfx, const Torvik::Id& texture, const Torvik::Id& pass, int fallbackWidth,
                             int fallbackHeight);

// The Android hardware-buffer variant: nothing of its own works here.
class AHardwareBufferWrapper : public BufferWrapperBase {
 public:
  AHardwareBufferWrapper(int width, int height, unsigned usage) : BufferWrapperBase(width, height, usage) {}
  bool Init(Torvik::AppContext* appContext) override;
  bool DownloadData(void* data, int size) override;
  bool UploadData(const void* data, int size) override;
  static bool IsSupportAndroidAHardwareBuffer();
};

}  // namespace kovrender
