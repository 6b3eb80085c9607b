// A read-only mapping of a file whose bytes are looked at in place. A page the file no longer
// holds (it was cut short) or that cannot be read reads as zeros, and Lost() tells it, instead of
// the fault ending the process.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zor {
namespace mp4repair {

class MappedFile {
 public:
  MappedFile() = default;
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // Maps the first `size` bytes of the open descriptor, with at least `zeros` zero bytes behind
  // them; false where the system maps none (nothing is mapped then).
  bool Map(int fd, int64_t size, size_t zeros);
  // File position 0; null when nothing is mapped.
  const uint8_t* data() const { return bytes_; }
  int64_t size() const { return size_; }
  // A page of the mapping was lost since it was mapped: reads of it gave zeros.
  bool Lost() const;
  // Reads the pages of [from, to) into the mapping, so that looking at them waits for no disk;
  // false where some cannot be (the file is shorter now, or a read error).
  bool Populate(int64_t from, int64_t to) const;
  // Gives up the pages inside [from, to): they are read in again when looked at.
  void Drop(int64_t from, int64_t to) const;

 private:
  uint8_t* bytes_ = nullptr;
  size_t reserved_ = 0;
  int64_t size_ = 0;
  int slot_ = -1;
};

}  // namespace mp4repair
}  // namespace zor
