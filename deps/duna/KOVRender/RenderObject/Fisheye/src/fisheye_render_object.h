// What every fisheye render object shares: the set-up distilled from the
// render configuration with its per-lens queries, the stitcher and stitch
// fusion a render model lends, and the angle the lens content covers.
#pragma once

#include <memory>
#include <string>

#include <glm/vec2.hpp>

#include "fisheye_model.h"
#include "image_layout.h"
#include "render_model_type.h"
#include "spherical_render_object.h"

namespace kovrender {

class SequenceStabilizer;

class DynamicStitcher;
class StitchFusion;

struct FisheyeObjectSetup {
  float radius = 1.0f;
  bool useBuiltinSphereMesh = false;
  int32_t sphereSlices = 100;
  uint8_t sphereStacks = 50;
  int32_t builtinSphereMeshIndex = 1;
  ImageLayout imageLayout{};
  std::shared_ptr<FisheyeModel> fisheyeModel;
  std::string offset;
  bool preferDynamicVertex = true;
  int32_t mapWidth = 200;
  int32_t mapHeight = 100;
  bool stabilizerEnabled = true;
  bool blendAngleOptimize = false;
  float blendAngleRad = 0.10472f;
  int32_t hwAccelFlags = 15;
  RenderModelType::PovMode povMode = RenderModelType::NONE;
  int32_t fisheyeAlphaMapWidth = 800;
  int32_t fisheyeAlphaMapHeight = 800;
  bool stitchOptimize = false;
  float occlusionRate = 0.0f;
  bool useRotationMetaForFisheyeObjects = false;
  int32_t debugLevel = 0;
  std::string debugInfo;
  bool clipContentAngleToImage = false;

  // Lens i's model; side-by-side lenses (layout 0, two or more lenses) are
  // narrowed to their own strip. std::out_of_range past the model.
  FisheyeImageModel SingleFisheyeImageModel(int index) const;
  // (lowest, highest) polar angle of lens i in radians.
  glm::vec2 SingleFisheyeZRange(int index) const;
  // Number of lens models (0 without a model).
  int LensCount() const { return fisheyeModel ? int(fisheyeModel->models.size()) : 0; }
};

enum class VideoStream : int32_t;

class FisheyeRenderObject : public SphericalRenderObject {
 public:
  // The fisheye object for a render configuration; never null. Stream 1 takes
  // the secondary stream's layout. Ends the process for a configuration that
  // is no fisheye kind, or without the fisheye model a legacy branch needs.
  static std::unique_ptr<FisheyeRenderObject> CreateObject(const RenderModelType& type, bool stabilizerEnabled,
                                                           VideoStream stream);

  FisheyeRenderObject(const FisheyeObjectSetup& setup, const std::string& name);
  ~FisheyeRenderObject() override;

  bool IsFisheyeObject() override { return true; }
  float GetContentMaxAngle() const override;
  virtual bool UsesDynamicStitcher() { return false; }
  virtual bool UsesStitchFusion() { return false; }

  const FisheyeObjectSetup& ObjectSetup() const { return setup_; }

  // Lent by the render model; may stay empty.
  std::shared_ptr<DynamicStitcher> stitcher_;
  std::shared_ptr<StitchFusion> fusion_;

 protected:
  // False, after the error line, when the set-up has fewer than `count` lens models.
  bool RequireLensModels(int count) const;
  // The attached sequence stabiliser when stabilisation is on and the set-up
  // prefers a rotation per vertex; null otherwise.
  SequenceStabilizer* DynamicVertexStabilizer() const;

  FisheyeObjectSetup setup_;
};

// Half the field angle (degrees) that a lens of this type shows up to image
// distance d from its centre, for a circle of radius r.
float FisheyeHalfAngleAtDistance(int lensType, float radius, float distance);

}  // namespace kovrender
