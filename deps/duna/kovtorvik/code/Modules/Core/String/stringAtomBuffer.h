// Storage of the interned texts: 16 KiB chunks that are never freed, so
// headers never move.
#pragma once

#include <cstdint>

#include "Core/Containers/Array.h"

namespace Torvik {

class stringAtomTable;

class stringAtomBuffer {
 public:
  struct Header {
    const stringAtomTable* table;
    uint32_t hash;
    int32_t length;
    const char* str;
  };
  static const int32_t chunkSize = 16384;

  stringAtomBuffer() = default;
  stringAtomBuffer(const stringAtomBuffer&) = delete;
  stringAtomBuffer& operator=(const stringAtomBuffer&) = delete;

  const Header* AddString(stringAtomTable* table, uint32_t hash, const char* str);

 private:
  void allocChunk();

  Array<uint8_t*> chunks;
  uint8_t* curPointer = nullptr;
};

}  // namespace Torvik
