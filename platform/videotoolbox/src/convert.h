/* Pictures between FFmpeg frames and the layer's pixel buffers. */
#ifndef ZOR_VT_CONVERT_H
#define ZOR_VT_CONVERT_H

#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>

#include "pixel_buffer.h"

enum AVPixelFormat zvt_av_format(OSType format);

/* Makes a pixel buffer of `format` and size from `src`; `matrix` other than
   AVCOL_SPC_UNSPECIFIED converts to that matrix. Colour tags are attached. */
CVReturn zvt_frame_to_pixel_buffer(const AVFrame *src, OSType format, int width, int height,
                                   enum AVColorSpace matrix, CVPixelBufferRef *out);

/* Fills `dst` (format, width and height set, buffers allocated here) from the pixel buffer. */
int zvt_pixel_buffer_to_frame(CVPixelBufferRef src, AVFrame *dst, enum AVColorRange range);

#endif
