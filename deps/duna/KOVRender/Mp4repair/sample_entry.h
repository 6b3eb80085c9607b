// The decoder configuration record of a track's first sample entry: where it lies in the sample
// description, and putting another in its place.
#pragma once

#include <cstdint>
#include <vector>

namespace zor {
namespace mp4repair {

class Atom;

// The configuration record box ("avcC", "hvcC") inside the first sample entry of a sample description.
bool FindRecordBox(const Atom& stsd, const char* type, int64_t* at, int64_t* size);
// The track's sample description takes the record and, with a width above 0, its sample entry and
// track header take the picture size.
bool TakeRecord(Atom& trak, const char* type, const std::vector<uint8_t>& record, int width, int height);

}  // namespace mp4repair
}  // namespace zor
