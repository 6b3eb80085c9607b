/*
 * Turns passes, draw states, uniforms, textures and draws into GL calls, keeping a copy of much of
 * the GL state so that unchanged values are not sent again. A frame runs beginPass, then
 * applyDrawState, applyUniformBlock, applyTextures and draw as often as needed, then endPass, with
 * commitFrame at the end. applyDrawState sets curPipeline and curPrimaryMesh, which the later
 * calls read; a null pipeline turns them into no-ops. Code that changes GL state directly has to
 * clear the matching part of the copy through the invalidate methods or resetStateCache, or later
 * calls may be skipped wrongly.
 */
#include "Gfx/private/gl/glRenderer.h"

#include <algorithm>
#include <cstdlib>

#include "Core/Assertion.h"

#include "Core/Log.h"
#include "Gfx/private/gl/glCaps.h"
#include "Gfx/private/gl/glTypes.h"
#include "Gfx/private/qt/qtDisplayMgr.h"
#include "Gfx/private/resource.h"

namespace Torvik {
namespace _priv {

// Needs a current GL context and glCaps already set up, since the flavour decides whether a vertex
// array object is made. The setup calls bring GL and the cached copies to a common starting point
// before the blitter is initialised.
void glRenderer::setup(const GfxSetup& setup, const gfxPointers& ptrs) {
  this->valid = true;
  this->pointers = ptrs;
  this->gfxSetup = setup;
  this->frameIndex = 0;
  if (!glCaps::IsFlavour(glCaps::GLES2)) {
    // One vertex array object stays bound for the renderer's whole life, because a desktop core
    // context cannot draw without one. Attributes are respecified in it instead of keeping one
    // object per mesh.
    glGenVertexArrays(1, &this->globalVAO);
    glBindVertexArray(this->globalVAO);
  }
  glEnable(GL_VERTEX_PROGRAM_POINT_SIZE);
  this->setupDepthStencilState();
  this->setupBlendState();
  this->setupRasterizerState();
  this->setupVertexAttributes();
  this->blitter.init(this->pointers);
}

void glRenderer::discard() {
  // The blitter goes first, while the context state and the pointers still exist. The attributes
  // are reset before the vertex array is deleted, because their enable flags live in that object.
  this->blitter.terminate();
  this->setupVertexAttributes();
  glUseProgram(0);
  this->curRenderPass = nullptr;
  this->curPipeline = nullptr;
  this->curPrimaryMesh = nullptr;
  this->curProgram = 0;
  for (GLuint& tex : this->samplers2D) tex = 0;
  if (!glCaps::IsFlavour(glCaps::GLES2) && this->globalVAO) {
    glDeleteVertexArrays(1, &this->globalVAO);
    this->globalVAO = 0;
  }
  this->pointers = gfxPointers();
  this->valid = false;
}

// For use after other code has worked in the same context. The vertex array is bound first because
// the index buffer binding and the attribute enables set further down are stored in it; with
// another one bound they would land in the wrong object.
void glRenderer::resetStateCache() {
  if (!glCaps::IsFlavour(glCaps::GLES2)) glBindVertexArray(this->globalVAO);
  this->setupDepthStencilState();
  this->setupBlendState();
  this->setupRasterizerState();
  this->setupVertexAttributes();
  glUseProgram(0);
  this->curProgram = 0;
  for (GLuint& tex : this->samplers2D) tex = 0;
}

// The factory calls this around its own buffer binds and deletes; afterwards the next
// applyDrawState specifies each enabled attribute anew.
void glRenderer::invalidateMeshState() { this->setupVertexAttributes(); }

void glRenderer::invalidateShaderState() {
  glUseProgram(0);
  this->curProgram = 0;
}

// Zero stands for unknown here: nothing is unbound in GL, but the next real texture name differs
// from 0 and is therefore bound again.
void glRenderer::invalidateTextureState() {
  for (GLuint& tex : this->samplers2D) tex = 0;
}

// The factory comes through here as well, so curProgram stays right when a shader is made between
// draws.
void glRenderer::useProgram(GLuint prog) {
  if (prog != this->curProgram) {
    this->curProgram = prog;
    glUseProgram(prog);
  }
}

bool glRenderer::queryFeature(GfxFeature::Code feature) const { return glCaps::QueryFeature(feature); }

// MaxTextureSize is the one capability answered; any other number logs an error and ends the
// process.
int32_t glRenderer::queryGPULimit(GPUCapability::CapabilityNumber number) const {
  if (number == GPUCapability::MaxTextureSize) return glCaps::GetLimit(glCaps::MaxTextureSize);
  Log::Error("capabilityNumber :%d has no implementation\n", static_cast<int>(number));
  abort();
}

// Blocks the CPU until the GPU has completed all commands issued so far.
void glRenderer::waitFinish() { glFinish(); }

// The GL calls here have to match the values of a default DepthStencilState. applyDrawState sends
// only differences from the cached copy, so a default changed on one side alone would leave GL out
// of step. The blend and rasterizer setups follow the same rule.
void glRenderer::setupDepthStencilState() {
  this->depthStencilState = DepthStencilState();
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_ALWAYS);
  glDepthMask(GL_FALSE);
  glDisable(GL_STENCIL_TEST);
  glStencilFunc(GL_ALWAYS, 0, 0xFFFFFFFF);
  glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
  glStencilMask(0xFFFFFFFF);
}

void glRenderer::setupBlendState() {
  this->blendState = BlendState();
  glDisable(GL_BLEND);
  glBlendFuncSeparate(GL_ONE, GL_ZERO, GL_ONE, GL_ZERO);
  glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  // The blend colour is kept apart from BlendState, so it is reset and compared on its own.
  this->blendColor = glm::vec4(1.0f, 1.0f, 1.0f, 1.0f);
  glBlendColor(1.0f, 1.0f, 1.0f, 1.0f);
}

void glRenderer::setupRasterizerState() {
  this->rasterizerState = RasterizerState();
  glDisable(GL_CULL_FACE);
  glFrontFace(GL_CW);
  glCullFace(GL_BACK);
  glDisable(GL_POLYGON_OFFSET_FILL);
  glDisable(GL_SCISSOR_TEST);
  glEnable(GL_DITHER);
  glEnable(GL_MULTISAMPLE);
}

// Unbinds both buffers and disables the attributes that the cache holds as enabled. Each cached
// attribute is then replaced by a default one, so an enabled attribute of the next pipeline no
// longer matches and gets its pointer set again.
void glRenderer::setupVertexAttributes() {
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  this->vertexBuffer = 0;
  this->indexBuffer = 0;
  for (int32_t i = 0; i < VertexAttr::NumVertexAttrs; i++) {
    if (this->glAttrs[i].enabled) glDisableVertexAttribArray(this->glAttrs[i].index);
    this->glAttrs[i] = glVertexAttr();
    this->glAttrVBs[i] = 0;
  }
}

namespace {

// This table and the four after it are indexed directly by the engine's enum codes, with no range
// check, so their order has to follow the enums. A new enum value needs its entry at the same
// position.
const GLenum mapCompareFunc[] = {GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
const GLenum mapStencilOp[] = {GL_KEEP,   GL_ZERO,      GL_REPLACE,  GL_INCR,
                               GL_DECR,   GL_INVERT,    GL_INCR_WRAP, GL_DECR_WRAP};
const GLenum mapBlendFactor[] = {GL_ZERO,
                                 GL_ONE,
                                 GL_SRC_COLOR,
                                 GL_ONE_MINUS_SRC_COLOR,
                                 GL_SRC_ALPHA,
                                 GL_ONE_MINUS_SRC_ALPHA,
                                 GL_DST_COLOR,
                                 GL_ONE_MINUS_DST_COLOR,
                                 GL_DST_ALPHA,
                                 GL_ONE_MINUS_DST_ALPHA,
                                 GL_SRC_ALPHA_SATURATE,
                                 GL_CONSTANT_COLOR,
                                 GL_ONE_MINUS_CONSTANT_COLOR,
                                 GL_CONSTANT_ALPHA,
                                 GL_ONE_MINUS_CONSTANT_ALPHA};
const GLenum mapBlendOp[] = {GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT};
const GLenum mapCullFace[] = {GL_FRONT, GL_BACK, GL_FRONT_AND_BACK};

// Colour attachments 0.. up to the first absent one.
int32_t numLeadingAttachments(const renderPass* pass) {
  // A gap ends the count: with textures in attachments 0, 1 and 3 the result is 2.
  int32_t n = 0;
  while (n < GfxConfig::MaxNumColorAttachments && pass->colorTextures[n]) n++;
  return n;
}

// True for a target rendered into a multisampled renderbuffer, which shaders cannot sample, so its
// pixels have to be copied into the plain texture. A target with a multisample texture is left as
// it is.
bool needsResolve(const texture* tex) { return tex && tex->glMSAARenderbuffer && !tex->glMSAATexture; }

void setEnabled(GLenum cap, bool on) {
  if (on) {
    glEnable(cap);
  } else {
    glDisable(cap);
  }
}

}  // namespace

// Free function for callers that hold just a pointer to the renderer; null is accepted and
// ignored.
void glRendererResetStateCache(glRenderer* renderer) {
  if (renderer) renderer->resetStateCache();
}

void glRenderer::commitFrame() {
  this->rpValid = false;
  this->curRenderPass = nullptr;
  this->curPipeline = nullptr;
  this->curPrimaryMesh = nullptr;
  // The new index tells updateBuffer and updateTexture that a fresh frame has begun, so one more
  // update of each resource passes without a warning.
  this->frameIndex++;
}

void glRenderer::applyViewPort(int32_t x, int32_t y, int32_t width, int32_t height, bool originTopLeft) {
  // GL counts y from the bottom edge. In a framebuffer 600 high, a viewport at y = 10 with height
  // 100 from the top becomes 600 - 10 - 100 = 490. The height comes from rpAttrs, so beginPass has
  // to run before this call. The cache holds the flipped value.
  if (originTopLeft) y = this->rpAttrs.FramebufferHeight - y - height;
  if (x == this->viewPortX && y == this->viewPortY && width == this->viewPortWidth && height == this->viewPortHeight) {
    return;
  }
  this->viewPortX = x;
  this->viewPortY = y;
  this->viewPortWidth = width;
  this->viewPortHeight = height;
  glViewport(x, y, width, height);
}

void glRenderer::beginPass(renderPass* pass, const PassAction& action) {
  const bool gles2 = glCaps::IsFlavour(glCaps::GLES2);
  if (pass) {
    const texture* colorTex = pass->colorTextures[0];
    this->rpAttrs = DisplayAttrs::FromTextureAttrs(colorTex->textureAttrs);
    if (pass->depthStencilTexture) this->rpAttrs.DepthPixelFormat = pass->depthStencilTexture->textureAttrs.DepthFormat;
    glBindFramebuffer(GL_FRAMEBUFFER, pass->glFramebuffer);
    // The list of draw buffers is state of the bound framebuffer, so it is set after the bind.
    if (!gles2) {
      GLenum drawBuffers[GfxConfig::MaxNumColorAttachments];
      const int32_t n = numLeadingAttachments(pass);
      for (int32_t i = 0; i < n; i++) drawBuffers[i] = GL_COLOR_ATTACHMENT0 + i;
      glDrawBuffers(n, drawBuffers);
    }
  } else {
    this->rpAttrs = this->pointers.displayMgr->GetDisplayAttrs();
    this->pointers.displayMgr->glBindDefaultFramebuffer(GL_FRAMEBUFFER);
  }
  this->curRenderPass = pass;
  this->rpValid = true;

  const int32_t w = this->rpAttrs.FramebufferWidth;
  const int32_t h = this->rpAttrs.FramebufferHeight;
  // A new pass starts with a viewport over its whole target; one applied in an earlier pass does
  // not carry over.
  if (this->viewPortX != 0 || this->viewPortY != 0 || this->viewPortWidth != w || this->viewPortHeight != h) {
    this->viewPortX = 0;
    this->viewPortY = 0;
    this->viewPortWidth = w;
    this->viewPortHeight = h;
    glViewport(0, 0, w, h);
  }

  // Clears obey the scissor test and the write masks, so whatever the last pipeline left would
  // restrict them. These four blocks open everything up, and update the cache along with GL so
  // that the next applyDrawState puts the pipeline's own values back.
  if (this->rasterizerState.ScissorTestEnabled) {
    this->rasterizerState.ScissorTestEnabled = false;
    glDisable(GL_SCISSOR_TEST);
  }
  if (this->blendState.ColorWriteMask != PixelChannel::RGBA) {
    this->blendState.ColorWriteMask = PixelChannel::RGBA;
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  }
  if (!this->depthStencilState.DepthWriteEnabled) {
    this->depthStencilState.DepthWriteEnabled = true;
    glDepthMask(GL_TRUE);
  }
  if (this->depthStencilState.StencilWriteMask != 0xFF) {
    this->depthStencilState.StencilWriteMask = 0xFF;
    glStencilMask(0xFF);
  }

  if (pass && !gles2) {
    for (int32_t i = 0; i < GfxConfig::MaxNumColorAttachments; i++) {
      // The clear flags of the colour attachments are consecutive bits: attachment 2 is tested
      // with ClearC0 << 2. Each attachment can so have its own clear colour, which a single
      // glClear cannot do.
      if (pass->colorTextures[i] && (action.Flags & (PassAction::ClearC0 << i))) {
        glClearBufferfv(GL_COLOR, i, &action.Color[i][0]);
      }
    }
    if (pass->depthStencilTexture && (action.Flags & PassAction::ClearDS)) {
      glClearBufferfi(GL_DEPTH_STENCIL, 0, action.Depth, action.Stencil);
    }
  } else {
    // The default framebuffer, and any pass on GLES2, is cleared with one glClear, which takes its
    // colour from entry 0 only.
    GLbitfield mask = 0;
    if (action.Flags & PassAction::ClearC0) {
      const glm::vec4& c = action.Color[0];
      glClearColor(c.x, c.y, c.z, c.w);
      mask |= GL_COLOR_BUFFER_BIT;
    }
    if (action.Flags & PassAction::ClearDS) {
      glClearDepth(action.Depth);
      glClearStencil(action.Stencil);
      mask |= GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
    }
    if (mask) glClear(mask);
  }
}

void glRenderer::endPass() {
  renderPass* pass = this->curRenderPass;
  // Attachment 0 decides for the whole pass whether a resolve takes place; its size is used for
  // the other attachments too.
  if (!glCaps::IsFlavour(glCaps::GLES2) && pass && needsResolve(pass->colorTextures[0])) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, pass->glFramebuffer);
    const int32_t w = pass->colorTextures[0]->textureAttrs.Width;
    const int32_t h = pass->colorTextures[0]->textureAttrs.Height;
    const GLenum drawBuffer = GL_COLOR_ATTACHMENT0;
    const int32_t n = numLeadingAttachments(pass);
    for (int32_t i = 0; i < n; i++) {
      // Each resolve framebuffer takes its texture as colour attachment 0, so the source index
      // varies while the draw buffer stays the same. glDrawBuffers applies to the framebuffer
      // bound for drawing and therefore has to follow the bind.
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, pass->glMSAAResolveFramebuffers[i]);
      glReadBuffer(GL_COLOR_ATTACHMENT0 + i);
      glDrawBuffers(1, &drawBuffer);
      // Source and destination rectangles are equal because a multisample resolve cannot scale.
      // Only colour is copied.
      glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
  }
  this->pointers.displayMgr->glBindDefaultFramebuffer(GL_FRAMEBUFFER);
  this->curRenderPass = nullptr;
  this->rpValid = false;
}

