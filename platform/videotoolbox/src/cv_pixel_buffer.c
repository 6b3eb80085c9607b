/*
 * Implements pixel buffers and the pools that recycle their memory. A static table describes each
 * format's planes, and pixel_new derives plane sizes from it; the creation functions then attach
 * either a block of the buffer's own or memory supplied by the caller. The last release of a
 * buffer runs pixel_finalize, which notifies the supplier of borrowed memory or hands a pooled
 * block back. Each pooled buffer retains its pool, so a pool outlives its buffers. The pool's lock
 * guards its list of free blocks, which is touched both at creation and at finalization.
 */
#include "pixel_buffer.h"

#include "block_store.h"

#include <stdlib.h>
#include <string.h>

/* In the second plane a sample is one CbCr pair, so b counts the bytes of both components: 2 at 8
   bits, 4 at 10 bits. The last two arguments are shifts: 1, 1 halves chroma both ways (4:2:0), 1,
   0 halves only the width (4:2:2), and 0, 0 keeps full size (4:4:4). */
#define BI(fmt, fr, d, b, cw, ch) \
    { fmt, 1, 2, { { (d) > 8 ? 2 : 1, 0, 0 }, { b, cw, ch } }, fr, d }
#define TRI(fmt, fr) \
    { fmt, 1, 3, { { 1, 0, 0 }, { 1, 1, 1 }, { 1, 1, 1 } }, fr, 8 }
/* Packed formats have one plane with b bytes per pixel and are marked non-planar, which decides
   which of the two functions taking caller memory accepts them. */
#define PACKED(fmt, b, d) \
    { fmt, 0, 1, { { b, 0, 0 } }, 0, d }

static const ZvtPixelLayout layouts[] = {
    BI(kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, 0, 8, 2, 1, 1),
    BI(kCVPixelFormatType_420YpCbCr8BiPlanarFullRange, 1, 8, 2, 1, 1),
    BI(kCVPixelFormatType_420YpCbCr10BiPlanarVideoRange, 0, 10, 4, 1, 1),
    BI(kCVPixelFormatType_420YpCbCr10BiPlanarFullRange, 1, 10, 4, 1, 1),
    BI(kCVPixelFormatType_422YpCbCr8BiPlanarVideoRange, 0, 8, 2, 1, 0),
    BI(kCVPixelFormatType_422YpCbCr8BiPlanarFullRange, 1, 8, 2, 1, 0),
    BI(kCVPixelFormatType_422YpCbCr10BiPlanarVideoRange, 0, 10, 4, 1, 0),
    BI(kCVPixelFormatType_422YpCbCr10BiPlanarFullRange, 1, 10, 4, 1, 0),
    BI(kCVPixelFormatType_444YpCbCr8BiPlanarVideoRange, 0, 8, 2, 0, 0),
    BI(kCVPixelFormatType_444YpCbCr8BiPlanarFullRange, 1, 8, 2, 0, 0),
    BI(kCVPixelFormatType_444YpCbCr10BiPlanarVideoRange, 0, 10, 4, 0, 0),
    BI(kCVPixelFormatType_444YpCbCr10BiPlanarFullRange, 1, 10, 4, 0, 0),
    TRI(kCVPixelFormatType_420YpCbCr8Planar, 0),
    TRI(kCVPixelFormatType_420YpCbCr8PlanarFullRange, 1),
    PACKED(kCVPixelFormatType_422YpCbCr8, 2, 8),
    PACKED(kCVPixelFormatType_32BGRA, 4, 8),
    PACKED(kCVPixelFormatType_4444AYpCbCr16, 8, 16),
};

/* The result points into the static table, so it stays valid for the whole run and is never freed.
   NULL means the format is unsupported. */
const ZvtPixelLayout *zvt_pixel_layout(OSType format)
{
    for (size_t i = 0; i < sizeof(layouts) / sizeof(layouts[0]); i++)
        if (layouts[i].format == format)
            return &layouts[i];
    return NULL;
}

/* Runs when the last reference goes. Caller memory is announced through its callback, a pooled
   block returns to the pool, and a plain buffer's block is freed. The callbacks come first, while
   the layout and plane pointers they receive are still in place. */
