/*
 * Answers geometry questions about the lenses from the shared fisheye model and lets derived
 * objects check what their set-up offers. The per-lens queries return values, so the shared model
 * is never altered. The content angle looks at lens 0 and sends a pixel distance through the lens
 * polynomial. A lens missing from the list makes the per-lens queries throw, the count check log
 * and return false, and the content angle fall back to a half sphere.
 */
#include "fisheye_render_object.h"

#include <cmath>
#include <vector>

#include "lens_table.h"
#include "llog.h"
#include "quartic_root.h"
#include "sequence_stabilizer.h"

namespace kovrender {

// Edits a copy. With two lenses in a 5760 wide image each strip is 2880 wide, so a centre at x =
// 4320 for lens 1 becomes 1440.
FisheyeImageModel FisheyeObjectSetup::SingleFisheyeImageModel(int index) const {
  const std::vector<FisheyeImageModel>& models = fisheyeModel->models;
  FisheyeImageModel model = models.at(size_t(index));
  if (models.size() >= 2 && imageLayout == ImageLayout::SINGLE_IMAGE) {
    const int32_t w = model.width / int32_t(models.size());
    model.cx -= float(index * w);
    model.width = w;
  }
  return model;
}

// At a field of 200 degrees lens 0 spans 0 to 1.745 and lens 1 spans 1.396 to 3.142, which leaves
// a 20 degree overlap.
glm::vec2 FisheyeObjectSetup::SingleFisheyeZRange(int index) const {
  const FisheyeImageModel& model = fisheyeModel->models.at(size_t(index));
  const float a = model.fov * 0.5f * 0.017453292f;
  if (index == 0 || model.lensType == 32) return glm::vec2(0.0f, a);
  return glm::vec2(3.14159265f - a, 3.14159265f);
}

float FisheyeHalfAngleAtDistance(int lensType, float radius, float distance) {
  const float fov = float(zor::getLensFov(lensType));
  // Also keeps a zero radius out of the division below.
  if (distance >= radius) return fov * 0.5f;
  std::vector<double> p;
  zor::getLensDistortPoly(p, lensType);
  const double h = fov * 0.5f;
  const float rhoMax = float(p[0] + p[1] * h + p[2] * h * h + p[3] * h * h * h + p[4] * h * h * h * h);
  // Image distance is scaled so that the full radius matches the polynomial's value at half the
  // field. Subtracting the target from the constant term turns the search for the angle into a
  // root search between 0 and that half field, in degrees.
  const float target = rhoMax / radius * distance;
  return float(SolveQuarticRootInRange(p[0] - target, p[1], p[2], p[3], p[4], 0.0, zor::getLensFov(lensType) / 2.0));
}

FisheyeRenderObject::FisheyeRenderObject(const FisheyeObjectSetup& setup, const std::string& name)
    : SphericalRenderObject(name), setup_(setup) {
  ignoreTextureRotation_ = !setup.useRotationMetaForFisheyeObjects;
}

FisheyeRenderObject::~FisheyeRenderObject() = default;

SequenceStabilizer* FisheyeRenderObject::DynamicVertexStabilizer() const {
  if (!IsStabilizerEnabled() || !setup_.preferDynamicVertex || !stabilizer_) return nullptr;
  return stabilizer_->AsSequenceStabilizer();
}

bool FisheyeRenderObject::RequireLensModels(int count) const {
  // A set-up without a model counts as zero lenses, so it fails here as well.
  if (setup_.LensCount() >= count) return true;
  LOG(3) << "render object " << name_ << " needs " << count << " lens models, the offset gives "
         << setup_.LensCount();
  return false;
}

float FisheyeRenderObject::GetContentMaxAngle() const {
  CHECK(setup_.fisheyeModel != nullptr) << "did you forget call RenderModelType.SetFisheyeModel?";
  if (setup_.fisheyeModel->models.empty()) {
    // Offsets come from files: without a lens the content is taken as a half sphere.
    LOG(3) << "render object " << name_ << " needs 1 lens models, the offset gives 0";
    return 3.14159265f;
  }
  const FisheyeImageModel& model = setup_.fisheyeModel->models[0];
  const float height = float(model.height);
  float angle;
  if (setup_.imageLayout == ImageLayout::COMBINED_2_IMAGES || setup_.clipContentAngleToImage) {
    // Distance from the lens centre to the lower image edge. A centre on or past that edge leaves
    // no positive distance, so cy stands in: height 1000 gives 600 for cy 400, but 1000 for cy
    // 1000.
    float d = height - model.cy;
    if (!(height > model.cy)) {
      LOG(3) << "Invalid height and radiius. height:" << height << " radius:" << model.cy;
      d = model.cy;
    }
    angle = FisheyeHalfAngleAtDistance(model.lensType, model.radius, d);
  } else {
    angle = 2.0f * FisheyeHalfAngleAtDistance(model.lensType, model.radius, model.cy);
  }
  // Angles are in degrees up to this point.
  return float(angle * 0.017453292519943295);
}

}  // namespace kovrender
