/*
 * Reads MP4 boxes from a file into a tree, lets callers search and edit it in memory, and writes
 * it back. Parsing fills a box with either children or raw content, while media data stays in the
 * file and only its position is kept. Edits to content or children leave the stored lengths as
 * they were, so UpdateLength() on the root has to come before Write(), which puts out the stored
 * length unchecked. Bad input and bad offsets are thrown as std::string; failed writes return
 * false.
 */
#include "atom.h"

#include <utility>

#include <algorithm>
#include <cstring>

#include "definition.h"

namespace zor {
namespace mp4repair {
namespace {
// Bounds for outside input: nesting depth and the size of one leaf held in memory.
constexpr int kMaxDepth = 32;
constexpr int64_t kMaxLeafContent = 256LL * 1024 * 1024;
}  // namespace

Atom::~Atom() = default;

std::shared_ptr<Atom> NewAtom(const char* type, std::vector<uint8_t> content) {
  auto box = std::make_shared<Atom>();
  box->SetName(type);
  box->content = std::move(content);
  return box;
}

// Clearing first pads a short type with zeros and keeps the fifth byte 0, so the name can be used
// as a C string.
void Atom::SetName(const std::string& type) {
  memset(name, 0, sizeof(name));
  memcpy(name, type.data(), std::min<size_t>(4, type.size()));
}

// Reads four bytes of the type whatever its length, which is why Collect() and Prune() test for
// size 4 first.
bool Atom::Is(const char* type) const { return memcmp(name, type, 4) == 0; }

void Atom::Parse(File& file, int depth) {
  start = file.Pos();
  contentStart = start + 8;
  length = file.ReadUInt();
  file.ReadChar(name, 4);
  name[4] = 0;
  // Size 0 means that the box runs to the end of the file.
  if (length == 0) {
    length = static_cast<uint64_t>(file.Size() - start);
  } else if (length == 1) {
    // Set before HeaderSize() is used below, which then gives 16; the box also keeps the long
    // header when written.
    largeSize = true;
    length = static_cast<uint64_t>(file.ReadInt64());
    contentStart += 8;
  }
  // A box smaller than its own header would make the parse go backwards.
  if (length < static_cast<uint64_t>(HeaderSize()) || length > (1ULL << 62))
    throw std::string("Failed reading atom content: ") + name;
  // The upper bound above keeps this sum and the signed casts from overflowing. A box of length 24
  // at 100 ends at 124 and has 16 content bytes.
  int64_t end = start + static_cast<int64_t>(length);
  int64_t contentSize = static_cast<int64_t>(length) - HeaderSize();

  // udta is held as raw bytes even where its definition would make it a container.
  if (Definition(FourCC(name)).kind == 0 && !Is("udta")) {
    if (depth >= kMaxDepth) throw std::string("Failed reading atom content: ") + name;
    while (file.Pos() >= 0 && file.Pos() < end) {
      auto child = std::make_shared<Atom>();
      children.push_back(child);
      child->Parse(file, depth + 1);
    }
    return;
  }
  // Skipped ahead of the leaf size bound, so media data may be larger than that. With content
  // empty, the base ContentSize() gives 0 for this box.
  if (Is("mdat")) {
    file.Seek(contentStart + contentSize);
    return;
  }
  if (contentSize > kMaxLeafContent) throw std::string("Failed reading atom content: ") + name;
  content = file.Read(contentSize);
  if (static_cast<int64_t>(content.size()) < contentSize) throw std::string("Failed reading atom content: ") + name;
}

bool Atom::WriteHeader(File& file) const {
  if (largeSize) {
    if (file.WriteInt(1) != 1) return false;
    if (file.WriteChar(name, 4) != 4) return false;
    return file.WriteInt64(static_cast<int64_t>(length)) == 1;
  }
  if (file.WriteInt(static_cast<int32_t>(static_cast<uint32_t>(length))) != 1) return false;
  return file.WriteChar(name, 4) == 4;
}

bool Atom::Write(File& file) {
  if (!WriteHeader(file)) return false;
  if (!content.empty() && file.Write(content) != static_cast<int64_t>(content.size())) return false;
  for (auto& child : children)
    if (!child->Write(file)) return false;
  return true;
}

// Children are updated before they are added: a container of two leaves with 4 and 12 content
// bytes gets 8 + 12 + 20 = 40.
void Atom::UpdateLength() {
  length = static_cast<uint64_t>(HeaderSize() + ContentSize());
  for (auto& child : children) {
    child->UpdateLength();
    length += child->length;
  }
}

int64_t Atom::ContentSize() const { return static_cast<int64_t>(content.size()); }

void Atom::ContentResize(int64_t count) { content.resize(static_cast<size_t>(std::max<int64_t>(0, count)), 0); }

// Depth first, a parent ahead of its children. With first set, out must start empty: the check
// before a child stops after a find in an earlier sibling's subtree, the one after it stops the
// descent into a match.
void Atom::Collect(const std::string& type, std::vector<std::shared_ptr<Atom>>* out, bool first) const {
  for (const auto& child : children) {
    if (first && !out->empty()) return;
    if (type.size() == 4 && child->Is(type.c_str())) out->push_back(child);
    if (first && !out->empty()) return;
    child->Collect(type, out, first);
  }
}

std::shared_ptr<Atom> Atom::AtomByName(const std::string& type) const {
  std::vector<std::shared_ptr<Atom>> found;
  Collect(type, &found, true);
  return found.empty() ? nullptr : found.front();
}

std::vector<std::shared_ptr<Atom>> Atom::AtomsByName(const std::string& type) const {
  std::vector<std::shared_ptr<Atom>> found;
  Collect(type, &found, false);
  return found;
}

// Looks at direct children only and compares pointers, not names.
void Atom::Replace(const std::shared_ptr<Atom>& old_child, const std::shared_ptr<Atom>& new_child) {
  for (auto& child : children) {
    if (child == old_child) {
      child = new_child;
      return;
    }
  }
  throw std::string("Atom not found");
}

void Atom::Prune(const std::string& type) {
  // A leaf keeps its length as it is; for media data that length is not derivable from the empty
  // content.
  if (children.empty()) return;
  length = static_cast<uint64_t>(HeaderSize());
  std::vector<std::shared_ptr<Atom>> kept;
  for (auto& child : children) {
    if (type.size() == 4 && child->Is(type.c_str())) continue;
    child->Prune(type);
    length += child->length;
    kept.push_back(child);
  }
  children.swap(kept);
}

void Atom::CheckRange(int64_t offset, int64_t count) const {
  if (offset < 0 || count < 0 || offset + count > ContentSize()) throw std::string("Out of buffer");
}

// dest needs room for count + 1 bytes, because a terminating 0 is added.
void Atom::ReadChar(char* dest, int64_t offset, int64_t count) const {
  CheckRange(offset, count);
  if (count > 0) memcpy(dest, content.data() + offset, static_cast<size_t>(count));
  dest[count] = 0;
}

int Atom::ReadUInt8(int64_t offset) {
  CheckRange(offset, 1);
  return content[offset];
}

int Atom::ReadInt16(int64_t offset) {
  CheckRange(offset, 2);
  return static_cast<int16_t>((content[offset] << 8) | content[offset + 1]);
}

uint32_t Atom::ReadUInt(int64_t offset) {
  CheckRange(offset, 4);
  const uint8_t* p = content.data() + offset;
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// The qualified call bypasses an override of ReadUInt() in a derived class.
int32_t Atom::ReadInt(int64_t offset) { return static_cast<int32_t>(Atom::ReadUInt(offset)); }

int64_t Atom::ReadInt64(int64_t offset) {
  CheckRange(offset, 8);
  uint64_t v = 0;
  for (int i = 0; i < 8; i++) v = (v << 8) | content[offset + i];
  return static_cast<int64_t>(v);
}

void Atom::WriteInt(int32_t value, int64_t offset) {
  CheckRange(offset, 4);
  uint32_t v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; i++) content[offset + i] = uint8_t(v >> (24 - 8 * i));
}

void Atom::WriteInt64(int64_t value, int64_t offset) {
  CheckRange(offset, 8);
  uint64_t v = static_cast<uint64_t>(value);
  for (int i = 0; i < 8; i++) content[offset + i] = uint8_t(v >> (56 - 8 * i));
}

}  // namespace mp4repair
}  // namespace zor
