/*
 * Checks a scene node's matrices, tree links and text output. The tests set position, scale and
 * rotation, read the world matrix and compare it within a tolerance, mostly by sending a point
 * through it. CountingNode counts matrix builds, which lets a test tell a cached answer from a
 * recomputed one. Nodes are held by shared_ptr, while parent links are compared as raw pointers.
 */
#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include "Engine/Base/Object3D.h"
#include "torvik_test_util.h"

namespace Torvik {
namespace object3d_test {

const glm::vec3 up(0.0f, 1.0f, 0.0f);
const float halfPi = static_cast<float>(M_PI / 2);

// Counts the matrix builds.
class CountingNode : public Object3D {
 public:
  using Object3D::Object3D;
  // Counts the call and hands on to the base, so the matrix stays the one a plain node would
  // build.
  void PerformCalculateLocalMatrix(glm::mat4* out) override {
    localBuilds++;
    Object3D::PerformCalculateLocalMatrix(out);
  }
  void PerformCalculateWorldMatrix(glm::mat4* out) override {
    worldBuilds++;
    Object3D::PerformCalculateWorldMatrix(out);
  }
  // Writes the scale directly, so it has to raise localDirty_ itself. Without the flag the next
  // GetWorldMatrix could return the matrix cached before the change.
  void SetScale(const glm::vec3& s) {
    scale_ = s;
    localDirty_ = true;
  }
  int localBuilds = 0;
  int worldBuilds = 0;
};

// w = 1 lets the translation act on the point. The result's w is dropped without a divide, which
// holds for affine matrices only.
glm::vec3 apply(const glm::mat4& m, const glm::vec3& p) { return glm::vec3(m * glm::vec4(p, 1.0f)); }

void expectNear(const glm::vec3& a, const glm::vec3& b, float tol = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

void expectNear(const glm::mat4& a, const glm::mat4& b, float tol = 1e-5f) {
  // glm indexes columns first, so a[3] is the translation column. The failure text names the cell
  // in the same order.
  for (int c = 0; c < 4; c++)
    for (int r = 0; r < 4; r++) EXPECT_NEAR(a[c][r], b[c][r], tol) << "m[" << c << "][" << r << "]";
}

TEST(Object3D, WorldMatrixOfPositionAndOrderTranslateScaleRotate) {
  auto node = std::make_shared<CountingNode>("n", up);
  expectNear(node->GetWorldMatrix(), glm::mat4(1.0f));

  node->SetPosition(glm::vec3(1, 2, 3));
  expectNear(node->GetWorldMatrix(), glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3)));

