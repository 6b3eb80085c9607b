/*
 * Opens files through stdio in binary mode and logs the path on failure; the caller tests for null
 * and closes the handle.
 */
#include "file_utils.h"

#include "llog.h"

namespace lumo {
namespace file_utils {

FILE* OpenBinaryFile(const std::string& path, bool write) {
  FILE* f = std::fopen(path.c_str(), write ? "wb" : "rb");
  if (!f) LOG(3) << "lumo: can't open binary file to " << (write ? "write " : "read ") << path;
  return f;
}

FILE* OpenBinaryFileToRead(const std::string& path) { return OpenBinaryFile(path, false); }

}  // namespace file_utils
}  // namespace lumo