static void pixel_finalize(void *obj)
{
    struct __CVBuffer *b = obj;
    if (b->release) {
        const void *planes[ZVT_MAX_PLANES] = { b->plane[0], b->plane[1], b->plane[2] };
        b->release(b->release_refcon, b->release_data, b->data_size, b->layout->planes, planes);
    }
    if (b->release_bytes)
        b->release_bytes(b->release_refcon, b->plane[0]);
    if (b->pool) {
        struct __CVPixelBufferPool *p = b->pool;
        pthread_mutex_lock(&p->lock);
        /* The pool keeps at most ZVT_POOL_KEEP idle blocks. Clearing b->owned marks the block as
           taken over; if it is still set after the unlock, the pool was full and the block goes to
           the block store instead. */
        if (p->free_count < ZVT_POOL_KEEP) {
            p->free_blocks[p->free_count++] = b->owned;
            b->owned = NULL;
        }
        pthread_mutex_unlock(&p->lock);
        if (b->owned) {
            zvt_block_put(b->owned, b->data_size);
            b->owned = NULL;
        }
        /* Must follow the unlock: this may be the pool's last reference, and its finalizer
           destroys the mutex. */
        CFRelease(p);
    }
    /* After the pool branch this pointer is NULL, and for borrowed memory it was never set, so
       only a plain buffer's block is freed. */
    free(b->owned);
    if (b->attachments)
        CFRelease(b->attachments);
}

static const ZvtClass pixel_class = { ZVT_TYPE_PIXEL_BUFFER, "CVPixelBuffer", pixel_finalize };

CFTypeID CVPixelBufferGetTypeID(void)
{
    return ZVT_TYPE_PIXEL_BUFFER;
}

/* 0 when buffers of the format and size can be made. */
static CVReturn check_geometry(OSType format, size_t width, size_t height)
{
    /* Format is checked before size, so a request with both wrong reports the format. */
    if (!zvt_pixel_layout(format))
        return kCVReturnInvalidPixelFormat;
    if (width == 0 || height == 0 || width > 32768 || height > 32768)
        return kCVReturnInvalidSize;
    return 0;
}

/* Creates the object with its geometry but without memory: plane pointers and strides are left for
   the caller to fill in. On failure it returns NULL with the reason in *err. */
static struct __CVBuffer *pixel_new(size_t width, size_t height, OSType format, CVReturn *err)
{
    const ZvtPixelLayout *layout = zvt_pixel_layout(format);
    if ((*err = check_geometry(format, width, height)))
        return NULL;
    struct __CVBuffer *b = zvt_object_new(&pixel_class, sizeof(*b));
    if (!b) {
        *err = kCVReturnAllocationFailed;
        return NULL;
    }
    b->width = width;
    b->height = height;
    b->layout = layout;
    for (int i = 0; i < layout->planes; i++) {
        const ZvtPlaneLayout *p = &layout->plane[i];
        /* Rounds up so an odd edge keeps its chroma sample: with a shift of 1, a width of 1921
           gives (1921 + 1) >> 1 = 961. */
        b->plane_width[i] = (width + (1u << p->width_shift) - 1) >> p->width_shift;
        b->plane_height[i] = (height + (1u << p->height_shift) - 1) >> p->height_shift;
    }
    return b;
}

/* A buffer over one block of its own: from the pool's released blocks when there is one. */
static CVReturn owned_buffer(size_t width, size_t height, OSType format, struct __CVPixelBufferPool *pool,
                             CVPixelBufferRef *out)
{
    *out = NULL;
    CVReturn err = 0;
    struct __CVBuffer *b = pixel_new(width, height, format, &err);
    if (!b)
        return err;
    /* Planes sit one after another in a single block. For 1920x1080 8-bit 4:2:0 biplanar, luma
       takes 1920 * 1081 = 2075520 bytes, chroma starts at that offset and takes 1920 * 541 =
       1038720, for a total of 3114240. */
    size_t total = 0, offset[ZVT_MAX_PLANES];
    for (int i = 0; i < b->layout->planes; i++) {
        /* Rows padded to 64 bytes, one extra row for converters that read ahead. */
        b->stride[i] = (b->plane_width[i] * b->layout->plane[i].bytes_per_sample + 63) & ~(size_t)63;
        offset[i] = total;
        total += b->stride[i] * (b->plane_height[i] + 1);
    }
    if (pool) {
        pthread_mutex_lock(&pool->lock);
        /* A pool's format and size are fixed after creation, so each buffer computes the same
           total and any free block fits any request. Code that changed the geometry of a live pool
           would break this. */
        pool->block_size = total;
        if (pool->free_count)
            b->owned = pool->free_blocks[--pool->free_count];
        pthread_mutex_unlock(&pool->lock);
        /* The buffer holds its own reference because pixel_finalize needs the pool's lock and
           list, even after the caller has released the pool. */
        b->pool = (struct __CVPixelBufferPool *)CFRetain(pool);
    }
    /* A plain buffer starts cleared; pooled memory is handed out as it was left. */
    if (!b->owned && !(b->owned = zvt_block_get(total, pool ? ZVT_BLOCK_AS_LEFT : ZVT_BLOCK_CLEAR))) {
        CFRelease(b);
        return kCVReturnAllocationFailed;
    }
    for (int i = 0; i < b->layout->planes; i++)
        b->plane[i] = (uint8_t *)b->owned + offset[i];
    b->data_size = total;
    *out = b;
    return kCVReturnSuccess;
}

