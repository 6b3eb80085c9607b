// The render model base, the composite model, the scene features and the
// plane stitching and sphere models on a real engine context.
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "composite_render_model.h"
#include "dynamic_stitcher.h"
#include "offscreen_engine.h"
#include "plane_render_model.h"
#include "plane_stitching_render_model.h"
#include "render_model_test_util.h"
#include "render_test_util.h"
#include "sphere_render_model.h"
#include "stitch_fusion.h"
#include "stitch_rig.h"

namespace kovrender {
namespace {

constexpr float kPi = 3.14159265f;

// A model with a settable ratio and texture need; records what reaches the subclass.
struct ProbeModel : RenderModel {
  explicit ProbeModel(RenderModelType t = RenderModelType(RenderModelType::PLANE)) : RenderModel(t) {}
  void UpdateModel(const RenderModelType&) override {}
  bool SupportModel(const RenderModelType&) override { return true; }
  int RequiredTextureCount(VideoStream) const override { return need; }
  std::shared_ptr<Torvik::Camera> GetCamera() override { return camera; }
  float PreferredContentAspectRatio() const override { return ratio; }
  // Keeps the very pointers that arrive, so a test can tell a cloned frame from the original by
  // address.
  bool OnUpdateMediaTexture(const std::vector<std::shared_ptr<FrameTextureData>>& frames, zor::IdxTimed) override {
    received = frames;
    ++updates;
    return true;
  }
  void OnInit() override { ++inits; }
  int need = 1;
  float ratio = 0.0f;
  int updates = 0, inits = 0;
  std::vector<std::shared_ptr<FrameTextureData>> received;
  std::shared_ptr<Torvik::Camera> camera = std::make_shared<Torvik::OrthographicCamera>();
};

// Makes one frame with the given number of texture entries, not that many frames. The textures are
// null and only the samples are filled, so no engine is needed.
std::shared_ptr<FrameTextureData> Frame(int entries, int stream = 0, double timeMs = 0) {
  std::vector<TextureData> data;
  for (int i = 0; i < entries; ++i) {
    auto sample = std::make_shared<zor::MediaSample>(test::AllocFrame(4, 4, AV_PIX_FMT_RGBA));
    sample->meta->auxInt1 = stream;
    // The clip time is set after this assignment, which replaces the whole time record.
    sample->meta->srcIdxTimed = zor::IdxTimed(0, timeMs);
    sample->meta->srcIdxTimed.clipTimeMs = timeMs;
    data.push_back({nullptr, sample, 0});
  }
  return std::make_shared<FrameTextureData>(data);
}

// Checks how a content ratio is placed in a viewport, and how the general content modes turn into
// sphere modes. No model is initialised, so this part works without an engine.
TEST(ModelBase, ContentViewportAndModes) {
  ProbeModel m;
  m.ratio = 1.0f;
  m.GetRenderModelType().SetContentMode(RenderModelType::ASPECT_FIT);
  // Ratio 1 in 1000 by 500 is limited by the height: a 500 square, centred with x = (1000 - 500) /
  // 2 = 250.
  EXPECT_EQ(m.ResolveContentViewport(glm::vec4(0, 0, 1000, 500)), glm::vec4(250, 0, 500, 500));
  m.GetRenderModelType().SetContentMode(RenderModelType::ASPECT_FILL);
  // Filling takes the full width, so the square is 1000 high and starts at y = (500 - 1000) / 2 =
  // -250, outside the viewport.
  EXPECT_EQ(m.ResolveContentViewport(glm::vec4(0, 0, 1000, 500)), glm::vec4(0, -250, 1000, 1000));
  m.GetRenderModelType().SetContentMode(RenderModelType::SCALE_TO_FILL);
  // The content ratio plays no part here; the viewport comes back unchanged.
  EXPECT_EQ(m.ResolveContentViewport(glm::vec4(0, 0, 1000, 500)), glm::vec4(0, 0, 1000, 500));
  m.GetRenderModelType().SetContentMode(RenderModelType::DEFAULT);
  EXPECT_EQ(m.GetResolvedContentMode(), RenderModelType::ASPECT_FIT);

  // The caller may set a general mode on a sphere type. The model resolves fit and scale-to-fill
  // to their sphere versions, and DEFAULT to the sphere model's own default.
  RenderModelType sphere(RenderModelType::SPHERE_EQUIRECTANGULAR);
  sphere.SetContentMode(RenderModelType::ASPECT_FIT);
  EXPECT_EQ(SphereRenderModel(sphere).GetResolvedContentMode(), RenderModelType::SPHERE_ASPECT_FIT);
  sphere.SetContentMode(RenderModelType::SCALE_TO_FILL);
  EXPECT_EQ(SphereRenderModel(sphere).GetResolvedContentMode(), RenderModelType::SPHERE_SCALE_TO_FILL);
  sphere.SetContentMode(RenderModelType::DEFAULT);
  EXPECT_EQ(SphereRenderModel(sphere).GetResolvedContentMode(), RenderModelType::SPHERE_SCALE_TO_FILL);
}

TEST(ModelBase, FramesAreClonedAndAnEmptyListKeepsTheTime) {
  ProbeModel m;
  // -1 stands for no frame so far.
  EXPECT_EQ(m.GetCurrentMediaTextureTimeMs(), -1);
  auto frame = Frame(1, 0, 40);
  EXPECT_TRUE(m.UpdateMediaTextures({frame}, zor::IdxTimed(0, 7)));
  ASSERT_EQ(m.received.size(), 1u);
  // The plain update hands the subclass a clone, so the address differs. The variant without
  // cloning below passes the same pointer on.
  EXPECT_NE(m.received[0], frame);
  // The time comes from the sample, 40, and not from the argument, 7.
  EXPECT_EQ(m.GetCurrentMediaTextureTimeMs(), 40);
  EXPECT_TRUE(m.UpdateMediaTexturesWithoutClone({frame}, zor::IdxTimed(0, 7)));
  EXPECT_EQ(m.received[0], frame);
  // An empty list succeeds but never reaches the subclass, so the count stays at 2. It clears the
  // current textures while the last time, 40, remains.
  EXPECT_TRUE(m.UpdateMediaTextures({}, zor::IdxTimed(0, 9)));
  EXPECT_EQ(m.updates, 2);
  EXPECT_TRUE(m.GetCurrentMediaTextures().empty());
  EXPECT_EQ(m.GetCurrentMediaTextureTimeMs(), 40);
  test::CapturedLog log;
  // Unlike the time, the serial id is read from the current textures, so it is -1 with a log line
  // once the list is empty.
  EXPECT_EQ(m.GetCurrentMediaTextureSrcSerialId(), -1);
  EXPECT_NE(log.Text().find("current texture is empty, please check you have set it"), std::string::npos);
}

// The members depend on each other in this order: the pass is made from the engine and the target
// from the pass. Destruction runs in reverse, so the engine goes last.
struct ModelGl : testing::Test {
  Torvik::test::OffscreenEngine engine;
  Torvik::test::Pass pass = Torvik::test::MakePass(engine.gfx(), 64, 32);
  RenderTarget target{pass.pass, Torvik::PassAction::Clear()};
};

TEST_F(ModelGl, TextureCountCheckIsThrottled) {
  ProbeModel m;
  m.Init(engine.ctx());
  // A second Init does not reach the subclass again.
  m.Init(engine.ctx());
  EXPECT_EQ(m.inits, 1);
  m.SetRenderTarget(&target);
  EXPECT_EQ(m.RenderScene(glm::vec4(0, 0, 64, 32)), 0);  // no frame: no check

  m.need = 2;
  m.UpdateMediaTextures({Frame(1)}, zor::IdxTimed(0, 0));
  test::CapturedLog log;
  // One entry where two are needed refuses the render with -1.
  EXPECT_EQ(m.RenderScene(glm::vec4(0, 0, 64, 32)), -1);
  // These 100 failures add a single summary line to the one from the first failure.
  for (int i = 0; i < 100; ++i) m.RenderScene(glm::vec4(0, 0, 64, 32));
  const std::string text = log.Text();
  // This text also occurs inside the summary line, so finding it does not prove that the first
  // failure was logged at once. The count of two lines below does.
  EXPECT_NE(text.find("require texture count: 2, now have: 1"), std::string::npos);
  EXPECT_NE(text.find("[repeat 100 times] require texture count: 2, now have: 1"), std::string::npos);
  size_t lines = 0;
  for (size_t at = text.find("require texture count"); at != std::string::npos;
       at = text.find("require texture count", at + 1))
    ++lines;
  EXPECT_EQ(lines, 2u);

  m.need = 1;
  m.UpdateMediaTextures({Frame(2)}, zor::IdxTimed(0, 0));
  EXPECT_EQ(m.RenderScene(glm::vec4(0, 0, 64, 32)), 0);  // more than needed still draws
}

TEST(Composite, LayoutsAndIndexLists) {
  ModelLayout corner(0.5f, 0.5f, 0.25f, 0.25f);
  // Relative values are scaled by the input size: x = 0.5 * 1000 = 500, y = 0.5 * 500 = 250, width
  // 250 and height 125.
  EXPECT_EQ(corner.ResolveInputFrame(glm::vec4(0, 0, 1000, 500), 1), glm::vec4(500, 250, 250, 125));
  // The render frame counts y from the opposite edge: 500 - 250 - 125 = 125.
  EXPECT_EQ(corner.ResolveRenderFrame(glm::vec4(0, 0, 1000, 500), 1), glm::vec4(500, 125, 250, 125));
  ModelLayout thin(0, 0, 0.0001f, 1);
  // 0.0001 of 1000 would be 0.1, which is raised to 1 so that the frame keeps a width.
  EXPECT_EQ(thin.ResolveInputFrame(glm::vec4(0, 0, 1000, 500), 1).z, 1.0f);
  ModelLayout points(0, 0, 0, 0);
  // With anchor 1 the position names the centre of the layout. The values are absolute here and
  // multiplied by the scale, 2: the centre is (200, 100) and the size 80 by 40, so the corner lies
  // at (200 - 40, 100 - 20) = (160, 80).
  points.anchor = 1;
  points.xRelative = points.yRelative = points.widthRelative = points.heightRelative = 0;
  points.x.i = 100;
  points.y.i = 50;
  points.width.i = 40;
  points.height.i = 20;
  EXPECT_EQ(points.ResolveInputFrame(glm::vec4(0, 0, 1000, 500), 2), glm::vec4(160, 80, 80, 40));

  CompositeSubModel sub;
  // Each list holds just its own position, so the returned number shows directly which list was
  // picked.
  sub.textureIndices = {{0}, {1}, {2}, {3}};
  struct Row {
    std::vector<bool> bits;
    std::vector<int> streams;
    int sample;
    std::vector<unsigned> want;
  };
  // In the first row there are no bits, and the result is empty although lists exist.
  const Row rows[] = {{{}, {0, 0}, 0, {}},           {{false}, {0}, 0, {0}},         {{false, false}, {0, 0}, 1, {0}},
                      {{false, false}, {1, 0}, 1, {1}}, {{true, false}, {1, 1}, 1, {3}}, {{false, false}, {0, 1}, 1, {1}},
                      {{true, true}, {1, 0}, 0, {1}},   {{true, true}, {1, 0}, 2, {0}}};
  for (const Row& r : rows) EXPECT_EQ(sub.ResolveTextureIndices(r.bits, r.streams, r.sample), r.want);
}

TEST(Composite, FramesGoToTheSubModels) {
  test::RecordingComposite composite;
  auto a = std::make_shared<ProbeModel>(), b = std::make_shared<ProbeModel>();
  // Neither sub-model names any texture indices, so both take every frame and can share the same
  // clones.
  composite.GetSetup().subModels = {{a, ModelLayout(0, 0, 1, 1), "a", {}, {}}, {b, ModelLayout(0, 0, 1, 1), "b", {}, {}}};
  EXPECT_TRUE(composite.CanShareFrameAlgoData());
  auto samples = std::make_shared<zor::VideoSampleGroup>();
  auto one = Frame(1), two = Frame(1);
  // Two frames of one entry each: the main sample and a transition sample.
  samples->mainSamples = {one->GetTextureData(0).sample};
  samples->cutsceneSamples = {two->GetTextureData(0).sample};
  // The two null textures match the two samples, one each; the group turns them into two frames
  // with the main sample first.
  auto group = std::make_shared<MediaTextureGroup>(samples, std::vector<std::shared_ptr<MediaTexture>>(2));
  ASSERT_EQ(group->GetFrameTextures().size(), 2u);
  ASSERT_TRUE(composite.UpdateSubModelsInputTextureGroup(group));
  ASSERT_EQ(a->received.size(), 2u);
  EXPECT_EQ(a->received[0], b->received[0]);  // shared clones

  // Now the second sub-model takes only frame 1, so the two no longer receive the same input and
  // cannot share.
  composite.GetSetup().subModels[1].textureIndices = {{1}};
  EXPECT_FALSE(composite.CanShareFrameAlgoData());
  ASSERT_TRUE(composite.UpdateSubModelsInputTextureGroup(group));
  ASSERT_EQ(b->received.size(), 1u);
  EXPECT_EQ(b->received[0]->GetTextureDataCount(), 1);
  // Index 1 is the transition sample, because the main sample takes index 0.
  EXPECT_EQ(b->received[0]->GetTextureData(0).sample, samples->cutsceneSamples[0]);

  // Only two frames exist, so index 5 is refused. The whole update fails and both sub-models end
  // up without textures, even the first, whose own setup is valid.
  composite.GetSetup().subModels[1].textureIndices = {{5}};
  test::CapturedLog log;
  EXPECT_FALSE(composite.UpdateSubModelsInputTextureGroup(group));
  EXPECT_NE(log.Text().find("is bad texture indices: 5 "), std::string::npos);
  EXPECT_TRUE(a->GetCurrentMediaTextures().empty());
  EXPECT_TRUE(b->GetCurrentMediaTextures().empty());

}

TEST_F(ModelGl, PlaneUpdateModelTurnsTheCameraOnlyForANewConfiguration) {
  // Twice the arc cosine of w is the angle of a rotation. The absolute value is taken because q
  // and -q are the same rotation, and the minimum because a w rounded above 1 would make acos
  // return NaN.
  auto angle = [](const PlaneRenderModel& m) { return 2.0f * std::acos(std::min(1.0f, std::fabs(m.Camera()->GetQuaternion().w))); };
  RenderModelType turned(RenderModelType::PLANE);
  turned.planeRotationDegree_ = 90;
  PlaneRenderModel early{RenderModelType(RenderModelType::PLANE)};
  early.UpdateModel(turned);  // before Init: only stored
  EXPECT_NEAR(angle(early), 0.0f, 1e-6);
  // Init applies the stored type, so the camera turns by 90 degrees, pi / 2, only now.
  early.Init(engine.ctx());
  EXPECT_NEAR(angle(early), kPi / 2, 1e-5);

  PlaneRenderModel model{RenderModelType(RenderModelType::PLANE)};
  model.Init(engine.ctx());
  model.UpdateModel(turned);
  EXPECT_NEAR(angle(model), kPi / 2, 1e-5);
  const glm::quat before = model.Camera()->GetQuaternion();
  model.UpdateModel(turned);  // the same model: nothing changes
  // Compared exactly, without a tolerance: an equal configuration must not even recompute the
  // rotation to a slightly different value.
  EXPECT_EQ(model.Camera()->GetQuaternion(), before);
  // Rotation and filter size change in one update, and both have to arrive: the camera at 180
  // degrees and the size on the plane object.
  turned.planeRotationDegree_ = 180;
  turned.fixedBoxFilteringSize_ = 2.0f;
  model.UpdateModel(turned);
  EXPECT_NEAR(angle(model), kPi, 1e-5);
  EXPECT_EQ(model.PlaneObject()->fixedBoxFilteringSize_, 2.0f);
  // In this style the child process starts the test binary afresh instead of going on from a fork,
  // which matters when threads may be running.
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_DEATH(model.UpdateModel(RenderModelType(RenderModelType::PLANE_EQUIRECTANGULAR)), "SupportModel");
}

// The scene features on the plane stitching model (view points are (u, v) of the panorama).
struct Features : ModelGl {
  std::shared_ptr<PlaneStitchingRenderModel> model =
      std::make_shared<PlaneStitchingRenderModel>(RenderModelType(RenderModelType::PLANE_EQUIRECTANGULAR));
  // The position is normalised because stickers sit on the unit sphere. The id keeps its default
  // and is assigned by AddSticker.
  StickerFeature::StickerSetup at(const glm::vec3& p, float size) {
    StickerFeature::StickerSetup s;
    s.position = glm::normalize(p);
    s.size = size;
    return s;
  }
  // Counts all children of that name instead of looking for one, so a duplicate left behind by a
  // rebuild or update shows up as 2.
  int named(const std::string& name) {
    int n = 0;
    for (const auto& c : model->ObjectGroup()->Children()) n += c->Name() == name;
    return n;
  }
  // The view point of the direction `angle` radians right of (0, 0, -1).
  glm::vec2 beside(float angle) {
    glm::vec2 v;
    model->SpherePosToViewPoint(glm::vec3(std::sin(angle), 0, -std::cos(angle)), v);
    return v;
  }
};

TEST_F(Features, StickerIdsObjectsAndUpdates) {
  // Recorded before the model attached its group: no object yet.
  EXPECT_EQ(model->AddSticker(at({0, 0, -1}, 0.3f)), 1);
  // Init attaches the group, and the sticker recorded above gets its object.
  model->Init(engine.ctx());
  EXPECT_EQ(named("sticker1"), 1);
  EXPECT_EQ(model->AddSticker(at({1, 0, 0}, 0.3f)), 2);
  EXPECT_EQ(model->AddSticker(at({-1, 0, 0}, 0.3f)), 3);
  model->RemoveSticker(2);
  EXPECT_EQ(named("sticker2"), 0);
  // Id 2 is free again but is not reused, so a stale id cannot come to mean another sticker.
  EXPECT_EQ(model->AddSticker(at({0, 1, 0}, 0.3f)), 4);
  // A rebuild attaches the group again and makes no copies.
  RenderModelType same(RenderModelType::PLANE_EQUIRECTANGULAR);
  model->UpdateModel(same);
  EXPECT_EQ(named("sticker1"), 1);
  EXPECT_EQ(named("sticker4"), 1);

  auto before = model->ObjectGroup()->FindChild("sticker3");
  // Sticker 2 was removed, so the list holds 1, 3 and 4, and index 1 is sticker 3.
  StickerFeature::StickerSetup moved = model->GetStickerFeatureState().stickers[1];
  moved.position = glm::vec3(0, -1, 0);
  model->UpdateSticker(moved);
  // Moving keeps the object and only changes its setup.
  EXPECT_EQ(model->ObjectGroup()->FindChild("sticker3"), before);
  EXPECT_EQ(std::dynamic_pointer_cast<StickerRenderObject>(before)->Setup().position, glm::vec3(0, -1, 0));
  moved.size = 0.5f;
  model->UpdateSticker(moved);
  // A new size needs a new object. The count of 1 below shows that the old one left the group.
  EXPECT_NE(model->ObjectGroup()->FindChild("sticker3"), before);
  EXPECT_EQ(named("sticker3"), 1);
  model->UpdateSticker(at({0, 0, 1}, 1));  // id -1: nothing
  EXPECT_EQ(model->GetStickerFeatureState().stickers.size(), 3u);
}

TEST_F(Features, HitTestAndFrameRectangles) {
  model->Init(engine.ctx());
  model->AddSticker(at({0, 0, -1}, 0.3f));
  StickerFeature::StickerSetup hit;
  // Half of size 0.3 is 0.15 radians: 0.1 lies inside and 0.2 outside.
  EXPECT_TRUE(model->HitTest(beside(0.1f), hit));
  EXPECT_EQ(hit.id, 1);
  EXPECT_FALSE(model->HitTest(beside(0.2f), hit));
  // Overlapping: the nearer centre wins; on a tie the earlier one.
  model->AddSticker(at({std::sin(0.12f), 0, -std::cos(0.12f)}, 0.3f));
  // The point at 0.1 is 0.02 from the second sticker's centre at 0.12 and 0.1 from the first
  // one's, so 2 wins although both cover it.
  EXPECT_TRUE(model->HitTest(beside(0.1f), hit));
  EXPECT_EQ(hit.id, 2);
  // The third sticker lies exactly on the second, so their distances are equal and 2, added
  // earlier, stays the answer.
  model->AddSticker(at({std::sin(0.12f), 0, -std::cos(0.12f)}, 0.3f));
  EXPECT_TRUE(model->HitTest(beside(0.1f), hit));
  EXPECT_EQ(hit.id, 2);

  // A sticker put where a point shows is hit at that point, though the two directions' dot
  // product may round past 1.
  for (int id : {1, 2, 3}) model->RemoveSticker(id);
  // Misses are counted over the whole grid of 39 by 39 points, so a failure tells how many of the
  // 1521 are affected.
  int missed = 0;
  for (int i = 1; i < 40; ++i)
    for (int j = 1; j < 40; ++j) {
      const glm::vec2 point(i / 40.0f, j / 40.0f);
      StickerFeature::StickerSetup placed;
      placed.size = 0.3f;
      ASSERT_TRUE(model->ViewPointToSpherePos(point, placed.position));
      const int id = model->AddSticker(placed);
      missed += !model->HitTest(point, hit);
      // Removed at once, so that each point is tested against its own sticker and cannot be hit by
      // a neighbour's.
      model->RemoveSticker(id);
    }
  EXPECT_EQ(missed, 0);

  glm::vec4 rect;
  // The setup is passed in directly and was never added.
  ASSERT_TRUE(model->MapStickerToViewFrame(at({0, 0, -1}, 0.3f), rect));
  EXPECT_NEAR(rect.x + rect.z / 2, 0.5f, 1e-5);
  EXPECT_NEAR(rect.y + rect.w / 2, 0.5f, 1e-5);
  // The panorama spans 2 pi across and pi down, so size 0.3 takes 0.3 / 6.2832 = 0.0477 of the
  // width and 0.3 / 3.1416 = 0.0955 of the height.
  EXPECT_NEAR(rect.z, 0.3f / (2 * kPi), 2e-3);
  EXPECT_NEAR(rect.w, 0.3f / kPi, 2e-3);
}

TEST_F(Features, ViewPointsAndSphereRoundTrip) {
  model->Init(engine.ctx());
  glm::vec3 p;
  // The middle of the panorama looks along -z, and a quarter of the width further right is a turn
  // of 90 degrees, to +x.
  ASSERT_TRUE(model->ViewPointToSpherePos(glm::vec2(0.5f, 0.5f), p));
  EXPECT_NEAR(glm::distance(p, glm::vec3(0, 0, -1)), 0, 1e-6);
  model->ViewPointToSpherePos(glm::vec2(0.75f, 0.5f), p);
  EXPECT_NEAR(glm::distance(p, glm::vec3(1, 0, 0)), 0, 1e-6);
  // The whole top edge is one point, the upper pole, so u does not matter there.
  model->ViewPointToSpherePos(glm::vec2(0.3f, 0.0f), p);
  EXPECT_NEAR(glm::distance(p, glm::vec3(0, 1, 0)), 0, 1e-6);
  // An arbitrary rotation about a skewed axis, so that a swapped axis or a missing inverse in
  // either conversion cannot cancel out.
  model->SetSphereRotation(glm::rotate(glm::mat4(1.0f), 0.7f, glm::normalize(glm::vec3(1, 2, 3))));
  model->UpdateDefaultFacing(ZorvaCamera::FacingBack);
  // The order of the product matters: the facing is applied to a direction first and the sphere
  // rotation after it.
  EXPECT_EQ(model->ActiveObject()->GetSphereRotation(),
            model->GetSphereRotation() * RenderModelType::GetFacingRoationOf(ZorvaCamera::FacingBack));
  // v stays clear of 0 and 1, because at a pole all u values meet in one point and could not be
  // recovered.
  for (float u : {0.0f, 0.2f, 0.55f, 0.99f})
    for (float v : {0.01f, 0.3f, 0.5f, 0.97f}) {
      glm::vec2 back;
      model->ViewPointToSpherePos(glm::vec2(u, v), p);
      model->SpherePosToViewPoint(p, back);
      EXPECT_NEAR(back.x, u, 1e-4);
      EXPECT_NEAR(back.y, v, 1e-4);
    }
}

TEST(PlaneStitching, AspectTableAndChecks) {
  struct Row {
    RenderModelType::Type type;
    EquirectangularType in, out;
    float aspect;
  };
  // A full panorama is 2 to 1 and a half one 1 to 1. The rows with unequal types show which side
  // decides: the output type for PLANE_STITCHING, the input type for PLANE_EQUIRECTANGULAR and
  // PLANE_MERCATOR. The half Mercator ratio is half the full one, 2.38549 / 2 = 1.19275.
  const Row rows[] = {{RenderModelType::PLANE_STITCHING, EquirectangularType::FULL, EquirectangularType::FULL, 2},
                      {RenderModelType::PLANE_STITCHING, EquirectangularType::FULL, EquirectangularType::HALF, 1},
                      {RenderModelType::PLANE_EQUIRECTANGULAR, EquirectangularType::HALF, EquirectangularType::FULL, 1},
                      {RenderModelType::PLANE_EQUIRECTANGULAR, EquirectangularType::FULL, EquirectangularType::HALF, 2},
                      {RenderModelType::PLANE_MERCATOR, EquirectangularType::FULL, EquirectangularType::FULL, 2.38549f},
                      {RenderModelType::PLANE_MERCATOR, EquirectangularType::HALF, EquirectangularType::FULL, 1.19275f}};
  for (const Row& r : rows) {
    RenderModelType type(r.type);
    type.SetInputEquiType(r.in);
    type.SetOutputEquiType(r.out);
    // The type is printed on failure, since the loop would otherwise not tell which row was wrong.
    EXPECT_NEAR(PlaneStitchingRenderModel(type).PreferredContentAspectRatio(), r.aspect, 1e-4) << int(r.type);
  }
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_DEATH(PlaneStitchingRenderModel(RenderModelType(RenderModelType::SPHERE_STITCHING)), "SupportModel");
  // The model is made inside the statement and never initialised, so the conversion has to stop at
  // its Init check.
  EXPECT_DEATH(
      {
        PlaneStitchingRenderModel m{RenderModelType(RenderModelType::PLANE_EQUIRECTANGULAR)};
        glm::vec3 p;
        m.ViewPointToSpherePos(glm::vec2(0.5f), p);
      },
      "Init MUST be called before.");
}

// Uses the logo feature on its own, without a model, so the test can decide when the group
// arrives.
TEST(Logo, FacingTurnsItAndItWaitsForItsGroup) {
  Torvik::test::OffscreenEngine engine;
  for (int facing : {0, 1}) {
    LogoFeatureImpl logo(kPlaneStickerMesh, ZorvaCamera::Facing(facing));
    logo.EnableLogoFeature(true);
    logo.SetLogoSize(0.5f);
    // Enabled and sized, but with no group to hang on, so there is no object yet.
    EXPECT_EQ(logo.LogoObject(), nullptr);
    Torvik::Scene scene("scene", glm::vec3(0, 1, 0));
    auto group = std::make_shared<Torvik::RenderObjectGroup>("group", glm::vec3(0, 1, 0));
    scene.AddChild(group);
    // The scene is initialised with the group inside it before the logo receives the group.
    scene.Init(engine.ctx());
    logo.SetSphereObject(group.get());
    ASSERT_NE(logo.LogoObject(), nullptr);
    EXPECT_EQ(logo.LogoObject()->Setup().position, glm::vec3(0, -1, 0));
    // Facing 1 turns the logo by half a turn, facing 0 leaves it as it is.
    EXPECT_FLOAT_EQ(logo.LogoObject()->Setup().rotation, facing == 1 ? 3.1415927f : 0.0f);
    EXPECT_EQ(group->FindChild("LogoObject"), logo.LogoObject());
    // Disabling takes the object out of the group and does not merely hide it.
    logo.EnableLogoFeature(false);
    EXPECT_EQ(group->FindChild("LogoObject"), nullptr);
  }
}

TEST(Stabilizer, RotationIsIdentityWithoutAnEnabledStabilizer) {
  StabilizerFeatureImpl feature;
  EXPECT_EQ(feature.GetStabRotateMatrix(zor::IdxTimed(0, 10)), glm::mat4(1.0f));
  const glm::quat q = glm::angleAxis(0.5f, glm::vec3(0, 1, 0));
  // The state is enabled by default, so setting the stabiliser is enough for its rotation to be
  // used.
  feature.SetStablizer(std::make_shared<test::FixedStabilizer>(q));
  // Comparing the first column suffices here: a turn of 0.5 about y moves it from (1, 0, 0) to
  // about (0.878, 0, -0.479), far from the identity.
  EXPECT_LT(glm::distance(feature.GetStabRotateMatrix(zor::IdxTimed(0, 10))[0], glm::mat4_cast(q)[0]), 1e-6);
}

// The sphere model.

TEST_F(ModelGl, SphereSecondaryStreamSwitchesObjects) {
  RenderModelType type(RenderModelType::SPHERE_EQUIRECTANGULAR);
  {
    SphereRenderModel single(type);
    single.Init(engine.ctx());
    EXPECT_EQ(single.SecondaryObject(), nullptr);
    // Without a secondary object, the count for the secondary stream falls back to that of the
    // main object.
    EXPECT_EQ(single.RequiredTextureCount(VideoStream::kSecondary), single.MainObject()->RequiredTextureCount());
  }
  type.SetBuiltinSecondaryStreamSupport(true);
  SphereRenderModel model(type);
  model.Init(engine.ctx());
  ASSERT_NE(model.SecondaryObject(), nullptr);
  auto frame = test::AllocFrame(64, 32, AV_PIX_FMT_NV12);
  // The sequence 1, 0, 1 switches in both directions, so an object that was hidden once must
  // become visible again.
  for (int stream : {1, 0, 1}) {
    auto group = test::UploadGroup(engine.ctx(), frame, 0, stream);
    model.UpdateMediaTextures(group->GetFrameTextures(), group->GetSrcIdxTimed());
    const auto& active = stream ? model.SecondaryObject() : model.MainObject();
    const auto& other = stream ? model.MainObject() : model.SecondaryObject();
    EXPECT_EQ(model.ActiveObject(), active);
    EXPECT_TRUE(active->visible_);
    EXPECT_FALSE(other->visible_);
  }
  // A viewport of another aspect resets the controller's (scale-to-fill).
  model.SetRenderTarget(&target);
  // 64 by 32 gives an aspect of 2. The type's default content mode resolves to scale-to-fill, the
  // mode in which the controller follows the viewport.
  model.RenderScene(glm::vec4(0, 0, 64, 32));
  EXPECT_FLOAT_EQ(model.GetCameraController()->GetAspect(), 2.0f);
  type.SetPovMode(RenderModelType::ASPECT_4x3_TO_16x9);
  // The point-of-view mode overrides the controller's aspect, and this holds before Init too.
  EXPECT_FLOAT_EQ(SphereRenderModel(type).PreferredContentAspectRatio(), 1.777778f);
}

TEST_F(ModelGl, SphereUpdateModelKeepsOrRenewsStitchersAndFusion) {
  RenderModelType type(RenderModelType::SPHERE_STITCHING);
  // Offset, dynamic stitching and image fusion are set so that the main object asks for both a
  // stitcher and a fusion, which the assertions below confirm.
  type.SetOffset(stitch_rig::LensPairOffset());
  type.SetDynamicStitchType(DynamicStitchType(1));
  type.SetImageFusionEnable(true);
  SphereRenderModel model(type);
  model.Init(engine.ctx());
  // Holding shared pointers keeps the old instances alive, so a new one cannot land on the same
  // address and pass for the old.
  const auto stitcher = model.MainStitcher();
  const auto fusion = model.MainFusion();
  ASSERT_NE(stitcher, nullptr);
  ASSERT_NE(fusion, nullptr);
  const auto object = model.MainObject();

  RenderModelType contentOnly = type;
  contentOnly.SetContentMode(RenderModelType::ASPECT_FIT);
  test::CapturedLog log;
  // Only the content mode differs, so the slots stay filled and are reused, while the render
  // object itself is always rebuilt.
  model.UpdateModel(contentOnly);
  const std::string text = log.Text();
  EXPECT_NE(text.find("use existing stitcher"), std::string::npos);
  EXPECT_NE(text.find("use existing fusion instance"), std::string::npos);
  EXPECT_EQ(model.MainStitcher(), stitcher);
  EXPECT_EQ(model.MainFusion(), fusion);
  EXPECT_NE(model.MainObject(), object);

  RenderModelType accel = contentOnly;
  // The acceleration flags are handed to a fusion when it is made, so a change has to renew it;
  // the stitcher is renewed along with it.
  accel.SetHWAccelFlags(0);
  model.UpdateModel(accel);
  EXPECT_NE(model.MainStitcher(), stitcher);
  EXPECT_NE(model.MainFusion(), fusion);

  RenderModelType layout = accel;
  // The image layout is fixed for a model's lifetime; another layout needs a new model.
  layout.SetImageLayout(ImageLayout::RESPECTIVE_2_IMAGES);
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_DEATH(model.UpdateModel(layout), "ImageLayout cannot be updated via UpdateModel");
  EXPECT_DEATH(SphereRenderModel(RenderModelType(RenderModelType::SPHERE_AUTO)), "SupportModel");
}

TEST_F(ModelGl, SphereStabilizerTip) {
  SphereRenderModel model{RenderModelType(RenderModelType::SPHERE_EQUIRECTANGULAR)};
  model.Init(engine.ctx());
  auto stab = std::make_shared<test::FixedStabilizer>(glm::quat(1, 0, 0, 0));
  // Set before any frame, so the model does not count as started; the texture update below starts
  // it.
  model.SetStablizer(stab);
  auto group = test::UploadGroup(engine.ctx(), test::AllocFrame(64, 32, AV_PIX_FMT_NV12));
  model.UpdateMediaTextures(group->GetFrameTextures(), group->GetSrcIdxTimed());
  const char* tip = "tip:usually,shouldn't set stabilizer after render model started";
  {
    test::CapturedLog log;
    // Setting the same stabiliser again after the start is no change and brings no tip.
    model.SetStablizer(stab);
    EXPECT_EQ(log.Text().find(tip), std::string::npos);
  }
  test::CapturedLog log;
  // Both calls from here on exchange one stabiliser object for another with an equal rotation; it
  // is the object that counts, not its value.
  model.SetStablizer(std::make_shared<test::FixedStabilizer>(glm::quat(1, 0, 0, 0)));
  // The first SetStablizer call recorded the test's own thread, so this one is reported. Joining
  // at once makes sure the log is complete before it is read.
  std::thread([&] { model.SetStablizer(stab); }).join();
  const std::string text = log.Text();
  EXPECT_NE(text.find(tip), std::string::npos);
  EXPECT_NE(text.find("set stabilizer in multi thread"), std::string::npos);
  // The report does not block the call: the stabiliser set from the other thread is in use.
  EXPECT_EQ(model.GetStabilizerFeatureState().stabilizer, stab);
}

}  // namespace
}  // namespace kovrender
