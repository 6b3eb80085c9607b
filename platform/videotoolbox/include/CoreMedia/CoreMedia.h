/* Times, format descriptions, block buffers and sample buffers of the video layer. */
#ifndef ZOR_VT_COREMEDIA_H
#define ZOR_VT_COREMEDIA_H

#include <CoreFoundation/CoreFoundation.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Declares how compressed video is described and carried: a format description names the codec and
   its parameters, a block buffer holds the bytes, and a sample buffer ties both to timing and
   sample sizes. Data usually flows in that order, with the finished sample buffer handed to a
   decoder or received from an encoder. Functions that build objects return an OSStatus and deliver
   the object through their last parameter, so check the status before using the result. Get
   functions lend references that stay with the object they were read from. */
typedef CFIndex CMItemCount;

/* Times */
typedef int64_t CMTimeValue;
/* Units per second, the divisor for CMTimeValue. A value of 1001 at timescale 30000 is about
   0.0334 seconds, the length of one frame at 29.97 frames per second, which a whole number of
   milliseconds could not express exactly. */
typedef int32_t CMTimeScale;
typedef int64_t CMTimeEpoch;
typedef uint32_t CMTimeFlags;
enum {
    /* The bit that makes the other fields meaningful. A zero-filled CMTime lacks it and so counts
       as invalid, not as time zero. */
    kCMTimeFlags_Valid = 1u << 0,
    kCMTimeFlags_HasBeenRounded = 1u << 1,
    kCMTimeFlags_PositiveInfinity = 1u << 2,
    kCMTimeFlags_NegativeInfinity = 1u << 3,
    kCMTimeFlags_Indefinite = 1u << 4,
};
/* Rational time, passed by value. Equal moments can have different fields, since 1/2 and 15/30 are
   the same instant, so comparing value alone is wrong unless timescale and epoch match. */
typedef struct {
    CMTimeValue value;
    CMTimeScale timescale;
    CMTimeFlags flags;
    CMTimeEpoch epoch;
} CMTime;

extern const CMTime kCMTimeInvalid;
extern const CMTime kCMTimeIndefinite;
extern const CMTime kCMTimeZero;
#define CMTIME_IS_VALID(t) ((((t).flags) & kCMTimeFlags_Valid) != 0)
#define CMTIME_IS_INVALID(t) (!CMTIME_IS_VALID(t))
/* Needs both bits: flags 0x11 is indefinite, while 0x10 alone is merely invalid. An indefinite
   time passes CMTIME_IS_VALID as well, so test for it before doing arithmetic on value. The
   argument is expanded twice here, so pass an expression without side effects. */
#define CMTIME_IS_INDEFINITE(t) (CMTIME_IS_VALID(t) && (((t).flags) & kCMTimeFlags_Indefinite) != 0)
CMTime CMTimeMake(int64_t value, int32_t timescale);
Float64 CMTimeGetSeconds(CMTime time);

/* Presentation and decode times differ when frames are reordered: a frame shown later can be
   needed earlier as a reference. By CoreMedia's convention an invalid decodeTimeStamp means that
   decode order follows presentation order. */
typedef struct {
    CMTime duration;
    CMTime presentationTimeStamp;
    CMTime decodeTimeStamp;
} CMSampleTimingInfo;

