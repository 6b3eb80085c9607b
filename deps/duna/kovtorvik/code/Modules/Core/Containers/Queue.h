// First-in first-out queue on the engine's element store: enqueue at the
// back, dequeue from the front.
#pragma once

#include <cstdint>
#include <utility>

#include "Core/Containers/Array.h"
#include "Core/Containers/elementBuffer.h"

namespace Torvik {

template <class T>
class Queue {
 public:
  int32_t Size() const { return this->buffer.size(); }
  bool Empty() const { return this->buffer.size() == 0; }
  int32_t Capacity() const { return this->buffer.capacity; }

  // Room for n more elements.
  void Reserve(int32_t n) {
    int32_t num = this->buffer.size();
    if (this->buffer.capacity < num + n) this->buffer.alloc(num + n, 0);
  }

  void Enqueue(const T& elm) {
    this->makeBackRoom();
    this->buffer.pushBack(elm);
  }
  void Enqueue(T&& elm) {
    this->makeBackRoom();
    this->buffer.pushBack(std::move(elm));
  }
  T Dequeue() {
    torvik_assert(this->buffer.size() > 0);
    T elm(std::move(this->buffer.at(0)));
    this->buffer.erase(0);
    return elm;
  }
  const T& Front() const {
    torvik_assert(this->buffer.size() > 0);
    return this->buffer.at(0);
  }
  const T& operator[](int32_t index) const {
    torvik_assert((index >= 0) && (index < this->buffer.size()));
    return this->buffer.at(index);
  }

  // Destroys the elements and frees the storage.
  void Clear() { this->buffer.destroy(); }

 private:
  // Dequeued slots at the front are reused before the store grows.
  void makeBackRoom() {
    if (this->buffer.backSpare() > 0) return;
    int32_t capacity = this->buffer.capacity;
    if (this->buffer.frontSpare() == 0) {
      capacity += ContainerGrowth::Amount(capacity, ContainerGrowth::DefaultMinGrow, ContainerGrowth::DefaultMaxGrow);
    }
    this->buffer.alloc(capacity, 0);
  }

  _priv::elementBuffer<T> buffer;
};

}  // namespace Torvik
