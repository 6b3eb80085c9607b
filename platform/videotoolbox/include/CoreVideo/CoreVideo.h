/* Pixel buffers, their pools and attachments of the video layer. */
#ifndef ZOR_VT_COREVIDEO_H
#define ZOR_VT_COREVIDEO_H

#include <CoreFoundation/CoreFoundation.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Declares uncompressed pictures: how a pixel buffer is created or wrapped around existing memory,
   how its planes are reached, and how colour information travels with it. A user creates a buffer
   directly or draws it from a pool, locks it, reads the addresses and strides, touches the pixels,
   then unlocks and releases it. Colour and geometry are attached as key and value strings, and
   conversion functions link those strings to the integer code points found in video bitstreams.
   Creation calls return a CVReturn and deliver the object through their last parameter. */
typedef int32_t CVReturn;
enum {
    kCVReturnSuccess = 0,
    kCVReturnError = -6660,
    kCVReturnInvalidArgument = -6661,
    kCVReturnAllocationFailed = -6662,
    kCVReturnUnsupported = -6663,
    kCVReturnInvalidPixelFormat = -6680,
    kCVReturnInvalidSize = -6681,
    kCVReturnPixelBufferNotOpenGLCompatible = -6683,
    kCVReturnPoolAllocationFailed = -6690,
};
typedef uint64_t CVOptionFlags;

typedef struct __CVBuffer *CVBufferRef;
/* An alias and not a new type, like CVPixelBufferRef below it. The three names convert freely in
   both directions, and the compiler will not flag a generic buffer passed where pixels are
   expected. */
typedef CVBufferRef CVImageBufferRef;
typedef CVImageBufferRef CVPixelBufferRef;
typedef struct __CVPixelBufferPool *CVPixelBufferPoolRef;

typedef uint32_t CVAttachmentMode;
/* ShouldPropagate marks an attachment that is to be carried over to buffers derived from this one,
   as with colour tags; the other mode keeps it on this buffer alone. */
enum { kCVAttachmentMode_ShouldNotPropagate = 0, kCVAttachmentMode_ShouldPropagate = 1 };

typedef CVOptionFlags CVPixelBufferLockFlags;
/* Announces that the pixels will not be written. Pass the same flags when unlocking as when
   locking. */
enum { kCVPixelBufferLock_ReadOnly = 0x00000001 };

/* Codes differ in chroma sampling, bit depth, plane layout and value range, so a near match is not
   interchangeable. '420v' and '420f' share one memory layout, but 8-bit luma runs from 16 to 235
   in the first and from 0 to 255 in the second. */
