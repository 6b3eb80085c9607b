/*
 * Keeps bytes in a fixed ring whose read and write positions stay below its size. Equal positions
 * mean empty, so one slot always remains unused. There is no locking here; callers must serialise
 * access.
 */
#include "av_toolbox/circle_buffer.h"

#include <algorithm>
#include <cstring>

#include "llog.h"

namespace zor {

CircleBuffer::CircleBuffer(int32_t size, int32_t readBackSize) : size_(size), read_back_size_(readBackSize) {
  CHECK_OP(read_back_size_, size_, <);
  data_.assign(size_t(size_), 0);
}

CircleBuffer::~CircleBuffer() { std::fill(data_.begin(), data_.end(), 0); }

// The remainder takes the sign of the dividend, so negative distances are shifted up: with size
// 10, -1 becomes 9.
int32_t CircleBuffer::Mod(int64_t v) const {
  int64_t m = v % size_;
  return int32_t(m < 0 ? m + size_ : m);
}

// Holding back the reserve keeps Append from overwriting the latest consumed bytes. With size 10
// and a reserve of 3 at most 6 bytes can be unread.
int32_t CircleBuffer::Writable() const { return std::max(Free() - read_back_size_, 0); }

// Before the first wrap only the slots below read_pos_ hold consumed data; afterwards every free
// slot holds older bytes.
int32_t CircleBuffer::BackReadableBytes() const { return filled_ ? Free() : read_pos_; }

int32_t CircleBuffer::Read(uint8_t* destination, int32_t length) {
  int32_t n = std::min(std::max(length, 0), Readable());
  int32_t first = std::min(n, size_ - read_pos_);
  if (destination && n > 0) {
    memcpy(destination, data_.data() + read_pos_, size_t(first));
    // The part that wrapped to the start of the ring; its length is 0 when the data didn't wrap.
    memcpy(destination + first, data_.data(), size_t(n - first));
  }
  read_pos_ += n;
  if (read_pos_ >= size_) read_pos_ -= size_;
  return n;
}

void CircleBuffer::ReadPosBack(int32_t size) {
  CHECK_OP(size, 0, >);
  CHECK_OP(size, BackReadableBytes(), <=);
  const int32_t old_readable = Readable();
  read_pos_ = Mod(int64_t(read_pos_) - size);
  const int32_t new_readable = Readable();
  CHECK(new_readable == old_readable + size)
      << "new_readable: " << new_readable << ", old_readable: " << old_readable << "size: " << size
      << ", read pos: " << read_pos_ << ", write pos: " << write_pos_ << ", back read size: " << BackReadableBytes()
      << ", filled: " << filled_ << ", read back size: " << read_back_size_;
}

int32_t CircleBuffer::Append(const uint8_t* bytes, int32_t n) {
  int32_t count = std::min(std::max(n, 0), Writable());
  int32_t first = std::min(count, size_ - write_pos_);
  if (count == 0) return 0;
  memcpy(data_.data() + write_pos_, bytes, size_t(first));
  if (count > first) memcpy(data_.data(), bytes + first, size_t(count - first));
  write_pos_ += count;
  // Ending exactly on the last slot counts as a wrap too: with size 10, two bytes written at 8
  // bring the position to 10, then 0.
  if (count > first || write_pos_ >= size_) filled_ = true;
  if (write_pos_ >= size_) write_pos_ -= size_;
  return count;
}

void CircleBuffer::Reset() {
  read_pos_ = 0;
  write_pos_ = 0;
  filled_ = false;
}

}  // namespace zor
