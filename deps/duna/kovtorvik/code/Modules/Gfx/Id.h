// The 64-bit handle of every graphics resource: slot index (bits 0-15),
// resource type (bits 16-31) and unique stamp (bits 32-63). All ones is invalid.
#pragma once

#include <cstdint>

namespace Torvik {

// The fields start out invalid, so a default-made Id and InvalidId() are the same value. Value and
// FromValue are exact inverses, and comparisons go through the packed number.
class Id {
 public:
  typedef uint16_t SlotIndexT;
  typedef uint16_t TypeT;
  typedef uint32_t UniqueStampT;
  static const SlotIndexT InvalidSlotIndex = 0xFFFF;
  static const TypeT InvalidType = 0xFFFF;
  static const UniqueStampT InvalidUniqueStamp = 0xFFFFFFFF;

  SlotIndexT SlotIndex = InvalidSlotIndex;
  TypeT Type = InvalidType;
  UniqueStampT UniqueStamp = InvalidUniqueStamp;

  Id() = default;
  // The stamp comes before the type here, unlike in the field order and the bit layout.
  Id(SlotIndexT slotIndex, UniqueStampT uniqueStamp, TypeT type)
      : SlotIndex(slotIndex), Type(type), UniqueStamp(uniqueStamp) {}
  static Id InvalidId() { return Id(); }
  static Id FromValue(uint64_t value) {
    return Id(static_cast<SlotIndexT>(value & 0xFFFF), static_cast<UniqueStampT>(value >> 32),
              static_cast<TypeT>((value >> 16) & 0xFFFF));
  }

  uint64_t Value() const {
    // Each field is widened before its shift, or the upper bits would be lost. Slot 3, type 2 and
    // stamp 5 give 0x0000000500020003.
    return static_cast<uint64_t>(this->SlotIndex) | (static_cast<uint64_t>(this->Type) << 16) |
           (static_cast<uint64_t>(this->UniqueStamp) << 32);
  }
  // The stamp alone decides; slot and type are not looked at.
  bool IsValid() const { return this->UniqueStamp != InvalidUniqueStamp; }
  void Invalidate() { *this = Id(); }

  bool operator==(const Id& rhs) const { return this->Value() == rhs.Value(); }
  bool operator!=(const Id& rhs) const { return this->Value() != rhs.Value(); }
  // Orders by stamp first, then type, then slot.
  bool operator<(const Id& rhs) const { return this->Value() < rhs.Value(); }
};

}  // namespace Torvik
