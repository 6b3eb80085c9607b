// One value of the metadata map: an owned byte buffer without a type tag.
// The key alone says how its bytes are read (little-endian copies).
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <type_traits>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "metadata values are little-endian copies");

namespace extra_info {

class MetadataValue {
 public:
  MetadataValue() = default;
  MetadataValue(const void* data, uint64_t length) { Assign(data, length); }
  explicit MetadataValue(const std::string& bytes) { Assign(bytes.data(), bytes.size()); }
  MetadataValue(const MetadataValue& other) { Assign(other.data_, other.length_); }
  MetadataValue(MetadataValue&& other) noexcept;
  MetadataValue& operator=(const MetadataValue& other);
  MetadataValue& operator=(MetadataValue&& other) noexcept;
  virtual ~MetadataValue();

  // Replaces the bytes with a fresh copy; a length of 0 leaves no buffer.
  void Assign(const void* data, uint64_t length);

  const uint8_t* data() const { return data_; }
  uint64_t length() const { return length_; }
  bool empty() const { return length_ == 0; }
  std::string ToString() const { return length_ ? std::string(reinterpret_cast<const char*>(data_), length_) : std::string(); }

  bool operator==(const MetadataValue& other) const {
    return length_ == other.length_ && (length_ == 0 || std::memcmp(data_, other.data_, length_) == 0);
  }
  bool operator!=(const MetadataValue& other) const { return !(*this == other); }

  // A value holding the bytes of one arithmetic scalar.
  template <typename T>
  static MetadataValue Of(T v) {
    static_assert(std::is_arithmetic<T>::value, "scalar layouts only");
    return MetadataValue(&v, sizeof(v));
  }

  // Reads a scalar of the value's leading bytes: a shorter value is
  // zero-extended, a longer one cut to sizeof(T).
  template <typename T>
  T As() const {
    static_assert(std::is_arithmetic<T>::value, "scalar layouts only");
    T v{};
    if (length_) std::memcpy(&v, data_, length_ < sizeof(T) ? length_ : sizeof(T));
    return v;
  }

 private:
  uint8_t* data_ = nullptr;
  uint64_t length_ = 0;
};

// Ordered by key text.
using MetadataMap = std::map<std::string, MetadataValue>;

}  // namespace extra_info
