#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/Base/RectilinearCamera.h"
#include "Engine/Render/RenderObject.h"
#include "fake_gfx.h"
#include "torvik_test_util.h"

namespace Torvik {
namespace render_object_test {

const glm::vec3 up(0.0f, 1.0f, 0.0f);

// Creates `textures` textures in InitRenderResource (plus one under a shared
// label when given) and records the hooks it sees.
class TestObject : public RenderObject {
 public:
  TestObject(const std::string& name, std::vector<std::string>* log = nullptr, int32_t result = 0)
      : RenderObject(name, up), log(log), result(result) {}
  int32_t InitRenderResource() override {
    initCalls++;
    for (int i = 0; i < textures; i++) created.push_back(gfx()->CreateResource(TextureSetup::RenderTarget2D(4, 4)));
    if (sharedLabel != InvalidResourceLabel) {
      gfx()->PushResourceLabel(sharedLabel);
      created.push_back(gfx()->CreateResource(TextureSetup::RenderTarget2D(8, 8)));
      gfx()->PopResourceLabel();
    }
    return result;
  }
  void OnBeforeRender(Camera* camera, const glm::vec4& viewport) override {
    note("before");
    RenderObject::OnBeforeRender(camera, viewport);
  }
  int32_t OnRender(Camera*) override {
    note("render");
    return renderResult;
  }
  void OnAfterRender(Camera* camera) override {
    note("after");
    RenderObject::OnAfterRender(camera);
  }
  AppContext* Context() const { return appContext_; }
  void MarkDestructed() { destructed_ = true; }

  std::vector<std::string>* log;
  int32_t result;
  int32_t renderResult = 0;
  int textures = 1;
  ResourceLabel sharedLabel = InvalidResourceLabel;
  int initCalls = 0;
  std::vector<Id> created;

 private:
  void note(const char* hook) {
    if (log) log->push_back(name_ + ":" + hook);
  }
};

class FailingGroup : public RenderObjectGroup {
 public:
  FailingGroup() : RenderObjectGroup("failing", up) {}
  int32_t InitRenderResource() override { return 7; }
};

TEST(RenderObject, InitRunsOncePerContext) {
  test::FakeContext a, b;
  auto obj = std::make_shared<TestObject>("obj");
  EXPECT_FALSE(obj->IsCamera());
  EXPECT_TRUE(obj->IsRenderObject());
  EXPECT_EQ(obj->Init(a.ctx()), 0);
  EXPECT_EQ(obj->Init(a.ctx()), 0);
  EXPECT_EQ(obj->initCalls, 1);
  EXPECT_EQ(a.rec().NumCreated(), 1);
  EXPECT_TRUE(a.rec().labelStack.empty());
  // The resource carries the object's label.
  EXPECT_EQ(a.rec().resources[0].label, obj->GetResourceLabel());

  // Another context runs it again and replaces the label.
  obj->Init(b.ctx());
  EXPECT_EQ(obj->initCalls, 2);
  EXPECT_EQ(obj->Context(), b.ctx());
  EXPECT_EQ(obj->GetResourceLabel(), b.rec().resources[0].label);
}

TEST(RenderObject, AddedBelowInitialisedGroupStartsAtOnce) {
  test::FakeContext fx;
  auto group = std::make_shared<RenderObjectGroup>("group", up);
  auto early = std::make_shared<TestObject>("early");
  group->AddChild(early);
  EXPECT_FALSE(early->IsInited());

  EXPECT_EQ(group->Init(fx.ctx()), 0);
  EXPECT_EQ(early->initCalls, 1);

  // Below a plain node below the group: the walk passes the plain node.
  auto plain = std::make_shared<Object3D>("plain", up);
  group->AddChild(plain);
  auto late = std::make_shared<TestObject>("late");
  testing::internal::CaptureStdout();
  plain->AddChild(late);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "RenderObject(late) OnObjectAdded: Init\n");
  EXPECT_EQ(late->Context(), fx.ctx());
  EXPECT_EQ(late->initCalls, 1);

