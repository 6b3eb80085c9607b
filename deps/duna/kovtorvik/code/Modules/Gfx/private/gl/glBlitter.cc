/*
 * Copies rectangles between colour targets, either with glBlitFramebuffer or by drawing one
 * textured triangle. blit saves the GL state, picks the path and restores the state on each way
 * out; a fast blit that raises a GL error falls back to the drawn one. A drawn blit needs a
 * texture to sample, so a source that has only a framebuffer is first copied into a cached
 * transient texture. Small caches of vertex buffers and transient textures, aged by a shared tick,
 * spare repeated uploads and allocations. init must run with a current context before the first
 * blit.
 */
#include "Gfx/private/gl/glBlitter.h"

#include <cstdlib>
#include <cstring>

#include "Core/Assertion.h"
#include "Core/Log.h"
#include "Gfx/private/gl/glTypes.h"
#include "Gfx/private/qt/qtDisplayMgr.h"

namespace Torvik {
namespace _priv {

namespace {

// One vec4 carries both inputs: xy is the clip-space position and zw the texture coordinate.
const char* const vertexSource =
    "#version 330 core\nin vec4 pos;\nout vec2 uv;\nvoid main() {\n    gl_Position = vec4(pos.x, pos.y, 0.0, "
    "1.0);\n    uv = pos.zw;\n}\n";
const char* const fragment2DSource =
    "#version 330 core\nprecision mediump float;\nuniform sampler2D sampler;\nin vec2 uv;\nout vec4 "
    "fragColor;\nvoid main() {\n    fragColor = texture(sampler, uv);\n}\n";
// Differs from the 2D source only in the sampler type; a rectangle sampler takes coordinates in
// texels instead of 0 to 1, which drawBlit allows for.
const char* const fragmentRectSource =
    "#version 330 core\nprecision mediump float;\nuniform sampler2DRect sampler;\nin vec2 uv;\nout vec4 "
    "fragColor;\nvoid main() {\n    fragColor = texture(sampler, uv);\n}\n";

const char* glErrorName(GLenum error) {
  switch (error) {
    case GL_INVALID_ENUM: return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE: return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION: return "GL_INVALID_OPERATION";
    case GL_STACK_OVERFLOW: return "GL_STACK_OVERFLOW";
    case GL_STACK_UNDERFLOW: return "GL_STACK_UNDERFLOW";
    case GL_OUT_OF_MEMORY: return "GL_OUT_OF_MEMORY";
    case GL_INVALID_FRAMEBUFFER_OPERATION: return "GL_INVALID_FRAMEBUFFER_OPERATION";
    case 0x8031: return "GL_TABLE_TOO_LARGE";
    default: return "Unknown error";
  }
}

// Links the shared vertex shader with the given fragment shader. The program is left current,
// since glUniform1i acts on the program in use; init's saved state puts the caller's program back.
GLuint makeProgram(const char* fsSource) {
  GLuint vs = glCreateShader(GL_VERTEX_SHADER);
  glShaderSource(vs, 1, &vertexSource, nullptr);
  glCompileShader(vs);
  GLuint fs = glCreateShader(GL_FRAGMENT_SHADER);
  glShaderSource(fs, 1, &fsSource, nullptr);
  glCompileShader(fs);
  GLint status = 0;
  glGetShaderiv(vs, GL_COMPILE_STATUS, &status);
  glGetShaderiv(fs, GL_COMPILE_STATUS, &status);
  GLuint prog = glCreateProgram();
  glAttachShader(prog, vs);
  glAttachShader(prog, fs);
  // Must come before the link to take effect. It ties pos to attribute 0, the one that drawBlit
  // sets up and State saves.
  glBindAttribLocation(prog, 0, "pos");
  glLinkProgram(prog);
  glGetProgramiv(prog, GL_LINK_STATUS, &status);
  glUseProgram(prog);
  glUniform1i(glGetUniformLocation(prog, "sampler"), 0);
  // Attached shaders are only marked here; GL frees them when the program itself is deleted.
  glDeleteShader(vs);
  glDeleteShader(fs);
  return prog;
}

std::string regionText(const int32_t* r) {
  return "{" + std::to_string(r[0]) + "," + std::to_string(r[1]) + "," + std::to_string(r[2]) + "," +
         std::to_string(r[3]) + "}";
}

}  // namespace

std::string OpenGLBlitter::BlitArgs::Attachment::ToString() const {
  return "{color:" + std::to_string(this->colorTexture) + ",fbo:" + std::to_string(this->fbo) +
         ",texType:" + std::to_string(this->colorTextureType) + ",region:" + regionText(this->region) +
         ",level:" + std::to_string(static_cast<int32_t>(this->level)) +
         ",sampleCount:" + std::to_string(this->sampleCount) + "}";
}

std::string OpenGLBlitter::BlitArgs::ToString() const {
  return "{source:" + this->source.ToString() + ",destination:" + this->destination.ToString() +
         ",filter:" + std::to_string(this->filter) + "}";
}

// Records what a blit may change, then turns off the tests, culling, blending and colour masking
// that would clip or alter the copied pixels. It leaves texture unit 0 active, and restore relies
// on that.
void OpenGLBlitter::State::save() {
  this->saved = true;
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &this->vertexArray);
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &this->framebuffer);
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &this->arrayBuffer);
  glGetIntegerv(GL_CURRENT_PROGRAM, &this->program);
  glGetIntegerv(GL_VIEWPORT, this->viewport);
  glGetBooleanv(GL_COLOR_WRITEMASK, this->colorMask);
  this->scissor = glIsEnabled(GL_SCISSOR_TEST);
  this->stencil = glIsEnabled(GL_STENCIL_TEST);
  this->cullFace = glIsEnabled(GL_CULL_FACE);
  this->blend = glIsEnabled(GL_BLEND);
  // This flag belongs to the bound vertex array, so it is read while the caller's array is still
  // bound.
  glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &this->attrib0Enabled);
  glGetIntegerv(GL_ACTIVE_TEXTURE, &this->activeTexture);
  // The active unit is recorded before this switch; the sampler and texture read next are those of
  // unit 0, the only unit a blit uses.
  glActiveTexture(GL_TEXTURE0);
  glGetIntegerv(GL_SAMPLER_BINDING, &this->sampler);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &this->texture2D);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_BLEND);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

