/* Property calls of the two session types. */
#ifndef ZOR_VT_SESSION_H
#define ZOR_VT_SESSION_H

#include <VideoToolbox/VideoToolbox.h>

OSStatus zvt_decompression_set_property(VTDecompressionSessionRef s, CFStringRef key, CFTypeRef value);
OSStatus zvt_decompression_copy_property(VTDecompressionSessionRef s, CFStringRef key, CFTypeRef *out);
OSStatus zvt_compression_set_property(VTCompressionSessionRef s, CFStringRef key, CFTypeRef value);
OSStatus zvt_compression_copy_property(VTCompressionSessionRef s, CFStringRef key, CFTypeRef *out);

/* Annex B copy of length-prefixed NAL units (4-byte start codes); -1 when a length runs past the end. */
int zvt_length_prefixed_to_annexb(const uint8_t *src, size_t size, int nal_length, uint8_t **out, size_t *out_size);

#endif
