// Underwater colour restoration through its handle: frames are padded to a
// multiple of 8 (at least 32 x 32), corrected, and drawn through a crop that
// hides the padding. Until the handle has a result the input is drawn unchanged.
#pragma once

#include <memory>
#include <string>

#include "algo_types.h"
#include "buffer_padding.h"
#include "filter_object.h"

namespace kovrender {

class ColorRestorationUnderWaterHandle;

class ColorRestorationUnderWaterFilter : public FilterObject {
 public:
  static const std::string name;
  static const std::string nickname;

  ColorRestorationUnderWaterFilter();
  ColorRestorationUnderWaterFilter(CopyMode copyMode, ImageTransferType transferType, AlgoAccelType accelType,
                                   const std::string& lutPath);
  ~ColorRestorationUnderWaterFilter() override;

  const std::string& GetName() override { return name; }
  const std::string& GetNickname() override { return nickname; }
  void Draw(const glm::vec4& viewport, const std::vector<Torvik::RenderPassItem*>& passes,
            const Torvik::PassAction& action) override;
  using FilterObject::Draw;
  void SetInputTexture(const Torvik::Id& texture) override;
  void UpdateTextures(const std::vector<Torvik::Id>& textures,
                      const std::vector<Torvik::RenderPassItem>& inputPasses) override;
  using FilterObject::UpdateTextures;
  Torvik::ShaderSetup GetShaderSetup() override;

  ColorRestorationUnderWaterHandle& Handle();
  // The handle is ready: its output is sampled (kept in the base's own flag).
  bool HandleReady() const { return auxFlag_; }
  int PaddedWidth() const;
  int PaddedHeight() const;
  PaddingType Padding() const;

 private:
  struct Private;
  std::unique_ptr<Private> d_;
};

}  // namespace kovrender