enum {
    kCVPixelFormatType_32BGRA = ZOR_VT_FOURCC('B', 'G', 'R', 'A'),
    kCVPixelFormatType_422YpCbCr8 = ZOR_VT_FOURCC('2', 'v', 'u', 'y'),
    kCVPixelFormatType_4444AYpCbCr16 = ZOR_VT_FOURCC('y', '4', '1', '6'),
    /* Three planes, with Cb and Cr apart. The BiPlanar formats have two, the second interleaving
       Cb and Cr, so the plane count must be known before addressing chroma. */
    kCVPixelFormatType_420YpCbCr8Planar = ZOR_VT_FOURCC('y', '4', '2', '0'),
    kCVPixelFormatType_420YpCbCr8PlanarFullRange = ZOR_VT_FOURCC('f', '4', '2', '0'),
    kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange = ZOR_VT_FOURCC('4', '2', '0', 'v'),
    kCVPixelFormatType_420YpCbCr8BiPlanarFullRange = ZOR_VT_FOURCC('4', '2', '0', 'f'),
    /* Ten-bit samples occupy 16-bit words with the value in the upper bits, so the sample 64 is
       stored as 64 << 6 = 4096. Rows need two bytes per component. */
    kCVPixelFormatType_420YpCbCr10BiPlanarVideoRange = ZOR_VT_FOURCC('x', '4', '2', '0'),
    kCVPixelFormatType_420YpCbCr10BiPlanarFullRange = ZOR_VT_FOURCC('x', 'f', '2', '0'),
    kCVPixelFormatType_422YpCbCr8BiPlanarVideoRange = ZOR_VT_FOURCC('4', '2', '2', 'v'),
    kCVPixelFormatType_422YpCbCr8BiPlanarFullRange = ZOR_VT_FOURCC('4', '2', '2', 'f'),
    kCVPixelFormatType_422YpCbCr10BiPlanarVideoRange = ZOR_VT_FOURCC('x', '4', '2', '2'),
    kCVPixelFormatType_422YpCbCr10BiPlanarFullRange = ZOR_VT_FOURCC('x', 'f', '2', '2'),
    kCVPixelFormatType_422YpCbCr16BiPlanarVideoRange = ZOR_VT_FOURCC('s', 'v', '2', '2'),
    kCVPixelFormatType_444YpCbCr8BiPlanarVideoRange = ZOR_VT_FOURCC('4', '4', '4', 'v'),
    kCVPixelFormatType_444YpCbCr8BiPlanarFullRange = ZOR_VT_FOURCC('4', '4', '4', 'f'),
    kCVPixelFormatType_444YpCbCr10BiPlanarVideoRange = ZOR_VT_FOURCC('x', '4', '4', '4'),
    kCVPixelFormatType_444YpCbCr10BiPlanarFullRange = ZOR_VT_FOURCC('x', 'f', '4', '4'),
    kCVPixelFormatType_444YpCbCr16BiPlanarVideoRange = ZOR_VT_FOURCC('s', 'v', '4', '4'),
};

/* Pixel-buffer attribute keys */
extern const CFStringRef kCVPixelBufferPixelFormatTypeKey;
extern const CFStringRef kCVPixelBufferWidthKey;
extern const CFStringRef kCVPixelBufferHeightKey;
/* Asks for rows padded to a multiple of this many bytes. With 64, a BGRA row of 1918 pixels takes
   7672 bytes of pixels and is padded to 7680. */
extern const CFStringRef kCVPixelBufferBytesPerRowAlignmentKey;
extern const CFStringRef kCVPixelBufferIOSurfacePropertiesKey;
extern const CFStringRef kCVPixelBufferOpenGLESCompatibilityKey;
extern const CFStringRef kCVPixelBufferIOSurfaceOpenGLTextureCompatibilityKey;
extern const CFStringRef kCVPixelBufferMetalCompatibilityKey;

/* Image-buffer attachments and their values */
extern const CFStringRef kCVImageBufferPixelAspectRatioKey;
extern const CFStringRef kCVImageBufferPixelAspectRatioHorizontalSpacingKey;
extern const CFStringRef kCVImageBufferPixelAspectRatioVerticalSpacingKey;
/* Interlaced pictures can place chroma differently in each field, hence separate top and bottom
   keys that take the same set of location values. */
extern const CFStringRef kCVImageBufferChromaLocationTopFieldKey;
extern const CFStringRef kCVImageBufferChromaLocationBottomFieldKey;
extern const CFStringRef kCVImageBufferChromaLocation_Left;
extern const CFStringRef kCVImageBufferChromaLocation_Center;
extern const CFStringRef kCVImageBufferChromaLocation_TopLeft;
extern const CFStringRef kCVImageBufferChromaLocation_Top;
extern const CFStringRef kCVImageBufferChromaLocation_BottomLeft;
extern const CFStringRef kCVImageBufferChromaLocation_Bottom;
extern const CFStringRef kCVImageBufferGammaLevelKey;
extern const CFStringRef kCVImageBufferColorPrimariesKey;
extern const CFStringRef kCVImageBufferColorPrimaries_ITU_R_709_2;
extern const CFStringRef kCVImageBufferColorPrimaries_EBU_3213;
extern const CFStringRef kCVImageBufferColorPrimaries_SMPTE_C;
extern const CFStringRef kCVImageBufferColorPrimaries_ITU_R_2020;
extern const CFStringRef kCVImageBufferTransferFunctionKey;
extern const CFStringRef kCVImageBufferTransferFunction_ITU_R_709_2;
extern const CFStringRef kCVImageBufferTransferFunction_SMPTE_240M_1995;
/* Says that the curve is a plain power function; its exponent is given separately under
   kCVImageBufferGammaLevelKey, so the two belong together. */