CVReturn CVPixelBufferCreate(CFAllocatorRef alloc, size_t width, size_t height, OSType format,
                             CFDictionaryRef attributes, CVPixelBufferRef *out)
{
    (void)alloc;
    (void)attributes;
    if (!out)
        return kCVReturnInvalidArgument;
    return owned_buffer(width, height, format, NULL, out);
}

/* Wraps planes owned by the caller without copying, so they must stay valid until the release
   callback runs. The caller's plane widths and heights are ignored; the layout's own figures are
   used. */
CVReturn CVPixelBufferCreateWithPlanarBytes(CFAllocatorRef alloc, size_t width, size_t height, OSType format,
                                            void *dataPtr, size_t dataSize, size_t numberOfPlanes,
                                            void *planeBaseAddress[], size_t planeWidth[], size_t planeHeight[],
                                            size_t planeBytesPerRow[],
                                            CVPixelBufferReleasePlanarBytesCallback releaseCallback,
                                            void *releaseRefCon, CFDictionaryRef attributes, CVPixelBufferRef *out)
{
    (void)alloc;
    (void)attributes;
    (void)planeWidth;
    (void)planeHeight;
    if (!out || !planeBaseAddress || !planeBytesPerRow)
        return kCVReturnInvalidArgument;
    *out = NULL;
    CVReturn err = 0;
    struct __CVBuffer *b = pixel_new(width, height, format, &err);
    if (!b)
        return err;
    /* Packed formats are refused here even with a single plane; they belong to
       CVPixelBufferCreateWithBytes. */
    if ((int)numberOfPlanes != b->layout->planes || !b->layout->planar) {
        CFRelease(b);
        return kCVReturnInvalidArgument;
    }
    for (size_t i = 0; i < numberOfPlanes; i++) {
        /* The stride may be larger than a row but not smaller. A 1920-wide 8-bit 4:2:0 biplanar
           picture needs at least 1920 bytes for luma and 960 * 2 = 1920 for chroma. */
        if (!planeBaseAddress[i] ||
            planeBytesPerRow[i] < b->plane_width[i] * b->layout->plane[i].bytes_per_sample) {
            CFRelease(b);
            return kCVReturnInvalidArgument;
        }
        b->plane[i] = planeBaseAddress[i];
        b->stride[i] = planeBytesPerRow[i];
    }
    b->data_size = dataSize;
    /* The callback is stored only after the checks have passed, so a rejected call does not
       release the caller's memory. */
    b->release = releaseCallback;
    b->release_refcon = releaseRefCon;
    b->release_data = dataPtr;
    *out = b;
    return kCVReturnSuccess;
}

CVReturn CVPixelBufferCreateWithBytes(CFAllocatorRef alloc, size_t width, size_t height, OSType format,
                                      void *baseAddress, size_t bytesPerRow,
                                      CVPixelBufferReleaseBytesCallback releaseCallback, void *releaseRefCon,
                                      CFDictionaryRef attributes, CVPixelBufferRef *out)
{
    (void)alloc;
    (void)attributes;
    if (!out || !baseAddress)
        return kCVReturnInvalidArgument;
    *out = NULL;
    CVReturn err = 0;
    struct __CVBuffer *b = pixel_new(width, height, format, &err);
    if (!b)
        return err;
    /* For 32BGRA at a width of 1920 the smallest accepted stride is 1920 * 4 = 7680 bytes. */
    if (b->layout->planar || bytesPerRow < b->plane_width[0] * b->layout->plane[0].bytes_per_sample) {
        CFRelease(b);
        return kCVReturnInvalidArgument;
    }
    b->plane[0] = baseAddress;
    b->stride[0] = bytesPerRow;
    /* Counts exactly the rows given, without the spare row that buffers with their own block have. */
    b->data_size = bytesPerRow * height;
    b->release_bytes = releaseCallback;
    b->release_refcon = releaseRefCon;
    *out = b;
    return kCVReturnSuccess;
}

