// The name of a resource: shared resources are found again by name; the
// non-shared locator makes a new resource every time.
#pragma once

#include <cstdint>

#include "Core/String/StringAtom.h"

namespace Torvik {

class Locator {
 public:
  static const uint32_t DefaultSignature = 0xFFFFFFFE;
  static const uint32_t NonSharedSignature = 0xFFFFFFFF;

  // The non-shared locator.
  Locator() = default;
  // Shared locator of that name.
  Locator(const char* name) : name(name), signature(DefaultSignature) {}
  Locator(const StringAtom& name) : name(name), signature(DefaultSignature) {}
  Locator(const StringAtom& name, uint32_t signature) : name(name), signature(signature) {}
  static Locator NonShared() { return Locator(); }

  bool IsShared() const { return this->signature != NonSharedSignature; }
  const StringAtom& Name() const { return this->name; }
  uint32_t Signature() const { return this->signature; }

  bool operator==(const Locator& rhs) const { return this->name == rhs.name && this->signature == rhs.signature; }
  bool operator!=(const Locator& rhs) const { return !(*this == rhs); }
  // By signature, then by the name atom.
  bool operator<(const Locator& rhs) const {
    if (this->signature != rhs.signature) return this->signature < rhs.signature;
    return this->name < rhs.name;
  }

 private:
  StringAtom name;
  uint32_t signature = NonSharedSignature;
};

}  // namespace Torvik
