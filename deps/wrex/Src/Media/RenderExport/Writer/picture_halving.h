// A picture at half its width and height, each output pixel the mean of its
// 2x2 block rounded to nearest: the scaled copy's road when it is exactly half
// the size of the file it copies.
#pragma once

#include <cstdint>

namespace wrex {

// True for planar 4:2:0 and NV12 whose output width and height are even and
// exactly half the input's.
bool CanHalvePicture(int format, int inWidth, int inHeight, int outWidth, int outHeight);

// The planes of `in` halved into those of `out` (`outWidth` x `outHeight`);
// CanHalvePicture must hold.
void HalvePicture(int format, const uint8_t* const in[], const int inLinesize[], uint8_t* const out[],
                  const int outLinesize[], int outWidth, int outHeight);

}  // namespace wrex
