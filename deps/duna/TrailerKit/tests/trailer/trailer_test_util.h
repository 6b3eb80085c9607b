// Small helpers over library types shared by the trailer tests.
#pragma once

#include <string>
#include <vector>

#include "trailer/extra_info.h"
#include "trailer/memory_source.h"
#include "trailer_fixture.h"

namespace trailer_test {

inline std::string Bytes(extra_info::MemorySource& source) {
  int64_t size = 0;
  source.GetSize(&size);
  return std::string(reinterpret_cast<const char*>(source.data()), size_t(size));
}

inline std::vector<Listed> ListOf(const extra_info::ExtraInfo& info) {
  std::vector<Listed> out;
  for (const extra_info::FrameInfo& f : info.frames) out.push_back({f.type, f.version, f.offset, f.length});
  return out;
}

// A memory source with the reader and writer of one version over a shared state.
template <typename Reader, typename Writer>
struct TrailerState {
  TrailerState(const std::string& bytes, int version)
      : source(bytes.data(), int(bytes.size())), reader(&source, &info), writer(&source, &info) {
    info.version = version;
  }
  extra_info::MemorySource source;
  extra_info::ExtraInfo info;
  Reader reader;
  Writer writer;
};

}  // namespace trailer_test
