/*
 * Keeps text in one heap block shared by the copies of a string. Construction from characters
 * fills a new block through create, copying adds a reference, and moving passes the reference on.
 * The last release frees the block. An empty string has no block: data and chars are both null,
 * and AsCStr substitutes emptyString.
 */
#include "Core/String/String.h"

#include <cstring>
#include <new>
#include <utility>

#include "Core/Assertion.h"
#include "Core/Memory.h"

namespace Torvik {

const char* String::emptyString = "";

String::String(const char* str) {
  if (str && str[0]) this->create(str, static_cast<int32_t>(std::strlen(str)));
}

String::String(const char* ptr, int32_t startIndex, int32_t endIndex) {
  torvik_assert(nullptr != ptr);
  // Resolved before the range check, so startIndex must lie before the real end. With "hello", 1
  // and 3 the result is "el".
  if (endIndex == -1) endIndex = static_cast<int32_t>(std::strlen(ptr));
  torvik_assert(startIndex < endIndex);
  if (ptr[startIndex] == 0) return;
  this->create(ptr + startIndex, endIndex - startIndex);
}

String::String(const String& rhs) : data(rhs.data), chars(rhs.chars) { this->addRef(); }

String::String(String&& rhs) noexcept : data(rhs.data), chars(rhs.chars) {
  rhs.data = nullptr;
  rhs.chars = nullptr;
}

String::~String() { this->release(); }

String& String::operator=(const char* str) {
  // Built before the old block goes: str may be this string's own text.
  String fresh(str);
  *this = std::move(fresh);
  return *this;
}

String& String::operator=(const String& rhs) {
  if (&rhs != this) {
    // Releasing first is harmless when both strings share a block, since rhs still holds its
    // reference: the count goes from 2 to 1 and back to 2.
    this->release();
    this->data = rhs.data;
    this->chars = rhs.chars;
    this->addRef();
  }
  return *this;
}

String& String::operator=(String&& rhs) noexcept {
  if (&rhs != this) {
    this->release();
    this->data = rhs.data;
    this->chars = rhs.chars;
    rhs.data = nullptr;
    rhs.chars = nullptr;
  }
  return *this;
}

bool String::operator==(const String& rhs) const {
  // Equal block pointers settle the comparison without reading text, also when both strings are
  // empty.
  return this->data == rhs.data || std::strcmp(this->AsCStr(), rhs.AsCStr()) == 0;
}

bool String::operator==(const char* rhs) const {
  return std::strcmp(this->AsCStr(), rhs ? rhs : emptyString) == 0;
}

int32_t String::Length() const { return this->data ? this->data->length : 0; }

const char* String::AsCStr() const { return this->chars ? this->chars : emptyString; }

int32_t String::RefCount() const { return this->data ? this->data->refCount.load() : 0; }

void String::create(const char* ptr, int32_t len) {
  // Eight bytes for count and length plus one for the terminating zero; "hello" takes 14.
  void* block = Memory::Alloc(len + 9);
  this->data = static_cast<StringData*>(block);
  torvik_assert(nullptr != this->data);
  // The block is raw memory, so the atomic has to be constructed in place before it is used.
  new (&this->data->refCount) std::atomic<int32_t>(0);
  this->data->length = len;
  char* dst = static_cast<char*>(block) + sizeof(StringData);
  Memory::Copy(ptr, dst, len);
  dst[len] = 0;
  this->chars = dst;
  this->data->refCount.fetch_add(1);
}

void String::addRef() {
  if (this->data) this->data->refCount.fetch_add(1);
}

void String::release() {
  if (this->data) {
    // fetch_sub returns the count before the decrement, so 1 means this was the last reference.
    if (this->data->refCount.fetch_sub(1) == 1) {
      torvik_assert(0 != this->data);
      torvik_assert(0 == this->data->refCount);
      Memory::Free(this->data);
    }
    // chars points into the block, so both pointers are cleared together; a second release then
    // does nothing.
    this->data = nullptr;
    this->chars = nullptr;
  }
}

}  // namespace Torvik
