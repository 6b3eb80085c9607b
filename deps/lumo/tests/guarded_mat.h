// A matrix whose last byte is the last readable one: a read past its end faults.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <opencv2/core.hpp>

namespace guarded {

// `rows` x `cols` of `type`, rows `step` bytes apart, the last row ending where an
// unreadable page begins; `mat` empty when the pages could not be had.
class GuardedMat {
 public:
  GuardedMat(int rows, int cols, int type, size_t step) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t bytes = size_t(rows - 1) * step + size_t(cols) * CV_ELEM_SIZE(type);
    size_ = (bytes + page - 1) / page * page + page;
    void* mem = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mem == MAP_FAILED) return;
    mem_ = static_cast<uint8_t*>(mem);
    if (mprotect(mem_ + size_ - page, page, PROT_NONE) != 0) return;
    mat = cv::Mat(rows, cols, type, mem_ + size_ - page - bytes, step);
  }
  GuardedMat(const GuardedMat&) = delete;
  GuardedMat& operator=(const GuardedMat&) = delete;
  ~GuardedMat() {
    if (mem_) munmap(mem_, size_);
  }
  cv::Mat mat;

 private:
  uint8_t* mem_ = nullptr;
  size_t size_ = 0;
};

}  // namespace guarded