extern const CFStringRef kCVImageBufferTransferFunction_UseGamma;
extern const CFStringRef kCVImageBufferTransferFunction_ITU_R_2020;
extern const CFStringRef kCVImageBufferTransferFunction_SMPTE_ST_428_1;
extern const CFStringRef kCVImageBufferTransferFunction_SMPTE_ST_2084_PQ;
extern const CFStringRef kCVImageBufferTransferFunction_ITU_R_2100_HLG;
extern const CFStringRef kCVImageBufferTransferFunction_Linear;
extern const CFStringRef kCVImageBufferYCbCrMatrixKey;
extern const CFStringRef kCVImageBufferYCbCrMatrix_ITU_R_709_2;
extern const CFStringRef kCVImageBufferYCbCrMatrix_ITU_R_601_4;
extern const CFStringRef kCVImageBufferYCbCrMatrix_SMPTE_240M_1995;
extern const CFStringRef kCVImageBufferYCbCrMatrix_ITU_R_2020;

/* Code points are those of the H.273 standard used in video bitstreams: for primaries, 1 is BT.709
   and 9 is BT.2020. The three tables are separate, so a number means different things in each: 16
   is the PQ curve as a transfer function. */
CFStringRef CVColorPrimariesGetStringForIntegerCodePoint(int codePoint);
CFStringRef CVTransferFunctionGetStringForIntegerCodePoint(int codePoint);
CFStringRef CVYCbCrMatrixGetStringForIntegerCodePoint(int codePoint);
/* The reverse direction, for writing a buffer's attachment back as a bitstream number. */
int CVColorPrimariesGetIntegerCodePointForString(CFStringRef value);
int CVTransferFunctionGetIntegerCodePointForString(CFStringRef value);
int CVYCbCrMatrixGetIntegerCodePointForString(CFStringRef value);

/* Buffers */
CVBufferRef CVBufferRetain(CVBufferRef buffer);
void CVBufferRelease(CVBufferRef buffer);
void CVBufferSetAttachment(CVBufferRef buffer, CFStringRef key, CFTypeRef value, CVAttachmentMode mode);
/* The result is borrowed from the buffer. Retain it before removing or replacing the attachment if
   it is still needed afterwards. */
CFTypeRef CVBufferGetAttachment(CVBufferRef buffer, CFStringRef key, CVAttachmentMode *mode);
void CVBufferRemoveAttachment(CVBufferRef buffer, CFStringRef key);

CFTypeID CVPixelBufferGetTypeID(void);
CVPixelBufferRef CVPixelBufferRetain(CVPixelBufferRef buffer);
void CVPixelBufferRelease(CVPixelBufferRef buffer);
CVReturn CVPixelBufferCreate(CFAllocatorRef alloc, size_t width, size_t height, OSType pixelFormatType,
                             CFDictionaryRef pixelBufferAttributes, CVPixelBufferRef *pixelBufferOut);
/* Tells the owner of wrapped plane memory that the buffer is done with it. The release must happen
   here and not right after creation. */
typedef void (*CVPixelBufferReleasePlanarBytesCallback)(void *releaseRefCon, const void *dataPtr, size_t dataSize,
                                                        size_t numberOfPlanes, const void *planeAddresses[]);
/* Wraps existing memory instead of allocating. The four plane arrays run in parallel with
   numberOfPlanes entries each; for 1920x1080 in '420v' they describe 1920x1080 luma and 960x540
   chroma pairs, both with at least 1920 bytes per row. */
