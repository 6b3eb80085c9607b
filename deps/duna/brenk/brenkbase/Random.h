// Random bytes from the system random device and version-4 UUID texts.
#pragma once

#include <cstdint>
#include <string>

namespace brenk {

bool RandBytes(uint8_t* output, unsigned long size);
// Ends the process when the random device fails.
uint64_t RandUint64();
// Lower-case, 36 characters.
std::string GenerateUUID();

}  // namespace brenk
