#include <stdlib.h>
#include <string.h>

#include "object.h"
#include "session.h"

OSStatus VTSessionSetProperty(VTSessionRef session, CFStringRef key, CFTypeRef value)
{
    if (!key)
        return kVTParameterErr;
    switch (CFGetTypeID(session)) {
    case ZVT_TYPE_DECOMPRESSION_SESSION:
        return zvt_decompression_set_property((VTDecompressionSessionRef)session, key, value);
    case ZVT_TYPE_COMPRESSION_SESSION:
        return zvt_compression_set_property((VTCompressionSessionRef)session, key, value);
    default:
        return kVTParameterErr;
    }
}

OSStatus VTSessionSetProperties(VTSessionRef session, CFDictionaryRef properties)
{
    CFIndex n = CFDictionaryGetCount(properties);
    if (n == 0)
        return 0;
    const void **keys = calloc(n, sizeof(*keys)), **values = calloc(n, sizeof(*values));
    OSStatus status = keys && values ? 0 : kVTAllocationFailedErr;
    if (!status)
        CFDictionaryGetKeysAndValues(properties, keys, values);
    for (CFIndex i = 0; !status && i < n; i++)
        status = VTSessionSetProperty(session, keys[i], values[i]);
    free(keys);
    free(values);
    return status;
}

OSStatus VTSessionCopyProperty(VTSessionRef session, CFStringRef key, CFAllocatorRef allocator, void *valueOut)
{
    (void)allocator;
    if (!key || !valueOut)
        return kVTParameterErr;
    *(CFTypeRef *)valueOut = NULL;
    switch (CFGetTypeID(session)) {
    case ZVT_TYPE_DECOMPRESSION_SESSION:
        return zvt_decompression_copy_property((VTDecompressionSessionRef)session, key, valueOut);
    case ZVT_TYPE_COMPRESSION_SESSION:
        return zvt_compression_copy_property((VTCompressionSessionRef)session, key, valueOut);
    default:
        return kVTParameterErr;
    }
}

int zvt_length_prefixed_to_annexb(const uint8_t *src, size_t size, int nal_length, uint8_t **out, size_t *out_size)
{
    /* Each unit grows by at most 4 - nal_length bytes; units are at least one byte. */
    size_t cap = size + (size / (size_t)(nal_length + 1) + 1) * 4 + 64;
    uint8_t *dst = malloc(cap);
    if (!dst)
        return -2;
    size_t pos = 0, n = 0;
    while (pos < size) {
        if (size - pos < (size_t)nal_length) {
            free(dst);
            return -1;
        }
        size_t len = 0;
        for (int i = 0; i < nal_length; i++)
            len = len << 8 | src[pos + i];
        pos += nal_length;
        if (len == 0)
            continue;
        if (len > size - pos) {
            free(dst);
            return -1;
        }
        static const uint8_t start[4] = { 0, 0, 0, 1 };
        memcpy(dst + n, start, 4);
        memcpy(dst + n + 4, src + pos, len);
        n += 4 + len;
        pos += len;
    }
    *out = dst;
    *out_size = n;
    return 0;
}