void glRenderer::readFrame(int32_t x, int32_t y, int32_t width, int32_t height, PixelFormat::Code format,
                           void* buffer, renderPass* pass, int32_t attachmentIndex) {
  // The framebuffer bound on entry is put back at the end, so a read can be made in the middle of
  // a pass.
  GLint savedFramebuffer = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &savedFramebuffer);
  if (pass && needsResolve(pass->colorTextures[0])) {
    // A multisampled renderbuffer cannot be read with glReadPixels, so the resolved copy is read
    // instead. endPass writes that copy, so it shows the pass as it last ended.
    glBindFramebuffer(GL_FRAMEBUFFER, pass->glMSAAResolveFramebuffers[attachmentIndex]);
  } else if (pass) {
    glBindFramebuffer(GL_FRAMEBUFFER, pass->glFramebuffer);
    glReadBuffer(GL_COLOR_ATTACHMENT0 + attachmentIndex);
  } else {
    this->pointers.displayMgr->glBindDefaultFramebuffer(GL_FRAMEBUFFER);
  }
  GLint packAlignment = 4;
  glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
  // Rows are written without padding: three RGB pixels of one byte per channel take 9 bytes, where
  // the usual alignment of 4 would make it 12. The buffer has to hold width * height pixels of the
  // format.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // The format's own component type: float formats come back as floats.
  glReadPixels(x, y, width, height, glTypes::asGLTexImageFormat(format), glTypes::asGLTexImageType(format), buffer);
  glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(savedFramebuffer));
}

