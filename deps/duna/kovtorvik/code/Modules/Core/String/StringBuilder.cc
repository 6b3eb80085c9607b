/*
 * Builds text in one heap block that grows as needed and can be edited in place. Append and
 * SubstituteAll both check the room first, call grow when it is short, then change the bytes and
 * write the terminating zero at size. The block is created by the first append that adds
 * characters, so buffer stays null until then. Growth moves the text, which makes earlier AsCStr
 * results invalid.
 */
#include "Core/String/StringBuilder.h"

#include <cstring>

#include "Core/Assertion.h"
#include "Core/Memory.h"

namespace Torvik {

StringBuilder::StringBuilder(const char* str) {
  if (str) this->Append(str);
}

StringBuilder::~StringBuilder() { Memory::Free(this->buffer); }

void StringBuilder::grow(int32_t newCapacity) {
  auto* newBuffer = static_cast<char*>(Memory::Alloc(newCapacity));
  if (this->buffer) {
    // The extra byte carries the terminating zero along.
    Memory::Copy(this->buffer, newBuffer, this->size + 1);
    Memory::Free(this->buffer);
  } else {
    newBuffer[0] = 0;
  }
  this->buffer = newBuffer;
  this->capacity = newCapacity;
}

void StringBuilder::Append(const char* ptr, int32_t startIndex, int32_t endIndex) {
  // The source must not lie in this builder's own text, because grow frees the old block before
  // the copy reads it.
  torvik_assert(ptr && ((ptr < this->buffer) || (ptr >= (this->buffer+this->size))));
  if (endIndex == -1) endIndex = static_cast<int32_t>(std::strlen(ptr));
  torvik_assert(endIndex >= startIndex);
  if (startIndex == endIndex) return;
  int32_t n = endIndex - startIndex;
  // Counts the terminating zero and adds at least 128 bytes at a time. A first append of 5
  // characters gives capacity 128; one of 200 gives 201.
  if (this->size + n + 1 >= this->capacity) {
    int32_t more = n + 1 > 128 ? n + 1 : 128;
    this->grow(this->capacity + more);
  }
  torvik_assert(this->buffer);
  Memory::Copy(ptr + startIndex, this->buffer + this->size, n);
  this->size += n;
  this->buffer[this->size] = 0;
}

void StringBuilder::Append(const char* ptr) {
  if (ptr) this->Append(ptr, 0, -1);
}

void StringBuilder::Append(const String& str) {
  if (!str.Empty()) this->Append(str.AsCStr(), 0, -1);
}

String StringBuilder::GetString() const {
  if (!this->buffer || this->size == 0) return String();
  return String(this->buffer);
}

int32_t StringBuilder::SubstituteAll(const char* match, const char* subst) {
  torvik_assert(match && subst);
  // An empty match would be found at every position, so it is not accepted.
  torvik_assert(match[0] != 0);
  if (!this->buffer) return 0;
  const int32_t matchLen = static_cast<int32_t>(std::strlen(match));
  const int32_t substLen = static_cast<int32_t>(std::strlen(subst));
  int32_t count = 0;
  // Positions are offsets: a growth moves the block.
  int32_t pos = 0;
  while (pos <= this->size) {
    const char* occur = std::strstr(this->buffer + pos, match);
    if (!occur) break;
    int32_t offset = static_cast<int32_t>(occur - this->buffer);
    this->substituteCommon(offset, matchLen, subst, substLen);
    count++;
    // Skipping the substitute keeps the loop finite when subst contains match. Replacing "a" by
    // "bb" in "a-a" goes through offsets 0 and 3 and ends as "bb-bb" with a count of 2.
    pos = offset + substLen;
  }
  return count;
}

// subst must lie outside this buffer, since growing and shifting happen before it is read.
void StringBuilder::substituteCommon(int32_t offset, int32_t matchLen, const char* subst, int32_t substLen) {
  const char* occur = this->buffer + offset;
  torvik_assert((occur >= this->buffer) && (occur < (this->buffer+this->size)));
  int32_t diff = substLen - matchLen;
  if (diff > 0 && this->size + diff + 1 >= this->capacity) {
    int32_t more = diff + 1 > 128 ? diff + 1 : 128;
    this->grow(this->capacity + more);
  }
  // Computed from the offset again, because grow may have replaced the block.
  char* at = this->buffer + offset;
  int32_t tail = this->size - (offset + matchLen);
  // The tail moves before subst is written, or a longer substitute would overwrite it. The ranges
  // can overlap, hence memmove.
  std::memmove(at + substLen, at + matchLen, static_cast<size_t>(tail));
  this->size += diff;
  this->buffer[this->size] = 0;
  std::memcpy(at, subst, static_cast<size_t>(substLen));
}

bool StringBuilder::Contains(const char* str) const {
  torvik_assert(str);
  if (!this->buffer) return false;
  int32_t startIndex = 0;
  torvik_assert(startIndex < this->size);
  return std::strstr(this->buffer + startIndex, str) != nullptr;
}

}  // namespace Torvik