CVPixelBufferRef CVPixelBufferRetain(CVPixelBufferRef b)
{
    return (CVPixelBufferRef)CFRetain(b);
}

void CVPixelBufferRelease(CVPixelBufferRef b)
{
    CFRelease(b);
}

CVBufferRef CVBufferRetain(CVBufferRef b)
{
    return (CVBufferRef)CFRetain(b);
}

void CVBufferRelease(CVBufferRef b)
{
    CFRelease(b);
}

/* Checks the object's type before any field is read, so the accessors return 0 or NULL for an
   object of another kind. */
#define PB(b) (zvt_is((b), ZVT_TYPE_PIXEL_BUFFER) ? (b) : NULL)

void CVBufferSetAttachment(CVBufferRef b, CFStringRef key, CFTypeRef value, CVAttachmentMode mode)
{
    (void)mode;
    if (!PB(b) || !key || !value)
        return;
    /* The dictionary is made on the first attachment, so untagged buffers don't pay for one. */
    if (!b->attachments && !(b->attachments = CFDictionaryCreateMutable(NULL, 0, NULL, NULL)))
        return;
    CFDictionarySetValue(b->attachments, key, value);
}

CFTypeRef CVBufferGetAttachment(CVBufferRef b, CFStringRef key, CVAttachmentMode *mode)
{
    /* The mode given when setting is not stored, so each attachment is reported as propagating. */
    if (mode)
        *mode = kCVAttachmentMode_ShouldPropagate;
    return PB(b) ? CFDictionaryGetValue(b->attachments, key) : NULL;
}

void CVBufferRemoveAttachment(CVBufferRef b, CFStringRef key)
{
    if (PB(b) && b->attachments)
        CFDictionaryRemoveValue(b->attachments, key);
}

size_t CVPixelBufferGetWidth(CVPixelBufferRef b) { return PB(b) ? b->width : 0; }
size_t CVPixelBufferGetHeight(CVPixelBufferRef b) { return PB(b) ? b->height : 0; }
OSType CVPixelBufferGetPixelFormatType(CVPixelBufferRef b) { return PB(b) ? b->layout->format : 0; }
Boolean CVPixelBufferIsPlanar(CVPixelBufferRef b) { return PB(b) ? b->layout->planar : 0; }
/* Packed formats report 0 planes here although their layout has one. */
size_t CVPixelBufferGetPlaneCount(CVPixelBufferRef b) { return PB(b) && b->layout->planar ? b->layout->planes : 0; }
size_t CVPixelBufferGetDataSize(CVPixelBufferRef b) { return PB(b) ? b->data_size : 0; }
void *CVPixelBufferGetBaseAddress(CVPixelBufferRef b) { return PB(b) ? b->plane[0] : NULL; }
size_t CVPixelBufferGetBytesPerRow(CVPixelBufferRef b) { return PB(b) ? b->stride[0] : 0; }

/* Tests against the layout's count, so index 0 also works on a packed buffer. An index past the
   last plane gives 0 or NULL. */
#define PLANE(b, i) (PB(b) && (i) < (size_t)(b)->layout->planes)

void *CVPixelBufferGetBaseAddressOfPlane(CVPixelBufferRef b, size_t i) { return PLANE(b, i) ? b->plane[i] : NULL; }
size_t CVPixelBufferGetBytesPerRowOfPlane(CVPixelBufferRef b, size_t i) { return PLANE(b, i) ? b->stride[i] : 0; }
size_t CVPixelBufferGetWidthOfPlane(CVPixelBufferRef b, size_t i) { return PLANE(b, i) ? b->plane_width[i] : 0; }
size_t CVPixelBufferGetHeightOfPlane(CVPixelBufferRef b, size_t i) { return PLANE(b, i) ? b->plane_height[i] : 0; }

/* Plane pointers are set at creation and stay fixed, so there is nothing to map. Locks are not
   counted and give no exclusion between threads. */
CVReturn CVPixelBufferLockBaseAddress(CVPixelBufferRef b, CVPixelBufferLockFlags flags)
{
    (void)flags;
    return PB(b) ? kCVReturnSuccess : kCVReturnInvalidArgument;
}

CVReturn CVPixelBufferUnlockBaseAddress(CVPixelBufferRef b, CVPixelBufferLockFlags flags)
{
    (void)flags;
    return PB(b) ? kCVReturnSuccess : kCVReturnInvalidArgument;
}

