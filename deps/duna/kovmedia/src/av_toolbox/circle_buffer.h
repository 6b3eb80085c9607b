// Ring buffer that keeps some consumed bytes behind the read position.
#pragma once

#include <cstdint>
#include <vector>

namespace zor {

class CircleBuffer {
 public:
  CircleBuffer(int32_t size, int32_t readBackSize);
  ~CircleBuffer();
  CircleBuffer(const CircleBuffer&) = delete;
  CircleBuffer& operator=(const CircleBuffer&) = delete;

  // Copies (or with a null destination skips) up to length readable bytes.
  int32_t Read(uint8_t* destination, int32_t length);
  // Makes `size` consumed bytes readable again.
  void ReadPosBack(int32_t size);
  int32_t BackReadableBytes() const;
  int32_t Append(const uint8_t* bytes, int32_t n);
  void Reset();

  int32_t Readable() const { return Mod(write_pos_ - read_pos_); }
  int32_t Free() const { return Mod(read_pos_ - write_pos_ - 1); }
  int32_t Writable() const;
  int32_t size() const { return size_; }
  int32_t read_back_size() const { return read_back_size_; }

 private:
  int32_t Mod(int64_t v) const;

  std::vector<uint8_t> data_;
  int32_t size_;
  int32_t read_back_size_;
  int32_t read_pos_ = 0;
  int32_t write_pos_ = 0;
  bool filled_ = false;
};

}  // namespace zor
