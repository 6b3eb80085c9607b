/*
 * Checks the life of render objects against a real offscreen GL context: initialisation, the three
 * render hooks and the release of resources. Init passes from a group down to its children, and a
 * child added later picks up the context from above. Textures carry the label of the object that
 * made them, and destroying the object queues that label until CommitFrame. GL calls go to the
 * current context, so tests with two engines switch explicitly.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/Base/RectilinearCamera.h"
#include "Engine/Render/RenderObject.h"
#include "offscreen_engine.h"
#include "torvik_test_util.h"

namespace Torvik {
namespace render_object_test {

const glm::vec3 up(0.0f, 1.0f, 0.0f);

// Creates `textures` textures in InitRenderResource (plus the shared shader of
// the facade's cache when asked) and records the hooks it sees.
class TestObject : public RenderObject {
 public:
  // result is what InitRenderResource will return. With a null log the hooks are not recorded.
  TestObject(const std::string& name, std::vector<std::string>* log = nullptr, int32_t result = 0)
      : RenderObject(name, up), log(log), result(result) {}
  int32_t InitRenderResource() override {
    initCalls++;
    // These textures are created during Init, under the object's own label. The shader below comes
    // from the cache, where an equal setup yields the same id for each object that asks.
    for (int i = 0; i < textures; i++) created.push_back(gfx()->CreateResource(TextureSetup::RenderTarget2D(4, 4)));
    if (sharedShader) shader = gfx()->CreateOrGetResourceFromCache(test::ColorShaderSetup("shared-shader"));
    return result;
  }
  void OnBeforeRender(Camera* camera, const glm::vec4& viewport) override {
    // Logs before the base runs, so an entry appears even when the base refuses the call, for
    // example without Init.
    note("before");
    RenderObject::OnBeforeRender(camera, viewport);
  }
  int32_t OnRender(Camera*) override {
    // Returns a preset value and draws nothing, so tests can follow the result up the tree.
    note("render");
    return renderResult;
  }
  void OnAfterRender(Camera* camera) override {
    note("after");
    RenderObject::OnAfterRender(camera);
  }
  AppContext* Context() const { return appContext_; }
  // Puts a living object in the state it has after destruction, so the death tests can call it
  // without touching freed memory.
  void MarkDestructed() { destructed_ = true; }

  std::vector<std::string>* log;
  int32_t result;
  int32_t renderResult = 0;
  int textures = 1;
  bool sharedShader = false;
  Id shader;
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
  // Fails at once and does nothing for its children.
  int32_t InitRenderResource() override { return 7; }
};

TEST(RenderObject, InitRunsOncePerContext) {
  test::OffscreenEngine a;
  // Held by pointer so that it can be destroyed before a, at a chosen moment.
  auto b = std::make_unique<test::OffscreenEngine>();
  ASSERT_TRUE(a.makeCurrent());
  // Compared again after Init, which has to pop each label it pushes.
  const int32_t depth = a.labelDepth();
  auto obj = std::make_shared<TestObject>("obj");
  EXPECT_FALSE(obj->IsCamera());
  EXPECT_TRUE(obj->IsRenderObject());
  EXPECT_EQ(obj->Init(a.ctx()), 0);
  // The same context again returns 0 without a second InitRenderResource.
  EXPECT_EQ(obj->Init(a.ctx()), 0);
  EXPECT_EQ(obj->initCalls, 1);
  ASSERT_EQ(obj->created.size(), 1u);
  EXPECT_NE(a.texture(obj->created[0]), nullptr);
  EXPECT_EQ(a.labelDepth(), depth);
  // The resource carries the object's label.
  a.gfx()->DestroyResources(obj->GetResourceLabel());
  // The texture goes only with the commit. That it goes at all shows it was created under the
  // object's label.
  a.gfx()->CommitFrame();
  EXPECT_EQ(a.texture(obj->created[0]), nullptr);

  // Another context runs it again and replaces the label.
  ASSERT_TRUE(b->makeCurrent());
  obj->Init(b->ctx());
  EXPECT_EQ(obj->initCalls, 2);
  EXPECT_EQ(obj->Context(), b->ctx());
  EXPECT_NE(b->texture(obj->created[1]), nullptr);
  // The label read here is the one from b. It frees created[1], so the second run did not go on
  // using the label from a.
  b->gfx()->DestroyResources(obj->GetResourceLabel());
  b->gfx()->CommitFrame();
  EXPECT_EQ(b->texture(obj->created[1]), nullptr);
  // Each engine goes with its own context current, after its objects.
  obj.reset();
  b.reset();
  // a is destroyed at the end of the scope and needs its own context current for that.
  ASSERT_TRUE(a.makeCurrent());
}

TEST(RenderObject, AddedBelowInitialisedGroupStartsAtOnce) {
  test::OffscreenEngine fx;
  auto group = std::make_shared<RenderObjectGroup>("group", up);
  auto early = std::make_shared<TestObject>("early");
  group->AddChild(early);
  // The group has no context yet, so adding a child starts nothing.
  EXPECT_FALSE(early->IsInited());

  // Init reaches children that were added before it.
  EXPECT_EQ(group->Init(fx.ctx()), 0);
  EXPECT_EQ(early->initCalls, 1);

  // Below a plain node below the group: the walk passes the plain node.
  auto plain = std::make_shared<Object3D>("plain", up);
  group->AddChild(plain);
  auto late = std::make_shared<TestObject>("late");
  testing::internal::CaptureStdout();
  // The plain node has no context to give, so late must climb one level further, to the group, to
  // find one.
  plain->AddChild(late);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "RenderObject(late) OnObjectAdded: Init\n");
  EXPECT_EQ(late->Context(), fx.ctx());
  EXPECT_EQ(late->initCalls, 1);

  // A subtree added below an initialised group initialises as a whole.
  auto sub = std::make_shared<RenderObjectGroup>("sub", up);
  auto leaf = std::make_shared<TestObject>("leaf");
  sub->AddChild(leaf);
  EXPECT_FALSE(leaf->IsInited());
  // leaf was added while sub had no context. It starts now because the Init of sub carries on
  // downwards.
  group->AddChild(sub);
  EXPECT_EQ(leaf->initCalls, 1);
}

TEST(RenderObject, GroupResultsAndFailingGroup) {
  test::OffscreenEngine fx;
  auto group = std::make_shared<RenderObjectGroup>("group", up);
  auto three = std::make_shared<TestObject>("three", nullptr, 3);
  auto zero = std::make_shared<TestObject>("zero", nullptr, 0);
  group->AddChild(three);
  group->AddChild(zero);
  // The 3 of the first child does not stop the second from starting, and the 0 that follows does
  // not overwrite it.
  EXPECT_EQ(group->Init(fx.ctx()), 3);
  EXPECT_EQ(zero->initCalls, 1);

  auto failing = std::make_shared<FailingGroup>();
  auto child = std::make_shared<TestObject>("child");
  failing->AddChild(child);
  // The group's own failure is returned as it is, and its child is never started.
  EXPECT_EQ(failing->Init(fx.ctx()), 7);
  EXPECT_FALSE(child->IsInited());
}

TEST(RenderObject, HooksVisibilityAndSceneViewport) {
  test::OffscreenEngine fx;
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
  // This rectangle goes to GL, while the separate viewport argument is what the objects store.
  // Their offsets differ, so mixing them up would show.
  scene->viewportRect_ = {1, 2, 30, 40};
  const glm::vec4 viewport(0, 0, 30, 40);
  scene->OnBeforeRender(&cam, viewport);
  EXPECT_EQ(a->GetViewport(), viewport);
  // The 5 from a comes up through group and scene although b returns 0 after it.
  EXPECT_EQ(scene->OnRender(&cam), 5);
  scene->OnAfterRender(&cam);
  // The after hook clears the stored viewport, so it is valid only between the before and after
  // calls.
  EXPECT_EQ(a->GetViewport(), glm::vec4(0.0f));
  // Each hook runs over the whole tree before the next one starts, in the order the children were
  // added. hidden appears nowhere.
  EXPECT_EQ(log, (std::vector<std::string>{"a:before", "b:before", "a:render", "b:render", "a:after", "b:after"}));
  GLint vp[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, vp);
  EXPECT_EQ(std::vector<GLint>(vp, vp + 4), (std::vector<GLint>{1, 2, 30, 40}));

  // An invisible group skips its whole subtree.
  log.clear();
  group->visible_ = false;
  scene->OnBeforeRender(&cam, viewport);
  // Called directly, the invisible group also returns 0, so the 5 of a is not reached.
  EXPECT_EQ(group->OnRender(&cam), 0);
  EXPECT_EQ(scene->OnRender(&cam), 0);
  scene->OnAfterRender(&cam);
  EXPECT_EQ(log, (std::vector<std::string>{"b:before", "b:render", "b:after"}));

  // An invisible scene applies no viewport.
  fx.gfx()->ApplyViewPort(0, 0, 8, 8, false);
  scene->visible_ = false;
  EXPECT_EQ(scene->OnRender(&cam), 0);
  glGetIntegerv(GL_VIEWPORT, vp);
  EXPECT_EQ(std::vector<GLint>(vp, vp + 4), (std::vector<GLint>{0, 0, 8, 8}));
}

TEST(RenderObject, UninitialisedObjectWarnsAndKeepsNoViewport) {
  auto obj = std::make_shared<TestObject>("lonely");
  PerspectiveCamera cam(1.0f, 1.0f, "cam", up);
  testing::internal::CaptureStdout();
  obj->OnBeforeRender(&cam, glm::vec4(1, 2, 3, 4));
  const std::string out = testing::internal::GetCapturedStdout();
  // The message is checked in two pieces, since the text between them is not fixed here.
  EXPECT_NE(out.find("RenderObject not init, can't render RenderObject: "), std::string::npos);
  EXPECT_NE(out.find(", name: lonely). You must call Init() after Render Object constructed\n"), std::string::npos);
  // The refused call must not store the rectangle it was given.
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
  // The search begins above the node, so a scene does not count as its own scene.
  EXPECT_EQ(scene->GetScene(), nullptr);
  // An object outside any tree gets null. The temporary lives until the end of this statement.
  EXPECT_EQ(std::make_shared<TestObject>("free")->GetScene(), nullptr);
}

TEST(RenderObject, DestructionFreesExactlyItsOwnResourcesAtCommit) {
  test::OffscreenEngine fx;
  auto keep = std::make_shared<TestObject>("keep");
  auto gone = std::make_shared<TestObject>("gone");
  keep->sharedShader = true;
  gone->textures = 2;
  gone->sharedShader = true;
  keep->Init(fx.ctx());
  gone->Init(fx.ctx());
  ASSERT_TRUE(gone->shader.IsValid());
  // Equal ids are the precondition for the last checks, where one user of the program goes and the
  // other stays.
  EXPECT_EQ(gone->shader, keep->shader);  // one program through the cache
  // The GL names are read while the objects live, so that afterwards GL itself can be asked about
  // them.
  std::vector<GLuint> goneNames;
  for (const Id& id : gone->created) goneNames.push_back(fx.texture(id)->glTextures[0]);
  const GLuint keepName = fx.texture(keep->created[0])->glTextures[0];
  const GLuint program = fx.container().ShaderPool().Lookup(gone->shader)->glProgram;

  gone.reset();
  // Deferred to the frame's end.
  for (GLuint name : goneNames) EXPECT_TRUE(glIsTexture(name));
  fx.gfx()->CommitFrame();
  for (GLuint name : goneNames) EXPECT_FALSE(glIsTexture(name));
  EXPECT_TRUE(glIsTexture(keepName));
  // Had the shader been created under the label of gone, the commit would have deleted it with the
  // two textures.
  EXPECT_TRUE(glIsProgram(program));  // the shared shader stays
  EXPECT_NE(fx.container().ShaderPool().Lookup(keep->shader), nullptr);
}

TEST(RenderObject, DestructionAfterDiscardOnlyWarns) {
  test::OffscreenEngine fx;
  auto obj = std::make_shared<TestObject>("late");
  obj->Init(fx.ctx());
  // Takes the facade away while the object still holds its context. The destructor then prints a
  // warning in place of the release.
  fx.gfx()->Discard();
  testing::internal::CaptureStdout();
  obj.reset();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("RenderObject destruct after gfx discarded! (RenderObject: "), std::string::npos);
  EXPECT_NE(out.find(", name: late)\n"), std::string::npos);
}

TEST(RenderObjectDeath, UseAfterDestruction) {
  // The name in the message is not always the method's: OnBeforeRender reports itself as
  // OnBeforeRenderPass. The qualified calls go straight to the base and skip the logging
  // overrides.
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
  test::OffscreenEngine fx;
  for (const Case& c : cases) {
    // Each case gets an object of its own, never initialised, so the destructed check has to come
    // before any use of a context.
    TestObject obj("dead");
    obj.MarkDestructed();
    // The question mark is escaped because the text is matched as a pattern.
    EXPECT_TORVIK_DEATH(c.call(obj, fx.ctx()), std::string("FATAL ERROR: RenderObject ") + c.hook +
                                                   ": after destructing. Maybe object destruct without removing "
                                                   "from object group\\?\n");
  }
}

TEST(RenderObjectDeath, CallerErrors) {
  TestObject obj("o");
  // OnObjectAdded relies on the parent link, so it may run only once the node is in a tree.
  EXPECT_TORVIK_DEATH(obj.OnObjectAdded(), "TORVIK ASSERT: Parent\\(\\) != nullptr");
  // The facade is reached through the context that Init stores, so it cannot be asked for earlier.
  EXPECT_TORVIK_DEATH(obj.gfx(), "TORVIK ASSERT: this->appContext_");
}

}  // namespace render_object_test
}  // namespace Torvik
