// Sorted key-value map on a sorted array. Equal keys may occur: a new pair
// goes before the existing equal ones.
#pragma once

#include <cstdint>
#include <utility>

#include "Core/Containers/Array.h"
#include "Core/Containers/KeyValuePair.h"

namespace Torvik {

template <class K, class V>
class Map {
 public:
  int32_t Size() const { return this->pairs.Size(); }
  bool Empty() const { return this->pairs.Empty(); }
  int32_t Capacity() const { return this->pairs.Capacity(); }

  // Room for n more pairs, placed after n / 2 free slots.
  void Reserve(int32_t n) { this->pairs.reserve(n, n / 2); }

  void Add(const K& key, const V& value) { this->Add(K(key), V(value)); }
  void Add(K&& key, V&& value) {
    int32_t index = this->lowerBound(key);
    this->pairs.Insert(index, KeyValuePair<K, V>(std::move(key), std::move(value)), true);
  }

  // Index of the first pair with the key, or InvalidIndex.
  int32_t FindIndex(const K& key) const {
    torvik_assert(!this->inBulkMode);
    int32_t index = this->lowerBound(key);
    if (index < this->pairs.Size() && !(key < this->pairs[index].key)) return index;
    return InvalidIndex;
  }
  bool Contains(const K& key) const { return InvalidIndex != this->FindIndex(key); }

  // Removes every pair with the key.
  void Erase(const K& key) {
    int32_t index = this->FindIndex(key);
    while (index != InvalidIndex && index < this->pairs.Size() && !(key < this->pairs[index].key) &&
           !(this->pairs[index].key < key)) {
      this->pairs.Erase(index);
    }
  }
  void EraseIndex(int32_t index) { this->pairs.Erase(index); }

  const K& KeyAtIndex(int32_t index) const { return this->pairs[index].key; }
  V& ValueAtIndex(int32_t index) { return this->pairs[index].value; }
  const V& ValueAtIndex(int32_t index) const { return this->pairs[index].value; }

  void Reset() { this->pairs.Reset(); }
  void Clear() { this->pairs.Clear(); }

  KeyValuePair<K, V>* begin() { return this->pairs.begin(); }
  KeyValuePair<K, V>* end() { return this->pairs.end(); }
  const KeyValuePair<K, V>* begin() const { return this->pairs.begin(); }
  const KeyValuePair<K, V>* end() const { return this->pairs.end(); }

  int32_t FrontSpare() const { return this->pairs.FrontSpare(); }

 private:
  int32_t lowerBound(const K& key) const {
    int32_t lo = 0, hi = this->pairs.Size();
    while (lo < hi) {
      int32_t mid = lo + (hi - lo) / 2;
      if (this->pairs[mid].key < key) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return lo;
  }

  Array<KeyValuePair<K, V>> pairs;
  bool inBulkMode = false;
};

}  // namespace Torvik
