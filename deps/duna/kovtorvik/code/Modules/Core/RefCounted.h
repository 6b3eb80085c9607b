// Intrusive atomic reference counting; the last reference calls destroy().
#pragma once

#include <atomic>
#include <cstdint>

#include "Core/Memory.h"

namespace Torvik {

// The count starts at 0 and the first Ptr raises it to 1. Objects must come from Memory::New,
// because destroy() gives the block to Memory::Free.
class RefCounted {
 public:
  RefCounted() = default;
  RefCounted(const RefCounted&) = delete;
  RefCounted& operator=(const RefCounted&) = delete;

  // Runs the destructor, then returns the object's memory to the engine heap.
  virtual void destroy() {
    // The cast to void* yields the start of the most derived object, which can differ from this
    // under multiple inheritance. It has to come before the destructor call, while the dynamic
    // type is still intact.
    void* mem = dynamic_cast<void*>(this);
    this->~RefCounted();
    Memory::Free(mem);
  }
  virtual ~RefCounted() = default;

  // Relaxed order is enough here: whoever adds a reference already has access to the object. The
  // decrement is acq_rel so that the last owner sees the other owners' writes before destroying.
  void addRef() { this->refCount.fetch_add(1, std::memory_order_relaxed); }
  // Returns the count after the decrement.
  int32_t release() { return this->refCount.fetch_sub(1, std::memory_order_acq_rel) - 1; }
  int32_t GetRefCount() const { return this->refCount.load(std::memory_order_acquire); }

 private:
  std::atomic<int32_t> refCount{0};
};

template <class T>
class Ptr {
 public:
  Ptr() = default;
  Ptr(std::nullptr_t) {}
  // The count lives in the object, so separate Ptrs made from the same raw pointer share it.
  Ptr(T* rhs) : p(rhs) { this->retain(); }
  Ptr(const Ptr& rhs) : p(rhs.p) { this->retain(); }
  Ptr(Ptr&& rhs) noexcept : p(rhs.p) { rhs.p = nullptr; }
  template <class U>
  Ptr(const Ptr<U>& rhs) : p(rhs.get()) {
    this->retain();
  }
  ~Ptr() { this->drop(); }

  Ptr& operator=(T* rhs) {
    // Without this test, assigning the pointer already held could drop the last reference and then
    // retain a destroyed object.
    if (rhs != this->p) {
      this->drop();
      this->p = rhs;
      this->retain();
    }
    return *this;
  }
  Ptr& operator=(const Ptr& rhs) { return *this = rhs.p; }
  Ptr& operator=(Ptr&& rhs) noexcept {
    if (rhs.p != this->p) {
      this->drop();
      this->p = rhs.p;
      rhs.p = nullptr;
    } else if (&rhs != this) {
      // Two Ptrs to one object hold two references; the source gives up its own, so a count of 2
      // becomes 1. A self-move changes nothing.
      rhs.drop();
    }
    return *this;
  }
  Ptr& operator=(std::nullptr_t) {
    this->drop();
    return *this;
  }

  T* get() const { return this->p; }
  T* operator->() const { return this->p; }
  T& operator*() const { return *this->p; }
  explicit operator bool() const { return this->p != nullptr; }
  bool operator==(const Ptr& rhs) const { return this->p == rhs.p; }
  bool operator!=(const Ptr& rhs) const { return this->p != rhs.p; }
  bool operator==(std::nullptr_t) const { return this->p == nullptr; }
  bool operator!=(std::nullptr_t) const { return this->p != nullptr; }

 private:
  void retain() {
    if (this->p) this->p->addRef();
  }
  void drop() {
    if (this->p) {
      T* old = this->p;
      // Cleared before the release, so a destructor that reaches back to this Ptr finds null and
      // cannot release twice.
      this->p = nullptr;
      if (old->release() == 0) old->destroy();
    }
  }

  T* p = nullptr;
};

}  // namespace Torvik
