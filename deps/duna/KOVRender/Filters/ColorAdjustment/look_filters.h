// Colour looks: the look-up-table filter over a 512 x 512 tile image, the
// Roselle look built on it, and the image looks that pair a program with one
// to five images of the filter asset folder.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "named_filter.h"

namespace kovrender {

class LookupFilter : public InputSlotFilter {
  KOV_FILTER_NAMES
  LookupFilter();
  ~LookupFilter() override;
  // Reloads at once when initialised.
  void SetLookupAssetName(const std::string& name);
  void LoadLookupTexture();
  Torvik::ShaderSetup GetShaderSetup() override;
  void InitResources() override;
  void ReleaseResources() override;
  void ApplyParams() override;
  void SetIntensity(float intensity) { params_->x = intensity; }

 private:
  std::unique_ptr<glm::vec4> params_;
  std::string lookupAssetName_;
  Torvik::ResourceLabel lookupLabel_ = Torvik::InvalidResourceLabel;
};

class RoselleFilter : public FilterObject {
  KOV_FILTER_NAMES
  RoselleFilter();
  ~RoselleFilter() override;
  void SetInputTexture(const Torvik::Id& texture) override;
  void UpdateTextures(const std::vector<Torvik::Id>& textures) override;
  using FilterObject::UpdateTextures;
  void Draw(const glm::vec4& viewport) override;
  using FilterObject::Draw;
  void SetupPipeline(const Torvik::DisplayAttrs& attrs) override;
  void InitResources() override;
  void ReleaseResources() override;
  Torvik::ShaderSetup GetShaderSetup() override { return Torvik::ShaderSetup(); }
  LookupFilter& Inner() { return *lookup_; }

 private:
  std::unique_ptr<LookupFilter> lookup_;
};

// Fragment slot and file of one look image.
using LookImage = std::pair<int, const char*>;

class ImageLookFilter : public InputSlotFilter {
 public:
  void InitResources() override;
  Torvik::ShaderSetup GetShaderSetup() override;

 protected:
  ImageLookFilter(Torvik::ShaderSetup (*setup)(), std::vector<LookImage> images)
      : setup_(setup), images_(std::move(images)) {}

 private:
  Torvik::ShaderSetup (*setup_)();
  std::vector<LookImage> images_;
};

#define KOV_IMAGE_LOOK(Class) \
  class Class : public ImageLookFilter { \
    KOV_FILTER_NAMES \
    Class(); \
  };

KOV_IMAGE_LOOK(AmaroFilter)
KOV_IMAGE_LOOK(BrannanFilter)
KOV_IMAGE_LOOK(EarlybirdFilter)
KOV_IMAGE_LOOK(F1977Filter)
KOV_IMAGE_LOOK(HefeFilter)
KOV_IMAGE_LOOK(HudsonFilter)
KOV_IMAGE_LOOK(InkwellFilter)
KOV_IMAGE_LOOK(LomoFilter)
KOV_IMAGE_LOOK(AmbervaleFilter)
KOV_IMAGE_LOOK(NashvilleFilter)
KOV_IMAGE_LOOK(RiseFilter)
KOV_IMAGE_LOOK(SierraFilter)
KOV_IMAGE_LOOK(SutroFilter)
KOV_IMAGE_LOOK(ToasterFilter)
KOV_IMAGE_LOOK(ValenciaFilter)
KOV_IMAGE_LOOK(WaldenFilter)
KOV_IMAGE_LOOK(XproIIFilter)

}  // namespace kovrender