/* Format descriptions */
typedef FourCharCode CMVideoCodecType;
enum {
    /* Carries the same code, '2vuy', as kCVPixelFormatType_422YpCbCr8, because for uncompressed
       video the codec type and the pixel format coincide. */
    kCMVideoCodecType_422YpCbCr8 = ZOR_VT_FOURCC('2', 'v', 'u', 'y'),
    kCMVideoCodecType_JPEG = ZOR_VT_FOURCC('j', 'p', 'e', 'g'),
    kCMVideoCodecType_H263 = ZOR_VT_FOURCC('h', '2', '6', '3'),
    kCMVideoCodecType_H264 = ZOR_VT_FOURCC('a', 'v', 'c', '1'),
    kCMVideoCodecType_HEVC = ZOR_VT_FOURCC('h', 'v', 'c', '1'),
    kCMVideoCodecType_MPEG4Video = ZOR_VT_FOURCC('m', 'p', '4', 'v'),
    kCMVideoCodecType_MPEG2Video = ZOR_VT_FOURCC('m', 'p', '2', 'v'),
    kCMVideoCodecType_MPEG1Video = ZOR_VT_FOURCC('m', 'p', '1', 'v'),
    kCMVideoCodecType_AppleProRes4444XQ = ZOR_VT_FOURCC('a', 'p', '4', 'x'),
    kCMVideoCodecType_AppleProRes4444 = ZOR_VT_FOURCC('a', 'p', '4', 'h'),
    kCMVideoCodecType_AppleProRes422HQ = ZOR_VT_FOURCC('a', 'p', 'c', 'h'),
    kCMVideoCodecType_AppleProRes422 = ZOR_VT_FOURCC('a', 'p', 'c', 'n'),
    kCMVideoCodecType_AppleProRes422LT = ZOR_VT_FOURCC('a', 'p', 'c', 's'),
    kCMVideoCodecType_AppleProRes422Proxy = ZOR_VT_FOURCC('a', 'p', 'c', 'o'),
};
typedef FourCharCode CMMediaType;
enum { kCMMediaType_Video = ZOR_VT_FOURCC('v', 'i', 'd', 'e') };

typedef struct {
    int32_t width;
    int32_t height;
} CMVideoDimensions;

typedef struct opaqueCMFormatDescription *CMFormatDescriptionRef;
typedef CMFormatDescriptionRef CMVideoFormatDescriptionRef;

enum {
    kCMFormatDescriptionError_InvalidParameter = -12710,
    kCMFormatDescriptionError_AllocationFailed = -12711,
    kCMFormatDescriptionError_ValueNotAvailable = -12718,
};

/* Key for a nested dictionary of codec configuration atoms, for example an "avcC" entry holding
   H.264 parameter sets as data. Formats made with the generic create call take their decoder setup
   this way. */
extern const CFStringRef kCMFormatDescriptionExtension_SampleDescriptionExtensionAtoms;
extern const CFStringRef kCMFormatDescriptionExtension_VerbatimSampleDescription;
extern const CFStringRef kCMFormatDescriptionExtension_FullRangeVideo;
extern const CFStringRef kCMFormatDescriptionExtension_PixelAspectRatio;
extern const CFStringRef kCMFormatDescriptionKey_PixelAspectRatioHorizontalSpacing;
extern const CFStringRef kCMFormatDescriptionKey_PixelAspectRatioVerticalSpacing;

CFTypeID CMFormatDescriptionGetTypeID(void);
OSStatus CMVideoFormatDescriptionCreate(CFAllocatorRef alloc, CMVideoCodecType codecType, int32_t width,
                                        int32_t height, CFDictionaryRef extensions,
                                        CMVideoFormatDescriptionRef *formatDescriptionOut);
/* Pointers and sizes are parallel arrays of parameterSetCount entries. H.264 needs at least one
   sequence and one picture parameter set, passed as bare NAL units without start codes.
   NALUnitHeaderLength describes the samples and not these sets: with 4, a 5-byte unit in a sample
   is preceded by 00 00 00 05. */
OSStatus CMVideoFormatDescriptionCreateFromH264ParameterSets(CFAllocatorRef alloc, size_t parameterSetCount,
                                                             const uint8_t *const *parameterSetPointers,
                                                             const size_t *parameterSetSizes,
                                                             int NALUnitHeaderLength,
                                                             CMFormatDescriptionRef *formatDescriptionOut);
/* HEVC adds a video parameter set, so at least three sets are needed where H.264 needs two. Unlike
   the H.264 call it also accepts extensions. */
