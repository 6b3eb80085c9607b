// Box headers among the samples of a recording's media data.
#pragma once

#include <cstdint>

namespace zor {
namespace mp4repair {

// Whether a box of `type` begins at p, of which n bytes are readable and `left` bytes of data follow:
// its size covers its header and ends inside the data, or, running on past the data's end (a box
// the recorder was writing, or one to the end of the file), its contents begin with a box header or
// with zeros. Sample bytes that read as the type by chance seldom pass.
bool BoxHeaderAt(const uint8_t* p, int64_t n, int64_t left, const char* type);

}  // namespace mp4repair
}  // namespace zor