// Order matters here: the caller's vertex array comes back first so that the attribute 0 change
// lands in it, and the active unit comes back last so that the 2D texture is rebound on unit 0.
void OpenGLBlitter::State::restore() {
  glBindVertexArray(static_cast<GLuint>(this->vertexArray));
  glColorMask(this->colorMask[0], this->colorMask[1], this->colorMask[2], this->colorMask[3]);
  // Only enabling is needed, because save switched all four off.
  if (this->cullFace) glEnable(GL_CULL_FACE);
  if (this->stencil) glEnable(GL_STENCIL_TEST);
  if (this->scissor) glEnable(GL_SCISSOR_TEST);
  if (this->blend) glEnable(GL_BLEND);
  glViewport(this->viewport[0], this->viewport[1], this->viewport[2], this->viewport[3]);
  glUseProgram(static_cast<GLuint>(this->program));
  glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(this->arrayBuffer));
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(this->framebuffer));
  if (!this->attrib0Enabled) glDisableVertexAttribArray(0);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(this->texture2D));
  glBindSampler(0, static_cast<GLuint>(this->sampler));
  glActiveTexture(static_cast<GLenum>(this->activeTexture));
  this->saved = false;
}

// Creates the objects that live until terminate: sampler, vertex array, programs and framebuffer
// names. The work is bracketed by save and restore, as makeProgram and the binds below change
// current state.
void OpenGLBlitter::init(const gfxPointers& ptrs) {
  State state;
  state.save();
  this->pointers = ptrs;
  glGenSamplers(1, &this->sampler);
  glSamplerParameteri(this->sampler, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glSamplerParameteri(this->sampler, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glSamplerParameteri(this->sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glSamplerParameteri(this->sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glSamplerParameteri(this->sampler, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
  glGenVertexArrays(1, &this->vao);
  // A generated name becomes a vertex array object only when it is first bound.
  glBindVertexArray(this->vao);
  glBindVertexArray(0);
  this->programs[program2D] = makeProgram(fragment2DSource);
  this->programs[programRect] = makeProgram(fragmentRectSource);
  glGenFramebuffers(3, this->fbos);
  state.restore();
}

// Deletes the GL objects and zeroes their names, including both caches, so that no stale name can
// match later. The context that owns them must be current.
void OpenGLBlitter::terminate() {
  State state;
  state.save();
  if (this->sampler) glDeleteSamplers(1, &this->sampler);
  glDeleteFramebuffers(3, this->fbos);
  for (GLuint& prog : this->programs) {
    if (prog) glDeleteProgram(prog);
    prog = 0;
  }
  for (bufferEntry& entry : this->cache) {
    if (entry.buffer) glDeleteBuffers(1, &entry.buffer);
    entry.buffer = 0;
    entry.bufLen = 0;
  }
  for (textureEntry& entry : this->texCache) {
    if (entry.texture) glDeleteTextures(1, &entry.texture);
    entry = textureEntry();
  }
  if (this->vao) glDeleteVertexArrays(1, &this->vao);
  this->sampler = 0;
  this->vao = 0;
  for (GLuint& fbo : this->fbos) fbo = 0;
  state.restore();
}

// Hands out the first free of the three scratch framebuffers. They are not returned one by one;
// blit marks them all free at its start and before a fallback. A drawn blit can take one for the
// transient copy and another for a destination given only as a texture.
GLuint OpenGLBlitter::getFBO() {
  bool found = false;
  GLuint fbo = 0;
  for (int32_t i = 0; i < 3; i++) {
    if (!this->fboInUse[i]) {
      this->fboInUse[i] = true;
      fbo = this->fbos[i];
      found = true;
      break;
    }
  }
  torvik_assert(found);
  return fbo;
}

// Binds one side by what it has: framebuffer 0 means the display manager's default framebuffer,
// another name is bound as it is, and NoFramebuffer means the texture is attached to a scratch
// framebuffer. In that last case the name is written back into the attachment, so callers pass a
// copy they can afford to change.
void OpenGLBlitter::bindToFrameBuffer(BlitArgs::Attachment& attachment, GLenum target) {
  if (attachment.fbo == 0) {
    this->pointers.displayMgr->glBindDefaultFramebuffer(target);
    return;
  }
  if (attachment.fbo != NoFramebuffer) {
    glBindFramebuffer(target, attachment.fbo);
    return;
  }
  torvik_assert(attachment.colorTextureType == GL_TEXTURE_2D);
  const GLuint fbo = this->getFBO();
  glBindFramebuffer(target, fbo);
  // A multisampled side must bring its own framebuffer; one given only as a texture ends the
  // process here.
  if (attachment.sampleCount > 1) {
    Log::Error("msaa texture only supports gles3 with EXT_multisampled_render_to_texture extension\n");
    abort();
  }
  glFramebufferTexture2D(target, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, attachment.colorTexture, 0);
  const GLenum status = glCheckFramebufferStatus(target);
  // An incomplete framebuffer is only logged; the blit or draw that follows then raises a GL
  // error.
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    Log::Warn("glBlitter: framebuffer completeness check failed with '%s'\n", glTypes::framebufferStatusName(status));
  }
  attachment.fbo = fbo;
}

// Lets GL copy, scale and mirror between the two regions, given as x0, y0, x1, y1. It returns
// false if any GL error is pending afterwards.
bool OpenGLBlitter::fastBlit(BlitArgs& a) {
  this->bindToFrameBuffer(a.source, GL_READ_FRAMEBUFFER);
  this->bindToFrameBuffer(a.destination, GL_DRAW_FRAMEBUFFER);
  const int32_t* s = a.source.region;
  const int32_t* d = a.destination.region;
  glBlitFramebuffer(s[0], s[1], s[2], s[3], d[0], d[1], d[2], d[3], GL_COLOR_BUFFER_BIT, a.filter);
  bool ok = true;
  int32_t index = 0;
  // GL may hold several error flags, so the loop reads until none is left. An error raised before
  // the blit and not yet read also counts as a failure.
  for (GLenum error = glGetError(); error != GL_NO_ERROR; error = glGetError()) {
    if (index == 0) ok = false;
    Log::Warn("%s met error(index=%d): %s\n", "fastBlit", index, glErrorName(error));
    index++;
  }
  return ok;
}

// Returns a vertex buffer with exactly these bytes, reusing one whose stored copy matches in
// length and content. On a miss it fills an empty slot or else replaces the least recently used
// one. The copy is kept in a 4096-byte array, which bounds length; drawBlit passes 48 bytes,
// twelve floats.
GLuint OpenGLBlitter::getBuffer(const void* data, int32_t length) {
  this->tick++;
  for (bufferEntry& entry : this->cache) {
    if (entry.buffer && entry.bufLen == length && memcmp(entry.mem.buf.data(), data, length) == 0) {
      entry.lastUse = this->tick;
      return entry.buffer;
    }
  }
  bufferEntry* slot = nullptr;
  for (bufferEntry& entry : this->cache) {
    if (!entry.buffer) {
      slot = &entry;
      break;
    }
  }
  if (!slot) {
    slot = &this->cache[0];
    for (bufferEntry& entry : this->cache) {
      // Strictly less, so the earlier slot wins a tie.
      if (entry.lastUse < slot->lastUse) slot = &entry;
    }
    glDeleteBuffers(1, &slot->buffer);
    slot->buffer = 0;
  }
  slot->bufLen = 0;
  glGenBuffers(1, &slot->buffer);
  glBindBuffer(GL_ARRAY_BUFFER, slot->buffer);
  glBufferData(GL_ARRAY_BUFFER, length, data, GL_STATIC_DRAW);
  slot->bufLen = length;
  torvik_assert(static_cast<size_t>(slot->bufLen) <= slot->mem.buf.size());
  memcpy(slot->mem.buf.data(), data, length);
  slot->lastUse = this->tick;
  return slot->buffer;
}

// Returns an RGBA8 texture of exactly this size. A reused one still holds the pixels of an earlier
// blit, so the caller must overwrite it whole, as the transient copy does. With both slots taken,
// the one used longer ago is replaced.
GLuint OpenGLBlitter::getTexture(int32_t width, int32_t height) {
  this->tick++;
  for (textureEntry& entry : this->texCache) {
    if (entry.texture && entry.width == width && entry.height == height) {
      entry.lastUse = this->tick;
      return entry.texture;
    }
  }
  textureEntry* slot = nullptr;
  for (textureEntry& entry : this->texCache) {
    if (!entry.texture) {
      slot = &entry;
      break;
    }
  }
  if (!slot) {
    slot = this->texCache[1].lastUse < this->texCache[0].lastUse ? &this->texCache[1] : &this->texCache[0];
    glDeleteTextures(1, &slot->texture);
    slot->texture = 0;
  }
  glGenTextures(1, &slot->texture);
  glBindTexture(GL_TEXTURE_2D, slot->texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  slot->width = width;
  slot->height = height;
  slot->lastUse = this->tick;
  return slot->texture;
}

// Works on a copy of the arguments because binding may write framebuffer names into them.
void OpenGLBlitter::blit(const BlitArgs& args) {
  for (bool& used : this->fboInUse) used = false;
  State state;
  state.save();
  glBindVertexArray(this->vao);
  BlitArgs a = args;

  const int32_t* s = a.source.region;
  const int32_t* d = a.destination.region;
  // Stretching with GL_LINEAR in either direction goes to the drawn path: a region 100 wide copied
  // to one 200 wide is drawn, while 200 to 100 may still use the fast one.
  const bool linearUpscale = a.filter == GL_LINEAR && ((s[2] - s[0]) < (d[2] - d[0]) || (s[3] - s[1]) < (d[3] - d[1]));
  const bool sameRegion = memcmp(s, d, sizeof(a.source.region)) == 0;
  // The fast path needs a framebuffer on both sides and equal sample counts. Multisampled sides
  // must also have identical regions, since GL cannot scale between multisampled framebuffers.
  if (a.source.fbo != NoFramebuffer && a.destination.fbo != NoFramebuffer &&
      a.source.sampleCount == a.destination.sampleCount && (a.source.sampleCount <= 1 || sameRegion) &&
      !linearUpscale) {
    if (this->fastBlit(a)) {
      state.restore();
      return;
    }
    Log::Warn("fast blit failed, fallback to normal blit, blit args: %s\n", args.ToString().c_str());
    for (bool& used : this->fboInUse) used = false;
    a = args;
  }
  this->drawBlit(a);
  state.restore();
}

// Draws the source texture over the destination region, mirroring through texture coordinates
// because a viewport cannot have a negative size.
void OpenGLBlitter::drawBlit(BlitArgs& a) {
  // There is no texture to sample, so the whole source framebuffer is copied into a transient one
  // of the same size. Source and target regions are equal, which also lets GL resolve a
  // multisampled source; the region asked for is applied later by the draw.
  if (a.source.colorTexture == 0) {
    const GLuint transient = this->getTexture(a.source.width, a.source.height);
    BlitArgs copy = a;
    copy.source.region[0] = 0;
    copy.source.region[1] = 0;
    copy.source.region[2] = a.source.width;
    copy.source.region[3] = a.source.height;
    BlitArgs::Attachment& dst = copy.destination;
    dst = BlitArgs::Attachment();
    dst.colorTexture = transient;
    dst.fbo = NoFramebuffer;
    dst.colorTextureType = GL_TEXTURE_2D;
    dst.region[2] = a.source.width;
    dst.region[3] = a.source.height;
    dst.sampleCount = 1;
    dst.width = a.source.width;
    dst.height = a.source.height;
    // Kept for the log, since fastBlit writes the scratch framebuffer's name into copy.
    const BlitArgs given = copy;
    if (!this->fastBlit(copy)) {
      Log::Warn("error, transient blit failed, blit args: %s\n", given.ToString().c_str());
      return;
    }
    a.source.colorTexture = transient;
    a.source.colorTextureType = GL_TEXTURE_2D;
  }

  GLuint prog = 0;
  switch (a.source.colorTextureType) {
    case GL_TEXTURE_2D: prog = this->programs[program2D]; break;
    case GL_TEXTURE_EXTERNAL_OES: prog = this->programs[programExternal]; break;
    case GL_TEXTURE_RECTANGLE: prog = this->programs[programRect]; break;
    default: break;
  }
  // init builds programs for 2D and rectangle textures only; a source of another type is reported
  // and nothing is drawn.
  if (!prog) {
    Log::Warn("Blit program for texture type: %d not created. Blit fail.\n",
              static_cast<int32_t>(a.source.colorTextureType));
    return;
  }

  // Normalised by the texture's size, so sub-rectangles sample inside it.
  const int32_t* s = a.source.region;
  float u0 = static_cast<float>(s[0]), u1 = static_cast<float>(s[2]);
  float v0 = static_cast<float>(s[1]), v1 = static_cast<float>(s[3]);
  if (a.source.colorTextureType != GL_TEXTURE_RECTANGLE) {
    // A size of 0 is taken as 1 to avoid dividing by zero. For a 200 by 100 texture, region
    // {0,0,100,50} gives u and v from 0 to 0.5.
    const float w = static_cast<float>(a.source.width > 0 ? a.source.width : 1);
    const float h = static_cast<float>(a.source.height > 0 ? a.source.height : 1);
    u0 /= w;
    u1 /= w;
    v0 /= h;
    v1 /= h;
  }
  const int32_t* d = a.destination.region;
  // The viewport gets the lower corner and the absolute size, so destination {0,50,100,0} becomes
  // origin 0,0 and size 100 by 50.
  const GLint vx = d[0] < d[2] ? d[0] : d[2];
  const GLint vy = d[1] < d[3] ? d[1] : d[3];
  const GLsizei vw = d[2] > d[0] ? d[2] - d[0] : d[0] - d[2];
  const GLsizei vh = d[3] > d[1] ? d[3] - d[1] : d[1] - d[3];
  // A reversed destination axis swaps the coordinates of its two ends. With v from 0 to 0.5 and
  // destination {0,50,100,0}, vB is 0.5 and vT is 0, so the image is flipped vertically.
  const float uL = d[2] >= d[0] ? u0 : u1;
  const float uR = d[2] >= d[0] ? u1 : u0;
  const float vB = d[3] >= d[1] ? v0 : v1;
  const float vT = d[3] >= d[1] ? v1 : v0;
  // One oversized triangle covers the viewport, which clips the rest. Its far corners lie at 3,
  // twice the distance from -1 to 1, so their coordinates are extrapolated: with vB 0.5 and vT 0
  // the top corner gets -0.5, and halfway up, at the viewport's edge, v is 0 as wanted.
  const float vertices[12] = {-1.0f, -1.0f, uL, vB, -1.0f, 3.0f, uL, 2.0f * vT - vB, 3.0f, -1.0f, 2.0f * uR - uL, vB};

  // A bound sampler object overrides the texture's own filter and wrap settings, so the source
  // texture keeps its parameters.
  glSamplerParameteri(this->sampler, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(a.filter));
  glSamplerParameteri(this->sampler, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(a.filter));
  glBindSampler(0, this->sampler);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(a.source.colorTextureType, a.source.colorTexture);
  this->bindToFrameBuffer(a.destination, GL_FRAMEBUFFER);
  const GLuint buffer = this->getBuffer(vertices, static_cast<int32_t>(sizeof(vertices)));
  // Needed because getBuffer binds the buffer only when it creates one, not on a cache hit.
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 4 * sizeof(float), nullptr);
  glViewport(vx, vy, vw, vh);
  glUseProgram(prog);
  glDrawArrays(GL_TRIANGLES, 0, 3);
}

}  // namespace _priv
}  // namespace Torvik
