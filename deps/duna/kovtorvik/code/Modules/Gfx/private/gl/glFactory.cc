// The mesh, shader and pipeline half of the GL factory.
#include "Gfx/private/gl/glFactory.h"

#include "Core/Log.h"
#include "Core/Memory.h"
#include "Gfx/private/gl/glCaps.h"
#include "Gfx/private/gl/glRenderer.h"
#include "Gfx/private/gl/glTypes.h"

namespace Torvik {
namespace _priv {

namespace {

struct vertexFormatRow {
  uint8_t count;
  GLenum type;
  uint8_t normalized;
};

// Indexed directly by VertexFormat::Code, so the rows have to follow the order of that enum; a row
// out of place would make attributes be read with the wrong size or type. The last row packs four
// components into one 32-bit word, 10 bits each for x, y and z and 2 for w.
const vertexFormatRow vertexFormatTable[VertexFormat::NumVertexFormats] = {
    {1, GL_FLOAT, 0},          {2, GL_FLOAT, 0},          {3, GL_FLOAT, 0},
    {4, GL_FLOAT, 0},          {4, GL_BYTE, 0},           {4, GL_BYTE, 1},
    {4, GL_UNSIGNED_BYTE, 0},  {4, GL_UNSIGNED_BYTE, 1},  {2, GL_SHORT, 0},
    {2, GL_SHORT, 1},          {4, GL_SHORT, 0},          {4, GL_SHORT, 1},
    {4, GL_UNSIGNED_INT_2_10_10_10_REV, 1},
};

// The driver's log of a shader or program, logged at information level.
void logInfo(GLuint object, bool program, const char* fmt) {
  GLint logLength = 0;
  if (program) {
    glGetProgramiv(object, GL_INFO_LOG_LENGTH, &logLength);
  } else {
    glGetShaderiv(object, GL_INFO_LOG_LENGTH, &logLength);
  }
  // Zero means the driver has no log. Otherwise the length includes the terminating zero, so the
  // allocation holds the whole string and fmt can print it with %s.
  if (logLength <= 0) return;
  GLchar* log = static_cast<GLchar*>(Memory::Alloc(logLength));
  if (program) {
    glGetProgramInfoLog(object, logLength, &logLength, log);
  } else {
    glGetShaderInfoLog(object, logLength, &logLength, log);
  }
  Log::Info(fmt, log);
  Memory::Free(log);
}

}  // namespace

GLuint glFactory::createBuffer(GLenum type, const void* data, uint32_t dataSize, Usage::Code usage) {
  // The bind below goes straight to GL, past the renderer's cached buffer names. Clearing the
  // cache before and after keeps it from claiming that an older buffer is still bound, and leaves
  // no buffer bound on return.
  this->pointers.renderer->invalidateMeshState();
  GLuint buffer = 0;
  glGenBuffers(1, &buffer);
  glBindBuffer(type, buffer);
  glBufferData(type, dataSize, data, glTypes::asGLBufferUsage(usage));
  this->pointers.renderer->invalidateMeshState();
  return buffer;
}

ResourceState::Code glFactory::initMesh(mesh* msh, const void* data, int32_t /*size*/) {
  if (msh->Setup.ShouldSetupFullScreenQuad()) {
    this->createFullscreenQuad(msh);
  } else {
    this->createStandardMesh(msh, data);
  }
  return ResourceState::Valid;
}

void glFactory::createFullscreenQuad(mesh* msh) {
  msh->vertexBufferAttrs.NumVertices = 4;
  msh->vertexBufferAttrs.Layout = msh->Setup.Layout;
  msh->vertexBufferAttrs.BufferUsage = Usage::Immutable;
  msh->indexBufferAttrs.NumIndices = 6;
  msh->indexBufferAttrs.Type = IndexType::Index16;
  msh->indexBufferAttrs.BufferUsage = Usage::Immutable;
  msh->numPrimGroups = 1;
  msh->primGroups[0] = PrimitiveGroup(0, 6);

  // The flip swaps only the v coordinates: unflipped, the top edge has v = 1 and the bottom edge v
  // = 0; flipped, the top has 0 and the bottom 1.
  const float vt = msh->Setup.FullScreenQuadFlipV ? 0.0f : 1.0f;
  const float vb = msh->Setup.FullScreenQuadFlipV ? 1.0f : 0.0f;
  // Each vertex is three position floats and two texture coordinates, 20 bytes, so Setup.Layout
  // has to describe exactly that for the attributes to line up.
  const float vertices[] = {
      -1.0f, 1.0f, 0.0f, 0.0f, vt,   // top left
      1.0f,  1.0f, 0.0f, 1.0f, vt,   // top right
      1.0f, -1.0f, 0.0f, 1.0f, vb,   // bottom right
      -1.0f, -1.0f, 0.0f, 0.0f, vb,  // bottom left
  };
  // Two triangles share the diagonal from top left (0) to bottom right (2), and both are wound the
  // same way.
  const uint16_t indices[] = {0, 2, 1, 0, 3, 2};
  msh->buffers[mesh::vb].glBuffers[0] = this->createBuffer(GL_ARRAY_BUFFER, vertices, sizeof(vertices), Usage::Immutable);
  msh->buffers[mesh::ib].glBuffers[0] =
      this->createBuffer(GL_ELEMENT_ARRAY_BUFFER, indices, sizeof(indices), Usage::Immutable);
}

void glFactory::createStandardMesh(mesh* msh, const void* data) {
  const MeshSetup& setup = msh->Setup;
  msh->vertexBufferAttrs.NumVertices = setup.NumVertices;
  msh->vertexBufferAttrs.Layout = setup.Layout;
  msh->vertexBufferAttrs.BufferUsage = setup.VertexUsage;
  msh->indexBufferAttrs.NumIndices = setup.NumIndices;
  msh->indexBufferAttrs.Type = setup.IndicesType;
  msh->indexBufferAttrs.BufferUsage = setup.IndexUsage;
  msh->numPrimGroups = setup.NumPrimitiveGroups();
  for (int32_t i = 0; i < msh->numPrimGroups; i++) msh->primGroups[i] = setup.PrimitiveGroup(i);

  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  if (setup.NumVertices > 0) {
    const uint32_t size = static_cast<uint32_t>(setup.NumVertices * setup.Layout.ByteSize());
    // Null data is allowed: src stays null, and glBufferData then reserves the size with undefined
    // contents.
    const void* src = bytes ? bytes + setup.VertexDataOffset : nullptr;
    mesh::buffer& vb = msh->buffers[mesh::vb];
    // A stream buffer gets two GL buffers with the same starting contents. The renderer's
    // updateBuffer moves to the other one at each update, so that a write need not hit the buffer
    // earlier draws may still be reading.
    vb.numSlots = setup.VertexUsage == Usage::Stream ? 2 : 1;
    for (int32_t slot = 0; slot < vb.numSlots; slot++) {
      vb.glBuffers[slot] = this->createBuffer(GL_ARRAY_BUFFER, src, size, setup.VertexUsage);
    }
  }
  // Without indices no index buffer is made, and the renderer's draw takes the glDrawArrays route
  // because of the index type.
  if (setup.IndicesType != IndexType::None) {
    const uint32_t size = static_cast<uint32_t>(setup.NumIndices * IndexType::ByteSize(setup.IndicesType));
    const void* src = bytes ? bytes + setup.IndexDataOffset : nullptr;
    mesh::buffer& ib = msh->buffers[mesh::ib];
    ib.numSlots = setup.IndexUsage == Usage::Stream ? 2 : 1;
    for (int32_t slot = 0; slot < ib.numSlots; slot++) {
      ib.glBuffers[slot] = this->createBuffer(GL_ELEMENT_ARRAY_BUFFER, src, size, setup.IndexUsage);
    }
  }
}

void glFactory::destroyMesh(mesh* msh) {
  // Done first so that neither GL nor the cache still refers to the buffers. GL can hand a deleted
  // name out again, and a stale cached copy would then pass for the new buffer and skip its bind.
  this->pointers.renderer->invalidateMeshState();
  for (mesh::buffer& buf : msh->buffers) {
    for (GLuint& name : buf.glBuffers) {
      if (name != 0) glDeleteBuffers(1, &name);
    }
  }
  msh->Clear();
}

// Returns 0 on failure, after logging the driver's message and deleting the shader object, so the
// caller has nothing to release for it.
GLuint glFactory::compileShader(ShaderStage::Code stage, const char* source, int32_t sourceLen) {
  GLuint glShader = glCreateShader(glTypes::asGLShaderStage(stage));
  const GLint length = sourceLen;
  glShaderSource(glShader, 1, &source, &length);
  glCompileShader(glShader);
  GLint status = 0;
  glGetShaderiv(glShader, GL_COMPILE_STATUS, &status);
  if (!status) {
    logInfo(glShader, false, "SHADER LOG: %s\n\n");
    glDeleteShader(glShader);
    return 0;
  }
  return glShader;
}

ResourceState::Code glFactory::initShader(shader* shd) {
  this->pointers.renderer->invalidateShaderState();
  const ShaderSetup& setup = shd->Setup;
  const String& vsSource = setup.VertexShaderSource(ShaderLang::GLSL330);
  const String& fsSource = setup.FragmentShaderSource(ShaderLang::GLSL330);
  GLuint glVertexShader = this->compileShader(ShaderStage::VS, vsSource.AsCStr(), vsSource.Length());
  if (glVertexShader == 0) {
    Log::Warn("Compile Vertex shader failed.\n");
    return ResourceState::Failed;
  }
  GLuint glFragmentShader = this->compileShader(ShaderStage::FS, fsSource.AsCStr(), fsSource.Length());
  if (glFragmentShader == 0) {
    // The vertex shader has compiled by now and no program owns it yet, so this exit has to delete
    // it.
    glDeleteShader(glVertexShader);
    Log::Warn("Compile Fragment shader failed.\n");
    return ResourceState::Failed;
  }

  GLuint glProg = glCreateProgram();
  glAttachShader(glProg, glVertexShader);
  glAttachShader(glProg, glFragmentShader);
  // Attribute locations are fixed to the VertexAttr codes before linking, since a binding takes
  // effect at the next link. initPipeline relies on this when it uses the code as the attribute
  // index.
  for (int32_t i = 0; i < VertexAttr::NumVertexAttrs; i++) {
    const VertexAttr::Code attr = static_cast<VertexAttr::Code>(i);
    if (setup.InputLayout().Contains(attr)) glBindAttribLocation(glProg, i, VertexAttr::ToString(attr));
  }
  glLinkProgram(glProg);
  // A shader attached to a program is only marked for deletion and lives until the program goes,
  // so deleting both here covers a successful and a failed link alike.
  glDeleteShader(glVertexShader);
  glDeleteShader(glFragmentShader);
  GLint linkStatus = 0;
  glGetProgramiv(glProg, GL_LINK_STATUS, &linkStatus);
  if (!linkStatus) {
    Log::Warn("Failed to link program '%s'\n", setup.Locator.Name().AsCStr());
    logInfo(glProg, true, "%s\n");
    glDeleteProgram(glProg);
    return ResourceState::Failed;
  }

  shd->glProgram = glProg;
  // glUniform1i below writes to the program in use, so the new program has to be made current
  // first.
  this->pointers.renderer->useProgram(glProg);

  for (int32_t i = 0; i < setup.NumUniformBlocks(); i++) {
    const StringAtom& type = setup.UniformBlockType(i);
    const GLint location = glGetUniformLocation(glProg, type.AsCStr());
    // A uniform that the linked program does not use has no location. That is no failure: the
    // block is left unbound and the shader still counts as valid.
    if (location == -1) {
      Log::Warn("Uniform '%s' not found on shader, will be ignored!\n", type.AsCStr());
      continue;
    }
    shd->bindUniformBlock(setup.UniformBlockBindStage(i), setup.UniformBlockBindSlot(i), location);
  }

  // Units are handed out without gaps across the stages: a texture that has no location or is
  // refused by bindSampler uses up no unit. With three textures of which the second has no
  // location, the first gets unit 0 and the third unit 1.
  int32_t textureUnit = 0;
  for (int32_t i = 0; i < setup.NumTextures(); i++) {
    const StringAtom& name = setup.TexName(i);
    const GLint location = glGetUniformLocation(glProg, name.AsCStr());
    if (location == -1) continue;
    if (textureUnit >= shader::MaxTextureUnits) {
      Log::Warn("Texture '%s' needs more than %d units, will be ignored!\n", name.AsCStr(), shader::MaxTextureUnits);
      continue;
    }
    if (shd->bindSampler(setup.TexBindStage(i), setup.TexBindSlot(i), textureUnit)) {
      glUniform1i(location, textureUnit);
      textureUnit++;
    }
  }

  this->pointers.renderer->invalidateShaderState();
  return ResourceState::Valid;
}

void glFactory::destroyShader(shader* shd) {
  this->pointers.renderer->invalidateShaderState();
  if (shd->glProgram != 0) glDeleteProgram(shd->glProgram);
  shd->Clear();
}

ResourceState::Code glFactory::initPipeline(pipeline* pip) {
  gfxFactoryBase::initPipeline(pip);
  if (!pip->shd) {
    Log::Warn("glFactory: pipeline '%s' has no valid shader\n", pip->Setup.Locator.Name().AsCStr());
    return ResourceState::Failed;
  }
  for (int32_t i = 0; i < VertexAttr::NumVertexAttrs; i++) {
    pip->glAttrs[i] = glVertexAttr();
    pip->glAttrs[i].index = static_cast<uint8_t>(i);
  }
  const VertexLayout& input = pip->shd->Setup.InputLayout();
  for (int32_t slot = 0; slot < GfxConfig::MaxNumInputMeshes; slot++) {
    const VertexLayout& layout = pip->Setup.Layouts[slot];
    for (int32_t c = 0; c < layout.NumComponents(); c++) {
      const VertexLayout::Component& comp = layout.ComponentAt(c);
      const VertexAttr::Code attr = static_cast<VertexAttr::Code>(comp.Attr);
      // Components the shader does not take as input stay disabled. If two slots supply the same
      // attribute, the higher slot overwrites the lower.
      if (!input.Contains(attr)) continue;
      const vertexFormatRow& row = vertexFormatTable[comp.Format];
      glVertexAttr& glAttr = pip->glAttrs[attr];
      glAttr.index = static_cast<uint8_t>(attr);
      glAttr.enabled = 1;
      glAttr.vbIndex = static_cast<uint8_t>(slot);
      // Divisor 0 advances the attribute per vertex; a StepRate of n advances it once every n
      // instances.
      glAttr.divisor = layout.StepFunction == VertexStepFunction::PerVertex ? 0 : layout.StepRate;
      glAttr.stride = static_cast<uint8_t>(layout.ByteSize());
      glAttr.size = row.count;
      glAttr.normalized = row.normalized;
      glAttr.offset = layout.ComponentByteOffset(c);
      glAttr.type = row.type;
    }
  }
  pip->glPrimType = glTypes::asGLPrimitiveType(pip->Setup.PrimType);
  return ResourceState::Valid;
}

// The GL program belongs to the shader and goes in destroyShader, so no GL object is deleted here.
void glFactory::destroyPipeline(pipeline* pip) {
  this->pointers.renderer->invalidateMeshState();
  pip->Clear();
}

}  // namespace _priv
}  // namespace Torvik
