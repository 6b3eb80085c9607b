/*
 * Drives the resource container against a live GL context. Create takes a slot from the pool of
 * the resource's type, puts the resource under the current label and can find a shared name again.
 * The tests then destroy by label, at once or through the deferred queue, and look at pools,
 * registry and GL names. Each test calls engine.Setup itself, since pool sizes are fixed there. GL
 * names have to be read while the resource is still in its pool.
 */
#include <vector>

#include <gtest/gtest.h>

#include "gl_engine.h"
#include "gl_test_env.h"
#include "torvik_test_util.h"

namespace Torvik {
namespace {

TextureSetup smallTexture(const Locator& loc = Locator::NonShared()) {
  TextureSetup setup = TextureSetup::FromPixelData2D(4, 4, 1, PixelFormat::RGBA8);
  setup.Locator = loc;
  return setup;
}

GfxSetup withTexturePool(int32_t size) {
  GfxSetup setup = GfxSetup::Offscreen(nullptr, nullptr);
  setup.ResourcePoolSize[GfxResourceType::Texture] = size;
  return setup;
}

ShaderSetup shaderFromSources(const Locator& loc, const char* vs, const char* fs) {
  ShaderSetup setup(loc);
  setup.SetProgramFromSources(ShaderLang::GLSL330, vs, fs);
  VertexLayout layout;
  layout.Add(VertexAttr::Position, VertexFormat::Float3);
  setup.SetInputLayout(layout);
  return setup;
}

const char* const kVS = "#version 330\nin vec3 position;\nvoid main() { gl_Position = vec4(position, 1.0); }\n";
const char* const kFS = "#version 330\nout vec4 color;\nvoid main() { color = vec4(1.0); }\n";

struct GfxResourceContainer : testing::Test {
  test::glEngine engine;
  _priv::gfxResourceContainer& rc() { return engine.container(); }
  _priv::texturePool& textures() { return engine.container().TexturePool(); }
};

TEST_F(GfxResourceContainer, FullPoolCollectsQueuedResourcesFirst) {
  ASSERT_TRUE(engine.Setup());
  const ResourceLabel queued = rc().PushLabel();
  std::vector<Id> first;
  std::vector<GLuint> firstNames;
  for (int i = 0; i < 10; i++) {
    first.push_back(rc().Create(smallTexture()));
    firstNames.push_back(textures().Lookup(first.back())->glTextures[0]);
  }
  rc().PopLabel();
  // Fills the default pool of 128 outside the label, so that only the first ten are queued below.
  for (int i = 10; i < 128; i++) ASSERT_TRUE(rc().Create(smallTexture()).IsValid());
  ASSERT_TRUE(textures().IsFull());

  rc().DestroyDeferred(queued);
  EXPECT_EQ(rc().DestroyQueue().Size(), 10);
  EXPECT_NE(textures().Lookup(first[0]), nullptr) << "deferred: still alive until collected";
  test::ClearLog();
  // The pool is full, so Create first collects the queue. That frees ten slots and the new texture
  // takes one, which leaves the 9 checked at the end.
  const Id extra = rc().Create(smallTexture());
  EXPECT_TRUE(test::Logged("Auto garbageCollect: Texture pool was full, check app for performance problem"))
      << test::LoggedText();
  ASSERT_NE(textures().Lookup(extra), nullptr);
  EXPECT_EQ(rc().DestroyQueue().Size(), 0);
  for (size_t i = 0; i < first.size(); i++) {
    EXPECT_EQ(textures().Lookup(first[i]), nullptr);
    // The 129th may have taken one of the freed names again.
    if (firstNames[i] != textures().Lookup(extra)->glTextures[0]) EXPECT_FALSE(glIsTexture(firstNames[i]));
  }
  EXPECT_EQ(textures().NumFreeSlots(), 9);
}

TEST_F(GfxResourceContainer, FullPoolWithNothingQueuedEndsTheProcess) {
  ASSERT_TRUE(engine.Setup(withTexturePool(2)));
  rc().Create(smallTexture());
  // Both slots are taken and the queue is empty, so collecting frees no slot for the third Create.
  rc().Create(smallTexture());
  // The assertion comes before any GL call.
  EXPECT_TORVIK_DEATH(rc().Create(smallTexture()), "TORVIK ASSERT: this->buffer.size\\(\\) > 0");
}

TEST_F(GfxResourceContainer, SharedLocatorSkipsTheFactory) {
  ASSERT_TRUE(engine.Setup());
  const Id a = rc().Create(smallTexture("shared-texture"));
  // An unchanged number of free slots shows that the second Create found the name and took no slot
  // of its own.
  const int32_t freeAfterFirst = textures().NumFreeSlots();
  const Id b = rc().Create(smallTexture("shared-texture"));
  EXPECT_EQ(a, b);
  EXPECT_EQ(textures().NumFreeSlots(), freeAfterFirst);
  EXPECT_NE(rc().Create(smallTexture()), rc().Create(smallTexture())) << "non-shared locators make new ones";
}

TEST_F(GfxResourceContainer, ReusedSlotGetsANewStamp) {
  // A single slot forces the second texture into the place of the first, so the stamp is the only
  // thing that tells the two Ids apart.
  ASSERT_TRUE(engine.Setup(withTexturePool(1)));
  const ResourceLabel label = rc().PushLabel();
  const Id a = rc().Create(smallTexture());
  rc().PopLabel();
  rc().Destroy(label);
  const Id b = rc().Create(smallTexture());
  EXPECT_EQ(a.SlotIndex, b.SlotIndex);
  EXPECT_NE(a.UniqueStamp, b.UniqueStamp);
  EXPECT_EQ(textures().Lookup(a), nullptr);
  EXPECT_NE(textures().Lookup(b), nullptr);

  // A second destruction of the stale Id frees nothing.
  test::ClearLog();
  // The stamp of a no longer matches, so the slot that b now occupies must stay assigned. Freeing
  // by slot index alone would destroy b.
  rc().destroyResource(a);
  EXPECT_TRUE(test::Logged("ResourcePool::Unassign(): id not in pool (type: '0', slot: '0')")) << test::LoggedText();
  EXPECT_EQ(textures().NumFreeSlots(), 0);
  EXPECT_NE(textures().Lookup(b), nullptr);
}

TEST_F(GfxResourceContainer, FailedShaderFreesItsSlot) {
  ASSERT_TRUE(engine.Setup());
  // Compared after the failure: an entry left behind for the name could make the next Create
  // return the dead Id instead of compiling.
  const int32_t entries = rc().Registry().NumEntries();
  test::ClearLog();
  const Id bad = rc().Create(shaderFromSources("broken", kVS, "#version 330\nvoid main() { undefined(); }\n"));
  EXPECT_FALSE(bad.IsValid());
  EXPECT_TRUE(test::Logged("SHADER LOG: ")) << test::LoggedText();
  EXPECT_TRUE(test::Logged("Compile Fragment shader failed.\ninitShader failed..")) << test::LoggedText();
  EXPECT_EQ(rc().ShaderPool().NumFreeSlots(), 128);
  EXPECT_EQ(rc().Registry().NumEntries(), entries);
  // The name is free for a working shader.
  const Id good = rc().Create(shaderFromSources("broken", kVS, kFS));
  EXPECT_NE(rc().ShaderPool().Lookup(good), nullptr);
}

TEST_F(GfxResourceContainer, AllLabelDestroysEverythingNamedShadersIncluded) {
  ASSERT_TRUE(engine.Setup());
  const Id shd = rc().Create(shaderFromSources("named-shader", kVS, kFS));
  const Id tex = rc().Create(smallTexture("named-texture"));
  // shd and tex are created before this push, so the label covers tex2 alone.
  const ResourceLabel label = rc().PushLabel();
  const Id tex2 = rc().Create(smallTexture());
  rc().PopLabel();
  const GLuint program = rc().ShaderPool().Lookup(shd)->glProgram;
  const GLuint texName = textures().Lookup(tex)->glTextures[0];
  ASSERT_TRUE(glIsProgram(program));

  // A caller's label leaves the named shader alone.
  rc().Destroy(label);
  EXPECT_EQ(textures().Lookup(tex2), nullptr);
  EXPECT_NE(rc().ShaderPool().Lookup(shd), nullptr);

  // AllResourceLabels matches every label, so this takes what the caller's label left over:
  // registry and texture pool end up empty and the GL objects are deleted.
  rc().Destroy(AllResourceLabels);
  EXPECT_EQ(rc().Registry().NumEntries(), 0);
  EXPECT_EQ(rc().ShaderPool().Lookup(shd), nullptr);
  EXPECT_EQ(textures().Lookup(tex), nullptr);
  EXPECT_FALSE(glIsProgram(program));
  EXPECT_FALSE(glIsTexture(texName));
  EXPECT_EQ(textures().NumFreeSlots(), 128);
}

TEST_F(GfxResourceContainer, SecondSetupEndsTheProcess) {
  ASSERT_TRUE(engine.Setup());
  // engine.Setup has already set up this container, so calling setup on it directly meets the
  // assertion.
  EXPECT_TORVIK_DEATH(rc().setup(GfxSetup::Offscreen(nullptr, nullptr), engine.pointers()),
                      "TORVIK ASSERT: !this->IsValid\\(\\)");
}

}  // namespace
}  // namespace Torvik
