// The engine heap: plain C heap blocks, no headers and no tracking.
#pragma once

#include <cstdint>
#include <new>
#include <utility>

namespace Torvik {

class Memory {
 public:
  // Uninitialised block of size bytes; null when the heap is exhausted.
  static void* Alloc(int32_t size);
  // Returns a block from Alloc; null is allowed.
  static void Free(void* block);
  // Copies size bytes; the ranges must not overlap. Source first.
  static void Copy(const void* src, void* dst, int32_t size);

  // Alloc plus construction in place.
  template <class T, class... Args>
  static T* New(Args&&... args) {
    void* mem = Alloc(static_cast<int32_t>(sizeof(T)));
    return new (mem) T(std::forward<Args>(args)...);
  }
  // Destruction plus Free, for objects made with New.
  template <class T>
  static void Delete(T* obj) {
    if (obj) {
      obj->~T();
      Free(obj);
    }
  }
};

}  // namespace Torvik
