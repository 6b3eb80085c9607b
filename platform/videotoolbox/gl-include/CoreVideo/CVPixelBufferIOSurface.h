/* The surface behind a pixel buffer: none in the video layer. */
#ifndef ZOR_VT_CVPIXELBUFFERIOSURFACE_H
#define ZOR_VT_CVPIXELBUFFERIOSURFACE_H

#include <CoreVideo/CoreVideo.h>
#include <IOSurface/IOSurface.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Null: no pixel buffer of the layer is backed by a surface. */
IOSurfaceRef CVPixelBufferGetIOSurface(CVPixelBufferRef buffer);

#ifdef __cplusplus
}
#endif

#endif