OSStatus CMVideoFormatDescriptionCreateFromHEVCParameterSets(CFAllocatorRef alloc, size_t parameterSetCount,
                                                             const uint8_t *const *parameterSetPointers,
                                                             const size_t *parameterSetSizes,
                                                             int NALUnitHeaderLength, CFDictionaryRef extensions,
                                                             CMFormatDescriptionRef *formatDescriptionOut);
/* To read every set, fetch the count first and then loop over the indices from 0 to count - 1. The
   returned pointer refers to bytes held by the description, so copy them if they must outlive it. */
OSStatus CMVideoFormatDescriptionGetH264ParameterSetAtIndex(CMFormatDescriptionRef desc, size_t parameterSetIndex,
                                                            const uint8_t **parameterSetPointerOut,
                                                            size_t *parameterSetSizeOut,
                                                            size_t *parameterSetCountOut,
                                                            int *NALUnitHeaderLengthOut);
OSStatus CMVideoFormatDescriptionGetHEVCParameterSetAtIndex(CMFormatDescriptionRef desc, size_t parameterSetIndex,
                                                            const uint8_t **parameterSetPointerOut,
                                                            size_t *parameterSetSizeOut,
                                                            size_t *parameterSetCountOut,
                                                            int *NALUnitHeaderLengthOut);
CMVideoDimensions CMVideoFormatDescriptionGetDimensions(CMVideoFormatDescriptionRef desc);
FourCharCode CMFormatDescriptionGetMediaSubType(CMFormatDescriptionRef desc);
CMMediaType CMFormatDescriptionGetMediaType(CMFormatDescriptionRef desc);
CFDictionaryRef CMFormatDescriptionGetExtensions(CMFormatDescriptionRef desc);
CFPropertyListRef CMFormatDescriptionGetExtension(CMFormatDescriptionRef desc, CFStringRef extensionKey);

/* Block buffers */
typedef struct OpaqueCMBlockBuffer *CMBlockBufferRef;
typedef uint32_t CMBlockBufferFlags;
enum {
    kCMBlockBufferNoErr = 0,
    kCMBlockBufferStructureAllocationFailedErr = -12700,
    kCMBlockBufferBlockAllocationFailedErr = -12701,
    kCMBlockBufferBadCustomBlockSourceErr = -12702,
    kCMBlockBufferBadOffsetParameterErr = -12703,
    kCMBlockBufferBadLengthParameterErr = -12704,
    kCMBlockBufferBadPointerParameterErr = -12705,
    kCMBlockBufferEmptyBBufErr = -12706,
};
enum { kCMBlockBufferAssureMemoryNowFlag = 1u << 0 };
/* A pair of callbacks for memory that the block buffer does not manage itself. The same refCon
   reaches both functions, and FreeBlock also gets the block's size, so an allocator need not
   record it. */
typedef struct {
    uint32_t version;
    void *(*AllocateBlock)(void *refCon, size_t sizeInBytes);
    void (*FreeBlock)(void *refCon, void *doomedMemoryBlock, size_t sizeInBytes);
    void *refCon;
} CMBlockBufferCustomBlockSource;

CFTypeID CMBlockBufferGetTypeID(void);
/* The data is a window into the block: offsetToData plus dataLength must stay within blockLength,
   as with offset 10 and length 90 in a block of 100. The blockAllocator decides who frees
   memoryBlock; with kCFAllocatorNull the caller keeps ownership and must keep the memory valid
   while the buffer is in use. */
OSStatus CMBlockBufferCreateWithMemoryBlock(CFAllocatorRef structureAllocator, void *memoryBlock, size_t blockLength,
                                            CFAllocatorRef blockAllocator,
                                            const CMBlockBufferCustomBlockSource *customBlockSource,
                                            size_t offsetToData, size_t dataLength, CMBlockBufferFlags flags,
                                            CMBlockBufferRef *blockBufferOut);
size_t CMBlockBufferGetDataLength(CMBlockBufferRef buffer);
OSStatus CMBlockBufferCopyDataBytes(CMBlockBufferRef buffer, size_t offsetToData, size_t dataLength,
                                    void *destination);