/* Live buffers hold references to the pool, so by now none remain and the idle blocks can be
   returned without taking the lock. */
static void pool_finalize(void *obj)
{
    struct __CVPixelBufferPool *p = obj;
    for (int i = 0; i < p->free_count; i++)
        zvt_block_put(p->free_blocks[i], p->block_size);
    pthread_mutex_destroy(&p->lock);
    if (p->attributes)
        CFRelease(p->attributes);
}

static const ZvtClass pool_class = { ZVT_TYPE_PIXEL_BUFFER_POOL, "CVPixelBufferPool", pool_finalize };

CFTypeID CVPixelBufferPoolGetTypeID(void)
{
    return ZVT_TYPE_PIXEL_BUFFER_POOL;
}

static int64_t attribute_number(CFDictionaryRef attributes, CFStringRef key)
{
    CFTypeRef v = CFDictionaryGetValue(attributes, key);
    /* An attribute may be an array of alternatives, such as several pixel formats; the first one
       is used. */
    if (zvt_is(v, ZVT_TYPE_ARRAY))
        v = CFArrayGetValueAtIndex(v, 0);
    /* Starts at 0 so that a lookup which fills in nothing reads as 0, which the caller then
       rejects as a width or height. */
    int64_t n = 0;
    zvt_number_int64(v, &n);
    return n;
}

CVReturn CVPixelBufferPoolCreate(CFAllocatorRef alloc, CFDictionaryRef poolAttributes, CFDictionaryRef attributes,
                                 CVPixelBufferPoolRef *out)
{
    (void)alloc;
    (void)poolAttributes;
    if (!out)
        return kCVReturnInvalidArgument;
    *out = NULL;
    OSType format = (OSType)attribute_number(attributes, kCVPixelBufferPixelFormatTypeKey);
    int64_t w = attribute_number(attributes, kCVPixelBufferWidthKey);
    int64_t h = attribute_number(attributes, kCVPixelBufferHeightKey);
    /* Tested while still signed, before the casts to size_t. An unknown format is reported ahead
       of a bad size, in the same order as check_geometry. */
    if (w <= 0 || h <= 0)
        return zvt_pixel_layout(format) ? kCVReturnInvalidSize : kCVReturnInvalidPixelFormat;
    CVReturn err = 0;
    struct __CVPixelBufferPool *p = zvt_pool_create(format, (size_t)w, (size_t)h, &err);
    if (!p)
        return err;
    /* A copy is kept, so later changes to the caller's dictionary don't show up in the attributes
       the pool reports. */
    p->attributes = CFDictionaryCreateMutableCopy(NULL, 0, attributes);
    *out = p;
    return kCVReturnSuccess;
}

/* Checks the geometry once for the pool but allocates no pixel memory; blocks are obtained as
   buffers are requested. The caller owns the returned reference. */
CVPixelBufferPoolRef zvt_pool_create(OSType format, size_t width, size_t height, CVReturn *err)
{
    if ((*err = check_geometry(format, width, height)))
        return NULL;
    struct __CVPixelBufferPool *p = zvt_object_new(&pool_class, sizeof(*p));
    if (!p) {
        *err = kCVReturnAllocationFailed;
        return NULL;
    }
    pthread_mutex_init(&p->lock, NULL);
    p->format = format;
    p->width = width;
    p->height = height;
    return p;
}

CVReturn CVPixelBufferPoolCreatePixelBuffer(CFAllocatorRef alloc, CVPixelBufferPoolRef pool, CVPixelBufferRef *out)
{
    (void)alloc;
    if (!out || !zvt_is(pool, ZVT_TYPE_PIXEL_BUFFER_POOL))
        return kCVReturnInvalidArgument;
    /* The buffer may reuse a block with an earlier picture still in it, so the caller has to write
       the planes before reading them. */
    return owned_buffer(pool->width, pool->height, pool->format, pool, out);
}

/* Returns the pool's own dictionary without a retain, so it is valid only as long as the pool is. */
CFDictionaryRef CVPixelBufferPoolGetPixelBufferAttributes(CVPixelBufferPoolRef pool)
{
    return zvt_is(pool, ZVT_TYPE_PIXEL_BUFFER_POOL) ? pool->attributes : NULL;
}

CVPixelBufferPoolRef CVPixelBufferPoolRetain(CVPixelBufferPoolRef pool)
{
    return (CVPixelBufferPoolRef)CFRetain(pool);
}

void CVPixelBufferPoolRelease(CVPixelBufferPoolRef pool)
{
    CFRelease(pool);
}
