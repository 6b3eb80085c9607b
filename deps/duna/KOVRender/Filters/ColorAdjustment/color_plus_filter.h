// Colour plus (HDR and denoise) through its handle; until the handle has a
// result the input is drawn unchanged.
#pragma once

#include <memory>

#include "algo_types.h"
#include "filter_object.h"

namespace kovrender {

class ColorPlusHandle;

class ColorPlusFilter : public FilterObject {
 public:
  static const std::string name;
  static const std::string nickname;

  ColorPlusFilter();
  ColorPlusFilter(CopyMode copyMode, ImageTransferType transferType, AlgoAccelType accelType);
  ~ColorPlusFilter() override;

  const std::string& GetName() override { return name; }
  const std::string& GetNickname() override { return nickname; }
  // Sets the handle's mode and initialises it at that size; the texture is not used.
  bool ConstructColorPlus(int width, int height, const Torvik::Id& texture);
  void SetInputTexture(const Torvik::Id& texture) override;
  void UpdateTextures(const std::vector<Torvik::Id>& textures,
                      const std::vector<Torvik::RenderPassItem>& inputPasses) override;
  using FilterObject::UpdateTextures;
  Torvik::ShaderSetup GetShaderSetup() override;

  ColorPlusHandle& Handle();
  // No setters in the filter's own interface; tests and owners set the mode here.
  void SetMode(ColorPlusMode mode);

  ColorPlusVersion version = ColorPlusVersion::V1;

 private:
  struct Private;
  std::unique_ptr<Private> d_;
};

}  // namespace kovrender
