// The HDR network filter: the handle predicts a bilateral grid of affine
// colour transforms from a small copy of the frame; the program applies it
// at full resolution. The grid starts as the identity transform.
#pragma once

#include <memory>

#include "algo_types.h"
#include "filter_object.h"

namespace kovrender {

class HDRProHandle;

class HDRProFilter : public FilterObject {
 public:
  static const std::string name;
  static const std::string nickname;

  HDRProFilter();
  explicit HDRProFilter(CopyMode copyMode);
  ~HDRProFilter() override;

  const std::string& GetName() override { return name; }
  const std::string& GetNickname() override { return nickname; }
  void SetInputTexture(const Torvik::Id& texture) override;
  void UpdateTextures(const std::vector<Torvik::Id>& textures,
                      const std::vector<Torvik::RenderPassItem>& inputPasses) override;
  using FilterObject::UpdateTextures;
  void ApplyParams() override;
  Torvik::ShaderSetup GetShaderSetup() override;
  void ReleaseResources() override;

  HDRProHandle& Handle();
  // Red, green, blue; invalid until the first UpdateTextures that initialised.
  Torvik::Id GridTexture(int channel) const;

 private:
  struct Private;
  std::unique_ptr<Private> d_;
};

}  // namespace kovrender
