// Interned string: one header per text for the life of the process, so
// equality is one pointer comparison.
#pragma once

#include <cstdint>

#include "Core/String/String.h"
#include "Core/String/stringAtomBuffer.h"

namespace Torvik {

class StringAtom {
 public:
  StringAtom() = default;
  StringAtom(const char* str) { this->setupFromCString(str); }
  StringAtom(const String& str) { this->setupFromCString(str.AsCStr()); }
  StringAtom(const StringAtom& rhs) { this->copy(rhs); }
  StringAtom& operator=(const StringAtom& rhs) {
    this->copy(rhs);
    return *this;
  }
  StringAtom& operator=(const char* str) {
    this->data = nullptr;
    this->setupFromCString(str);
    return *this;
  }

  bool operator==(const StringAtom& rhs) const { return this->data == rhs.data; }
  bool operator!=(const StringAtom& rhs) const { return this->data != rhs.data; }
  // By header address; both atoms must come from the same table.
  bool operator<(const StringAtom& rhs) const;

  bool Empty() const { return this->data == nullptr; }
  int32_t Length() const { return this->data ? this->data->length : 0; }
  const char* AsCStr() const { return this->data ? this->data->str : emptyString; }
  String AsString() const { return String(this->AsCStr()); }
  // The header in the atom table, null for the empty atom.
  const stringAtomBuffer::Header* Header() const { return this->data; }

  static const char* emptyString;

 private:
  void setupFromCString(const char* str);
  void copy(const StringAtom& rhs);

  const stringAtomBuffer::Header* data = nullptr;
};

}  // namespace Torvik
