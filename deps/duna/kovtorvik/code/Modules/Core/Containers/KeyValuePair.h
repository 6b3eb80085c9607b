#pragma once

#include <utility>

namespace Torvik {

template <class K, class V>
struct KeyValuePair {
  K key;
  V value;
  KeyValuePair() = default;
  KeyValuePair(const K& k, const V& v) : key(k), value(v) {}
  KeyValuePair(K&& k, V&& v) : key(std::move(k)), value(std::move(v)) {}
  const K& Key() const { return this->key; }
  V& Value() { return this->value; }
  const V& Value() const { return this->value; }
};

}  // namespace Torvik
