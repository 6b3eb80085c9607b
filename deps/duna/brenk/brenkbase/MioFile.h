// A range of a file mapped into memory; a missing file can be created at a
// fixed size. A writable file has its blocks allocated before it is mapped,
// so a full disk is an error of Open instead of a SIGBUS on a store. The
// first failure sticks: later calls return the same error.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "MError.h"

namespace brenk {

class MioFileImpl;

class MioFile {
 public:
  enum OMode {
    kOpenExisting = 0,
    kOpenOrCreate = 1,  // a missing file is made at the expected size
  };

  // length 0 maps from offset to the end of the file.
  MioFile(const std::string& path, bool readOnly, int64_t offset, int64_t length);
  virtual ~MioFile();

  // expectedSize <= 0 accepts any size of an existing file.
  MError Open(int64_t expectedSize, OMode mode);
  MError Map();
  MError Sync();
  uint8_t* Data();
  // An error once the file has become shorter than the mapped range (touching
  // the mapping past the file's end would raise SIGBUS).
  MError CheckCovered();

  MioFile(const MioFile&) = delete;
  MioFile& operator=(const MioFile&) = delete;

 private:
  std::unique_ptr<MioFileImpl> impl_;
};

}  // namespace brenk
