// Draws one texture as a full-target quad into the current render pass:
// plain, box-sampled for downscaling, or with repeat or mirror padding.
// Callers begin and end the pass.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include <glm/mat4x4.hpp>

#include "Core/AppContext.h"
#include "Gfx/Gfx.h"
#include "buffer_padding.h"

namespace kovrender {

constexpr PaddingType PADDING_NONE = PaddingType::NONE;
constexpr PaddingType PADDING_REPEAT = PaddingType::REPEAT;
constexpr PaddingType PADDING_MIRROR = PaddingType::MIRROR;

class Graphics {
 public:
  struct DrawOptions {
    std::optional<bool> flipY;
    std::optional<std::array<float, 4>> viewport;  // x, y, width, height
    std::optional<glm::mat4> uvTransform;          // plain quad only
  };

  explicit Graphics(Torvik::AppContext* appContext);
  ~Graphics();
  Graphics(const Graphics&) = delete;
  Graphics& operator=(const Graphics&) = delete;

  void DrawQuad(const Torvik::Id& texture, const DrawOptions& options);
  void DrawQuadWithBoxSampling(const Torvik::Id& texture, const DrawOptions& options);
  // The image centred in a wider buffer of the same height.
  void DrawQuadWithRepeatPadding(const Torvik::Id& texture, const DrawOptions& options, const float imageSize[2],
                                 const float bufferSize[2]);
  // The image in the top-left corner of a larger buffer.
  void DrawQuadWithMirrorPadding(const Torvik::Id& texture, const DrawOptions& options, const float imageSize[2],
                                 const float bufferSize[2]);

  Torvik::Id GetQuadPipeline(const Torvik::DisplayAttrs& attrs);
  Torvik::Id GetNormalPipeline(const Torvik::DisplayAttrs& attrs);
  // Invalid for PADDING_NONE and unknown types.
  Torvik::Id GetPaddingPipeline(const Torvik::DisplayAttrs& attrs, PaddingType type);

  // Position (Float3), texcoord0 (Float2).
  static const Torvik::VertexLayout& QuadLayout();

 private:
  Torvik::Gfx* gfx() const;
  Torvik::Id pipelineFor(const Torvik::DisplayAttrs& attrs, const Torvik::ShaderSetup& shader);
  void applyCommon(const Torvik::Id& pipeline, const Torvik::Id& texture, const DrawOptions& options,
                   const Torvik::DisplayAttrs& attrs);
  void drawPadded(const Torvik::Id& texture, const DrawOptions& options, PaddingType type, float x, float y);

  Torvik::AppContext* appContext_;
  Torvik::ResourceLabel label_ = Torvik::InvalidResourceLabel;
  Torvik::Id quadMesh_;
};

}  // namespace kovrender
