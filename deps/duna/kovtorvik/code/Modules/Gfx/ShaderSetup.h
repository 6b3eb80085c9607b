// How a shader program is created: sources per language slot, the input
// layout, uniform blocks and textures.
#pragma once

#include <cstdint>

#include "Core/String/String.h"
#include "Core/String/StringAtom.h"
#include "Gfx/GfxTypes.h"
#include "Gfx/VertexLayout.h"
#include "Resource/Locator.h"

namespace Torvik {

// A plain value that can be copied: the container stores a copy in the shader resource before the
// program is built. Uniform blocks and textures can be added but not removed.
class ShaderSetup {
 public:
  Torvik::Locator Locator;

  ShaderSetup() = default;
  // Explicit, so a Locator does not silently turn into a setup.
  explicit ShaderSetup(const Torvik::Locator& loc) : Locator(loc) {}

  void SetProgramFromSources(ShaderLang::Code slang, const String& vsSource, const String& fsSource);
  // Replaces the whole layout; calls do not add up.
  void SetInputLayout(const VertexLayout& layout) { this->inputLayout = layout; }
  const VertexLayout& InputLayout() const { return this->inputLayout; }
  // At most 8 uniform blocks and 24 textures; more end the process.
  void AddUniformBlock(const StringAtom& type, const StringAtom& name, uint32_t typeHash, uint32_t byteSize,
                       ShaderStage::Code bindStage, int32_t bindSlot);
  // Names are not checked for duplicates. TextureIndexByStageAndName finds the earlier of two
  // equal entries.
  void AddTexture(const StringAtom& name, TextureType::Code type, ShaderStage::Code bindStage, int32_t bindSlot);

  const String& VertexShaderSource(ShaderLang::Code slang) const;
  const String& FragmentShaderSource(ShaderLang::Code slang) const;
  // Results come back through the two references, and the bytes themselves are not copied.
  void VertexShaderByteCode(ShaderLang::Code slang, const void*& outPtr, uint32_t& outSize) const;
  void FragmentShaderByteCode(ShaderLang::Code slang, const void*& outPtr, uint32_t& outSize) const;

  // Upper limit for the index of the UniformBlock getters below.
  int32_t NumUniformBlocks() const { return this->numUniformBlocks; }
  const StringAtom& UniformBlockType(int32_t index) const;
  const StringAtom& UniformBlockName(int32_t index) const;
  uint32_t UniformBlockTypeHash(int32_t index) const;
  uint32_t UniformBlockByteSize(int32_t index) const;
  ShaderStage::Code UniformBlockBindStage(int32_t index) const;
  int32_t UniformBlockBindSlot(int32_t index) const;

  // Upper limit for the index of the Tex getters below.
  int32_t NumTextures() const { return this->numTextures; }
  const StringAtom& TexName(int32_t index) const;
  TextureType::Code TexType(int32_t index) const;
  ShaderStage::Code TexBindStage(int32_t index) const;
  int32_t TexBindSlot(int32_t index) const;
  // First texture of that stage and name, or -1.
  int32_t TextureIndexByStageAndName(ShaderStage::Code bindStage, const StringAtom& name) const;

 private:
  // Holds a bare pointer and frees nothing. Copies of the setup share the same bytes, which must
  // stay alive as long as they are read.
  struct byteCodeEntry {
    const void* ptr = nullptr;
    uint32_t size = 0;
  };
  // One declared uniform block. AddUniformBlock overwrites every field, so the defaults show only
  // in entries past the count.
  struct uniformBlockEntry {
    StringAtom Type;
    StringAtom Name;
    uint32_t TypeHash = 0;
    uint32_t ByteSize = 0;
    ShaderStage::Code BindStage = ShaderStage::InvalidShaderStage;
    // -1 marks a slot not yet assigned; AddUniformBlock stores the caller's value unchecked.
    int32_t BindSlot = -1;
  };
  // One declared texture, found by its stage and name together.
  struct textureEntry {
    StringAtom Name;
    TextureType::Code Type = TextureType::InvalidTextureType;
    ShaderStage::Code BindStage = ShaderStage::InvalidShaderStage;
    int32_t BindSlot = -1;
  };

  // The four arrays run in parallel: one language value picks the matching entry in each.
  String vsSources[ShaderLang::NumShaderLangs];
  String fsSources[ShaderLang::NumShaderLangs];
  byteCodeEntry vsByteCode[ShaderLang::NumShaderLangs];
  byteCodeEntry fsByteCode[ShaderLang::NumShaderLangs];
  VertexLayout inputLayout;
  // Entries below this count are filled; the rest keep their defaults.
  int32_t numUniformBlocks = 0;
  uniformBlockEntry uniformBlocks[GfxConfig::MaxNumUniformBlocks];
  int32_t numTextures = 0;
  textureEntry textures[GfxConfig::MaxNumShaderTextures];
};

}  // namespace Torvik
