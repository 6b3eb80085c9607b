/* Property calls of the two session types. */
#ifndef ZOR_VT_SESSION_H
#define ZOR_VT_SESSION_H

#include <VideoToolbox/VideoToolbox.h>

OSStatus zvt_decompression_set_property(VTDecompressionSessionRef s, CFStringRef key, CFTypeRef value);
OSStatus zvt_decompression_copy_property(VTDecompressionSessionRef s, CFStringRef key, CFTypeRef *out);
OSStatus zvt_compression_set_property(VTCompressionSessionRef s, CFStringRef key, CFTypeRef value);
OSStatus zvt_compression_copy_property(VTCompressionSessionRef s, CFStringRef key, CFTypeRef *out);

/* Invalidates every compression session whose output callback gets this refcon (FFmpeg's
   encoders pass their codec context): completing its frames then does nothing, and the frames
   its encoder holds are dropped when it is released. On the thread that calls the sessions. */
void zvt_compression_invalidate_sessions_of(const void *output_refcon);

/* Decoder threads of a session that sets none: the core count, at most 16. */
int zvt_default_decoder_threads(void);

#endif
