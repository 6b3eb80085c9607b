// Immutable reference-counted string; copies share one block.
#pragma once

#include <atomic>
#include <cstdint>

namespace Torvik {

class String {
 public:
  String() = default;
  String(const char* str);
  // Characters [startIndex, endIndex) of str; endIndex -1 means the end.
  String(const char* str, int32_t startIndex, int32_t endIndex);
  String(const String& rhs);
  String(String&& rhs) noexcept;
  ~String();

  String& operator=(const char* str);
  String& operator=(const String& rhs);
  String& operator=(String&& rhs) noexcept;

  bool operator==(const String& rhs) const;
  bool operator!=(const String& rhs) const { return !(*this == rhs); }
  bool operator==(const char* rhs) const;
  bool operator!=(const char* rhs) const { return !(*this == rhs); }

  int32_t Length() const;
  const char* AsCStr() const;
  bool Empty() const { return this->AsCStr()[0] == 0; }
  // Count on the shared block; 0 when empty.
  int32_t RefCount() const;

  static const char* emptyString;

 private:
  // One engine-heap block: count, length, characters, zero.
  struct StringData {
    std::atomic<int32_t> refCount;
    int32_t length;
  };

  void create(const char* ptr, int32_t len);
  void addRef();
  void release();

  StringData* data = nullptr;
  const char* chars = nullptr;
};

}  // namespace Torvik
