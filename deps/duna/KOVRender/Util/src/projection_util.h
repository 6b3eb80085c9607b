// Between a view point (0,0 top left .. 1,1 bottom right) and a point on the
// unit sphere around the viewer.
#pragma once

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

namespace kovrender {

class ProjectionUtil {
 public:
  // Where the ray through viewPoint leaves the unit sphere in front of the
  // camera; false (spherePos untouched) when it misses.
  static bool ViewPointToSpherePos(const glm::vec2& viewPoint, glm::vec3& spherePos, const glm::mat4& cameraWorld,
                                   float fovY, float aspect);
  // False, viewPoint untouched, outside the depth range; false, viewPoint
  // written, when it lands outside the view.
  static bool SpherePosToViewPoint(const glm::vec3& spherePos, glm::vec2& viewPoint, const glm::mat4& cameraWorld,
                                   float fovY, float aspect);
};

}  // namespace kovrender
