// Builds box trees and big-endian contents for the tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "atom.h"
#include "fixture.h"

namespace mp4repair_test {

// Each writer appends to `v` and returns the same object, so chained calls lay out fields in call
// order. Wider values are split high half first down to u8, giving big-endian bytes on any host.
struct Bytes {
  std::vector<uint8_t> v;
  Bytes& u8(uint32_t x) { v.push_back(uint8_t(x)); return *this; }
  // Bits above the low 16 are dropped without an error: u16(0x12345) appends 23 45.
  Bytes& u16(uint32_t x) { return u8(x >> 8).u8(x); }
  Bytes& u32(uint32_t x) { return u16(x >> 16).u16(x & 0xFFFF); }
  Bytes& u64(uint64_t x) { return u32(uint32_t(x >> 32)).u32(uint32_t(x)); }
  // Appends the characters alone, with no length prefix or terminator; a format that needs one
  // takes an extra u8.
  Bytes& str(const std::string& s) { v.insert(v.end(), s.begin(), s.end()); return *this; }
  Bytes& zeros(size_t n) { v.resize(v.size() + n, 0); return *this; }
  Bytes& add(const Bytes& b) { v.insert(v.end(), b.v.begin(), b.v.end()); return *this; }
};

inline std::shared_ptr<zor::mp4repair::Atom> Leaf(const std::string& type, const Bytes& content) {
  auto a = std::make_shared<zor::mp4repair::Atom>();
  a->SetName(type);
  a->content = content.v;
  return a;
}

// The tree shares the children with the caller, so a leaf kept by its pointer can still be changed
// after the node is built.
inline std::shared_ptr<zor::mp4repair::Atom> Node(const std::string& type,
                                                  std::initializer_list<std::shared_ptr<zor::mp4repair::Atom>> kids) {
  auto a = std::make_shared<zor::mp4repair::Atom>();
  a->SetName(type);
  a->children = kids;
  return a;
}

// Serialised box: size, type, payload.
inline Bytes BoxBytes(const std::string& type, const Bytes& payload) { return Bytes{fftest::MakeBox(type, payload.v)}; }

}  // namespace mp4repair_test