// A null pass stands for the default framebuffer, and at least one side has to be a pass. Both
// sides are described first and handed to the blitter together; nothing is drawn if a pass lacks
// its first colour texture.
void glRenderer::blit(int32_t srcX0, int32_t srcY0, int32_t srcX1, int32_t srcY1, int32_t dstX0, int32_t dstY0,
                      int32_t dstX1, int32_t dstY1, renderPass* srcPass, renderPass* dstPass) {
  torvik_assert(srcPass != nullptr || dstPass != nullptr);
  OpenGLBlitter::BlitArgs args;
  args.filter = GL_LINEAR;
  const int32_t srcRegion[4] = {srcX0, srcY0, srcX1, srcY1};
  const int32_t dstRegion[4] = {dstX0, dstY0, dstX1, dstY1};
  struct side {
    renderPass* pass;
    OpenGLBlitter::BlitArgs::Attachment* attachment;
    const int32_t* region;
  } sides[2] = {{srcPass, &args.source, srcRegion}, {dstPass, &args.destination, dstRegion}};
  // Each entry points into args, so filling the attachment here fills the source in the first
  // round and the destination in the second.
  for (const side& s : sides) {
    OpenGLBlitter::BlitArgs::Attachment& a = *s.attachment;
    if (s.pass) {
      const texture* t = s.pass->colorTextures[0];
      if (!t) {
        // Nothing to copy from or into: the blitter cannot draw such a side.
        Log::Warn("blit error: source framebuffer has no texture\n");
        return;
      }
      a.colorTexture = t->glTextures[t->activeSlot];
      a.fbo = t->glMSAARenderbuffer ? s.pass->glMSAAResolveFramebuffers[0] : s.pass->glFramebuffer;
      a.colorTextureType = glTypes::asGLTextureTarget(t->textureAttrs.Type);
      a.width = t->textureAttrs.Width;
      a.height = t->textureAttrs.Height;
      // Only a multisample texture counts as multisampled here. With a renderbuffer the resolve
      // framebuffer was chosen above, and that holds one sample per pixel.
      a.sampleCount = t->glMSAATexture ? t->textureAttrs.SampleCount : 1;
      a.level = 0;
    } else {
      const DisplayAttrs& display = this->pointers.displayMgr->GetDisplayAttrs();
      a.colorTexture = 0;
      a.fbo = 0;
      a.colorTextureType = GL_TEXTURE_2D;
      a.width = display.FramebufferWidth;
      a.height = display.FramebufferHeight;
      a.sampleCount = display.SampleCount;
    }
    std::copy(s.region, s.region + 4, a.region);
  }
  this->blitter.blit(args);
}

