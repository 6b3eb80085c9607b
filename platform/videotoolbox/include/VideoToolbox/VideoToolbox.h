/* Decompression and compression sessions of the video layer, backed by software codecs. */
#ifndef ZOR_VT_VIDEOTOOLBOX_H
#define ZOR_VT_VIDEOTOOLBOX_H

#include <CoreFoundation/CoreFoundation.h>
#include <CoreMedia/CoreMedia.h>
#include <CoreVideo/CoreVideo.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Declares the two session kinds that turn sample buffers into pixel buffers and back. A session
   is created with a format and an output callback, tuned through properties, fed frame by frame,
   drained, then invalidated and released. Results arrive through the callback, not from the
   submitting call, and a per-frame pointer passed at submission comes back there to match output
   with input. Both kinds share the property functions and the error codes, and a failure can show
   up either as a returned status or as the status given to the callback. */
enum {
    kVTPropertyNotSupportedErr = -12900,
    kVTPropertyReadOnlyErr = -12901,
    kVTParameterErr = -12902,
    kVTInvalidSessionErr = -12903,
    kVTAllocationFailedErr = -12904,
    kVTPixelTransferNotSupportedErr = -12905,
    kVTCouldNotFindVideoDecoderErr = -12906,
    kVTCouldNotCreateInstanceErr = -12907,
    kVTCouldNotFindVideoEncoderErr = -12908,
    kVTVideoDecoderBadDataErr = -12909,
    kVTVideoDecoderUnsupportedDataFormatErr = -12910,
    kVTVideoDecoderMalfunctionErr = -12911,
    kVTVideoEncoderMalfunctionErr = -12912,
    kVTVideoDecoderNotAvailableNowErr = -12913,
    kVTImageRotationNotSupportedErr = -12914,
    kVTVideoEncoderNotAvailableNowErr = -12915,
    kVTFormatDescriptionChangeNotSupportedErr = -12916,
    kVTInsufficientSourceColorDataErr = -12917,
    kVTCouldNotCreateColorCorrectionDataErr = -12918,
    kVTColorSyncTransformConvertFailedErr = -12919,
    /* The codes continue in a second block from here, -12210 to -12219, apart from the -12900 to
       -12919 run above. A range check for these errors has to cover both. */
    kVTVideoDecoderAuthorizationErr = -12210,
    kVTVideoEncoderAuthorizationErr = -12211,
    kVTColorCorrectionPixelTransferFailedErr = -12212,
    kVTMultiPassStorageIdentifierMismatchErr = -12213,
    kVTMultiPassStorageInvalidErr = -12214,
    kVTFrameSiloInvalidTimeStampErr = -12215,
    kVTFrameSiloInvalidTimeRangeErr = -12216,
    kVTCouldNotFindTemporalFilterErr = -12217,
    kVTPixelTransferNotPermittedErr = -12218,
    kVTColorCorrectionImageRotationFailedErr = -12219,
};

/* An untyped reference, so the property functions accept either session kind without a cast. The
   compiler cannot tell a session from another object here. */
typedef CFTypeRef VTSessionRef;
typedef struct OpaqueVTDecompressionSession *VTDecompressionSessionRef;
typedef struct OpaqueVTCompressionSession *VTCompressionSessionRef;

OSStatus VTSessionSetProperty(VTSessionRef session, CFStringRef propertyKey, CFTypeRef propertyValue);
OSStatus VTSessionSetProperties(VTSessionRef session, CFDictionaryRef propertyDictionary);
/* The out parameter is untyped: pass the address of a reference variable of the property's type.
   As a Copy call it leaves the caller owning the value, which must be released. */
OSStatus VTSessionCopyProperty(VTSessionRef session, CFStringRef propertyKey, CFAllocatorRef allocator,
                               void *propertyValueOut);

