// The decoder configuration record of a track's first sample entry: where it lies in the sample
// description, and putting another in its place; the bit rates that the entry states.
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

// Bits per second of a track's samples: on average and the most in one second of decode time; and the
// largest sample's bytes.
struct BitRates {
  uint32_t average = 0;
  uint32_t peak = 0;
  uint32_t largest = 0;
};
// The rates that the first sample entry of a visual or sound track states (its btrt box, the decoder
// configuration descriptor of its esds box) take those of its samples: the average theirs, a peak or
// buffer size below theirs raised to it; a rate of 0 (not known) stays.
void TakeBitRates(Atom& stsd, bool visual, const BitRates& rates);

}  // namespace mp4repair
}  // namespace zor