// The reference value and the masks come from the whole state, while the compare function and the
// operations come from the face. The cache is not written here: applyDrawState replaces it after
// handling both faces, so the back face is still compared with the old values.
void glRenderer::applyStencilState(const DepthStencilState& state, const StencilState& face, GLenum glFace) {
  const StencilState& cached = glFace == GL_FRONT ? this->depthStencilState.StencilFront
                                                   : this->depthStencilState.StencilBack;
  const DepthStencilState& old = this->depthStencilState;
  if (face.CmpFunc != cached.CmpFunc || state.StencilReadMask != old.StencilReadMask ||
      state.StencilRef != old.StencilRef) {
    glStencilFuncSeparate(glFace, mapCompareFunc[face.CmpFunc], state.StencilRef, state.StencilReadMask);
  }
  if (face.FailOp != cached.FailOp || face.DepthFailOp != cached.DepthFailOp || face.PassOp != cached.PassOp) {
    glStencilOpSeparate(glFace, mapStencilOp[face.FailOp], mapStencilOp[face.DepthFailOp], mapStencilOp[face.PassOp]);
  }
  if (state.StencilWriteMask != old.StencilWriteMask) glStencilMaskSeparate(glFace, state.StencilWriteMask);
}

void glRenderer::bindVertexBuffer(GLuint vb) {
  if (vb != this->vertexBuffer) {
    this->vertexBuffer = vb;
    glBindBuffer(GL_ARRAY_BUFFER, vb);
  }
}

