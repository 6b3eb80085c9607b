/*
 * Interns texts so that equal strings share one header. The hash picks a bucket, a binary search
 * looks through it, and a missing text is stored in the buffer and inserted. Find, Add and
 * NumAtoms take the mutex; findLocked relies on its caller holding it.
 */
#include "Core/String/stringAtomTable.h"

#include <new>

#include "Core/Assertion.h"

namespace Torvik {

stringAtomTable* stringAtomTable::singletonPtr() {
  static std::once_flag once;
  static stringAtomTable* table = nullptr;
  std::call_once(once, [] { table = new stringAtomTable(); });
  return table;
}

uint32_t stringAtomTable::HashForString(const char* str) {
  uint32_t h = 0;
  for (const char* p = str; *p; p++) {
    // Going through signed char gives the same hash whether plain char is signed or not: byte 0x80
    // adds 0xFFFFFF80.
    h += static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)));
    h += h << 10;
    h ^= h >> 6;
  }
  h += h << 3;
  h ^= h >> 11;
  h += h << 15;
  return h;
}

const stringAtomBuffer::Header* stringAtomTable::findLocked(uint32_t hash, const char* str) const {
  const Set<Entry>& bucket = this->buckets[BucketForHash(hash)];
  // First entry whose text is not less than str.
  int32_t lo = 0, hi = bucket.Size();
  // The search must use the same strcmp order as Entry. Looking for "c" among "a" and "c", it
  // tries index 1, then 0, and stops at 1.
  while (lo < hi) {
    int32_t mid = lo + (hi - lo) / 2;
    if (std::strcmp(bucket.ValueAtIndex(mid).header->str, str) < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (lo < bucket.Size()) {
    const stringAtomBuffer::Header* head = bucket.ValueAtIndex(lo).header;
    if (head->hash == hash && std::strcmp(head->str, str) == 0) return head;
  }
  return nullptr;
}

const stringAtomBuffer::Header* stringAtomTable::Find(uint32_t hash, const char* str) const {
  std::lock_guard<std::mutex> lock(this->mutex);
  return this->findLocked(hash, str);
}

const stringAtomBuffer::Header* stringAtomTable::Add(uint32_t hash, const char* str) {
  std::lock_guard<std::mutex> lock(this->mutex);
  // Searched again because the caller's Find has released the lock by now. Calling Find here would
  // deadlock, as std::mutex is not recursive.
  if (const stringAtomBuffer::Header* head = this->findLocked(hash, str)) return head;
  const stringAtomBuffer::Header* newHeader = this->buffer.AddString(this, hash, str);
  torvik_assert(nullptr != newHeader);
  this->numAtoms++;
  this->buckets[BucketForHash(hash)].Insert(Entry{newHeader});
  return newHeader;
}

int32_t stringAtomTable::NumAtoms() const {
  std::lock_guard<std::mutex> lock(this->mutex);
  return this->numAtoms;
}

}  // namespace Torvik
