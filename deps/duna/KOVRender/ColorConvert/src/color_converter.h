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

// One vertex block (identity) and one colour-matrix fragment block over a
// fixed number of planes of one sample type.
class MatrixBlockConverter : public ColorConverter {
 public:
  ~MatrixBlockConverter() override;
  void Init(Torvik::AppContext* appContext) override;
  void UpdateTextures(const std::vector<Torvik::Id>& planes, int32_t width, int32_t height) override;
  void Draw() override;

 protected:
  struct Program {
    uint32_t vsHash;
    uint32_t fsHash;
    size_t planes;
  };
  MatrixBlockConverter(Torvik::TextureType::Code sampleType, bool srcNV12Layout, const glm::mat4& colorMatrix,
                       float uvOffset, Program program);
  virtual Torvik::ShaderSetup programSetup() const = 0;

  struct Uniforms {
    glm::mat4 vsMatrix{1.0f};
    glm::mat4 fsMatrix{1.0f};
  };
  std::unique_ptr<Uniforms> uniforms_;
  Torvik::DrawState drawState_;
  Torvik::ResourceLabel label_ = Torvik::InvalidResourceLabel;
  Program program_;
};

// Two-plane pictures in rectangle textures; the quad takes texel coordinates.
class OpenGLTextureRectNV12ToRgbConverter : public MatrixBlockConverter {
 public:
  OpenGLTextureRectNV12ToRgbConverter(const glm::mat4& colorMatrix, float uvOffset);
  // Rewrites the quad only when the size changed.
  void UpdateTextures(const std::vector<Torvik::Id>& planes, int32_t width, int32_t height) override;
  int32_t QuadWidth() const { return width_; }
  int32_t QuadHeight() const { return height_; }

 protected:
  Torvik::ShaderSetup programSetup() const override;

 private:
  int32_t width_ = 1;
  int32_t height_ = 1;
};

// External images; its program has GLSL ES sources only.
class OpenGLOESToRgbConverter : public MatrixBlockConverter {
 public:
  OpenGLOESToRgbConverter(const glm::mat4& colorMatrix, float uvOffset);

 protected:
  Torvik::ShaderSetup programSetup() const override;
};

template <typename Converter>
class MatrixConverterFactory : public ColorConverterFactory {
 public:
  MatrixConverterFactory(const glm::mat4& colorMatrix, float uvOffset) : colorMatrix_(colorMatrix), uvOffset_(uvOffset) {}
  std::shared_ptr<ColorConverter> Create() override { return std::make_shared<Converter>(colorMatrix_, uvOffset_); }

 private:
  glm::mat4 colorMatrix_;
  float uvOffset_;
};
using OpenGLTextureRectNV12ToRgbConverterFactory = MatrixConverterFactory<OpenGLTextureRectNV12ToRgbConverter>;
using OpenGLOESToRgbConverterFactory = MatrixConverterFactory<OpenGLOESToRgbConverter>;

// The quad every converter draws: 2-float positions and texture
// coordinates, four vertices as a triangle strip.
Torvik::VertexLayout ConverterQuadLayout();
Torvik::Id CreateConverterQuad(Torvik::Gfx* gfx, Torvik::Usage::Code usage);

}  // namespace kovrender
