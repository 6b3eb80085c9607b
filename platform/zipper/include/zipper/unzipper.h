// Unzip from memory: the archive is read from a stream into memory and its
// entries are listed and extracted from there. The archive is located from
// its end, so bytes ahead of it (a length prefix, a stub) are accepted.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace zipper {

struct ZipEntry {
  std::string name;  // path inside the archive, "/" as separator, as stored
  std::string timestamp;
  uint64_t compressedSize = 0;
  uint64_t uncompressedSize = 0;
};

class Unzipper {
 public:
  // Reads the whole stream. A stream without a readable archive leaves the
  // object closed: isOpen() is false and error() tells why.
  Unzipper(std::istream& stream, const std::string& password);
  ~Unzipper();
  Unzipper(const Unzipper&) = delete;
  Unzipper& operator=(const Unzipper&) = delete;

  bool isOpen() const;
  const std::string& error() const { return error_; }

  // Entries in archive order; empty when closed.
  std::vector<ZipEntry> entries();
  // Writes the entry's uncompressed bytes; false when it is missing or damaged.
  bool extractEntryToStream(const std::string& name, std::ostream& out);
  void close();

 private:
  struct Archive;
  std::unique_ptr<Archive> archive_;
  std::string password_;
  std::string error_;
};

}  // namespace zipper
