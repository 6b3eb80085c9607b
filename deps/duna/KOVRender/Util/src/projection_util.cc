/*
 * Maps view points to the unit sphere by intersecting a world-space ray with it, and back by
 * projecting through the inverse camera matrix, with y flipped because view points count
 * downwards.
 */
#include "projection_util.h"

#include <cmath>

#include <glm/geometric.hpp>
#include <glm/mat3x3.hpp>
#include <glm/matrix.hpp>

#include "camera_projection.h"

namespace kovrender {

bool ProjectionUtil::ViewPointToSpherePos(const glm::vec2& viewPoint, glm::vec3& spherePos,
                                          const glm::mat4& cameraWorld, float fovY, float aspect) {
  const float t = std::tan(fovY / 2);
  // At this depth the view is 1 high: a fovY of pi/2 gives t = 1 and z = -0.5, so the top edge
  // lies 45 degrees up.
  const glm::vec3 ray((viewPoint.x - 0.5f) * aspect, 0.5f - viewPoint.y, -0.5f / t);
  const glm::vec3 d = glm::normalize(glm::mat3(cameraWorld) * ray);
  const glm::vec3 o(cameraWorld[3]);
  const float b = glm::dot(-o, d);
  // p is the ray's point nearest the centre, so sqrt(1 - p2) is half the chord.
  const glm::vec3 p = o + b * d;
  const float p2 = glm::dot(p, p);
  float s;
  if (b >= 0) {
    if (p2 > 1) return false;
    s = b + std::sqrt(1 - p2);
  } else {
    const float olen = glm::length(o);
    // The nearest point lies behind, so only a camera inside the sphere can hit it.
    if (olen > 1) return false;
    if (olen == 1) {
      spherePos = o;
      return true;
    }
    s = std::sqrt(1 - p2) - std::fabs(b);
  }
  spherePos = o + s * d;
  return true;
}

bool ProjectionUtil::SpherePosToViewPoint(const glm::vec3& spherePos, glm::vec2& viewPoint,
                                          const glm::mat4& cameraWorld, float fovY, float aspect) {
  const glm::mat4 view = glm::inverse(cameraWorld);
  const glm::mat4 projection = CameraProjection(fovY, aspect, 0.01f, 2000.0f, 1, 1, 1).ToMat();
  const glm::vec4 clip = projection * view * glm::vec4(spherePos, 1.0f);
  const float depth = clip.z / clip.w;
  // The negated form also rejects NaN.
  if (!(depth >= 0 && depth <= 1)) return false;
  const glm::vec2 ndc(clip.x / clip.w, clip.y / clip.w);
  viewPoint = glm::vec2((ndc.x + 1) / 2, (1 - ndc.y) / 2);
  return viewPoint.x >= 0 && viewPoint.x <= 1 && viewPoint.y >= 0 && viewPoint.y <= 1;
}

}  // namespace kovrender
