// The renderer's handle on the picture of one decoded sample: engine
// textures over a texture frame's native planes, or an engine texture that
// already exists.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>

#include "Gfx/Gfx.h"
#include "texture_frame.h"

namespace kovrender {

class MediaTexture {
 public:
  // With a valid texture id nothing is created; the frame still gives
  // rotation and orientation.
  MediaTexture(Torvik::Gfx* gfx, int32_t width, int32_t height, const std::shared_ptr<TextureFrame>& frame,
               const Torvik::Id& texture = Torvik::Id::InvalidId());
  // Wraps an existing texture and takes over its label.
  MediaTexture(Torvik::Gfx* gfx, int32_t width, int32_t height, const Torvik::Id& texture,
               Torvik::ResourceLabel label);
  ~MediaTexture();
  MediaTexture(const MediaTexture&) = delete;
  MediaTexture& operator=(const MediaTexture&) = delete;

  Torvik::Id GetTexture() const { return externalTexture_.IsValid() ? externalTexture_ : texture_; }
  Torvik::Id GetSubPlaneTexture(int index) const;
  int GetSubPlaneCount() const { return static_cast<int>(subPlaneTextures_.size()); }
  // "OES", "NV12", "YUV" or "RGB".
  std::string GetLayoutFormat() const;
  Torvik::TextureType::Code GetTextureSampleType() const;

  int32_t GetWidth() const { return width_; }
  int32_t GetHeight() const { return height_; }
  float GetRotation() const { return rotation_; }
  void SetRotation(float rotation) { rotation_ = rotation; }
  float GetPixelAspect() const { return pixelAspect_; }
  void SetPixelAspect(float aspect) { pixelAspect_ = aspect; }
  bool IsMirrored() const { return mirrored_; }
  void SetMirrored(bool mirrored) { mirrored_ = mirrored; }
  bool IsUpsideDown() const { return upsideDown_; }
  void SetUpsideDown(bool upsideDown) { upsideDown_ = upsideDown; }
  bool IsValid() const { return valid_; }
  Torvik::ResourceLabel GetLabel() const { return label_; }

  void SignalConsumed();
  glm::mat4 GetColorConvertMatrix() const;
  float GetUVOffset() const;
  const std::shared_ptr<TextureFrame>& BackendFrame() const { return backendFrame_; }

  std::shared_ptr<ColorConverterFactory> GetConverterFactory() const;
  // The main plane, then the sub-planes; 0 without a frame or converter.
  int UpdateConverter(ColorConverter* converter);
  bool IsCompatibleConverter(const ColorConverter* converter) const;

  // Same sample type, plane count, chroma offset (1e-5) and matrix.
  static bool TypeSame(const MediaTexture* a, const MediaTexture* b);

 private:
  bool frameBacked() const { return !externalTexture_.IsValid() && backendFrame_ != nullptr; }

  bool valid_ = true;
  Torvik::Gfx* gfx_;
  int32_t width_;
  int32_t height_;
  float rotation_ = 0.0f;
  float pixelAspect_ = 1.0f;
  bool mirrored_ = false;
  bool upsideDown_ = false;
  std::shared_ptr<TextureFrame> backendFrame_;
  Torvik::Id externalTexture_;
  Torvik::ResourceLabel label_ = Torvik::InvalidResourceLabel;
  Torvik::Id texture_;
  std::vector<Torvik::Id> subPlaneTextures_;
};

}  // namespace kovrender