void glRenderer::bindIndexBuffer(GLuint ib) {
  if (ib != this->indexBuffer) {
    this->indexBuffer = ib;
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ib);
  }
}

// Makes a pipeline and its meshes current by sending only what differs from the cache. Mesh 0 is
// the primary one: it supplies the index buffer and the primitive groups. The others can supply
// further vertex attributes, such as per-instance data.
void glRenderer::applyDrawState(pipeline* pip, mesh** meshes, int32_t numMeshes) {
  for (int32_t i = 0; i < numMeshes; i++) {
    if (!meshes[i]) {
      // One missing mesh cancels the whole state: with curPipeline null, the following uniform,
      // texture and draw calls return at once instead of drawing with the previous pipeline.
      this->curPipeline = nullptr;
      return;
    }
  }
  if (!pip) {
    // Nothing to draw with: the draws of this state are skipped.
    this->curPipeline = nullptr;
    return;
  }
  this->curPipeline = pip;
  const PipelineSetup& setup = pip->Setup;

  const DepthStencilState& dss = setup.DepthStencilState;
  if (dss != this->depthStencilState) {
    DepthStencilState& cached = this->depthStencilState;
    // The three fields below are compared only if the upper 32 bits of Hash differ, so this works
    // only while they are stored in that half.
    if ((dss.Hash >> 32) != (cached.Hash >> 32)) {
      if (dss.DepthCmpFunc != cached.DepthCmpFunc) glDepthFunc(mapCompareFunc[dss.DepthCmpFunc]);
      if (dss.DepthWriteEnabled != cached.DepthWriteEnabled) glDepthMask(dss.DepthWriteEnabled ? GL_TRUE : GL_FALSE);
      if (dss.StencilEnabled != cached.StencilEnabled) setEnabled(GL_STENCIL_TEST, dss.StencilEnabled);
    }
    if (dss.StencilFront.Hash != cached.StencilFront.Hash) this->applyStencilState(dss, dss.StencilFront, GL_FRONT);
    if (dss.StencilBack.Hash != cached.StencilBack.Hash) this->applyStencilState(dss, dss.StencilBack, GL_BACK);
    cached = dss;
  }

  const BlendState& bs = setup.BlendState;
  if (bs != this->blendState) {
    BlendState& cached = this->blendState;
    if (bs.BlendEnabled != cached.BlendEnabled) setEnabled(GL_BLEND, bs.BlendEnabled);
    if (bs.SrcFactorRGB != cached.SrcFactorRGB || bs.DstFactorRGB != cached.DstFactorRGB ||
        bs.SrcFactorAlpha != cached.SrcFactorAlpha || bs.DstFactorAlpha != cached.DstFactorAlpha) {
      // GL takes the four factors in one call, so a change in any of them sends all four. The two
      // blend operations are handled the same way.
      glBlendFuncSeparate(mapBlendFactor[bs.SrcFactorRGB], mapBlendFactor[bs.DstFactorRGB],
                          mapBlendFactor[bs.SrcFactorAlpha], mapBlendFactor[bs.DstFactorAlpha]);
    }
    if (bs.OpRGB != cached.OpRGB || bs.OpAlpha != cached.OpAlpha) {
      glBlendEquationSeparate(mapBlendOp[bs.OpRGB], mapBlendOp[bs.OpAlpha]);
    }
    if (bs.ColorWriteMask != cached.ColorWriteMask) {
      glColorMask((bs.ColorWriteMask & PixelChannel::Red) != 0, (bs.ColorWriteMask & PixelChannel::Green) != 0,
                  (bs.ColorWriteMask & PixelChannel::Blue) != 0, (bs.ColorWriteMask & PixelChannel::Alpha) != 0);
    }
    cached = bs;
  }

  const glm::vec4& bc = setup.BlendColor;
  // A NaN never equals the cache.
  if (!(bc.x == this->blendColor.x && bc.y == this->blendColor.y && bc.z == this->blendColor.z &&
        bc.w == this->blendColor.w)) {
    this->blendColor = bc;
    glBlendColor(bc.x, bc.y, bc.z, bc.w);
  }

  const RasterizerState& rs = setup.RasterizerState;
  if (rs != this->rasterizerState) {
    RasterizerState& cached = this->rasterizerState;
    if (rs.CullFaceEnabled != cached.CullFaceEnabled) setEnabled(GL_CULL_FACE, rs.CullFaceEnabled);
    if (rs.CullFace != cached.CullFace) glCullFace(mapCullFace[rs.CullFace]);
    if (rs.ScissorTestEnabled != cached.ScissorTestEnabled) setEnabled(GL_SCISSOR_TEST, rs.ScissorTestEnabled);
    if (rs.DitherEnabled != cached.DitherEnabled) setEnabled(GL_DITHER, rs.DitherEnabled);
    // Multisampling is switched on from two samples upwards. A change from 2 to 4 repeats the
    // enable, which has no effect.
    if (rs.SampleCount != cached.SampleCount) setEnabled(GL_MULTISAMPLE, rs.SampleCount >= 2);
    cached = rs;
  }

  // A pipeline without a shader puts program 0 in use, so the earlier program does not stay
  // current.
  this->useProgram(pip->shd ? pip->shd->glProgram : 0);

  mesh* primary = numMeshes > 0 ? meshes[0] : nullptr;
  this->curPrimaryMesh = primary;
  if (primary) {
    const glMesh::buffer& ib = primary->buffers[glMesh::ib];
    this->bindIndexBuffer(ib.glBuffers[ib.activeSlot]);
  }

  for (int32_t loc = 0; loc < VertexAttr::NumVertexAttrs; loc++) {
    const glVertexAttr& attr = pip->glAttrs[loc];
    GLuint vb = 0;
    // An attribute whose slot lies beyond the given meshes keeps buffer 0.
    if (attr.vbIndex < numMeshes && meshes[attr.vbIndex]) {
      const glMesh::buffer& buf = meshes[attr.vbIndex]->buffers[glMesh::vb];
      vb = buf.glBuffers[buf.activeSlot];
    }
    glVertexAttr& cached = this->glAttrs[loc];
    // The buffer name is compared besides the attribute, because a stream mesh changes its active
    // slot at each update: the layout stays equal, yet the pointer has to move to the other
    // buffer.
    if (attr == cached && vb == this->glAttrVBs[loc]) continue;
    if (attr.enabled) {
      this->glAttrVBs[loc] = vb;
      // glVertexAttribPointer records the buffer bound at the time of the call, so the bind has to
      // come first. The offset is then a byte position within that buffer, passed as a pointer.
      this->bindVertexBuffer(vb);
      glVertexAttribPointer(attr.index, attr.size, attr.type, attr.normalized, attr.stride,
                            reinterpret_cast<const GLvoid*>(static_cast<uintptr_t>(attr.offset)));
      if (!cached.enabled) glEnableVertexAttribArray(attr.index);
    } else if (cached.enabled) {
      glDisableVertexAttribArray(cached.index);
    }
    if (attr.divisor != cached.divisor) glCaps::VertexAttribDivisor(attr.index, attr.divisor);
    cached = attr;
  }
}

