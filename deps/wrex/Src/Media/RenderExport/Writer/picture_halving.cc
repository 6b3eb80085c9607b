/*
 * Decides whether a picture can be halved exactly, then halves it in one libyuv call, with the
 * pixel format choosing between the scalers for two and for three planes.
 */
#include "picture_halving.h"

#include <libyuv/scale.h>

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace wrex {

bool CanHalvePicture(int format, int inWidth, int inHeight, int outWidth, int outHeight) {
  // Even output sides make the chroma halve exactly as well: 1920x1080 to 960x540 takes the chroma
  // from 960x540 to 480x270.
  return (format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_NV12) && outWidth > 0 && outHeight > 0 &&
         outWidth % 2 == 0 && outHeight % 2 == 0 && inWidth == 2 * outWidth && inHeight == 2 * outHeight;
}

// libyuv's box filter at exactly half the size takes each 2x2 block's rounded mean.
void HalvePicture(int format, const uint8_t* const in[], const int inLinesize[], uint8_t* const out[],
                  const int outLinesize[], int outWidth, int outHeight) {
  const int inWidth = 2 * outWidth, inHeight = 2 * outHeight;
  // Whatever is not NV12 is read as three planes.
  if (format == AV_PIX_FMT_NV12)
    libyuv::NV12Scale(in[0], inLinesize[0], in[1], inLinesize[1], inWidth, inHeight, out[0], outLinesize[0], out[1],
                      outLinesize[1], outWidth, outHeight, libyuv::kFilterBox);
  else
    libyuv::I420Scale(in[0], inLinesize[0], in[1], inLinesize[1], in[2], inLinesize[2], inWidth, inHeight, out[0],
                      outLinesize[0], out[1], outLinesize[1], out[2], outLinesize[2], outWidth, outHeight,
                      libyuv::kFilterBox);
}

}  // namespace wrex
