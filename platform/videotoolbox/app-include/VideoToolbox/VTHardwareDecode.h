/* Whether the video layer decodes a codec in hardware. */
#ifndef ZOR_VT_HARDWARE_DECODE_H
#define ZOR_VT_HARDWARE_DECODE_H

#include <CoreFoundation/CoreFoundation.h>
#include <CoreMedia/CoreMedia.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The layer's decoders are software ones: false for every codec, unless ZOR_VT_HARDWARE=1,
   with which the layer answers as a machine with hardware decoders does for the codecs it
   decodes (for tests of the hardware-first roads). */
Boolean VTIsHardwareDecodeSupported(CMVideoCodecType codecType);

#define ZOR_VT_HARDWARE_ENV "ZOR_VT_HARDWARE"

#ifdef __cplusplus
}
#endif

#endif
