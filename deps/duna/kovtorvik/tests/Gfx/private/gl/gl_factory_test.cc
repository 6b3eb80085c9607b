/*
 * Creates textures, passes, meshes, shaders and pipelines through the resource container, then
 * asks GL about the objects that came out: level sizes, pixels, buffer contents, attachments and
 * framebuffer status. Passes refer to textures and pipelines to shaders by Id, so those are
 * created first. The fixture turns an Id into the pooled object that holds the GL names. The query
 * helpers change GL bindings and several leave their object bound, so a test must bind what it
 * needs itself. The last test discards everything and checks that the names are gone.
 */
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "gl_engine.h"
#include "gl_test_env.h"
#include "torvik_test_util.h"

namespace Torvik {
namespace {

// Sets up a new engine for each test. The lookups return null for a resource whose creation
// failed, even where its Id is still valid, so tests check the pointer before they read through
// it.
struct GlFactory : testing::Test {
  test::glEngine engine;
  void SetUp() override { ASSERT_TRUE(engine.Setup()); }
  _priv::gfxResourceContainer& rc() { return engine.container(); }
  _priv::texture* tex(const Id& id) { return rc().TexturePool().Lookup(id); }
  _priv::renderPass* pass(const Id& id) { return rc().RenderPassPool().Lookup(id); }
  _priv::mesh* mesh(const Id& id) { return rc().MeshPool().Lookup(id); }
  _priv::shader* shader(const Id& id) { return rc().ShaderPool().Lookup(id); }
  _priv::pipeline* pipeline(const Id& id) { return rc().PipelinePool().Lookup(id); }
};

// The target must be the one the texture was created with. The texture stays bound afterwards. On
// a GL error the query writes nothing and the result is 0.
GLint texParam(GLenum target, GLuint name, GLenum param) {
  glBindTexture(target, name);
  GLint value = 0;
  glGetTexParameteriv(target, param, &value);
  return value;
}

// Reads a property of one mip level of a 2D texture. A level that was never allocated reports a
// width and height of 0, so a matching size also proves that the level exists.
GLint levelParam(GLuint name, GLint level, GLenum param) {
  glBindTexture(GL_TEXTURE_2D, name);
  GLint value = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, level, param, &value);
  return value;
}

// The 0xEE fill makes bytes that GL did not write stand out in a comparison.
std::vector<uint8_t> readLevel(GLuint name, GLint level, GLenum format, size_t bytes) {
  std::vector<uint8_t> out(bytes, 0xEE);
  glBindTexture(GL_TEXTURE_2D, name);
  // Rows must come back without padding. A 3 pixel RGB row has 9 bytes; the default alignment of 4
  // would start the second row at byte 12 and write past the end of an 18 byte vector. The setting
  // stays at 1 after the call.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, level, format, GL_UNSIGNED_BYTE, out.data());
  return out;
}

// Leaves the renderbuffer bound. That does not disturb framebuffers, which keep their own
// attachments.
GLint renderbufferParam(GLuint name, GLenum param) {
  glBindRenderbuffer(GL_RENDERBUFFER, name);
  GLint value = 0;
  glGetRenderbufferParameteriv(GL_RENDERBUFFER, param, &value);
  return value;
}

GLenum framebufferStatus(GLuint name) {
  glBindFramebuffer(GL_FRAMEBUFFER, name);
  GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  // Goes back to the default framebuffer, so that later GL calls don't touch the pass under test.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return status;
}

// Fetches the contents through GL and not from a CPU copy, with the same 0xEE marking as the
// texture reader. For an index buffer the binding is part of the bound vertex array, so that array
// has no index buffer after the final unbind.
std::vector<uint8_t> readBuffer(GLenum target, GLuint name, size_t bytes) {
  std::vector<uint8_t> out(bytes, 0xEE);
  glBindBuffer(target, name);
  glGetBufferSubData(target, 0, static_cast<GLsizeiptr>(bytes), out.data());
  glBindBuffer(target, 0);
  return out;
}

// The size is what GL allocated, so it also shows buffers that were created without data.
GLint bufferSize(GLenum target, GLuint name) {
  glBindBuffer(target, name);
  GLint size = 0;
  glGetBufferParameteriv(target, GL_BUFFER_SIZE, &size);
  glBindBuffer(target, 0);
  return size;
}

TEST_F(GlFactory, MipChainIsUploadedLevelByLevel) {
  TextureSetup setup = TextureSetup::FromPixelData2D(256, 256, 9, PixelFormat::RGBA8);
  setup.Sampler.MinFilter = TextureFilterMode::LinearMipmapLinear;
  std::vector<uint8_t> data;
  for (int m = 0; m < 9; m++) {
    const int side = 256 >> m;
    // The offset is taken before the vector grows. Level 0 starts at 0 with 256 * 256 * 4 = 262144
    // bytes, so level 1 starts at 262144 with 65536 bytes. Level m is filled with 10 + m, so an
    // upload from the wrong offset shows in the pixels.
    setup.ImageData.Offsets[0][m] = static_cast<int32_t>(data.size());
    setup.ImageData.Sizes[0][m] = side * side * 4;
    data.resize(data.size() + side * side * 4, static_cast<uint8_t>(10 + m));
  }
  const Id id = rc().Create(setup, data.data(), static_cast<int32_t>(data.size()));
  ASSERT_NE(tex(id), nullptr);
  const GLuint name = tex(id)->glTextures[0];
  ASSERT_TRUE(glIsTexture(name));
  // Nine levels is the full chain for 256: the last one, 256 >> 8, is a single pixel.
  for (int m = 0; m < 9; m++) {
    EXPECT_EQ(levelParam(name, m, GL_TEXTURE_WIDTH), 256 >> m) << m;
    const size_t bytes = static_cast<size_t>((256 >> m) * (256 >> m) * 4);
    EXPECT_EQ(readLevel(name, m, GL_RGBA, bytes), std::vector<uint8_t>(bytes, static_cast<uint8_t>(10 + m))) << m;
  }
  EXPECT_EQ(texParam(GL_TEXTURE_2D, name, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);

  // One level: the mipmap filter falls back and only level 0 is used.
  TextureSetup single = TextureSetup::FromPixelData2D(16, 16, 1, PixelFormat::RGBA8);
  single.Sampler.MinFilter = TextureFilterMode::LinearMipmapLinear;
  single.Sampler.MagFilter = TextureFilterMode::Linear;
  const GLuint singleName = tex(rc().Create(single))->glTextures[0];
  EXPECT_EQ(texParam(GL_TEXTURE_2D, singleName, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
  EXPECT_EQ(texParam(GL_TEXTURE_2D, singleName, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
  // Without this limit GL would expect a full mip chain as soon as a mipmap filter is set, and
  // would treat the texture as incomplete.
  EXPECT_EQ(texParam(GL_TEXTURE_2D, singleName, GL_TEXTURE_MAX_LEVEL), 0);

  // Data for fewer levels than the texture has: the rest are allocated empty.
  TextureSetup partial = TextureSetup::FromPixelData2D(64, 64, 7, PixelFormat::RGBA8);
  // The image data has its own level count, apart from the 7 levels of the texture. Only the first
  // 64 * 64 * 4 = 16384 bytes of the earlier vector are passed in.
  partial.ImageData.NumMipMaps = 1;
  partial.ImageData.Offsets[0][0] = 0;
  partial.ImageData.Sizes[0][0] = 64 * 64 * 4;
  const GLuint partialName = tex(rc().Create(partial, data.data(), 64 * 64 * 4))->glTextures[0];
  // An unallocated level would report 0 here. Level 6 is 64 >> 6 = 1 wide and level 3 is 64 >> 3 =
  // 8 high.
  EXPECT_EQ(levelParam(partialName, 6, GL_TEXTURE_WIDTH), 1);
  EXPECT_EQ(levelParam(partialName, 3, GL_TEXTURE_HEIGHT), 8);
}

TEST_F(GlFactory, OddWidthRowsArriveIntact) {
  // A row is 9 bytes, which is not a multiple of 4. If the upload used an alignment of 4, GL would
  // read the second row from byte 12 and the values 10, 11 and 12 would be lost.
  const uint8_t pixels[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};  // 3 x 2 RGB8
  TextureSetup setup = TextureSetup::FromPixelData2D(3, 2, 1, PixelFormat::RGB8);
  setup.ImageData.Sizes[0][0] = sizeof(pixels);
  // The alignment is context state that later uploads inherit. It is read before the upload, so
  // the check holds whatever value was set.
  GLint alignment = 0;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  const Id id = rc().Create(setup, pixels, sizeof(pixels));
  ASSERT_NE(tex(id), nullptr);
  EXPECT_EQ(readLevel(tex(id)->glTextures[0], 0, GL_RGB, sizeof(pixels)),
            std::vector<uint8_t>(pixels, pixels + sizeof(pixels)));
  GLint after = 0;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &after);
  EXPECT_EQ(after, alignment) << "the unpack alignment is restored";
}

TEST_F(GlFactory, ArrayTextureKeepsItsLayersOnEveryLevel) {
  TextureSetup setup = TextureSetup::FromPixelData3D(16, 16, 3, 3, PixelFormat::RGBA8);
  // The 3D setup is reused with another type, which turns its depth of 3 into a count of layers.
  // Layers are not halved from level to level.
  setup.Type = TextureType::TextureArray;
  const Id id = rc().Create(setup);
  ASSERT_NE(tex(id), nullptr);
  glBindTexture(GL_TEXTURE_2D_ARRAY, tex(id)->glTextures[0]);
  for (int m = 0; m < 3; m++) {
    GLint layers = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D_ARRAY, m, GL_TEXTURE_DEPTH, &layers);
    EXPECT_EQ(layers, 3) << m;
  }
  // A 3D texture's depth halves.
  const Id volume = rc().Create(TextureSetup::FromPixelData3D(16, 16, 4, 3, PixelFormat::RGBA8));
  glBindTexture(GL_TEXTURE_3D, tex(volume)->glTextures[0]);
  GLint depth = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_3D, 2, GL_TEXTURE_DEPTH, &depth);
  // The volume goes 4, 2, 1 over its three levels, so 4 >> 2 = 1 remains at level 2.
  EXPECT_EQ(depth, 1);
}

TEST_F(GlFactory, UnsupportedAndInvalidFormatsFail) {
  struct {
    PixelFormat::Code color;
    PixelFormat::Code depth;
    const char* warning;
  } const cases[] = {
      {PixelFormat::PVRTC4_RGBA, PixelFormat::None, "glTextureFactory: unsupported texture format for resource 'pvr'"},
      {PixelFormat::InvalidPixelFormat, PixelFormat::None,
       "glTextureFactory: Both color format and depth format are invalid"},
  };
  // The first case has a colour format that the desktop flavour does not support, the second has
  // neither a colour nor a depth format. Both must end in a failed slot and a warning, not in an
  // assertion.
  for (const auto& c : cases) {
    TextureSetup setup = TextureSetup::RenderTarget2D(8, 8, c.color, c.depth);
    setup.Locator = "pvr";
    // The log is cleared so that a warning from the previous case can't satisfy this one.
    test::ClearLog();
    const Id id = rc().Create(setup);
    EXPECT_TRUE(id.IsValid()) << "a failed texture keeps its slot";
    EXPECT_EQ(tex(id), nullptr);
    EXPECT_EQ(rc().TexturePool().Slot(id).State, ResourceState::Failed);
    EXPECT_TRUE(test::Logged(c.warning)) << test::LoggedText();
    // Releases the failed slot, so the next case, which uses the same locator, starts without it.
    rc().Destroy(DefaultResourceLabel);
  }
}

TEST_F(GlFactory, DepthOnlyTargetHasOnlyARenderbuffer) {
  const Id id = rc().Create(TextureSetup::RenderTarget2D(32, 16, PixelFormat::InvalidPixelFormat, PixelFormat::DEPTH));
  ASSERT_NE(tex(id), nullptr);
  // Without a colour format there is nothing to sample, so no texture name and no slot is made.
  // The depth storage is the whole resource.
  EXPECT_EQ(tex(id)->glTextures[0], 0u);
  EXPECT_EQ(tex(id)->numSlots, 0);
  const GLuint rb = tex(id)->glDepthRenderbuffer;
  ASSERT_TRUE(glIsRenderbuffer(rb));
  EXPECT_EQ(renderbufferParam(rb, GL_RENDERBUFFER_INTERNAL_FORMAT), GL_DEPTH_COMPONENT16);
  EXPECT_EQ(renderbufferParam(rb, GL_RENDERBUFFER_WIDTH), 32);
  EXPECT_TRUE(tex(id)->textureAttrs.HasDepthBuffer);

  // The same formats without the render target flag break a precondition, so this ends in an
  // assertion where the format errors above only fail the resource.
  TextureSetup notTarget = TextureSetup::RenderTarget2D(32, 16, PixelFormat::InvalidPixelFormat, PixelFormat::DEPTH);
  notTarget.IsRenderTarget = false;
  EXPECT_TORVIK_DEATH(rc().Create(notTarget), "TORVIK ASSERT: setup.IsRenderTarget");
}

TEST_F(GlFactory, MultisampledTargetResolvesThroughItsOwnFramebuffer) {
  TextureSetup setup = TextureSetup::RenderTarget2D(1920, 1080, PixelFormat::RGBA8, PixelFormat::DEPTHSTENCIL);
  setup.SampleCount = 4;
  const Id id = rc().Create(setup);
  _priv::texture* t = tex(id);
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(glIsTexture(t->glTextures[0]));
  EXPECT_EQ(levelParam(t->glTextures[0], 0, GL_TEXTURE_WIDTH), 1920);
  // The four-sample image is a renderbuffer and not a multisample texture. The ordinary texture
  // next to it receives the resolved picture and is the one to sample from.
  EXPECT_FALSE(t->glMSAATexture);
  ASSERT_TRUE(glIsRenderbuffer(t->glMSAARenderbuffer));
  EXPECT_EQ(renderbufferParam(t->glMSAARenderbuffer, GL_RENDERBUFFER_SAMPLES), 4);
  // Colour and depth must have the same sample count, otherwise the framebuffer of the pass would
  // be incomplete.
  EXPECT_EQ(renderbufferParam(t->glDepthRenderbuffer, GL_RENDERBUFFER_SAMPLES), 4);
  EXPECT_EQ(renderbufferParam(t->glDepthRenderbuffer, GL_RENDERBUFFER_INTERNAL_FORMAT), GL_DEPTH24_STENCIL8);

  const Id passId = rc().Create(PassSetup::From(id, id));
  _priv::renderPass* p = pass(passId);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(framebufferStatus(p->glFramebuffer), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
  // The resolve needs a second framebuffer with the single-sampled texture as its target. There is
  // one for each multisampled colour attachment, so index 1 stays 0 here.
  ASSERT_NE(p->glMSAAResolveFramebuffers[0], 0u);
  EXPECT_EQ(framebufferStatus(p->glMSAAResolveFramebuffers[0]), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
  EXPECT_EQ(p->glMSAAResolveFramebuffers[1], 0u);
  glBindFramebuffer(GL_FRAMEBUFFER, p->glFramebuffer);
  GLint type = 0;
  // A combined format has to be attached for stencil as well as depth. If only the depth point
  // were set, the type here would be GL_NONE, although the framebuffer would still be complete.
  glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE,
                                        &type);
  EXPECT_EQ(type, GL_RENDERBUFFER);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

TEST_F(GlFactory, RenderPassAttachmentsAndResolveFramebuffers) {
  TextureSetup msaa = TextureSetup::RenderTarget2D(64, 32);
  msaa.SampleCount = 4;
  PassSetup two;
  // Two multisampled colour attachments lead to two resolve framebuffers, at the same indices as
  // the attachments; index 2 is unused and stays 0.
  two.ColorAttachments[0].Texture = rc().Create(msaa);
  two.ColorAttachments[1].Texture = rc().Create(msaa);
  _priv::renderPass* p = pass(rc().Create(two));
  ASSERT_NE(p, nullptr);
  EXPECT_NE(p->glMSAAResolveFramebuffers[0], 0u);
  EXPECT_NE(p->glMSAAResolveFramebuffers[1], 0u);
  EXPECT_EQ(p->glMSAAResolveFramebuffers[2], 0u);

  // Single-sampled: the texture itself is the attachment.
  const Id plain = rc().Create(TextureSetup::RenderTarget2D(64, 32));
  _priv::renderPass* q = pass(rc().Create(PassSetup::From(plain)));
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->glMSAAResolveFramebuffers[0], 0u);
  glBindFramebuffer(GL_FRAMEBUFFER, q->glFramebuffer);
  GLint attached = 0;
  // Asks GL which object is attached, to prove that rendering goes straight into the texture and
  // no resolve is needed.
  glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME,
                                        &attached);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  EXPECT_EQ(static_cast<GLuint>(attached), tex(plain)->glTextures[0]);

  // Without a texture at attachment 0 the pass is refused.
  PassSetup gap;
  // Attachment 0 is left empty while attachment 1 is valid, so the refusal can only come from the
  // gap.
  gap.ColorAttachments[1].Texture = plain;
  test::ClearLog();
  const Id gapId = rc().Create(gap);
  EXPECT_EQ(pass(gapId), nullptr);
  EXPECT_EQ(rc().RenderPassPool().Slot(gapId).State, ResourceState::Failed);
  EXPECT_TRUE(test::Logged("has no texture at colour attachment 0")) << test::LoggedText();
}

TEST_F(GlFactory, NativeTexturesAreWrappedAndKept) {
  GLuint own = 0;
  glGenTextures(1, &own);
  glBindTexture(GL_TEXTURE_2D, own);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  // A label of its own lets the test destroy just the wrapped texture later on.
  const ResourceLabel label = rc().PushLabel();
  const Id id = rc().Create(
      TextureSetup::FromNativeTexture(4, 4, 1, TextureType::Texture2D, PixelFormat::RGBA8, Usage::Immutable, own));
  rc().PopLabel();
  ASSERT_NE(tex(id), nullptr);
  EXPECT_EQ(tex(id)->glTextures[0], own);
  // This flag marks the GL name as belonging to the caller. Destroying the resource must then
  // leave the name alive, and the test deletes it itself.
  EXPECT_TRUE(tex(id)->nativeHandles);
  rc().Destroy(label);
  EXPECT_TRUE(glIsTexture(own));
  glDeleteTextures(1, &own);
}

// Gives a vertex of 20 bytes: the position takes 12 and the texture coordinate follows at offset
// 12 with 8 more. The buffer sizes in the tests below are worked out from this.
VertexLayout posUv() {
  VertexLayout layout;
  layout.Add(VertexAttr::Position, VertexFormat::Float3).Add(VertexAttr::TexCoord0, VertexFormat::Float2);
  return layout;
}

TEST_F(GlFactory, StreamMeshHasTwoEqualBuffers) {
  MeshSetup setup = MeshSetup::FromData(Usage::Stream, Usage::InvalidUsage);
  setup.Layout = posUv();
  setup.NumVertices = 1000;
  // 1000 vertices of 20 bytes. The buffer must be exactly this large, since the test compares it
  // in full.
  std::vector<uint8_t> data(1000 * 20);
  for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<uint8_t>(i * 7);
  _priv::mesh* m = mesh(rc().Create(setup, data.data(), static_cast<int32_t>(data.size())));
  ASSERT_NE(m, nullptr);
  const auto& vb = m->buffers[_priv::mesh::vb];
  // A stream mesh has two slots. Both must receive the initial data, because a draw may use either
  // one before the first update.
  EXPECT_EQ(vb.numSlots, 2);
  for (GLuint name : vb.glBuffers) {
    EXPECT_EQ(bufferSize(GL_ARRAY_BUFFER, name), 20000);
    EXPECT_EQ(readBuffer(GL_ARRAY_BUFFER, name, data.size()), data);
  }
  EXPECT_NE(vb.glBuffers[0], vb.glBuffers[1]);
  EXPECT_EQ(m->buffers[_priv::mesh::ib].glBuffers[0], 0u) << "no indices, no index buffer";
}

TEST_F(GlFactory, FullScreenQuadWithAndWithoutFlip) {
  for (bool flip : {false, true}) {
    // This mesh lives on the stack and is passed straight to the factory, outside the pools.
    // Nothing else releases its GL buffers, so destroyMesh must be called at the end of each
    // round.
    _priv::mesh m;
    m.Setup.Layout = posUv();
    m.Setup.FullScreenQuadFlipV = flip;
    rc().Factory().createFullscreenQuad(&m);
    // Four vertices of 20 bytes, or 20 floats, make 80 bytes. Vertex n starts at float 5 * n, with
    // y at + 1 and the v coordinate at + 4, so vertex 3 has them at 16 and 19.
    const auto vertices = readBuffer(GL_ARRAY_BUFFER, m.buffers[_priv::mesh::vb].glBuffers[0], 80);
    float v[20];
    memcpy(v, vertices.data(), sizeof(v));
    // Vertex 0 is the top left corner (y = +1), vertex 3 the bottom left.
    EXPECT_EQ(v[1], 1.0f);
    // The flip changes only the texture coordinate, while the corner positions stay the same.
    // Unflipped, the top edge has v = 1, which fits GL's bottom-left texture origin.
    EXPECT_EQ(v[4], flip ? 0.0f : 1.0f) << flip;
    EXPECT_EQ(v[16], -1.0f);
    EXPECT_EQ(v[19], flip ? 1.0f : 0.0f) << flip;
    const auto indices = readBuffer(GL_ELEMENT_ARRAY_BUFFER, m.buffers[_priv::mesh::ib].glBuffers[0], 12);
    uint16_t idx[6];
    memcpy(idx, indices.data(), sizeof(idx));
    // Two triangles share the diagonal from vertex 0 to vertex 2. The indices are 16 bits wide, so
    // six of them fill the 12 bytes read.
    EXPECT_EQ(std::vector<uint16_t>(idx, idx + 6), (std::vector<uint16_t>{0, 2, 1, 0, 3, 2}));
    EXPECT_EQ(m.numPrimGroups, 1);
    EXPECT_EQ(m.primGroups[0].NumElements, 6);
    rc().Factory().destroyMesh(&m);
  }
}

// The main function never reads unusedBlock, which lets the linker drop it. The tests use it as a
// uniform that is declared but has no location.
const char* const kTwoSamplerVS =
    "#version 330\n"
    "in vec3 position;\nin vec2 texcoord0;\nin vec4 instance0;\n"
    "uniform vec4 vsParams[2];\nuniform vec4 unusedBlock[1];\n"
    "out vec2 uv;\n"
    "void main() { uv = texcoord0; gl_Position = vec4(position, 1.0) * vsParams[0] + instance0; }\n";
// Both samplers contribute to the colour, so the linker keeps both.
const char* const kTwoSamplerFS =
    "#version 330\n"
    "uniform sampler2D texA;\nuniform sampler2D texB;\n"
    "in vec2 uv;\nout vec4 color;\n"
    "void main() { color = texture(texA, uv) + texture(texB, uv); }\n";

// Describes the two sources above, with some entries that are meant not to match: a dropped
// uniform, a slot beyond the table and a texture the program does not declare. None of them may
// stop the shader from being created. The block sizes are in bytes, so 32 covers the two vec4 of
// vsParams.
ShaderSetup sampleShader() {
  ShaderSetup setup("sampler-shader");
  setup.SetProgramFromSources(ShaderLang::GLSL330, kTwoSamplerVS, kTwoSamplerFS);
  VertexLayout input;
  input.Add(VertexAttr::Position, VertexFormat::Float3)
      .Add(VertexAttr::TexCoord0, VertexFormat::Float2)
      .Add(VertexAttr::Instance0, VertexFormat::Float4);
  setup.SetInputLayout(input);
  setup.AddUniformBlock("vsParams", "vsParams", 1, 32, ShaderStage::VS, 0);
  setup.AddUniformBlock("unusedBlock", "unusedBlock", 2, 16, ShaderStage::VS, 1);
  setup.AddUniformBlock("vsParams", "vsParams", 1, 32, ShaderStage::VS, 4);  // no such slot
  // Slots 3, 1 and 0 are added in an order that differs from their numbers, so a mapping that
  // mistakes slots for texture units is caught.
  setup.AddTexture("texB", TextureType::Texture2D, ShaderStage::FS, 3);
  setup.AddTexture("missing", TextureType::Texture2D, ShaderStage::FS, 1);
  setup.AddTexture("texA", TextureType::Texture2D, ShaderStage::FS, 0);
  return setup;
}

TEST_F(GlFactory, ShaderMapsBlocksAndUnitsInSetupOrder) {
  test::ClearLog();
  _priv::shader* s = shader(rc().Create(sampleShader()));
  ASSERT_NE(s, nullptr);
  GLint linked = 0;
  glGetProgramiv(s->glProgram, GL_LINK_STATUS, &linked);
  EXPECT_EQ(linked, GL_TRUE);
  // The attribute locations equal the VertexAttr codes. The pipeline test relies on this, as it
  // finds its attributes by the same codes.
  EXPECT_EQ(glGetAttribLocation(s->glProgram, "texcoord0"), VertexAttr::TexCoord0);
  EXPECT_EQ(glGetAttribLocation(s->glProgram, "instance0"), VertexAttr::Instance0);

  EXPECT_EQ(s->getUniformLocation(ShaderStage::VS, 0), glGetUniformLocation(s->glProgram, "vsParams"));
  EXPECT_GE(s->getUniformLocation(ShaderStage::VS, 0), 0);
  EXPECT_EQ(s->getUniformLocation(ShaderStage::VS, 1), -1) << "optimised away";
  EXPECT_TRUE(test::Logged("Uniform 'unusedBlock' not found on shader, will be ignored!")) << test::LoggedText();
  EXPECT_TRUE(test::Logged("uniform block slot 4 of stage 0 is outside the table")) << test::LoggedText();
  // Looking up a slot beyond the table gives -1, the same answer as for a uniform that was not
  // found.
  EXPECT_EQ(s->getUniformLocation(ShaderStage::VS, 4), -1);

  EXPECT_EQ(s->getSamplerIndex(ShaderStage::FS, 3), 0) << "texB comes first";
  EXPECT_EQ(s->getSamplerIndex(ShaderStage::FS, 0), 1);
  EXPECT_EQ(s->getSamplerIndex(ShaderStage::FS, 1), -1) << "a texture the program lacks takes no unit";
  GLint unit = -1;
  // Reads the sampler uniform back from GL, since the unit must be stored in the program and not
  // only in the shader object. The unit is 1, because texB took 0.
  glGetUniformiv(s->glProgram, glGetUniformLocation(s->glProgram, "texA"), &unit);
  EXPECT_EQ(unit, 1);
  // Setting a sampler uniform needs the program to be bound. Both GL and the renderer's cached
  // value must be back at 0, or a later bind could be skipped by mistake.
  EXPECT_EQ(engine.renderer().cachedProgram(), 0u) << "the program is unbound again";
}

TEST_F(GlFactory, TexturesOutsideTheTablesAreLeftUnmapped) {
  std::string fs = "#version 330\nout vec4 color;\n";
  std::string sum = "vec4(0.0)";
  ShaderSetup setup("many-textures");
  // Adding all 18 samplers into the colour keeps the linker from removing one. The driver has to
  // accept that many in one fragment shader for the test to run.
  for (int i = 0; i < 18; i++) {
    const std::string name = "t" + std::to_string(i);
    fs += "uniform sampler2D " + name + ";\n";
    sum += " + texture(" + name + ", vec2(0.5))";
  }
  fs += "void main() { color = " + sum + "; }\n";
  setup.SetProgramFromSources(ShaderLang::GLSL330,
                              "#version 330\nin vec3 position;\nvoid main() { gl_Position = vec4(position, 1.0); }\n",
                              fs.c_str());
  VertexLayout input;
  input.Add(VertexAttr::Position, VertexFormat::Float3);
  setup.SetInputLayout(input);
  // A slot outside the fragment stage's table, 16 that fit and a 17th unit.
  setup.AddTexture("t17", TextureType::Texture2D, ShaderStage::FS, 16);
  // These take units 0 to 15 in order and use up all 16. That slot 0 gets unit 0 shows that the
  // entry added before them did not use one.
  for (int i = 0; i < 16; i++) {
    setup.AddTexture(("t" + std::to_string(i)).c_str(), TextureType::Texture2D, ShaderStage::FS, i);
  }
  // Slot 0 of the vertex stage is free and inside its table, so only the lack of a 17th unit can
  // refuse this texture.
  setup.AddTexture("t16", TextureType::Texture2D, ShaderStage::VS, 0);
  test::ClearLog();
  _priv::shader* s = shader(rc().Create(setup));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->getSamplerIndex(ShaderStage::FS, 15), 15);
  EXPECT_EQ(s->getSamplerIndex(ShaderStage::VS, 0), -1);
  EXPECT_TRUE(test::Logged("Texture 't16' needs more than 16 units, will be ignored!")) << test::LoggedText();
  EXPECT_TRUE(test::Logged("texture slot 16 of stage 1 is outside the table")) << test::LoggedText();
  EXPECT_EQ(s->getSamplerIndex(ShaderStage::FS, 16), -1);
  EXPECT_EQ(s->getSamplerIndex(ShaderStage::FS, 0), 0) << "the refused texture took no unit";
}

TEST_F(GlFactory, CompileAndLinkFailuresLogTheDriversText) {
  // A name created and deleted at once shows where GL is handing out names. Programs and shaders
  // share one name space, so the loop at the end can test the same 16 names for both.
  GLuint before = glCreateProgram();
  glDeleteProgram(before);
  struct {
    const char* vs;
    const char* fs;
    const char* logs[2];
  } const cases[] = {
      {"#version 330\nvoid main() { gl_Position = nothing; }\n", kTwoSamplerFS,
       {"SHADER LOG: ", "Compile Vertex shader failed."}},
      {"#version 330\nout vec3 uv;\nvoid main() { uv = vec3(0.0); gl_Position = vec4(0.0); }\n",
       "#version 330\nin vec2 uv;\nout vec4 color;\nvoid main() { color = vec4(uv, 0.0, 1.0); }\n",
       {"Failed to link program 'link-fails'", "error"}},
  };
  // The first case uses an undeclared identifier and fails to compile. In the second both stages
  // compile, but uv leaves as a vec3 and arrives as a vec2, so the failure appears only at link
  // time.
  for (const auto& c : cases) {
    ShaderSetup setup("link-fails");
    setup.SetProgramFromSources(ShaderLang::GLSL330, c.vs, c.fs);
    test::ClearLog();
    // A failed shader gives back an invalid Id, unlike a failed texture, which keeps a valid Id
    // and a failed slot.
    EXPECT_FALSE(rc().Create(setup).IsValid());
    for (const char* text : c.logs) EXPECT_TRUE(test::Logged(text)) << text << "\n" << test::LoggedText();
  }
  // No program or shader object of the failures is left.
  for (GLuint name = before; name < before + 16; name++) {
    EXPECT_FALSE(glIsProgram(name)) << name;
    EXPECT_FALSE(glIsShader(name)) << name;
  }
}

TEST_F(GlFactory, PipelineAttributesFollowTheShaderInput) {
  const Id shd = rc().Create(sampleShader());
  PipelineSetup setup;
  setup.Shader = shd;
  setup.Layouts[0] = posUv();
  setup.Layouts[0].Add(VertexAttr::Color0, VertexFormat::UByte4N);  // the shader lacks it
  // The second layout describes vertex buffer 1, which advances once per instance. Its attributes
  // must therefore get vbIndex 1 and a divisor equal to the step rate.
  setup.Layouts[1].Add(VertexAttr::Instance0, VertexFormat::Float4);
  setup.Layouts[1].StepFunction = VertexStepFunction::PerInstance;
  setup.Layouts[1].StepRate = 1;
  setup.PrimType = PrimitiveType::TriangleStrip;
  _priv::pipeline* p = pipeline(rc().Create(setup));
  ASSERT_NE(p, nullptr);
  const _priv::glVertexAttr& pos = p->glAttrs[VertexAttr::Position];
  EXPECT_EQ(pos.enabled, 1);
  EXPECT_EQ(pos.vbIndex, 0);
  // The stride counts Color0 although the shader ignores it: 12 + 8 + 4 = 24. The data is still in
  // the vertex, so leaving it out would shift every vertex after the first.
  EXPECT_EQ(pos.stride, 24);
  EXPECT_EQ(pos.size, 3);
  EXPECT_EQ(pos.type, static_cast<GLenum>(GL_FLOAT));
  EXPECT_EQ(p->glAttrs[VertexAttr::TexCoord0].offset, 12u);
  EXPECT_EQ(p->glAttrs[VertexAttr::Color0].enabled, 0);
  // A disabled attribute still carries its own index, so that its array can be switched off by
  // number.
  EXPECT_EQ(p->glAttrs[VertexAttr::Color0].index, VertexAttr::Color0);
  const _priv::glVertexAttr& inst = p->glAttrs[VertexAttr::Instance0];
  EXPECT_EQ(inst.enabled, 1);
  EXPECT_EQ(inst.vbIndex, 1);
  EXPECT_EQ(inst.divisor, 1);
  EXPECT_EQ(inst.stride, 16);
  EXPECT_EQ(p->glPrimType, static_cast<GLenum>(GL_TRIANGLE_STRIP));

  // A pipeline whose shader did not resolve is refused.
  PipelineSetup orphan = setup;
  // The rest of the setup is valid, so the failure is due to the shader alone. The Id keeps a slot
  // in the failed state, as with textures.
  orphan.Shader = Id::InvalidId();
  const Id orphanId = rc().Create(orphan);
  EXPECT_EQ(pipeline(orphanId), nullptr);
  EXPECT_EQ(rc().PipelinePool().Slot(orphanId).State, ResourceState::Failed);
}

TEST_F(GlFactory, DiscardLeavesNoGLObjectBehind) {
  const Id shd = rc().Create(sampleShader());
  const Id colour = rc().Create(TextureSetup::RenderTarget2D(16, 16, PixelFormat::RGBA8, PixelFormat::DEPTH));
  TextureSetup msaaSetup = TextureSetup::RenderTarget2D(16, 16);
  msaaSetup.SampleCount = 4;
  const Id msaa = rc().Create(msaaSetup);
  const Id passA = rc().Create(PassSetup::From(colour, colour));
  const Id passB = rc().Create(PassSetup::From(msaa));
  // Dynamic vertices use one buffer and stream indices use two, which accounts for the three
  // buffer names collected below.
  MeshSetup meshSetup = MeshSetup::FromData(Usage::Dynamic, Usage::Stream);
  meshSetup.Layout = posUv();
  meshSetup.NumVertices = 4;
  meshSetup.NumIndices = 6;
  meshSetup.IndicesType = IndexType::Index16;
  const Id meshId = rc().Create(meshSetup);
  PipelineSetup pip;
  pip.Shader = shd;
  pip.Layouts[0] = posUv();
  ASSERT_NE(pipeline(rc().Create(pip)), nullptr);

  // The GL names are copied out now, because the pooled objects that hold them can't be read after
  // the discard.
  std::vector<GLuint> textures = {tex(colour)->glTextures[0], tex(msaa)->glTextures[0]};
  std::vector<GLuint> renderbuffers = {tex(colour)->glDepthRenderbuffer, tex(msaa)->glMSAARenderbuffer};
  std::vector<GLuint> framebuffers = {pass(passA)->glFramebuffer, pass(passB)->glFramebuffer,
                                      pass(passB)->glMSAAResolveFramebuffers[0]};
  const auto& bufs = mesh(meshId)->buffers;
  std::vector<GLuint> buffers = {bufs[0].glBuffers[0], bufs[1].glBuffers[0], bufs[1].glBuffers[1]};
  const GLuint program = shader(shd)->glProgram;
  const GLuint vao = engine.renderer().globalVertexArray();
  // Proves first that the names are live objects. The glIs queries also return false for a name
  // that never became an object, so the checks after the discard would otherwise pass for nothing.
  for (GLuint name : textures) ASSERT_TRUE(glIsTexture(name));
  for (GLuint name : renderbuffers) ASSERT_TRUE(glIsRenderbuffer(name));
  for (GLuint name : framebuffers) ASSERT_TRUE(glIsFramebuffer(name));
  for (GLuint name : buffers) ASSERT_TRUE(glIsBuffer(name));
  ASSERT_TRUE(glIsProgram(program));
  ASSERT_TRUE(glIsVertexArray(vao));

  // Only the resources go here. The context must stay current, since the queries below still need
  // it.
  engine.DiscardResources();
  for (GLuint name : textures) EXPECT_FALSE(glIsTexture(name));
  for (GLuint name : renderbuffers) EXPECT_FALSE(glIsRenderbuffer(name));
  for (GLuint name : framebuffers) EXPECT_FALSE(glIsFramebuffer(name));
  for (GLuint name : buffers) EXPECT_FALSE(glIsBuffer(name));
  EXPECT_FALSE(glIsProgram(program));
  // The vertex array belongs to the renderer and not to a pooled resource, yet it must go in the
  // same step.
  EXPECT_FALSE(glIsVertexArray(vao));
}

}  // namespace
}  // namespace Torvik
