// Big-endian file reader and writer of the repair engine.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "copy_bytes.h"

namespace zor {
namespace mp4repair {

class File {
 public:
  File() = default;
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Read-only open; the size comes from the file system.
  bool Open(const std::string& path);
  // Creates (truncates) a file for writing; the size starts at 0. With `keep`, bytes already in
  // the file stay until they are written over.
  bool Create(const std::string& path, bool keep = false);
  // Cuts the file behind the bytes written; false when that fails.
  bool CutBehindWritten();
  void Close();
  // Hands buffered writes to the file system; false when any write of the file failed.
  bool Flush();
  // Whether a write, flush or copy into the file failed for want of space (a full disk or quota).
  bool NoSpaceLeft() const { return noSpace_; }

  int64_t Pos();
  void Seek(int64_t pos);
  bool AtEnd();
  int64_t Size() const { return size_; }

  uint32_t ReadUInt();
  int64_t ReadInt64();
  void ReadChar(char* dest, int64_t count);
  // count bytes at pos, without moving the position; throws where the file has fewer.
  void ReadAt(int64_t pos, char* dest, int64_t count);
  std::vector<uint8_t> Read(int64_t count);

  int WriteInt(int32_t value);
  int WriteInt64(int64_t value);
  int64_t WriteChar(const char* data, int64_t count);
  int64_t Write(const std::vector<uint8_t>& data);
  // Copies count bytes of `from` at position `at` to this file's position (CopyBytes); the
  // position moves behind the bytes copied.
  CopyResult CopyFrom(File& from, int64_t at, int64_t count);
  // The open file's descriptor, -1 when closed.
  int Descriptor() const;

 private:
  // `done` of `wanted` items written.
  int64_t Written(size_t done, size_t wanted);
  // Notes why a write failed, from errno.
  void WriteFailed();

  FILE* file_ = nullptr;
  int64_t size_ = -1;
  bool noSpace_ = false;
};

}  // namespace mp4repair
}  // namespace zor
