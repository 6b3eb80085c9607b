/* Inner parts of the layer's pixel buffers. */
#ifndef ZOR_VT_PIXEL_BUFFER_H
#define ZOR_VT_PIXEL_BUFFER_H

#include <CoreVideo/CoreVideo.h>

#include "object.h"

#define ZVT_MAX_PLANES 3

typedef struct ZvtPlaneLayout {
    int bytes_per_sample; /* bytes of one sample group of the plane (NV12 chroma: 2) */
    int width_shift, height_shift;
} ZvtPlaneLayout;

typedef struct ZvtPixelLayout {
    OSType format;
    int planar; /* CoreVideo's notion: more than one plane */
    int planes;
    ZvtPlaneLayout plane[ZVT_MAX_PLANES];
    int full_range;
    int depth;
} ZvtPixelLayout;

const ZvtPixelLayout *zvt_pixel_layout(OSType format);

struct __CVBuffer {
    ZvtHeader h;
    size_t width, height;
    const ZvtPixelLayout *layout;
    uint8_t *plane[ZVT_MAX_PLANES];
    size_t stride[ZVT_MAX_PLANES];
    size_t plane_width[ZVT_MAX_PLANES], plane_height[ZVT_MAX_PLANES];
    size_t data_size;
    void *owned;
    CVPixelBufferReleasePlanarBytesCallback release;
    void *release_refcon;
    void *release_data;
    CVPixelBufferReleaseBytesCallback release_bytes; /* of buffers over one block */
    CFMutableDictionaryRef attachments;
};

#endif
