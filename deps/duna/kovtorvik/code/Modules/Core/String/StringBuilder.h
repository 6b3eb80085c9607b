// Growable text buffer; always zero-terminated once it holds a block.
#pragma once

#include <cstdint>

#include "Core/String/String.h"

namespace Torvik {

class StringBuilder {
 public:
  StringBuilder() = default;
  StringBuilder(const char* str);
  StringBuilder(const StringBuilder&) = delete;
  StringBuilder& operator=(const StringBuilder&) = delete;
  ~StringBuilder();

  // Characters [startIndex, endIndex) of ptr; endIndex -1 means the end.
  void Append(const char* ptr, int32_t startIndex, int32_t endIndex);
  void Append(const char* ptr);
  void Append(const String& str);

  String GetString() const;
  const char* AsCStr() const { return this->buffer ? this->buffer : String::emptyString; }
  int32_t Length() const { return this->size; }
  int32_t Capacity() const { return this->capacity; }

  // Replaces every occurrence of match; the next search starts after the
  // substitute. Returns the number of substitutions.
  int32_t SubstituteAll(const char* match, const char* subst);
  bool Contains(const char* str) const;

 private:
  void grow(int32_t newCapacity);
  // Replaces matchLen characters at offset with subst.
  void substituteCommon(int32_t offset, int32_t matchLen, const char* subst, int32_t substLen);

  char* buffer = nullptr;
  int32_t capacity = 0;
  int32_t size = 0;
};

}  // namespace Torvik