/* Decompression */
typedef uint32_t VTDecodeFrameFlags;
enum {
    /* Permits the decode call to return before the frame is finished. Anything sourceFrameRefCon
       points to must then live until the callback has run. */
    kVTDecodeFrame_EnableAsynchronousDecompression = 1u << 0,
    /* Decodes without delivering the picture, which suits frames that later ones refer to but that
       are not shown, as when seeking from a key frame to a later target. */
    kVTDecodeFrame_DoNotOutputFrame = 1u << 1,
    kVTDecodeFrame_1xRealTimePlayback = 1u << 2,
    kVTDecodeFrame_EnableTemporalProcessing = 1u << 3,
};
typedef uint32_t VTDecodeInfoFlags;
/* Reports what happened to a frame, as opposed to the request flags above. Bit 0 means
   asynchronous in both sets, but bit 1 means "do not output" in a request and "dropped" here, so
   the two must not be mixed. */
enum {
    kVTDecodeInfo_Asynchronous = 1u << 0,
    kVTDecodeInfo_FrameDropped = 1u << 1,
    kVTDecodeInfo_ImageBufferModifiable = 1u << 2,
};

/* The first pointer is the session-wide one from the callback record, the second the one given
   with the frame. Check status and imageBuffer before use, since a failed or dropped frame has no
   picture. The buffer is lent for the call; retain it to keep it longer. */
typedef void (*VTDecompressionOutputCallback)(void *decompressionOutputRefCon, void *sourceFrameRefCon,
                                              OSStatus status, VTDecodeInfoFlags infoFlags,
                                              CVImageBufferRef imageBuffer, CMTime presentationTimeStamp,
                                              CMTime presentationDuration);
typedef struct {
    VTDecompressionOutputCallback decompressionOutputCallback;
    void *decompressionOutputRefCon;
} VTDecompressionOutputCallbackRecord;

extern const CFStringRef kVTVideoDecoderSpecification_EnableHardwareAcceleratedVideoDecoder;
extern const CFStringRef kVTVideoDecoderSpecification_RequireHardwareAcceleratedVideoDecoder;
extern const CFStringRef kVTDecompressionPropertyKey_NumberOfFramesBeingDecoded;
extern const CFStringRef kVTDecompressionPropertyKey_PixelTransferProperties;
extern const CFStringRef kVTDecompressionPropertyKey_RealTime;
extern const CFStringRef kVTDecompressionPropertyKey_ThreadCount;

CFTypeID VTDecompressionSessionGetTypeID(void);
/* The sample description fixes the codec and its parameters, while
   destinationImageBufferAttributes asks for the output, such as a pixel format. A stream that
   changes its parameter sets may therefore need a new session. */
OSStatus VTDecompressionSessionCreate(CFAllocatorRef allocator, CMVideoFormatDescriptionRef videoFormatDescription,
                                      CFDictionaryRef videoDecoderSpecification,
                                      CFDictionaryRef destinationImageBufferAttributes,
                                      const VTDecompressionOutputCallbackRecord *outputCallback,
                                      VTDecompressionSessionRef *decompressionSessionOut);
OSStatus VTDecompressionSessionDecodeFrame(VTDecompressionSessionRef session, CMSampleBufferRef sampleBuffer,
                                           VTDecodeFrameFlags decodeFlags, void *sourceFrameRefCon,
                                           VTDecodeInfoFlags *infoFlagsOut);
/* Asks for frames held back for reordering to be output, without itself promising that
   asynchronous work has ended. Follow it with the wait call below before relying on the last
   callbacks. */
OSStatus VTDecompressionSessionFinishDelayedFrames(VTDecompressionSessionRef session);
OSStatus VTDecompressionSessionWaitForAsynchronousFrames(VTDecompressionSessionRef session);
/* Ends the session's work but does not give up the caller's reference, so CFRelease is still
   needed afterwards. Drain pending frames first if their output matters. */
void VTDecompressionSessionInvalidate(VTDecompressionSessionRef session);
void VTRegisterProfessionalVideoWorkflowVideoDecoders(void);
/* Returns nothing, so a caller learns whether a decoder exists from the status of session
   creation. */
void VTRegisterSupplementalVideoDecoderIfAvailable(CMVideoCodecType codecType);