CVReturn CVPixelBufferCreateWithPlanarBytes(CFAllocatorRef alloc, size_t width, size_t height,
                                            OSType pixelFormatType, void *dataPtr, size_t dataSize,
                                            size_t numberOfPlanes, void *planeBaseAddress[],
                                            size_t planeWidth[], size_t planeHeight[], size_t planeBytesPerRow[],
                                            CVPixelBufferReleasePlanarBytesCallback releaseCallback,
                                            void *releaseRefCon, CFDictionaryRef pixelBufferAttributes,
                                            CVPixelBufferRef *pixelBufferOut);
typedef void (*CVPixelBufferReleaseBytesCallback)(void *releaseRefCon, const void *baseAddress);
/* The counterpart for packed formats, with one address and one stride. The memory has to stay
   valid until releaseCallback runs. */
CVReturn CVPixelBufferCreateWithBytes(CFAllocatorRef alloc, size_t width, size_t height, OSType pixelFormatType,
                                      void *baseAddress, size_t bytesPerRow,
                                      CVPixelBufferReleaseBytesCallback releaseCallback, void *releaseRefCon,
                                      CFDictionaryRef pixelBufferAttributes, CVPixelBufferRef *pixelBufferOut);
size_t CVPixelBufferGetWidth(CVPixelBufferRef buffer);
size_t CVPixelBufferGetHeight(CVPixelBufferRef buffer);
OSType CVPixelBufferGetPixelFormatType(CVPixelBufferRef buffer);
Boolean CVPixelBufferIsPlanar(CVPixelBufferRef buffer);
size_t CVPixelBufferGetPlaneCount(CVPixelBufferRef buffer);
size_t CVPixelBufferGetDataSize(CVPixelBufferRef buffer);
void *CVPixelBufferGetBaseAddress(CVPixelBufferRef buffer);
/* Step from row to row with this value and not with width times pixel size, because rows can carry
   padding. */
size_t CVPixelBufferGetBytesPerRow(CVPixelBufferRef buffer);
/* For planar buffers, pair this with the stride and height of the same plane; luma dimensions
   applied to a subsampled chroma plane would run past its end. */
void *CVPixelBufferGetBaseAddressOfPlane(CVPixelBufferRef buffer, size_t planeIndex);
size_t CVPixelBufferGetBytesPerRowOfPlane(CVPixelBufferRef buffer, size_t planeIndex);
size_t CVPixelBufferGetWidthOfPlane(CVPixelBufferRef buffer, size_t planeIndex);
size_t CVPixelBufferGetHeightOfPlane(CVPixelBufferRef buffer, size_t planeIndex);
/* Take the lock before asking for base addresses, and match each successful lock with one unlock.
   Do not keep the addresses after unlocking. */
CVReturn CVPixelBufferLockBaseAddress(CVPixelBufferRef buffer, CVPixelBufferLockFlags lockFlags);
CVReturn CVPixelBufferUnlockBaseAddress(CVPixelBufferRef buffer, CVPixelBufferLockFlags unlockFlags);

/* Pools */
CFTypeID CVPixelBufferPoolGetTypeID(void);
CVReturn CVPixelBufferPoolCreate(CFAllocatorRef alloc, CFDictionaryRef poolAttributes,
                                 CFDictionaryRef pixelBufferAttributes, CVPixelBufferPoolRef *poolOut);
/* Hands out a buffer with the pool's attributes, letting storage of released buffers be used
   again. The caller owns the result and releases it as usual; holding on to buffers keeps their
   storage from being reused. */
CVReturn CVPixelBufferPoolCreatePixelBuffer(CFAllocatorRef alloc, CVPixelBufferPoolRef pool,
                                            CVPixelBufferRef *pixelBufferOut);
CFDictionaryRef CVPixelBufferPoolGetPixelBufferAttributes(CVPixelBufferPoolRef pool);
CVPixelBufferPoolRef CVPixelBufferPoolRetain(CVPixelBufferPoolRef pool);
void CVPixelBufferPoolRelease(CVPixelBufferPoolRef pool);

#ifdef __cplusplus
}
#endif

#endif
