// The cartoon look's output tables: 4096 tab-terminated numbers each, node n at
// [blue n / 256][green (n / 16) % 16][red n % 16].
#pragma once

namespace lumo {

extern const char* const kCartoonLookBlue;
extern const char* const kCartoonLookGreen;
extern const char* const kCartoonLookRed;

}  // namespace lumo
