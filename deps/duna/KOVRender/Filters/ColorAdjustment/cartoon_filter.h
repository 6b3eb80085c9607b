// Draws each frame in cartoon style through the cartoon handle; until the
// handle has a result the input is drawn unchanged.
#pragma once

#include <memory>

#include "algo_types.h"
#include "filter_object.h"

namespace kovrender {

class CartoonHandle;

class CartoonFilter : public FilterObject {
 public:
  static const std::string name;
  static const std::string nickname;

  CartoonFilter();
  CartoonFilter(CopyMode copyMode, ImageTransferType transferType, AlgoAccelType accelType);
  ~CartoonFilter() override;

  const std::string& GetName() override { return name; }
  const std::string& GetNickname() override { return nickname; }
  void SetInputTexture(const Torvik::Id& texture) override;
  void UpdateTextures(const std::vector<Torvik::Id>& textures,
                      const std::vector<Torvik::RenderPassItem>& inputPasses) override;
  using FilterObject::UpdateTextures;
  void ApplyParams() override;
  Torvik::ShaderSetup GetShaderSetup() override;

  CartoonHandle& Handle();

 private:
  struct Private;
  std::unique_ptr<Private> d_;
};

}  // namespace kovrender
