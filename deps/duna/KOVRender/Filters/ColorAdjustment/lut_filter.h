// Recolours the frame through a 3D colour table mixed by an intensity, either
// sampling the frame texture or, in pass, reading the framebuffer colour
// through framebuffer fetch; and the five beautify smoothing filters.
#pragma once

#include <cstdint>
#include <vector>

#include <glm/glm.hpp>

#include "named_filter.h"

namespace kovrender {

// GLSL ES 3.0 with framebuffer fetch: the table applied to the colour already in the pass.
struct LutProgramGL {
  static Torvik::ShaderSetup Setup();
};

class LutFilter : public FilterObject {
  KOV_FILTER_NAMES
  explicit LutFilter(bool inPass = false);
  ~LutFilter() override;
  bool InPass() const override { return inPass_; }
  void SetInputTexture(const Torvik::Id& texture) override;
  void InitResources() override;
  void ReleaseResources() override;
  void ApplyParams() override;
  Torvik::ShaderSetup GetShaderSetup() override;
  void Draw(const glm::vec4& viewport) override;
  using FilterObject::Draw;

  // A table of width x height x depth RGBA8 cells, x fastest; uploaded at
  // once when initialised, else by InitResources.
  void SetLut(int width, int height, int depth, std::vector<uint8_t> data);
  // Makes the table texture from the waiting data; data of the wrong size
  // makes none (the old table stays).
  void UpdateLutTexture();
  void SetIntensity(float intensity) { fsParams_[0].x = fsParams_[1].x = intensity; }
  const glm::vec3& LutSize() const { return lutSize_; }
  bool HasLutData() const { return !lutData_.empty(); }

 private:
  glm::vec4 fsParams_[2] = {glm::vec4(1.0f, 0.0f, 0.0f, 0.0f), glm::vec4(1.0f, 0.0f, 0.0f, 0.0f)};
  glm::vec3 lutSize_{0.0f};
  std::vector<uint8_t> lutData_;
  bool inPass_;
  Torvik::ResourceLabel lutLabel_ = Torvik::InvalidResourceLabel;
  bool fetchAvailable_ = false;
  bool fetchLogged_ = false;
};

#define KOV_BEAUTIFY(Level)                                 \
  class BeautifyLevel##Level##Filter : public InputSlotFilter { \
    KOV_FILTER_NAMES                                        \
    Torvik::ShaderSetup GetShaderSetup() override;          \
  };
KOV_BEAUTIFY(1)
KOV_BEAUTIFY(2)
KOV_BEAUTIFY(3)
KOV_BEAUTIFY(4)
KOV_BEAUTIFY(5)
#undef KOV_BEAUTIFY

}  // namespace kovrender