// Needs a preceding applyDrawState, since glUniform4fv writes to the program that call put in use.
// Without a pipeline, a shader or a location for the slot the data is dropped silently.
void glRenderer::applyUniformBlock(ShaderStage::Code stage, int32_t bindSlot, uint32_t /*layoutHash*/,
                                   const uint8_t* data, int32_t byteSize) {
  if (!this->curPipeline || !this->curPipeline->shd) return;
  const GLint location = this->curPipeline->shd->getUniformLocation(stage, bindSlot);
  if (location == -1) return;
  // A block is one array of four-float vectors of 16 bytes each, so 64 bytes are sent as 4
  // vectors. The count rounds down: 40 bytes give 2, and the last 8 are not sent.
  glUniform4fv(location, byteSize / 16, reinterpret_cast<const GLfloat*>(data));
}

void glRenderer::applyTextures(ShaderStage::Code stage, texture** textures, int32_t numTextures) {
  if (!this->curPipeline || numTextures <= 0) return;
  // All textures are checked before any is bound. A single null one drops the pipeline, so the
  // coming draws are skipped rather than made with a leftover texture.
  for (int32_t i = 0; i < numTextures; i++) {
    if (!textures[i]) {
      this->curPipeline = nullptr;
      return;
    }
  }
  const shader* shd = this->curPipeline->shd;
  if (!shd) return;
  for (int32_t i = 0; i < numTextures; i++) {
    const int32_t unit = shd->getSamplerIndex(stage, i);
    // The shader does not use this slot, so it was given no texture unit when the shader was made.
    if (unit == -1) continue;
    const texture* tex = textures[i];
    // The active slot is read at each call, so a texture updated since the last draw is bound
    // under its newest GL name.
    const GLuint glTex = tex->glTextures[tex->activeSlot];
    if (glTex != this->samplers2D[unit]) {
      this->samplers2D[unit] = glTex;
      glActiveTexture(GL_TEXTURE0 + unit);
      glBindTexture(tex->glTarget, glTex);
    }
  }
}

