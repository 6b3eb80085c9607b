// The process-wide table of interned texts: 1024 sorted buckets under one mutex.
#pragma once

#include <cstdint>
#include <cstring>
#include <mutex>

#include "Core/Containers/Set.h"
#include "Core/String/stringAtomBuffer.h"

namespace Torvik {

class stringAtomTable {
 public:
  // Must stay a power of two and match the mask in BucketForHash.
  static const int32_t NumBuckets = 1024;

  struct Entry {
    const stringAtomBuffer::Header* header = nullptr;
    // Compares texts, the order findLocked searches by; header must not be null.
    bool operator<(const Entry& rhs) const { return std::strcmp(this->header->str, rhs.header->str) < 0; }
  };

  // Made on the first call, never freed.
  static stringAtomTable* singletonPtr();
  static uint32_t HashForString(const char* str);
  // Keeps the low ten bits, so the index runs from 0 to 1023: hash 0x12345 gives 0x345, bucket
  // 837.
  static int32_t BucketForHash(uint32_t hash) { return static_cast<int32_t>(hash & 0x3FF); }

  const stringAtomBuffer::Header* Find(uint32_t hash, const char* str) const;
  const stringAtomBuffer::Header* Add(uint32_t hash, const char* str);
  int32_t NumAtoms() const;

 private:
  stringAtomTable() = default;
  // Call with mutex held; returns null when the text is absent.
  const stringAtomBuffer::Header* findLocked(uint32_t hash, const char* str) const;

  stringAtomBuffer buffer;
  int32_t numAtoms = 0;
  Set<Entry> buckets[NumBuckets];
  mutable std::mutex mutex;
};

}  // namespace Torvik