/* Pixel transfer */
extern const CFStringRef kVTPixelTransferPropertyKey_DestinationColorPrimaries;
extern const CFStringRef kVTPixelTransferPropertyKey_DestinationTransferFunction;
extern const CFStringRef kVTPixelTransferPropertyKey_DestinationYCbCrMatrix;

/* Compression */
typedef uint32_t VTEncodeInfoFlags;
enum { kVTEncodeInfo_Asynchronous = 1u << 0, kVTEncodeInfo_FrameDropped = 1u << 1 };

/* The sample buffer is lent for the duration of the call and can be null when status reports an
   error or the frame was dropped. Samples arrive in decode order, which differs from submission
   order when frame reordering is on. */
typedef void (*VTCompressionOutputCallback)(void *outputCallbackRefCon, void *sourceFrameRefCon, OSStatus status,
                                            VTEncodeInfoFlags infoFlags, CMSampleBufferRef sampleBuffer);

extern const CFStringRef kVTVideoEncoderSpecification_EnableHardwareAcceleratedVideoEncoder;
extern const CFStringRef kVTVideoEncoderSpecification_RequireHardwareAcceleratedVideoEncoder;
/* Belongs in the frameProperties dictionary of a single encode call, not among the session's
   properties. */
extern const CFStringRef kVTEncodeFrameOptionKey_ForceKeyFrame;

/* Measured in bits per second, whereas DataRateLimits takes bytes paired with seconds: 1,000,000
   bits per second corresponds to the pair 125000 and 1. */
extern const CFStringRef kVTCompressionPropertyKey_AverageBitRate;
extern const CFStringRef kVTCompressionPropertyKey_DataRateLimits;
extern const CFStringRef kVTCompressionPropertyKey_ExpectedFrameRate;
/* Counts frames, while the Duration variant counts seconds. If both are set, the limit reached
   first applies: at 30 frames per second, an interval of 60 is reached before a duration of 3. */
extern const CFStringRef kVTCompressionPropertyKey_MaxKeyFrameInterval;
extern const CFStringRef kVTCompressionPropertyKey_MaxKeyFrameIntervalDuration;
/* Turning this off rules out frames that depend on later ones, so output keeps presentation order
   and delay falls, at some cost in compression. */
extern const CFStringRef kVTCompressionPropertyKey_AllowFrameReordering;
extern const CFStringRef kVTCompressionPropertyKey_ProfileLevel;
extern const CFStringRef kVTCompressionPropertyKey_H264EntropyMode;
extern const CFStringRef kVTCompressionPropertyKey_MoreFramesBeforeStart;
extern const CFStringRef kVTCompressionPropertyKey_MoreFramesAfterEnd;
extern const CFStringRef kVTCompressionPropertyKey_PixelAspectRatio;
extern const CFStringRef kVTCompressionPropertyKey_ColorPrimaries;
extern const CFStringRef kVTCompressionPropertyKey_TransferFunction;
extern const CFStringRef kVTCompressionPropertyKey_YCbCrMatrix;
extern const CFStringRef kVTCompressionPropertyKey_GammaLevel;
extern const CFStringRef kVTCompressionPropertyKey_RealTime;
extern const CFStringRef kVTCompressionPropertyKey_PrioritizeEncodingSpeedOverQuality;
extern const CFStringRef kVTCompressionPropertyKey_Quality;
extern const CFStringRef kVTCompressionPropertyKey_TargetQualityForAlpha;
extern const CFStringRef kVTCompressionPropertyKey_PixelTransferProperties;

extern const CFStringRef kVTH264EntropyMode_CAVLC;
extern const CFStringRef kVTH264EntropyMode_CABAC;

/* One list drives repeated code: X is applied to each name, so a profile is added in a single
   place. The list stays defined after this header and can be expanded again with another X, for
   instance to define the constants. */
