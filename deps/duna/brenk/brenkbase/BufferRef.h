// Byte buffers: a read-only one shared by reference count (may wrap caller
// memory with a deleter) and a writable one with a single owner. Moving a
// writable buffer into a read-only one hands the bytes over without a copy.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace brenk {

using BufferDeallocator = std::function<void(uint8_t*)>;

// Never releases the memory (static tables).
extern const BufferDeallocator kBufferDeallocatorNull;
// Calls free() on the memory.
extern const BufferDeallocator kBufferDeallocatorFree;

// One block of bytes: malloc'ed, or the caller's memory with a deleter.
struct InternalBuffer {
  uint8_t* bytes = nullptr;
  int size = 0;
  BufferDeallocator deleter;
  bool hasDeleter = false;

  InternalBuffer() = default;
  InternalBuffer(const InternalBuffer&) = delete;
  InternalBuffer& operator=(const InternalBuffer&) = delete;
  ~InternalBuffer() { Release(); }

  // Malloc'ed block of `size` bytes (content undefined); null bytes for 0.
  static std::unique_ptr<InternalBuffer> Allocate(int size);
  static std::unique_ptr<InternalBuffer> Copy(const uint8_t* data, int size);
  void Release();
};

class BufferRef {
 public:
  virtual const uint8_t* Data() const = 0;
  virtual int Size() const = 0;
  virtual bool IsWritable() const = 0;
  virtual bool IsEmpty() const { return Size() == 0; }
  virtual ~BufferRef() = default;
};

class WritableBufferRef;

class ReadOnlyBufferRef : public BufferRef {
 public:
  ReadOnlyBufferRef() = default;
  ReadOnlyBufferRef(const uint8_t* data, int size);
  // Wraps the caller's memory; the last owner calls `deleter` with `data`.
  ReadOnlyBufferRef(uint8_t* data, int size, const BufferDeallocator& deleter);
  ReadOnlyBufferRef(const ReadOnlyBufferRef& other) { *this = other; }
  ReadOnlyBufferRef(const BufferRef& other) { *this = other; }
  ReadOnlyBufferRef(ReadOnlyBufferRef&& other) noexcept { *this = std::move(other); }
  ReadOnlyBufferRef(WritableBufferRef&& other) noexcept;

  ReadOnlyBufferRef& operator=(const ReadOnlyBufferRef& other) { return *this = static_cast<const BufferRef&>(other); }
  ReadOnlyBufferRef& operator=(ReadOnlyBufferRef&& other) noexcept {
    return *this = static_cast<BufferRef&&>(other);
  }
  // Shares a read-only source; copies a writable one.
  ReadOnlyBufferRef& operator=(const BufferRef& other);
  // Takes over the source's bytes without a copy and leaves it empty.
  ReadOnlyBufferRef& operator=(BufferRef&& other) noexcept;

  const uint8_t* Data() const override { return buffer_ ? buffer_->bytes : nullptr; }
  int Size() const override { return buffer_ ? buffer_->size : 0; }
  bool IsWritable() const override { return false; }

 private:
  friend class WritableBufferRef;
  std::shared_ptr<const InternalBuffer> buffer_;
};

class WritableBufferRef : public BufferRef {
 public:
  WritableBufferRef() = default;
  explicit WritableBufferRef(int size);
  WritableBufferRef(const uint8_t* data, int size);
  WritableBufferRef(WritableBufferRef&& other) noexcept { *this = std::move(other); }
  WritableBufferRef(const WritableBufferRef&) = delete;
  WritableBufferRef& operator=(const WritableBufferRef&) = delete;

  WritableBufferRef& operator=(WritableBufferRef&& other) noexcept {
    return *this = static_cast<BufferRef&&>(other);
  }
  // Takes a writable source's block; copies a read-only source's bytes.
  // The source is empty afterwards either way.
  WritableBufferRef& operator=(BufferRef&& other) noexcept;

  const uint8_t* Data() const override { return buffer_ ? buffer_->bytes : nullptr; }
  uint8_t* WritableData() const { return buffer_ ? buffer_->bytes : nullptr; }
  int Size() const override { return buffer_ ? buffer_->size : 0; }
  bool IsWritable() const override { return true; }

  // A new size drops the old content.
  void Resize(int size);
  void Free();
  // An append past the int size is refused (logged) and changes nothing.
  void Append(const uint8_t* data, unsigned long length);
  void Append(const BufferRef& other);

 private:
  friend class ReadOnlyBufferRef;
  std::unique_ptr<InternalBuffer> buffer_;
};

}  // namespace brenk
