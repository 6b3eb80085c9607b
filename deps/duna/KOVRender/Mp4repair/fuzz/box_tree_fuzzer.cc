// Box tree of a reference or damaged file: parsing, the track layout, then the scan of the same
// bytes as a damaged file (its own movie fragments, its media data).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "atom.h"
#include "file.h"
#include "memory_file.h"
#include "mp4.h"

using zor::mp4repair::Atom;
using zor::mp4repair::File;
using zor::mp4repair::Mp4;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  mp4repair_fuzz::MemoryFile input(data, size);
  if (!input.ok()) return 0;
  {
    File file;
    if (file.Open(input.path())) {
      auto root = std::make_shared<Atom>();
      try {
        root->Parse(file);
        root->AtomsByName("trak");
      } catch (const std::string&) {
        // A damaged tree is refused with a message.
      }
    }
  }
  Mp4 mp4;
  try {
    if (mp4.Open(input.path())) mp4.RealRepair(input.path(), Mp4::kFirstMdat, -1);
  } catch (const std::string&) {
  }
  return 0;
}