#define ZOR_VT_PROFILE_LEVELS(X) \
    X(H264_Baseline_1_3) X(H264_Baseline_3_0) X(H264_Baseline_3_1) X(H264_Baseline_3_2) \
    X(H264_Baseline_4_0) X(H264_Baseline_4_1) X(H264_Baseline_4_2) X(H264_Baseline_5_0) \
    X(H264_Baseline_5_1) X(H264_Baseline_5_2) X(H264_Baseline_AutoLevel) \
    X(H264_Main_3_0) X(H264_Main_3_1) X(H264_Main_3_2) X(H264_Main_4_0) X(H264_Main_4_1) \
    X(H264_Main_4_2) X(H264_Main_5_0) X(H264_Main_5_1) X(H264_Main_5_2) X(H264_Main_AutoLevel) \
    X(H264_High_3_0) X(H264_High_3_1) X(H264_High_3_2) X(H264_High_4_0) X(H264_High_4_1) \
    X(H264_High_4_2) X(H264_High_5_0) X(H264_High_5_1) X(H264_High_5_2) X(H264_High_AutoLevel) \
    X(H264_Extended_5_0) X(H264_Extended_AutoLevel) \
    X(HEVC_Main_AutoLevel) X(HEVC_Main10_AutoLevel)
/* Pastes the name onto the prefix: H264_Main_4_1 becomes the declaration of
   kVTProfileLevel_H264_Main_4_1. The semicolon is part of the macro because the list puts none
   between its entries. */
#define ZOR_VT_DECLARE_PROFILE(name) extern const CFStringRef kVTProfileLevel_##name;
/* These are declarations only, so a name added to the list also needs a definition, or code using
   it will fail to link. */
ZOR_VT_PROFILE_LEVELS(ZOR_VT_DECLARE_PROFILE)
#undef ZOR_VT_DECLARE_PROFILE

CFTypeID VTCompressionSessionGetTypeID(void);
/* Takes the callback and its pointer as two arguments, where decompression takes one record. Set
   properties after this call and before the first frame, since an encoder may fix its
   configuration once encoding starts. */
OSStatus VTCompressionSessionCreate(CFAllocatorRef allocator, int32_t width, int32_t height,
                                    CMVideoCodecType codecType, CFDictionaryRef encoderSpecification,
                                    CFDictionaryRef sourceImageBufferAttributes,
                                    CFAllocatorRef compressedDataAllocator,
                                    VTCompressionOutputCallback outputCallback, void *outputCallbackRefCon,
                                    VTCompressionSessionRef *compressionSessionOut);
OSStatus VTCompressionSessionPrepareToEncodeFrames(VTCompressionSessionRef session);
/* Frames are submitted in presentation order with increasing timestamps; the encoder does the
   reordering itself. A success status means the frame was accepted, and the outcome of the
   encoding comes through the callback. */
OSStatus VTCompressionSessionEncodeFrame(VTCompressionSessionRef session, CVImageBufferRef imageBuffer,
                                         CMTime presentationTimeStamp, CMTime duration,
                                         CFDictionaryRef frameProperties, void *sourceFrameRefcon,
                                         VTEncodeInfoFlags *infoFlagsOut);
/* Forces out pending frames up to and including the given time. Pass kCMTimeInvalid at the end of
   a stream to complete everything still pending. */
OSStatus VTCompressionSessionCompleteFrames(VTCompressionSessionRef session, CMTime completeUntilPresentationTimeStamp);
/* A borrowed pool whose buffers match what the encoder takes as input, which can spare a
   conversion. Do not release it, and do not use it after the session has been invalidated. */
CVPixelBufferPoolRef VTCompressionSessionGetPixelBufferPool(VTCompressionSessionRef session);
void VTCompressionSessionInvalidate(VTCompressionSessionRef session);
void VTRegisterProfessionalVideoWorkflowVideoEncoders(void);

/* Refusals for tests: ZOR_VT_REFUSE="<call>=<status>[,<call>=<status>...]" makes the named call
   fail with that status. Calls: decompress-create, decode, compress-create, encode. */
#define ZOR_VT_REFUSE_ENV "ZOR_VT_REFUSE"

#ifdef __cplusplus
}
#endif

#endif