void glRenderer::draw(int32_t baseElement, int32_t numElements, int32_t numInstances) {
  if (!this->curPipeline || !this->curPrimaryMesh) return;
  const GLenum prim = this->curPipeline->glPrimType;
  const IndexType::Code indexType = this->curPrimaryMesh->indexBufferAttrs.Type;
  if (indexType != IndexType::None && indexType != IndexType::InvalidIndexType) {
    // baseElement counts indices, while GL wants a byte offset into the bound index buffer:
    // element 6 of 16-bit indices starts at byte 12.
    const GLvoid* offset =
        reinterpret_cast<const GLvoid*>(static_cast<uintptr_t>(baseElement * IndexType::ByteSize(indexType)));
    const GLenum glIndexType = glTypes::asGLIndexType(indexType);
    // A single instance takes the plain call, which also works on contexts without instancing.
    if (numInstances == 1) {
      glDrawElements(prim, numElements, glIndexType, offset);
    } else {
      glCaps::DrawElementsInstanced(prim, numElements, glIndexType, offset, numInstances);
    }
  } else if (numInstances == 1) {
    // Without indices baseElement is the number of the first vertex, not a byte offset.
    glDrawArrays(prim, baseElement, numElements);
  } else {
    glCaps::DrawArraysInstanced(prim, baseElement, numElements, numInstances);
  }
}

