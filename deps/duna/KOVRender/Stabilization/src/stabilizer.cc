#include "stabilizer.h"

namespace kovrender {
namespace {

// glm takes w first.
const glm::quat kToRenderer(0.5f, -0.5f, 0.5f, 0.5f);
const glm::quat kToRendererConjugate = glm::conjugate(kToRenderer);

}  // namespace

glm::quat Stabilizer::QuatFromSteadyrig(const glm::quat& q) { return kToRenderer * q * kToRendererConjugate; }

}  // namespace kovrender
