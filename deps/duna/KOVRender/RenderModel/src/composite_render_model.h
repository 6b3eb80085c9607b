// The base of models that show several sub-models at once, each in its own
// rectangle: it hands each frame group to the sub-models (all of it, or the
// texture entries a sub-model asks for); the scene renderer draws them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Gfx/GfxTypes.h"
#include "media_texture_group.h"
#include "model_layout.h"
#include "render_model.h"

namespace kovrender {

struct CompositeSubModel {
  std::shared_ptr<RenderModel> renderModel;
  ModelLayout layout{0.0f, 0.0f, 1.0f, 1.0f};
  std::string name;
  // Global entry indices over the group's frames; empty: the whole group.
  std::vector<std::vector<unsigned>> textureIndices;
  Torvik::TextureWrapMode::Code wrapMode = Torvik::TextureWrapMode::ClampToEdge;

  std::vector<unsigned> ResolveTextureIndices(const std::vector<bool>& secondaryBits, const std::vector<int>& streams,
                                              int sampleIndex) const;
};

struct CompositeSetup {
  std::vector<CompositeSubModel> subModels;
  // Receives the media time and the transition media time of each group.
  std::shared_ptr<FilterObject> linkedFilter;
  bool downSampling = false;
};

// The media and transition times a linked filter receives.
struct LinkedFilterTimes {
  double mediaTimeMs = 0.0;
  double transMediaTimeMs = 0.0;
};

class CompositeRenderModel : public RenderModel {
 public:
  using RenderModel::RenderModel;

  CompositeRenderModel* ToCompositeRenderModel() override { return this; }
  // The sub-models and the linked filter too.
  void ReleaseResources() override;

  CompositeSetup& GetSetup() { return setup_; }
  bool IsDownSampling() const { return setup_.downSampling; }
  void UpdateSubModelLayout(const ModelLayout& layout, int index);
  bool CanShareFrameAlgoData() const;
  void RemoveCurrentSubModelsInputTextureGroup();
  bool UpdateSubModelsInputTextureGroup(const std::shared_ptr<MediaTextureGroup>& group);

  // Where the linked filter's times went last (read by the derived class and its filter).
  LinkedFilterTimes linkedFilterTimes_;

 protected:
  CompositeSetup setup_;
  bool layoutChanged_ = false;
};

}  // namespace kovrender