  // Rotated first, scaled second: (1, 0, 0) → (0, 1, 0), not (0, 2, 0).
  node->SetPosition(glm::vec3(0.0f));
  // Only an uneven scale can tell the two orders apart: with (2, 2, 2) both would give (0, 2, 0).
  node->SetScale(glm::vec3(2, 1, 1));
  node->RotateZ(halfPi);
  expectNear(apply(node->GetWorldMatrix(), glm::vec3(1, 0, 0)), glm::vec3(0, 1, 0));
}

TEST(Object3D, RotateZTwiceIsHalfTurnAboutOwnAxis) {
  auto node = std::make_shared<Object3D>("n", up);
  // The second turn adds to the first. If it replaced it, a single quarter turn would send (1, 2,
  // 3) to (-2, 1, 3).
  node->RotateZ(halfPi);
  node->RotateZ(halfPi);
  expectNear(apply(node->GetWorldMatrix(), glm::vec3(1, 2, 3)), glm::vec3(-1, -2, 3));
  node->ResetRotate();
  expectNear(apply(node->GetWorldMatrix(), glm::vec3(1, 2, 3)), glm::vec3(1, 2, 3));
}

TEST(Object3D, ParentMoveReachesChildAndUnchangedTreeRecomputesNothing) {
  auto root = std::make_shared<CountingNode>("root", up);
  auto mid = std::make_shared<CountingNode>("mid", up);
  auto leaf = std::make_shared<CountingNode>("leaf", up);
  root->AddChild(mid);
  mid->AddChild(leaf);
  EXPECT_EQ(leaf->Parent(), mid.get());
  leaf->SetPosition(glm::vec3(0, 0, 1));
  expectNear(apply(leaf->GetWorldMatrix(), glm::vec3(0.0f)), glm::vec3(0, 0, 1));

  // The first read above has done all building that was due, so these sums are the baseline the
  // three further reads must not raise.
  const int builds[] = {root->localBuilds + root->worldBuilds, mid->localBuilds + mid->worldBuilds,
                        leaf->localBuilds + leaf->worldBuilds};
  for (int i = 0; i < 3; i++) leaf->GetWorldMatrix();
  EXPECT_EQ(root->localBuilds + root->worldBuilds, builds[0]);
  EXPECT_EQ(mid->localBuilds + mid->worldBuilds, builds[1]);
  EXPECT_EQ(leaf->localBuilds + leaf->worldBuilds, builds[2]);
  // With nothing changed since the last read, the update reports false.
  EXPECT_FALSE(leaf->UpdateWorldMatrix());

  // Only the root changed: the child's local matrix stays, its world follows.
  const int leafLocal = leaf->localBuilds;
  // The move reaches the leaf through mid: (10, 0, 0) plus the leaf's own (0, 0, 1) gives (10, 0,
  // 1).
  root->SetPosition(glm::vec3(10, 0, 0));
  expectNear(apply(leaf->GetWorldMatrix(), glm::vec3(0.0f)), glm::vec3(10, 0, 1));
  EXPECT_EQ(leaf->localBuilds, leafLocal);
  // The one build dates from the first read of the leaf. Moving the root makes mid's world matrix
  // stale, not its local one.
  EXPECT_EQ(mid->localBuilds, 1);

  // Removed, the leaf is a root again.
  mid->RemoveChild(leaf);
  EXPECT_EQ(leaf->Parent(), nullptr);
  // The root's offset of 10 drops out again, while the leaf keeps the position set on it.
  expectNear(apply(leaf->GetWorldMatrix(), glm::vec3(0.0f)), glm::vec3(0, 0, 1));
}

TEST(Object3D, FindChildPrefersDirectChildrenAndRemoveOfStrangerDoesNothing) {
  auto root = std::make_shared<Object3D>("root", up);
  auto a = std::make_shared<Object3D>("a", up);
  // The name x exists twice, and the deep one hangs below a, which is added first. A plain
  // depth-first search would meet it before the direct child.
  auto deep = std::make_shared<Object3D>("x", up);
  auto direct = std::make_shared<Object3D>("x", up);
  auto b = std::make_shared<Object3D>("B", up);
  auto deepB = std::make_shared<Object3D>("b", up);
  root->AddChild(a);
  a->AddChild(deep);
  root->AddChild(direct);
  root->AddChild(b);
  b->AddChild(deepB);

  EXPECT_EQ(root->FindChild("x"), direct);
  // The direct child B does not match b, so the search goes on below it and finds deepB.
  EXPECT_EQ(root->FindChild("b"), deepB);  // case-sensitive
  EXPECT_EQ(root->FindChild("missing"), nullptr);

  auto stranger = std::make_shared<Object3D>("s", up);
  root->RemoveChild(stranger);
  root->RemoveChild(deep);  // a grandchild is not a child
  // ASSERT stops the test on a wrong size, since the next checks index into the list.
  ASSERT_EQ(root->Children().size(), 3u);
  EXPECT_EQ(root->Children()[0], a);
  EXPECT_EQ(deep->Parent(), a.get());

  root->RemoveChild(direct);
  ASSERT_EQ(root->Children().size(), 2u);
  // Taking out the middle child closes the gap and keeps a before b.
  EXPECT_EQ(root->Children()[0], a);
  EXPECT_EQ(root->Children()[1], b);
}

TEST(Object3D, SetTransformMatrixRoundTrip) {
  // This product is T · R · S, and the scale is uneven, so the node's own order cannot reproduce
  // it in general. That is why only position and scale are compared for m.
  const glm::mat4 m = glm::translate(glm::mat4(1.0f), glm::vec3(1, -2, 3)) *
                      glm::rotate(glm::mat4(1.0f), 0.7f, glm::normalize(glm::vec3(1, 2, 3))) *
                      glm::scale(glm::mat4(1.0f), glm::vec3(2, 3, 4));
  auto node = std::make_shared<Object3D>("n", up);
  node->SetPosition(glm::vec3(5, 5, 5));
  node->SetTransformMatrix(m);
  expectNear(node->GetPosition(), glm::vec3(1, -2, 3));
  expectNear(node->GetScale(), glm::vec3(2, 3, 4));
  // The node's matrix is T · S · R; with a uniform scale it equals m.
  const glm::mat4 uniform = glm::translate(glm::mat4(1.0f), glm::vec3(1, -2, 3)) *
                            glm::rotate(glm::mat4(1.0f), 0.7f, glm::normalize(glm::vec3(1, 2, 3))) *
                            glm::scale(glm::mat4(1.0f), glm::vec3(2.0f));
  // A uniform scale commutes with the rotation, so here the whole matrix can be compared.
  node->SetTransformMatrix(uniform);
  expectNear(node->GetWorldMatrix(), uniform, 1e-5f);

  // [3][3] = 0 cannot be decomposed: identity.
  glm::mat4 bad(1.0f);
  bad[3][3] = 0.0f;
  // The node still holds the previous transform, so an identity result shows that the failed call
  // resets it instead of leaving the old values.
  node->SetTransformMatrix(bad);
  expectNear(node->GetWorldMatrix(), glm::mat4(1.0f));
}

TEST(Object3D, ToStringWritesGlmText) {
  auto node = std::make_shared<Object3D>("cam", up);
  node->SetPosition(glm::vec3(1, 2, 3));
  // The quaternion is written with w first, so no rotation reads as 1 followed by three zeros.
  EXPECT_EQ(node->ToString(),
            "[cam position: vec3(1.000000, 2.000000, 3.000000) quaternion: quat(1.000000, {0.000000, 0.000000, "
            "0.000000}) scale: vec3(1.000000, 1.000000, 1.000000) upAxis: vec3(0.000000, 1.000000, 0.000000)]");
}

TEST(Object3D, ChildOutlivingItsParentHasNoParent) {
  auto child = std::make_shared<Object3D>("child", up);
  {
    auto parent = std::make_shared<Object3D>("parent", up);
    parent->SetPosition(glm::vec3(4, 0, 0));
    parent->AddChild(child);
    // Builds the child's world matrix with the parent's offset of 4 in it. The check after the
    // block then shows that this cached value does not survive the parent.
    child->GetWorldMatrix();
  }
  EXPECT_EQ(child->Parent(), nullptr);
  expectNear(apply(child->GetWorldMatrix(), glm::vec3(0.0f)), glm::vec3(0.0f));
  auto other = std::make_shared<Object3D>("other", up);
  // AddChild demands a child without a parent, so this call also proves that the old link was
  // cleared.
  other->AddChild(child);
  EXPECT_EQ(child->Parent(), other.get());
}

TEST(Object3DDeath, SecondParent) {
  auto a = std::make_shared<Object3D>("a", up);
  auto b = std::make_shared<Object3D>("b", up);
  auto child = std::make_shared<Object3D>("c", up);
  a->AddChild(child);
  // A child has to be removed from its first parent before another node can take it.
  EXPECT_TORVIK_DEATH(b->AddChild(child), "TORVIK ASSERT: child->parent_ == nullptr");
}

}  // namespace object3d_test
}  // namespace Torvik
