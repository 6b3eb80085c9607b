// Planes n·p = d and the six planes of a view-projection matrix.
#pragma once

#include <cmath>

#include <glm/glm.hpp>

#include "Core/Assertion.h"

namespace Torvik {

template <typename T>
class PlaneT {
 public:
  typedef glm::vec<3, T, glm::defaultp> vec3;

  void Set(T a, T b, T c, T d) {
    T length = std::sqrt(a * a + b * b + c * c);
    torvik_assert_msg(length != 0, "plane set, invalid parameters");
    T inv = T(1) / length;
    this->normal = vec3(a * inv, b * inv, c * inv);
    this->distance = d / length;
  }
  // Signed distance; the inner side is positive.
  T Distance(const vec3& p) const { return glm::dot(this->normal, p) - this->distance; }

  vec3 normal{T(0), T(0), T(0)};
  T distance = T(0);
};

template <typename T>
class FrustumT {
 public:
  typedef glm::vec<3, T, glm::defaultp> vec3;
  typedef glm::mat<4, 4, T, glm::defaultp> mat4;
  enum Side { Near = 0, Far, Left, Right, Top, Bottom, NumSides };

  FrustumT() = default;
  explicit FrustumT(const mat4& m) { this->Set(m); }

  void Set(const mat4& m) {
    // Row k of m, as (A, B, C, W); each plane gets (A, B, C, −W).
    auto row = [&](int k) { return glm::vec<4, T, glm::defaultp>(m[0][k], m[1][k], m[2][k], m[3][k]); };
    const auto r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3);
    const glm::vec<4, T, glm::defaultp> combos[NumSides] = {r3 + r2, r3 - r2, r3 + r0, r3 - r0, r3 - r1, r3 + r1};
    for (int i = 0; i < NumSides; i++) this->planes[i].Set(combos[i].x, combos[i].y, combos[i].z, -combos[i].w);
  }

  // A comparison with a NaN counts as inside.
  bool Contains(const vec3& p) const { return this->ContainsWithTolerance(p, T(0)); }
  bool ContainsWithTolerance(const vec3& p, T tolerance) const {
    for (int i = 0; i < NumSides; i++) {
      if (this->planes[i].Distance(p) < -tolerance) return false;
    }
    return true;
  }

  PlaneT<T> planes[NumSides];
};

}  // namespace Torvik
