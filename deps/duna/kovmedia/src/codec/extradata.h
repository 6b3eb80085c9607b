// Codec extradata owned as bytes; copies duplicate them.
#pragma once

#include <cstdint>
#include <vector>

namespace zor {

// Keeps its own copy of codec extradata, so the source buffer may be freed after construction.
// Null data or a size below 1 gives an empty object, whose data() is null.
class Extradata {
 public:
  Extradata() = default;
  Extradata(const uint8_t* data, int32_t size) {
    if (data && size > 0) bytes_.assign(data, data + size);
  }
  const uint8_t* data() const { return bytes_.empty() ? nullptr : bytes_.data(); }
  int32_t size() const { return int32_t(bytes_.size()); }
  bool operator==(const Extradata& other) const { return bytes_ == other.bytes_; }
  bool operator!=(const Extradata& other) const { return bytes_ != other.bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace zor
