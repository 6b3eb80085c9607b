/*
 * Collects what a shader program is made from and hands it back to the code that creates it.
 * Sources and byte code lie in arrays indexed by shader language, while uniform blocks and
 * textures are appended to fixed arrays with a running count. The index passed to a getter is
 * therefore the order in which the entry was added, not its bind slot.
 */
#include "Gfx/ShaderSetup.h"

#include "Core/Assertion.h"

namespace Torvik {

void ShaderSetup::SetProgramFromSources(ShaderLang::Code slang, const String& vsSource, const String& fsSource) {
  // The language is used directly as an array index, so it must be in range. A second call for the
  // same language replaces both sources.
  torvik_assert((slang >= 0) && (slang < ShaderLang::NumShaderLangs));
  this->vsSources[slang] = vsSource;
  this->fsSources[slang] = fsSource;
}

void ShaderSetup::AddUniformBlock(const StringAtom& type, const StringAtom& name, uint32_t typeHash,
                                  uint32_t byteSize, ShaderStage::Code bindStage, int32_t bindSlot) {
  torvik_assert(this->numUniformBlocks < GfxConfig::MaxNumUniformBlocks);
  // The count grows as the entry is taken, so the first block gets index 0 and the count stays one
  // past the last filled entry.
  uniformBlockEntry& entry = this->uniformBlocks[this->numUniformBlocks++];
  entry.Type = type;
  entry.Name = name;
  entry.TypeHash = typeHash;
  entry.ByteSize = byteSize;
  entry.BindStage = bindStage;
  entry.BindSlot = bindSlot;
}

void ShaderSetup::AddTexture(const StringAtom& name, TextureType::Code type, ShaderStage::Code bindStage,
                             int32_t bindSlot) {
  // Checked before the entry is taken, since the array cannot grow.
  torvik_assert(this->numTextures < GfxConfig::MaxNumShaderTextures);
  textureEntry& entry = this->textures[this->numTextures++];
  entry.Name = name;
  entry.Type = type;
  entry.BindStage = bindStage;
  entry.BindSlot = bindSlot;
}

// Returns a reference into this record, so it must not outlive it. The language is not
// range-checked here.
const String& ShaderSetup::VertexShaderSource(ShaderLang::Code slang) const { return this->vsSources[slang]; }

const String& ShaderSetup::FragmentShaderSource(ShaderLang::Code slang) const { return this->fsSources[slang]; }

void ShaderSetup::VertexShaderByteCode(ShaderLang::Code slang, const void*& outPtr, uint32_t& outSize) const {
  // Pointer and size are a pair; an entry that was not filled gives null and 0.
  outPtr = this->vsByteCode[slang].ptr;
  outSize = this->vsByteCode[slang].size;
}

void ShaderSetup::FragmentShaderByteCode(ShaderLang::Code slang, const void*& outPtr, uint32_t& outSize) const {
  outPtr = this->fsByteCode[slang].ptr;
  outSize = this->fsByteCode[slang].size;
}

// These getters do not check the index; callers keep it from 0 to NumUniformBlocks() - 1.
const StringAtom& ShaderSetup::UniformBlockType(int32_t index) const { return this->uniformBlocks[index].Type; }
const StringAtom& ShaderSetup::UniformBlockName(int32_t index) const { return this->uniformBlocks[index].Name; }
uint32_t ShaderSetup::UniformBlockTypeHash(int32_t index) const { return this->uniformBlocks[index].TypeHash; }
uint32_t ShaderSetup::UniformBlockByteSize(int32_t index) const { return this->uniformBlocks[index].ByteSize; }
ShaderStage::Code ShaderSetup::UniformBlockBindStage(int32_t index) const {
  return this->uniformBlocks[index].BindStage;
}
int32_t ShaderSetup::UniformBlockBindSlot(int32_t index) const { return this->uniformBlocks[index].BindSlot; }

// The same rule holds for textures, with NumTextures() as the limit.
const StringAtom& ShaderSetup::TexName(int32_t index) const { return this->textures[index].Name; }
TextureType::Code ShaderSetup::TexType(int32_t index) const { return this->textures[index].Type; }
ShaderStage::Code ShaderSetup::TexBindStage(int32_t index) const { return this->textures[index].BindStage; }
int32_t ShaderSetup::TexBindSlot(int32_t index) const { return this->textures[index].BindSlot; }

int32_t ShaderSetup::TextureIndexByStageAndName(ShaderStage::Code bindStage, const StringAtom& name) const {
  for (int32_t i = 0; i < this->numTextures; i++) {
    // Both must match, so one name may stand for different textures in the vertex and fragment
    // stages.
    if (this->textures[i].BindStage == bindStage && this->textures[i].Name == name) return i;
  }
  return -1;
}

}  // namespace Torvik