OSStatus CMBlockBufferReplaceDataBytes(const void *source, CMBlockBufferRef destination, size_t offsetIntoDestination,
                                       size_t dataLength);
/* Gives direct access instead of a copy. A block buffer may be made of several pieces, so
   lengthAtOffsetOut can be smaller than totalLengthOut; read no more than the former through this
   pointer, then ask again at the next offset. */
OSStatus CMBlockBufferGetDataPointer(CMBlockBufferRef buffer, size_t offset, size_t *lengthAtOffsetOut,
                                     size_t *totalLengthOut, char **dataPointerOut);

/* Sample buffers */
typedef struct opaqueCMSampleBuffer *CMSampleBufferRef;
/* Used when a sample buffer is created with dataReady false, to fetch the bytes once they are
   needed. A status other than noErr reports that they could not be supplied. */
typedef OSStatus (*CMSampleBufferMakeDataReadyCallback)(CMSampleBufferRef sbuf, void *makeDataReadyRefcon);
enum {
    kCMSampleBufferError_AllocationFailed = -12730,
    kCMSampleBufferError_RequiredParameterMissing = -12731,
    kCMSampleBufferError_InvalidEntryCount = -12738,
    kCMSampleBufferError_BufferHasNoSampleSizes = -12735,
};
/* A negative flag: by CoreMedia's convention a sample without it is a sync sample. Code looking
   for key frames must therefore treat an absent entry as a key frame. */
extern const CFStringRef kCMSampleAttachmentKey_NotSync;
extern const CFStringRef kCMSampleAttachmentKey_DependsOnOthers;

CFTypeID CMSampleBufferGetTypeID(void);
/* Timing and size arrays each come with their own count. CoreMedia lets a single entry stand for
   all samples, so 10 samples of equal size need one size entry; otherwise the count matches
   numSamples. */
OSStatus CMSampleBufferCreate(CFAllocatorRef allocator, CMBlockBufferRef dataBuffer, Boolean dataReady,
                              CMSampleBufferMakeDataReadyCallback makeDataReadyCallback, void *makeDataReadyRefcon,
                              CMFormatDescriptionRef formatDescription, CMItemCount numSamples,
                              CMItemCount numSampleTimingEntries, const CMSampleTimingInfo *sampleTimingArray,
                              CMItemCount numSampleSizeEntries, const size_t *sampleSizeArray,
                              CMSampleBufferRef *sampleBufferOut);
/* The same creation without the dataReady flag and its callback, for a data buffer that is already
   filled. */
OSStatus CMSampleBufferCreateReady(CFAllocatorRef allocator, CMBlockBufferRef dataBuffer,
                                   CMFormatDescriptionRef formatDescription, CMItemCount numSamples,
                                   CMItemCount numSampleTimingEntries, const CMSampleTimingInfo *sampleTimingArray,
                                   CMItemCount numSampleSizeEntries, const size_t *sampleSizeArray,
                                   CMSampleBufferRef *sampleBufferOut);
CMBlockBufferRef CMSampleBufferGetDataBuffer(CMSampleBufferRef sbuf);
CMFormatDescriptionRef CMSampleBufferGetFormatDescription(CMSampleBufferRef sbuf);
CMTime CMSampleBufferGetPresentationTimeStamp(CMSampleBufferRef sbuf);
CMTime CMSampleBufferGetDecodeTimeStamp(CMSampleBufferRef sbuf);
CMTime CMSampleBufferGetDuration(CMSampleBufferRef sbuf);
size_t CMSampleBufferGetTotalSampleSize(CMSampleBufferRef sbuf);
CMItemCount CMSampleBufferGetNumSamples(CMSampleBufferRef sbuf);
/* Holds one attachment dictionary per sample, in sample order. With createIfNecessary false the
   result can be null, so check it before indexing; pass true when attachments are to be written. */
CFArrayRef CMSampleBufferGetSampleAttachmentsArray(CMSampleBufferRef sbuf, Boolean createIfNecessary);

#ifdef __cplusplus
}
#endif

#endif
