// Unzip from memory: the archive is read from a stream into memory and its
// entries are listed and extracted from there. The archive is located from
// its end, so bytes ahead of it (a length prefix, a stub) are accepted.
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace zipper {

// Bounds of one walk; 0 means none. Sizes count the bytes actually
// inflated, not the sizes the archive declares.
struct ExtractLimits {
  size_t maxEntries = 0;
  uint64_t maxEntryBytes = 0;
  uint64_t maxTotalBytes = 0;
};

enum class ExtractResult { kDone, kRefused, kDamaged, kTooManyEntries, kTooLarge };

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
  // One walk in archive order: `open` gives the stream for each entry, or
  // nullptr to refuse it. The walk ends at the first refused, damaged (CRC)
  // or unwritable entry, or once a limit is passed; the stream of the entry
  // it ended on then holds a part at most.
  ExtractResult extractEach(const std::function<std::ostream*(const ZipEntry&)>& open, const ExtractLimits& limits);
  void close();

 private:
  struct Archive;
  std::unique_ptr<Archive> archive_;
  std::string password_;
  std::string error_;
};

}  // namespace zipper