void glRenderer::draw(int32_t primGroupIndex, int32_t numInstances) {
  if (!this->curPipeline || !this->curPrimaryMesh) return;
  // An index outside the primary mesh's groups draws nothing and logs nothing.
  if (primGroupIndex < 0 || primGroupIndex >= this->curPrimaryMesh->numPrimGroups) return;
  const PrimitiveGroup& group = this->curPrimaryMesh->primGroups[primGroupIndex];
  this->draw(group.BaseElement, group.NumElements, numInstances);
}

// Run this before the applyDrawState that is to use the data: the attribute pointers keep naming
// the old slot until then, and an index update changes the index buffer binding that draw relies
// on.
void glRenderer::updateBuffer(mesh* msh, int32_t which, GLenum target, const void* data, int32_t numBytes) {
  glMesh::buffer& buf = msh->buffers[which];
  // A second update in one frame is reported but still carried out. With two slots it returns to
  // the buffer that was in use before the first update, which the GPU may still be reading.
  if (buf.updateFrameIndex == this->frameIndex) {
    Log::Warn("Update buffer data more than once per buffer and frame!\n");
  }
  buf.updateFrameIndex = this->frameIndex;
  // With two slots the index goes 0, 1, 0; with one slot it stays 0.
  if (++buf.activeSlot >= buf.numSlots) buf.activeSlot = 0;
  const GLuint glBuffer = buf.glBuffers[buf.activeSlot];
  if (target == GL_ARRAY_BUFFER) {
    this->bindVertexBuffer(glBuffer);
  } else {
    this->bindIndexBuffer(glBuffer);
  }
  // Writes from the start of the buffer and does not resize it, so numBytes must not exceed the
  // size at creation. Bytes beyond numBytes keep what this slot held before, which can be older
  // than the other slot's contents.
  glBufferSubData(target, 0, numBytes, data);
}

void glRenderer::updateVertices(mesh* msh, const void* data, int32_t numBytes) {
  this->updateBuffer(msh, glMesh::vb, GL_ARRAY_BUFFER, data, numBytes);
}

void glRenderer::updateIndices(mesh* msh, const void* data, int32_t numBytes) {
  this->updateBuffer(msh, glMesh::ib, GL_ELEMENT_ARRAY_BUFFER, data, numBytes);
}

void glRenderer::updateTexture(texture* tex, const void* data, const ImageDataAttrs& offsetsAndSizes) {
  const TextureAttrs& attrs = tex->textureAttrs;
  // Other texture types are ignored before the slot or the frame index changes.
  if (attrs.Type != TextureType::Texture2D && attrs.Type != TextureType::Texture3D) return;
  if (tex->updateFrameIndex == this->frameIndex) {
    Log::Warn("Update texture data more than once per texture and frame!\n");
  }
  tex->updateFrameIndex = this->frameIndex;
  if (++tex->activeSlot >= tex->numSlots) tex->activeSlot = 0;
  const GLuint glTex = tex->glTextures[tex->activeSlot];
  if (glTex != this->samplers2D[0]) {
    this->samplers2D[0] = glTex;
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(tex->glTarget, glTex);
  }
  const GLenum format = glTypes::asGLTexImageFormat(attrs.ColorFormat);
  const GLenum type = glTypes::asGLTexImageType(attrs.ColorFormat);
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  // Rows are tightly packed, as at creation.
  GLint unpackAlignment = 4;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpackAlignment);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  for (int32_t m = 0; m < offsetsAndSizes.NumMipMaps; m++) {
    // Each level halves the size but never falls below 1: a 256 x 64 texture has level 7 at 2 x 1,
    // since 64 >> 7 is 0.
    const GLsizei w = std::max(attrs.Width >> m, 1);
    const GLsizei h = std::max(attrs.Height >> m, 1);
    // Offsets are in bytes from the start of data; index 0 is the only face used, as cube maps do
    // not get this far.
    const uint8_t* level = bytes + offsetsAndSizes.Offsets[0][m];
    if (attrs.Type == TextureType::Texture2D) {
      glTexSubImage2D(tex->glTarget, m, 0, 0, w, h, format, type, level);
    } else {
      // A 3D texture also halves its depth from level to level.
      const GLsizei d = std::max(attrs.Depth >> m, 1);
      glTexSubImage3D(tex->glTarget, m, 0, 0, 0, w, h, d, format, type, level);
    }
  }
  // The alignment found on entry is put back for other code that uploads pixels in this context.
  glPixelStorei(GL_UNPACK_ALIGNMENT, unpackAlignment);
}

}  // namespace _priv
}  // namespace Torvik
