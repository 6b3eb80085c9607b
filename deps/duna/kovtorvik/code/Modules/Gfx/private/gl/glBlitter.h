// Copies a rectangle of one colour target into a rectangle of another,
// scaling and mirroring as the rectangles say: a framebuffer blit where the
// two sides allow it, else a textured triangle. Saves and restores the GL
// state it touches, so the renderer's state cache stays true.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "Gfx/private/gfxPointers.h"
#include "Gfx/private/gl/gfxLoader.h"

namespace Torvik {
namespace _priv {

class OpenGLBlitter {
 public:
  // A side without a framebuffer of its own.
  static const GLuint NoFramebuffer = 0xFFFFFFFF;

  struct BlitArgs {
    struct Attachment {
      GLuint colorTexture = 0;
      GLuint fbo = NoFramebuffer;
      GLenum colorTextureType = 0;
      int32_t region[4] = {0, 0, 0, 0};
      uint8_t level = 0;
      int32_t sampleCount = 1;
      int32_t width = 0;
      int32_t height = 0;
      std::string ToString() const;
    };
    Attachment source;
    Attachment destination;
    GLenum filter = GL_LINEAR;
    std::string ToString() const;
  };

  void init(const gfxPointers& ptrs);
  void terminate();
  void blit(const BlitArgs& args);

 private:
  struct State {
    bool saved = false;
    GLint activeTexture = 0;
    GLint sampler = 0;
    GLint texture2D = 0;
    GLint framebuffer = 0;
    GLint arrayBuffer = 0;
    GLint attrib0Enabled = 0;
    GLint program = 0;
    GLint vertexArray = 0;
    GLboolean scissor = GL_FALSE;
    GLboolean stencil = GL_FALSE;
    GLboolean cullFace = GL_FALSE;
    GLboolean blend = GL_FALSE;
    GLint viewport[4] = {0, 0, 0, 0};
    GLboolean colorMask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
    void save();
    void restore();
  };
  struct bufferEntry {
    GLuint buffer = 0;
    struct {
      std::array<uint8_t, 4096> buf;
    } mem;
    int32_t bufLen = 0;
    uint64_t lastUse = 0;
  };
  struct textureEntry {
    GLuint texture = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint64_t lastUse = 0;
  };
  enum { program2D = 0, programExternal, programRect, numPrograms };

  void drawBlit(BlitArgs& a);
  bool fastBlit(BlitArgs& args);
  void bindToFrameBuffer(BlitArgs::Attachment& attachment, GLenum target);
  GLuint getFBO();
  GLuint getBuffer(const void* data, int32_t length);
  GLuint getTexture(int32_t width, int32_t height);

  gfxPointers pointers;
  GLuint sampler = 0;
  GLuint fbos[3] = {0, 0, 0};
  bool fboInUse[3] = {false, false, false};
  GLuint programs[numPrograms] = {0, 0, 0};
  GLuint vao = 0;
  bufferEntry cache[4];
  textureEntry texCache[2];
  uint64_t tick = 0;
};

}  // namespace _priv
}  // namespace Torvik
