/* Property calls of the two session types. */
#ifndef ZOR_VT_SESSION_H
#define ZOR_VT_SESSION_H

#include <VideoToolbox/VideoToolbox.h>

OSStatus zvt_decompression_set_property(VTDecompressionSessionRef s, CFStringRef key, CFTypeRef value);
OSStatus zvt_decompression_copy_property(VTDecompressionSessionRef s, CFStringRef key, CFTypeRef *out);
OSStatus zvt_compression_set_property(VTCompressionSessionRef s, CFStringRef key, CFTypeRef value);
OSStatus zvt_compression_copy_property(VTCompressionSessionRef s, CFStringRef key, CFTypeRef *out);

/* Decoder threads of a session that sets none: the core count, at most 16. */
int zvt_default_decoder_threads(void);

#endif
