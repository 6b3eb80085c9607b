// One MP4 box: header, content bytes of a leaf, child boxes of a container.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "file.h"

namespace zor {
namespace mp4repair {

class Atom {
 public:
  int64_t start = 0;
  int64_t contentStart = 0;
  uint64_t length = 0;
  char name[5] = {0, 0, 0, 0, 0};
  std::vector<uint8_t> content;
  std::vector<std::shared_ptr<Atom>> children;
  bool largeSize = false;

  Atom() = default;
  virtual ~Atom();

  // Reads the box at the file's position and its children.
  void Parse(File& file) { Parse(file, 0); }
  // Writes header, content and children; false when a write fell short.
  virtual bool Write(File& file);
  virtual void UpdateLength();
  virtual int64_t ContentSize() const;
  virtual void ContentResize(int64_t count);

  std::shared_ptr<Atom> AtomByName(const std::string& type) const;
  std::vector<std::shared_ptr<Atom>> AtomsByName(const std::string& type) const;
  void Replace(const std::shared_ptr<Atom>& old_child, const std::shared_ptr<Atom>& new_child);
  void Prune(const std::string& type);
  void SetName(const std::string& type);
  bool Is(const char* type) const;
  int HeaderSize() const { return largeSize ? 16 : 8; }

  // Big-endian content accessors; an offset outside the content throws "Out of buffer".
  void ReadChar(char* dest, int64_t offset, int64_t count) const;
  virtual int ReadUInt8(int64_t offset);
  virtual int ReadInt16(int64_t offset);
  virtual int32_t ReadInt(int64_t offset);
  virtual uint32_t ReadUInt(int64_t offset);
  virtual int64_t ReadInt64(int64_t offset);
  void WriteInt(int32_t value, int64_t offset);
  void WriteInt64(int64_t value, int64_t offset);

 protected:
  bool WriteHeader(File& file) const;
  void CheckRange(int64_t offset, int64_t count) const;

 private:
  void Parse(File& file, int depth);
  void Collect(const std::string& type, std::vector<std::shared_ptr<Atom>>* out, bool first) const;
};

// A new box of the type, with that content (a leaf) or none.
std::shared_ptr<Atom> NewAtom(const char* type, std::vector<uint8_t> content = {});

}  // namespace mp4repair
}  // namespace zor
