/*
 * Checks the setup structs that describe graphics resources before they are created, with no
 * engine running. Factories such as FromData or RenderTarget2D fill in a struct, the tests read
 * the fields back, and the struct's own assertions guard its fixed-size arrays. Resource Ids are
 * made up by hand, which works because the factories just store them. The death checks run in a
 * child process, so whatever they add to a struct is missing from the parent's copy, and later
 * counts depend on that.
 */
#include <gtest/gtest.h>

#include "Gfx/GfxSetup.h"
#include "Gfx/MeshSetup.h"
#include "Gfx/PassSetup.h"
#include "Gfx/PipelineSetup.h"
#include "Gfx/ShaderSetup.h"
#include "Gfx/TextureSetup.h"
#include "torvik_test_util.h"

namespace Torvik {
namespace {

TEST(GfxSetup, DefaultsAndOffscreen) {
  GfxSetup def;
  EXPECT_EQ(def.Width, 640);
  EXPECT_EQ(def.Height, 400);
  EXPECT_EQ(def.DepthFormat, PixelFormat::DEPTH);
  EXPECT_STREQ(def.Title.AsCStr(), "Torvik");
  EXPECT_STREQ(def.CanvasName.AsCStr(), "#canvas");
  for (int i = 0; i < GfxResourceType::NumResourceTypes; i++) EXPECT_EQ(def.ResourcePoolSize[i], 128);
  EXPECT_EQ(def.ResourceLabelStackCapacity, 256);
  EXPECT_EQ(def.ResourceRegistryCapacity, 256);
  EXPECT_FALSE(def.ToleratesSurfaceShortage);

  // Only the address matters: Offscreen has to hand the pointer through unchanged.
  int nativeContext = 0;
  GfxSetup off = GfxSetup::Offscreen(&nativeContext, nullptr);
  EXPECT_EQ(off.Width, 1);
  EXPECT_EQ(off.Height, 1);
  EXPECT_TRUE(off.IsOffscreen);
  EXPECT_TRUE(off.Windowed);
  EXPECT_TRUE(off.Title.Empty());
  EXPECT_EQ(off.NativeContext, &nativeContext);
  EXPECT_EQ(off.NativeSurface, nullptr);

  // Set after the factory call to show that GetDisplayAttrs reads the setup's current fields;
  // window and framebuffer both take the width of 1.
  off.SampleCount = 4;
  DisplayAttrs d = off.GetDisplayAttrs();
  EXPECT_EQ(d.WindowWidth, 1);
  EXPECT_EQ(d.FramebufferWidth, 1);
  EXPECT_EQ(d.SampleCount, 4);
  EXPECT_EQ(d.DepthPixelFormat, PixelFormat::DEPTH);
  EXPECT_TRUE(d.Windowed);
}

TEST(TextureSetup, Factories) {
  TextureSetup rt = TextureSetup::RenderTarget2D(320, 240, PixelFormat::RGBA8, PixelFormat::DEPTHSTENCIL);
  EXPECT_TRUE(rt.IsRenderTarget);
  EXPECT_TRUE(rt.HasDepth());
  EXPECT_EQ(rt.Sampler.WrapU, TextureWrapMode::ClampToEdge);
  EXPECT_EQ(rt.Sampler.WrapV, TextureWrapMode::ClampToEdge);
  EXPECT_EQ(rt.Sampler.WrapW, TextureWrapMode::Repeat);
  EXPECT_EQ(rt.Sampler.MagFilter, TextureFilterMode::Nearest);
  EXPECT_EQ(rt.Sampler.MinFilter, TextureFilterMode::Nearest);
  EXPECT_FALSE(TextureSetup().HasDepth());

  // The blueprint supplies what the arguments don't, here the Linear filter, while size, mip count
  // and format come from the call.
  TextureSetup blueprint;
  blueprint.Sampler.MagFilter = TextureFilterMode::Linear;
  TextureSetup px = TextureSetup::FromPixelData2D(16, 8, 3, PixelFormat::R8, blueprint);
  EXPECT_TRUE(px.ShouldSetupFromPixelData());
  EXPECT_EQ(px.Sampler.MagFilter, TextureFilterMode::Linear);
  EXPECT_EQ(px.ImageData.NumFaces, 1);
  EXPECT_EQ(px.ImageData.NumMipMaps, 3);
  TextureSetup vol = TextureSetup::FromPixelData3D(4, 4, 9, 1, PixelFormat::RGBA8);
  EXPECT_EQ(vol.Type, TextureType::Texture3D);
  EXPECT_EQ(vol.Depth, 9);

  // The two handles are arbitrary numbers that are simply read back. 11 is the highest mip count
  // accepted, since the count must stay below MaxNumTextureMipMaps, which is 12; the checks below
  // try 12 and 0, the nearest values outside.
  TextureSetup native = TextureSetup::FromNativeTexture(8, 8, 11, TextureType::TextureRectangle, PixelFormat::R8,
                                                        Usage::Dynamic, 42, 43);
  EXPECT_TRUE(native.ShouldSetupFromNativeTexture());
  EXPECT_EQ(native.NativeHandle[0], 42);
  EXPECT_EQ(native.NativeHandle[1], 43);
  EXPECT_EQ(native.NumMipMaps, 11);
  EXPECT_TORVIK_DEATH(TextureSetup::FromNativeTexture(8, 8, 12, TextureType::Texture2D, PixelFormat::R8,
                                                      Usage::Immutable, 1),
                      "TORVIK ASSERT: \\(numMipMaps > 0\\) && \\(numMipMaps < GfxConfig::MaxNumTextureMipMaps\\)");
  EXPECT_TORVIK_DEATH(TextureSetup::FromNativeTexture(8, 8, 0, TextureType::Texture2D, PixelFormat::R8,
                                                      Usage::Immutable, 1),
                      "numMipMaps > 0");
}

TEST(MeshSetup, PrimitiveGroups) {
  MeshSetup m = MeshSetup::FromData(Usage::Dynamic, Usage::Immutable);
  EXPECT_EQ(m.VertexUsage, Usage::Dynamic);
  EXPECT_EQ(MeshSetup().VertexUsage, Usage::InvalidUsage);
  m.AddPrimitiveGroup(PrimitiveGroup(0, 6));
  EXPECT_EQ(m.NumPrimitiveGroups(), 1);
  EXPECT_EQ(m.PrimitiveGroup(0).NumElements, 6);
  EXPECT_EQ(m.PrimitiveGroup(5).NumElements, 0) << "a zeroed slot";
  // The index is checked against the capacity of 8 and not against the number of groups added.
  // That is why slot 5 can be read above with one group present, while 8 asserts.
  EXPECT_TORVIK_DEATH(m.PrimitiveGroup(8), "TORVIK ASSERT: \\(index >= 0\\) && \\(index < GfxConfig::MaxNumPrimGroups\\)");
  // Adds seven groups to the one already there, filling all eight slots, so the next one must
  // assert.
  for (int i = 1; i < 8; i++) m.AddPrimitiveGroup(PrimitiveGroup(i, 1));
  EXPECT_TORVIK_DEATH(m.AddPrimitiveGroup(PrimitiveGroup(8, 1)),
                      "TORVIK ASSERT: this->numPrimGroups < GfxConfig::MaxNumPrimGroups");
  MeshSetup plain;
  EXPECT_TORVIK_DEATH(plain.AddPrimitiveGroup(PrimitiveGroup()), "TORVIK ASSERT: this->setupEmpty \\|\\| this->setupFromData");
}

TEST(ShaderSetup, BlocksAndTextures) {
  ShaderSetup s(Locator("EquiPlaneProgram"));
  EXPECT_EQ(s.Locator, Locator("EquiPlaneProgram"));
  s.SetProgramFromSources(ShaderLang::GLSL330, String("#version 330\nvs"), String("#version 330\nfs"));
  EXPECT_STREQ(s.VertexShaderSource(ShaderLang::GLSL330).AsCStr(), "#version 330\nvs");
  EXPECT_TRUE(s.FragmentShaderSource(ShaderLang::GLSLES3).Empty());
  // Both outputs start with values that are neither null nor 0, so the checks prove that the call
  // overwrites them when there is no byte code for the language.
  const void* ptr = &s;
  uint32_t size = 1;
  s.VertexShaderByteCode(ShaderLang::GLSL330, ptr, size);
  EXPECT_EQ(ptr, nullptr);
  EXPECT_EQ(size, 0u);

  s.AddUniformBlock(StringAtom("FSParams"), StringAtom("fsParams"), 0x1234, 64, ShaderStage::FS, 0);
  EXPECT_EQ(s.NumUniformBlocks(), 1);
  EXPECT_EQ(s.UniformBlockType(0), StringAtom("FSParams"));
  EXPECT_EQ(s.UniformBlockBindStage(0), ShaderStage::FS);
  s.AddTexture(StringAtom("tex"), TextureType::Texture2D, ShaderStage::FS, 0);
  // Both textures use bind slot 0, in different stages. They go into one list, so lut gets index
  // 1: the lookup returns the position in that list, not the bind slot, and stage and name must
  // both match.
  s.AddTexture(StringAtom("lut"), TextureType::Texture2D, ShaderStage::VS, 0);
  EXPECT_EQ(s.TextureIndexByStageAndName(ShaderStage::FS, StringAtom("tex")), 0);
  EXPECT_EQ(s.TextureIndexByStageAndName(ShaderStage::VS, StringAtom("tex")), -1);
  EXPECT_EQ(s.TextureIndexByStageAndName(ShaderStage::VS, StringAtom("lut")), 1);

  EXPECT_TORVIK_DEATH(
      {
        for (int i = 0; i < 9; i++) s.AddUniformBlock(StringAtom("B"), StringAtom("b"), 0, 16, ShaderStage::VS, i);
      },
      "TORVIK ASSERT: this->numUniformBlocks < GfxConfig::MaxNumUniformBlocks");
  // Two textures are present, so the 22nd add in the child fills the list at 24 and the 23rd
  // asserts.
  EXPECT_TORVIK_DEATH(
      {
        for (int i = 0; i < 23; i++) s.AddTexture(StringAtom("t"), TextureType::Texture2D, ShaderStage::FS, i);
      },
      "TORVIK ASSERT: this->numTextures < GfxConfig::MaxNumShaderTextures");
  for (int i = 2; i < 24; i++) s.AddTexture(StringAtom("t"), TextureType::Texture2D, ShaderStage::FS, i);
  EXPECT_EQ(s.NumTextures(), 24);
}

TEST(PipelineAndPassSetup, Factories) {
  VertexLayout layout({{VertexAttr::Position, VertexFormat::Float3}});
  // Slot 3 and stamp 9 belong to no real shader; the factory copies the Id without looking it up.
  Id shader(3, 9, GfxResourceType::Shader);
  PipelineSetup p = PipelineSetup::FromLayoutAndShader(layout, shader);
  EXPECT_EQ(p.Layouts[0].ByteSize(), 12);
  EXPECT_TRUE(p.Layouts[1].Empty());
  EXPECT_EQ(p.Shader, shader);
  EXPECT_EQ(p.PrimType, PrimitiveType::Triangles);
  EXPECT_EQ(p.BlendColor, glm::vec4(1, 1, 1, 1));
  EXPECT_EQ(p.BlendState.Hash, BlendState().Hash);
  EXPECT_FALSE(p.Locator.IsShared());
  EXPECT_FALSE(PipelineSetup().Shader.IsValid());

  Id color(1, 5, GfxResourceType::Texture);
  // The same Id serves as colour and depth-stencil texture. The second argument is optional, and
  // leaving it out gives an invalid depth-stencil Id.
  PassSetup pass = PassSetup::From(color, color);
  EXPECT_EQ(pass.ColorAttachments[0].Texture, color);
  EXPECT_EQ(pass.ColorAttachments[0].MipLevel, 0);
  EXPECT_FALSE(pass.ColorAttachments[1].Texture.IsValid());
  EXPECT_EQ(pass.DepthStencilTexture, color);
  EXPECT_EQ(pass.DefaultAction.Flags, 0x010F);
  EXPECT_FALSE(PassSetup::From(color).DepthStencilTexture.IsValid());
}

}  // namespace
}  // namespace Torvik
