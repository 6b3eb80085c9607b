/* Inner parts of the layer's media objects, shared by the sessions. */
#ifndef ZOR_VT_MEDIA_H
#define ZOR_VT_MEDIA_H

#include <VideoToolbox/VideoToolbox.h>

#include "object.h"

/* make_format sizes its local arrays with this and stops collecting there, so the two limits must
   stay the same. */
#define ZVT_MAX_PARAMETER_SETS 64

struct opaqueCMFormatDescription {
    /* Has to stay the first member: CFRetain, CFRelease and zvt_is cast the object pointer
       straight to ZvtHeader. */
    ZvtHeader h;
    CMVideoCodecType codec;
    int32_t width, height;
    CFDictionaryRef extensions;
    size_t set_count;
    uint8_t *sets[ZVT_MAX_PARAMETER_SETS];
    size_t set_sizes[ZVT_MAX_PARAMETER_SETS];
    /* Bytes of the length in front of each NAL unit in the samples; compression sessions pass 4,
       matching the prefixes that emit writes. */
    int nal_length_size;
};

struct OpaqueCMBlockBuffer {
    ZvtHeader h;
    uint8_t *data;
    size_t length;
    void *block;
    size_t block_length;
    CFAllocatorRef block_allocator;
    CMBlockBufferCustomBlockSource source;
    int has_source;
};

struct opaqueCMSampleBuffer {
    ZvtHeader h;
    CMBlockBufferRef data;
    CMFormatDescriptionRef format;
    CMItemCount samples;
    CMSampleTimingInfo timing;
    size_t size;
    CFMutableArrayRef attachments;
};

/* Creates a format description holding copies of parameter sets. */
OSStatus zvt_format_description_create(CMVideoCodecType codec, int32_t width, int32_t height,
                                       CFDictionaryRef extensions, size_t count, const uint8_t *const *sets,
                                       const size_t *sizes, int nal_length_size, CMFormatDescriptionRef *out);

/* Fourcc text for log lines. */
const char *zvt_fourcc_text(uint32_t code, char buf[5]);

#endif