  // A subtree added below an initialised group initialises as a whole.
  auto sub = std::make_shared<RenderObjectGroup>("sub", up);
  auto leaf = std::make_shared<TestObject>("leaf");
  sub->AddChild(leaf);
  EXPECT_FALSE(leaf->IsInited());
  group->AddChild(sub);
  EXPECT_EQ(leaf->initCalls, 1);
}

TEST(RenderObject, GroupResultsAndFailingGroup) {
  test::FakeContext fx;
  auto group = std::make_shared<RenderObjectGroup>("group", up);
  auto three = std::make_shared<TestObject>("three", nullptr, 3);
  auto zero = std::make_shared<TestObject>("zero", nullptr, 0);
  group->AddChild(three);
  group->AddChild(zero);
  EXPECT_EQ(group->Init(fx.ctx()), 3);
  EXPECT_EQ(zero->initCalls, 1);

  auto failing = std::make_shared<FailingGroup>();
  auto child = std::make_shared<TestObject>("child");
  failing->AddChild(child);
  EXPECT_EQ(failing->Init(fx.ctx()), 7);
  EXPECT_FALSE(child->IsInited());
}

TEST(RenderObject, HooksVisibilityAndSceneViewport) {
  test::FakeContext fx;
  std::vector<std::string> log;
  auto scene = std::make_shared<Scene>("scene", up);
  auto group = std::make_shared<RenderObjectGroup>("group", up);
  auto a = std::make_shared<TestObject>("a", &log);
  auto b = std::make_shared<TestObject>("b", &log);
  auto hidden = std::make_shared<TestObject>("hidden", &log);
  scene->AddChild(group);
  group->AddChild(a);
  group->AddChild(hidden);
  scene->AddChild(b);
  hidden->visible_ = false;
  a->renderResult = 5;
  ASSERT_EQ(scene->Init(fx.ctx()), 0);

  PerspectiveCamera cam(1.0f, 1.0f, "cam", up);
  scene->viewportRect_ = {1, 2, 30, 40};
  const glm::vec4 viewport(0, 0, 30, 40);
  scene->OnBeforeRender(&cam, viewport);
  EXPECT_EQ(a->GetViewport(), viewport);
  EXPECT_EQ(scene->OnRender(&cam), 5);
  scene->OnAfterRender(&cam);
  EXPECT_EQ(a->GetViewport(), glm::vec4(0.0f));
  EXPECT_EQ(log, (std::vector<std::string>{"a:before", "b:before", "a:render", "b:render", "a:after", "b:after"}));
  ASSERT_EQ(fx.rec().viewports.size(), 1u);
  EXPECT_EQ(fx.rec().viewports[0], (std::array<int32_t, 4>{1, 2, 30, 40}));

  // An invisible group skips its whole subtree.
  log.clear();
  group->visible_ = false;
  scene->OnBeforeRender(&cam, viewport);
  EXPECT_EQ(group->OnRender(&cam), 0);
  EXPECT_EQ(scene->OnRender(&cam), 0);
  scene->OnAfterRender(&cam);
  EXPECT_EQ(log, (std::vector<std::string>{"b:before", "b:render", "b:after"}));

  // An invisible scene applies no viewport.
  scene->visible_ = false;
  EXPECT_EQ(scene->OnRender(&cam), 0);
  EXPECT_EQ(fx.rec().viewports.size(), 2u);
}

TEST(RenderObject, UninitialisedObjectWarnsAndKeepsNoViewport) {
  auto obj = std::make_shared<TestObject>("lonely");
  PerspectiveCamera cam(1.0f, 1.0f, "cam", up);
  testing::internal::CaptureStdout();
  obj->OnBeforeRender(&cam, glm::vec4(1, 2, 3, 4));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("RenderObject not init, can't render RenderObject: "), std::string::npos);
  EXPECT_NE(out.find(", name: lonely). You must call Init() after Render Object constructed\n"), std::string::npos);
  EXPECT_EQ(obj->GetViewport(), glm::vec4(0.0f));
}

