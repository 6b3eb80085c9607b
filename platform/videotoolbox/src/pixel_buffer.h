/* Inner parts of the layer's pixel buffers. */
#ifndef ZOR_VT_PIXEL_BUFFER_H
#define ZOR_VT_PIXEL_BUFFER_H

#include <CoreVideo/CoreVideo.h>
#include <pthread.h>

#include "object.h"

#define ZVT_MAX_PLANES 3
#define ZVT_POOL_KEEP 32 /* released blocks a pool keeps */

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
    struct __CVPixelBufferPool *pool; /* retained; takes `owned` back on release */
};

/* Pools keep the memory of released buffers of one size and format and hand it
   out again, not cleared; a block is reused only once its buffer is gone. */
struct __CVPixelBufferPool {
    ZvtHeader h;
    CFDictionaryRef attributes;
    OSType format;
    size_t width, height;
    pthread_mutex_t lock;
    void *free_blocks[ZVT_POOL_KEEP];
    int free_count;
    size_t block_size; /* bytes of each block, set by the first buffer */
};

/* A pool of `format` and size; NULL when out of memory or the format or size is not valid. */
CVPixelBufferPoolRef zvt_pool_create(OSType format, size_t width, size_t height, CVReturn *err);

#endif
