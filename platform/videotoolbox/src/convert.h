/* Pictures between FFmpeg frames and the layer's pixel buffers. */
#ifndef ZOR_VT_CONVERT_H
#define ZOR_VT_CONVERT_H

#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>

#include "pixel_buffer.h"

enum AVPixelFormat zvt_av_format(OSType format);

/* A scaler kept across pictures of one geometry, formats, matrices and ranges. */
typedef struct ZvtConverter {
    struct SwsContext *sws;
    int sw, sh, dw, dh;
    enum AVPixelFormat sfmt, dfmt;
    int src_full, dst_full;
    enum AVColorSpace src_cs, dst_cs;
} ZvtConverter;

void zvt_converter_free(ZvtConverter *c);

/* Writes `src` into a buffer of `pool` (its format and size); `matrix` other than
   AVCOL_SPC_UNSPECIFIED converts to that matrix. Colour tags are attached. */
CVReturn zvt_frame_to_pixel_buffer(ZvtConverter *conv, const AVFrame *src, CVPixelBufferPoolRef pool,
                                   enum AVColorSpace matrix, CVPixelBufferRef *out);

/* Fills `dst` (format, width and height set, buffers allocated here) from the pixel buffer. */
int zvt_pixel_buffer_to_frame(CVPixelBufferRef src, AVFrame *dst, enum AVColorRange range);

#endif
