// Turns the planes of one media texture into RGB by drawing a full-target
// quad into the render pass its caller has begun.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <glm/mat4x4.hpp>

#include "Core/AppContext.h"
#include "Gfx/Gfx.h"
#include "color_format.h"

namespace kovrender {

class ColorConverter {
 public:
  ColorConverter(ColorFormat colorFormat, ColorSpace colorSpace, Torvik::TextureType::Code sampleType,
                 bool srcNV12Layout, const glm::mat4& colorMatrix, float uvOffset)
      : colorFormat_(colorFormat),
        colorSpace_(colorSpace),
        textureSampleType_(sampleType),
        srcNV12Layout_(srcNV12Layout),
        colorMatrix_(colorMatrix),
        uvOffset_(uvOffset) {}
  virtual ~ColorConverter() = default;
  ColorConverter(const ColorConverter&) = delete;
  ColorConverter& operator=(const ColorConverter&) = delete;

  virtual void Init(Torvik::AppContext* appContext) { appContext_ = appContext; }
  virtual void UpdateTextures(const std::vector<Torvik::Id>& planes, int32_t width, int32_t height) = 0;
  virtual void Draw() = 0;

  Torvik::TextureType::Code GetTextureSampleType() const { return textureSampleType_; }
  bool IsSrcNV12Layout() const { return srcNV12Layout_; }
  const glm::mat4& GetColorMatrix() const { return colorMatrix_; }
  float GetUVOffset() const { return uvOffset_; }

 protected:
  // Asserts "this->appContext_".
  Torvik::Gfx* gfx() const;

  Torvik::AppContext* appContext_ = nullptr;
  ColorFormat colorFormat_;
  ColorSpace colorSpace_;
  Torvik::TextureType::Code textureSampleType_;
  bool srcNV12Layout_;
  glm::mat4 colorMatrix_;
  float uvOffset_;
};

class ColorConverterFactory {
 public:
  // A converter whose Init has not run.
  virtual std::shared_ptr<ColorConverter> Create() = 0;
  virtual ~ColorConverterFactory() = default;
};

// 2D planes: luma and interleaved chroma (NV12ToRGBProgram) or luma, U, V
// (YUV420PToRGBProgram).
class YuvToRgbConverter : public ColorConverter {
 public:
  YuvToRgbConverter(Torvik::TextureType::Code sampleType, bool srcNV12Layout, const glm::mat4& colorMatrix,
                    float uvOffset);
  ~YuvToRgbConverter() override;

  void Init(Torvik::AppContext* appContext) override;
  void UpdateTextures(const std::vector<Torvik::Id>& planes, int32_t width, int32_t height) override;
  void Draw() override;

 private:
  struct Uniforms {
    glm::mat4 vsMatrix{1.0f};
    float fsParam[20] = {};  // the colour matrix, then (uvOffset, 0, 0, 0)
  };
  std::unique_ptr<Uniforms> uniforms_;
  Torvik::DrawState drawState_;
  Torvik::ResourceLabel label_ = Torvik::InvalidResourceLabel;
};

class YuvToRgbConverterFactory : public ColorConverterFactory {
 public:
  YuvToRgbConverterFactory(Torvik::TextureType::Code sampleType, bool srcNV12Layout, const glm::mat4& colorMatrix,
                           float uvOffset)
      : sampleType_(sampleType), srcNV12Layout_(srcNV12Layout), colorMatrix_(colorMatrix), uvOffset_(uvOffset) {}
  std::shared_ptr<ColorConverter> Create() override {
    return std::make_shared<YuvToRgbConverter>(sampleType_, srcNV12Layout_, colorMatrix_, uvOffset_);
  }

 private:
  Torvik::TextureType::Code sampleType_;
  bool srcNV12Layout_;
  glm::mat4 colorMatrix_;
  float uvOffset_;
};

// The quad every converter draws: 2-float positions and texture
// coordinates, four vertices as a triangle strip.
Torvik::VertexLayout ConverterQuadLayout();
Torvik::Id CreateConverterQuad(Torvik::Gfx* gfx, Torvik::Usage::Code usage);

}  // namespace kovrender
