/*
 * Implements byte buffers whose memory belongs to an InternalBuffer, held by a shared pointer in
 * the read-only class and by a unique pointer in the writable one. Assignments ask the source's
 * IsWritable() and then share, take over or copy its block. Bytes that other references may share
 * are thus never handed to a writer.
 */
#include "BufferRef.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "llog.h"

namespace brenk {

// An empty function: Release() tests for it and then leaves the memory alone.
const BufferDeallocator kBufferDeallocatorNull;
const BufferDeallocator kBufferDeallocatorFree = [](uint8_t* p) { free(p); };

std::unique_ptr<InternalBuffer> InternalBuffer::Allocate(int size) {
  auto record = std::make_unique<InternalBuffer>();
  if (size > 0) {
    record->bytes = static_cast<uint8_t*>(malloc(size_t(size)));
    record->size = size;
  }
  return record;
}

std::unique_ptr<InternalBuffer> InternalBuffer::Copy(const uint8_t* data, int size) {
  // Null data gives an empty block, whatever the size says.
  auto record = Allocate(data ? size : 0);
  if (record->bytes) memcpy(record->bytes, data, size_t(size));
  return record;
}

void InternalBuffer::Release() {
  // hasDeleter separates a caller's memory with an empty deleter, which must not be freed, from a
  // malloc'ed block.
  if (hasDeleter) {
    if (deleter) deleter(bytes);
  } else {
    free(bytes);
  }
  // Cleared because the destructor calls Release() again after Free().
  bytes = nullptr;
  size = 0;
}

ReadOnlyBufferRef::ReadOnlyBufferRef(const uint8_t* data, int size) : buffer_(InternalBuffer::Copy(data, size)) {}

ReadOnlyBufferRef::ReadOnlyBufferRef(uint8_t* data, int size, const BufferDeallocator& deleter) {
  auto record = std::make_unique<InternalBuffer>();
  record->bytes = data;
  record->size = size;
  record->deleter = deleter;
  record->hasDeleter = true;
  buffer_ = std::move(record);
}

ReadOnlyBufferRef::ReadOnlyBufferRef(WritableBufferRef&& other) noexcept {
  *this = static_cast<BufferRef&&>(other);
}

ReadOnlyBufferRef& ReadOnlyBufferRef::operator=(const BufferRef& other) {
  if (&other == this) return *this;
  if (other.IsWritable()) {
    // A writable source can still change its bytes, so sharing them would break the read-only
    // promise.
    buffer_ = InternalBuffer::Copy(other.Data(), other.Size());
  } else {
    buffer_ = static_cast<const ReadOnlyBufferRef&>(other).buffer_;
  }
  return *this;
}

ReadOnlyBufferRef& ReadOnlyBufferRef::operator=(BufferRef&& other) noexcept {
  if (&other == this) return *this;
  if (other.IsWritable()) {
    // The unique pointer turns into a shared one, and the bytes stay at the same address.
    buffer_ = std::move(static_cast<WritableBufferRef&>(other).buffer_);
  } else {
    buffer_ = std::move(static_cast<ReadOnlyBufferRef&>(other).buffer_);
  }
  return *this;
}

WritableBufferRef::WritableBufferRef(int size) : buffer_(InternalBuffer::Allocate(size)) {}

WritableBufferRef::WritableBufferRef(const uint8_t* data, int size) : buffer_(InternalBuffer::Copy(data, size)) {}

WritableBufferRef& WritableBufferRef::operator=(BufferRef&& other) noexcept {
  if (&other == this) return *this;
  if (other.IsWritable()) {
    buffer_ = std::move(static_cast<WritableBufferRef&>(other).buffer_);
  } else {
    auto& source = static_cast<ReadOnlyBufferRef&>(other);
    // Copied even when this is the only reference, since the block is const and may need a
    // caller's deleter.
    buffer_ = InternalBuffer::Copy(source.Data(), source.Size());
    source.buffer_.reset();
  }
  return *this;
}

void WritableBufferRef::Resize(int size) {
  if (size <= 0) {
    Free();
    return;
  }
  // An unchanged size keeps both the block and its content.
  if (buffer_ && buffer_->size == size) return;
  buffer_ = InternalBuffer::Allocate(size);
}

void WritableBufferRef::Free() {
  if (buffer_) buffer_->Release();
}

void WritableBufferRef::Append(const uint8_t* data, unsigned long length) {
  if (!data || length == 0) return;
  const unsigned long current = buffer_ ? static_cast<unsigned long>(buffer_->size) : 0;
  // Subtracting avoids overflow: with 10 bytes held, up to INT_MAX - 10 more are accepted.
  if (length > static_cast<unsigned long>(INT_MAX) - current) {
    LOG(3) << "append of " << length << " bytes to " << current << " exceeds the int size, refused";
    return;
  }
  if (!buffer_) {
    buffer_ = InternalBuffer::Copy(data, int(length));
    return;
  }
  auto grown = InternalBuffer::Allocate(buffer_->size + int(length));
  if (grown->bytes) {
    if (buffer_->size > 0) memcpy(grown->bytes, buffer_->bytes, size_t(buffer_->size));
    memcpy(grown->bytes + buffer_->size, data, length);
  }
  // The old block lives until here, so a buffer can be appended to itself. Pointers taken earlier
  // from Data() end with it.
  buffer_ = std::move(grown);
}

void WritableBufferRef::Append(const BufferRef& other) {
  Append(other.Data(), static_cast<unsigned long>(other.Size()));
}

}  // namespace brenk