TEST(RenderObject, GetScene) {
  auto scene = std::make_shared<Scene>("scene", up);
  auto group = std::make_shared<RenderObjectGroup>("group", up);
  auto obj = std::make_shared<TestObject>("obj");
  scene->AddChild(group);
  group->AddChild(obj);
  EXPECT_EQ(obj->GetScene(), scene.get());
  EXPECT_EQ(group->GetScene(), scene.get());
  EXPECT_EQ(scene->GetScene(), nullptr);
  EXPECT_EQ(std::make_shared<TestObject>("free")->GetScene(), nullptr);
}

TEST(RenderObject, DestructionFreesExactlyItsOwnResourcesAtCommit) {
  test::FakeContext fx;
  const ResourceLabel shared = 999;
  auto keep = std::make_shared<TestObject>("keep");
  auto gone = std::make_shared<TestObject>("gone");
  gone->textures = 2;
  gone->sharedLabel = shared;
  keep->Init(fx.ctx());
  gone->Init(fx.ctx());
  const std::vector<Id> goneIds = gone->created;
  const ResourceLabel goneLabel = gone->GetResourceLabel();
  ASSERT_EQ(fx.rec().NumAlive(), 4);

  gone.reset();
  EXPECT_EQ(fx.rec().destroyCalls, (std::vector<ResourceLabel>{goneLabel}));
  EXPECT_EQ(fx.rec().NumAlive(), 4);  // deferred to the frame's end
  fx.gfx()->CommitFrame();
  EXPECT_FALSE(fx.rec().Find(goneIds[0])->alive);
  EXPECT_FALSE(fx.rec().Find(goneIds[1])->alive);
  EXPECT_TRUE(fx.rec().Find(goneIds[2])->alive);  // the shared one stays
  EXPECT_TRUE(fx.rec().Find(keep->created[0])->alive);
}

TEST(RenderObject, DestructionAfterDiscardOnlyWarns) {
  test::FakeContext fx;
  auto obj = std::make_shared<TestObject>("late");
  obj->Init(fx.ctx());
  fx.gfx()->Discard();
  testing::internal::CaptureStdout();
  obj.reset();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("RenderObject destruct after gfx discarded! (RenderObject: "), std::string::npos);
  EXPECT_NE(out.find(", name: late)\n"), std::string::npos);
  fx.gfx()->Setup(GfxSetup());
}

TEST(RenderObjectDeath, UseAfterDestruction) {
  struct Case {
    const char* hook;
    void (*call)(TestObject&, AppContext*);
  } cases[] = {
      {"Init", [](TestObject& o, AppContext* c) { o.Init(c); }},
      {"OnBeforeRenderPass", [](TestObject& o, AppContext*) { o.RenderObject::OnBeforeRender(nullptr, glm::vec4()); }},
      {"OnAfterRenderPass", [](TestObject& o, AppContext*) { o.RenderObject::OnAfterRender(nullptr); }},
      {"IsCamera", [](TestObject& o, AppContext*) { o.IsCamera(); }},
      {"IsRenderObject", [](TestObject& o, AppContext*) { o.IsRenderObject(); }},
      {"OnObjectAdded", [](TestObject& o, AppContext*) { o.OnObjectAdded(); }},
  };
  test::FakeContext fx;
  for (const Case& c : cases) {
    TestObject obj("dead");
    obj.MarkDestructed();
    EXPECT_TORVIK_DEATH(c.call(obj, fx.ctx()), std::string("FATAL ERROR: RenderObject ") + c.hook +
                                                   ": after destructing. Maybe object destruct without removing "
                                                   "from object group\\?\n");
  }
}

TEST(RenderObjectDeath, CallerErrors) {
  TestObject obj("o");
  EXPECT_TORVIK_DEATH(obj.OnObjectAdded(), "TORVIK ASSERT: Parent\\(\\) != nullptr");
  EXPECT_TORVIK_DEATH(obj.gfx(), "TORVIK ASSERT: this->appContext_");
}

}  // namespace render_object_test
}  // namespace Torvik
