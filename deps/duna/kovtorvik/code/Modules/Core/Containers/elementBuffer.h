// The element store of the engine containers: one heap block with free room
// at both ends. Slots [start, end) hold live elements; the others are raw.
#pragma once

#include <cstdint>
#include <new>
#include <utility>

#include "Core/Assertion.h"
#include "Core/Memory.h"

namespace Torvik {
namespace _priv {

template <class T>
class elementBuffer {
 public:
  elementBuffer() = default;
  elementBuffer(const elementBuffer& rhs) { this->copyFrom(rhs); }
  elementBuffer(elementBuffer&& rhs) noexcept { this->takeFrom(rhs); }
  elementBuffer& operator=(const elementBuffer& rhs) {
    if (&rhs != this) {
      this->destroy();
      this->copyFrom(rhs);
    }
    return *this;
  }
  elementBuffer& operator=(elementBuffer&& rhs) noexcept {
    if (&rhs != this) {
      this->destroy();
      this->takeFrom(rhs);
    }
    return *this;
  }
  ~elementBuffer() { this->destroy(); }

  int32_t size() const { return this->end - this->start; }
  int32_t frontSpare() const { return this->start; }
  int32_t backSpare() const { return this->capacity - this->end; }
  T* first() { return this->buf ? this->buf + this->start : nullptr; }
  const T* first() const { return this->buf ? this->buf + this->start : nullptr; }
  T& at(int32_t index) { return this->buf[this->start + index]; }
  const T& at(int32_t index) const { return this->buf[this->start + index]; }

  // Moves the elements into a new block of newCapacity slots, frontRoom free
  // slots before them.
  void alloc(int32_t newCapacity, int32_t frontRoom) {
    int32_t num = this->size();
    T* newBuf = static_cast<T*>(Memory::Alloc(newCapacity * static_cast<int32_t>(sizeof(T))));
    for (int32_t i = 0; i < num; i++) {
      new (newBuf + frontRoom + i) T(std::move(this->buf[this->start + i]));
      this->buf[this->start + i].~T();
    }
    Memory::Free(this->buf);
    this->buf = newBuf;
    this->capacity = newCapacity;
    this->start = frontRoom;
    this->end = frontRoom + num;
  }

  template <class U>
  T& pushBack(U&& elm) {
    T* slot = new (this->buf + this->end) T(std::forward<U>(elm));
    this->end++;
    return *slot;
  }
  template <class U>
  T& pushFront(U&& elm) {
    this->start--;
    return *new (this->buf + this->start) T(std::forward<U>(elm));
  }
  T popBack() {
    torvik_assert((this->start != this->end) && this->buf);
    this->end--;
    T elm(std::move(this->buf[this->end]));
    this->buf[this->end].~T();
    return elm;
  }
  T& back() {
    torvik_assert((this->start != this->end) && this->buf);
    return this->buf[this->end - 1];
  }
  const T& back() const {
    torvik_assert((this->start != this->end) && this->buf);
    return this->buf[this->end - 1];
  }

  // Inserts before index; the store must not be full.
  template <class U>
  T& insert(int32_t index, U&& elm) {
    int32_t num = this->size();
    if (index == num && this->backSpare() > 0) return this->pushBack(std::forward<U>(elm));
    if (index == 0 && this->frontSpare() > 0) return this->pushFront(std::forward<U>(elm));
    bool towardBack;
    if (index == num) {
      towardBack = false;
    } else if (index == 0) {
      towardBack = true;
    } else {
      towardBack = this->backSpare() >= this->frontSpare();
    }
    int32_t pos = this->start + index;
    if (towardBack) {
      // Elements from index on move one slot toward the back.
      new (this->buf + this->end) T(std::move(this->buf[this->end - 1]));
      for (int32_t i = this->end - 1; i > pos; i--) this->buf[i] = std::move(this->buf[i - 1]);
      this->end++;
      if (pos == this->end - 1) {
        this->buf[pos].~T();
        return *new (this->buf + pos) T(std::forward<U>(elm));
      }
      this->buf[pos] = T(std::forward<U>(elm));
      return this->buf[pos];
    }
    // Elements before index move one slot toward the front.
    new (this->buf + this->start - 1) T(std::move(this->buf[this->start]));
    for (int32_t i = this->start; i < pos - 1; i++) this->buf[i] = std::move(this->buf[i + 1]);
    this->start--;
    pos--;
    if (pos == this->start) {
      this->buf[pos].~T();
      return *new (this->buf + pos) T(std::forward<U>(elm));
    }
    this->buf[pos] = T(std::forward<U>(elm));
    return this->buf[pos];
  }

  // Removes the element at index, moving the shorter side.
  void erase(int32_t index) {
    int32_t num = this->size();
    torvik_assert((index >= 0) && (index < num));
    if (index == 0) {
      this->buf[this->start].~T();
      this->start++;
    } else if (index == num - 1) {
      this->end--;
      this->buf[this->end].~T();
    } else if (index < num / 2) {
      for (int32_t i = this->start + index; i > this->start; i--) {
        this->buf[i] = std::move(this->buf[i - 1]);
      }
      this->buf[this->start].~T();
      this->start++;
    } else {
      for (int32_t i = this->start + index; i < this->end - 1; i++) {
        this->buf[i] = std::move(this->buf[i + 1]);
      }
      this->end--;
      this->buf[this->end].~T();
    }
  }

  // Destroys the elements and keeps the block.
  void clear() {
    for (int32_t i = this->start; i < this->end; i++) this->buf[i].~T();
    this->start = this->end = 0;
  }
  // Destroys the elements and frees the block.
  void destroy() {
    this->clear();
    Memory::Free(this->buf);
    this->buf = nullptr;
    this->capacity = 0;
  }

  T* buf = nullptr;
  int32_t capacity = 0;
  int32_t start = 0;
  int32_t end = 0;

 private:
  void copyFrom(const elementBuffer& rhs) {
    if (rhs.capacity > 0) {
      this->buf = static_cast<T*>(Memory::Alloc(rhs.capacity * static_cast<int32_t>(sizeof(T))));
      this->capacity = rhs.capacity;
      this->start = rhs.start;
      this->end = rhs.start;
      for (int32_t i = rhs.start; i < rhs.end; i++) this->pushBack(rhs.buf[i]);
    }
  }
  void takeFrom(elementBuffer& rhs) {
    this->buf = rhs.buf;
    this->capacity = rhs.capacity;
    this->start = rhs.start;
    this->end = rhs.end;
    rhs.buf = nullptr;
    rhs.capacity = rhs.start = rhs.end = 0;
  }
};

}  // namespace _priv
}  // namespace Torvik
