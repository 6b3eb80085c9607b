// The GPU copy of one decoded picture: one native texture per plane, the
// colour format, matrix and chroma offset, rotation and orientation, and a
// fence that tells when the renderer has finished reading it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <glm/mat4x4.hpp>

#include "Gfx/Gfx.h"
#include "asset/media_sample.h"
#include "color_format.h"
#include "gpu_sync_event.h"
#include "s_tex.h"

namespace kovrender {

class TextureLoader;
class ColorConverter;
class ColorConverterFactory;

class TextureFrame {
 public:
  enum ContextShared : int32_t { NOT_SHARED = 0, SHARED = 1 };

  // Luma or RGB plane first, then the chroma planes in U, V order.
  TextureFrame(std::vector<std::unique_ptr<STex>> nativeTextures, int32_t width, int32_t height,
               ColorFormat colorFormat, ColorSpace colorSpace, ContextShared shared, bool lowBitSamples,
               bool upsideDown);
  // Textures first (last plane first), then the sample, then the fence.
  virtual ~TextureFrame();
  TextureFrame(const TextureFrame&) = delete;
  TextureFrame& operator=(const TextureFrame&) = delete;

  int32_t GetWidth() const { return width_; }
  int32_t GetHeight() const { return height_; }
  ColorFormat GetColorFormat() const { return colorFormat_; }
  ColorSpace GetColorSpace() const { return colorSpace_; }
  ContextShared GetContextShared() const { return contextShared_; }
  float GetRotation() const { return rotation_; }
  void SetRotation(float rotation) { rotation_ = rotation; }
  // A pixel's width over its height as the picture is shown (1 for square pixels).
  float GetPixelAspect() const { return pixelAspect_; }
  void SetPixelAspect(float aspect) { pixelAspect_ = aspect; }
  // Shown mirrored left to right before its rotation.
  bool IsMirrored() const { return mirrored_; }
  void SetMirrored(bool mirrored) { mirrored_ = mirrored; }
  bool IsUpsideDown() const { return upsideDown_; }
  bool HasLowBitSamples() const { return lowBitSamples_; }
  const std::vector<std::unique_ptr<STex>>& GetNativeTextures() const { return nativeTexures_; }
  const glm::mat4& GetColorConvertMatrix() const { return colorMatrix_; }
  float GetUVOffset() const { return uvOffset_; }

  bool IsRgbTexture() const { return IsRgbFormat(colorFormat_); }
  bool IsOESTexture() const { return IsOesFormat(colorFormat_); }
  // 1 for the NV12 layout, 2 for three-plane YUV, else 0.
  int GetSubPlaneCount() const;

  // Empty when the picture needs no conversion.
  virtual std::shared_ptr<ColorConverterFactory> GetConverterFactory() const;
  bool IsCompatibleConverter(const ColorConverter* converter) const;
  // Hands the plane ids and the frame size to the converter.
  void UpdateConverter(ColorConverter* converter, const std::vector<Torvik::Id>& planes) const;

  void SetUnderlyingSample(const std::shared_ptr<zor::MediaSample>& sample) { sample_ = sample; }
  const std::shared_ptr<zor::MediaSample>& GetUnderlyingSample() const { return sample_; }
  // A fence after the commands that read the textures.
  void SignalConsumed(Torvik::Gfx* gfx) { fence_->Singal(gfx); }
  bool WaitConsumed(int timeoutMs) { return fence_->WaitSubmitedDraw(timeoutMs); }

  // Set and read only by the video texture queue.
  TextureLoader* owner = nullptr;

 private:
  std::vector<std::unique_ptr<STex>> nativeTexures_;
  int32_t width_;
  int32_t height_;
  ColorFormat colorFormat_;
  ColorSpace colorSpace_;
  ContextShared contextShared_;
  float rotation_ = 0.0f;
  float pixelAspect_ = 1.0f;
  bool mirrored_ = false;
  bool upsideDown_;
  bool lowBitSamples_;
  std::shared_ptr<GPUSyncEvent> fence_;
  glm::mat4 colorMatrix_{1.0f};
  float uvOffset_ = 0.0f;
  std::shared_ptr<zor::MediaSample> sample_;
};

}  // namespace kovrender
