/*
 * Routes the generic session property calls to the decompression or compression code, choosing by
 * the CF type ID of the session handle. A dictionary of properties goes through the single setter
 * entry by entry, so each key gets the same check and dispatch.
 */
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
    /* Either array may be null here. Both are still passed to free, which accepts null, so one
       failed allocation does not leak the other. */
    OSStatus status = keys && values ? 0 : kVTAllocationFailedErr;
    if (!status)
        CFDictionaryGetKeysAndValues(properties, keys, values);
    /* Stops at the first failure and returns its status. Entries applied before it are not rolled
       back. */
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
    /* The output is already NULL, so an unknown session type leaves the caller nothing to release. */
    switch (CFGetTypeID(session)) {
    case ZVT_TYPE_DECOMPRESSION_SESSION:
        return zvt_decompression_copy_property((VTDecompressionSessionRef)session, key, valueOut);
    case ZVT_TYPE_COMPRESSION_SESSION:
        return zvt_compression_copy_property((VTCompressionSessionRef)session, key, valueOut);
    default:
        return kVTParameterErr;
    }
}
