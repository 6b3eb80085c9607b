/*
 * Packs each header and its text one after the other into the current chunk and starts a new chunk
 * when the next pair does not fit. It neither looks for duplicates nor locks; stringAtomTable::Add
 * does both before calling.
 */
#include "Core/String/stringAtomBuffer.h"

#include <cstring>

#include "Core/Assertion.h"
#include "Core/Memory.h"

namespace Torvik {

// Two pointers of 8 bytes and two 4-byte integers; the text begins right after them.
static_assert(sizeof(stringAtomBuffer::Header) == 24, "atom header layout");

void stringAtomBuffer::allocChunk() {
  auto* chunk = static_cast<uint8_t*>(Memory::Alloc(chunkSize));
  this->chunks.Add(chunk);
  this->curPointer = chunk;
}

const stringAtomBuffer::Header* stringAtomBuffer::AddString(stringAtomTable* table, uint32_t hash,
                                                            const char* str) {
  torvik_assert(nullptr != table);
  torvik_assert(nullptr != str);
  if (this->chunks.Empty()) this->allocChunk();
  int32_t len = static_cast<int32_t>(std::strlen(str));
  int32_t requiredSize = len + static_cast<int32_t>(sizeof(Header)) + 1;
  // A text has to fit into one chunk with its header and zero, which limits it to 16358
  // characters.
  torvik_assert(requiredSize < this->chunkSize);
  // The unused rest of the old chunk is abandoned.
  if (this->curPointer + requiredSize >= this->chunks.Back() + chunkSize) this->allocChunk();

  auto* head = reinterpret_cast<Header*>(this->curPointer);
  char* text = reinterpret_cast<char*>(this->curPointer + sizeof(Header));
  head->table = table;
  head->hash = hash;
  head->length = len;
  head->str = text;
  Memory::Copy(str, text, len + 1);

  uintptr_t next = reinterpret_cast<uintptr_t>(this->curPointer) + static_cast<uintptr_t>(requiredSize);
  // Rounds up to a multiple of 16 to keep the next header aligned: "abc" needs 28 bytes, so the
  // next header starts 32 bytes further on.
  next = (next + 15) & ~static_cast<uintptr_t>(15);
  this->curPointer = reinterpret_cast<uint8_t*>(next);
  return head;
}

}  // namespace Torvik
