/*
 * Moves pictures between FFmpeg frames and pixel buffers in both directions. Towards a pixel
 * buffer, a frame that already has the destination's size, range and matrix is repacked directly
 * when it is planar 4:2:0 of the matching depth; other cases go through swscale in scale(). The
 * scaler context lives in a ZvtConverter that the caller keeps between frames and frees
 * afterwards, while the reverse direction builds one for a single call. Range travels as a
 * separate flag, because zvt_av_format folds video-range and full-range types into one FFmpeg
 * format.
 */
#include "convert.h"

#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>

#include "plane_pack.h"

/* A type can have a layout in the pixel buffer table and still have no case here, as with
   kCVPixelFormatType_4444AYpCbCr16. Such buffers can be created, but both conversion directions
   stop at AV_PIX_FMT_NONE. */
enum AVPixelFormat zvt_av_format(OSType format)
{
    switch (format) {
    case kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange:
    case kCVPixelFormatType_420YpCbCr8BiPlanarFullRange: return AV_PIX_FMT_NV12;
    case kCVPixelFormatType_420YpCbCr10BiPlanarVideoRange:
    case kCVPixelFormatType_420YpCbCr10BiPlanarFullRange: return AV_PIX_FMT_P010;
    case kCVPixelFormatType_422YpCbCr8BiPlanarVideoRange:
    case kCVPixelFormatType_422YpCbCr8BiPlanarFullRange: return AV_PIX_FMT_NV16;
    case kCVPixelFormatType_422YpCbCr10BiPlanarVideoRange:
    case kCVPixelFormatType_422YpCbCr10BiPlanarFullRange: return AV_PIX_FMT_P210;
    case kCVPixelFormatType_444YpCbCr8BiPlanarVideoRange:
    case kCVPixelFormatType_444YpCbCr8BiPlanarFullRange: return AV_PIX_FMT_NV24;
    case kCVPixelFormatType_444YpCbCr10BiPlanarVideoRange:
    case kCVPixelFormatType_444YpCbCr10BiPlanarFullRange: return AV_PIX_FMT_P410;
    case kCVPixelFormatType_420YpCbCr8Planar:
    case kCVPixelFormatType_420YpCbCr8PlanarFullRange: return AV_PIX_FMT_YUV420P;
    case kCVPixelFormatType_422YpCbCr8: return AV_PIX_FMT_UYVY422;
    case kCVPixelFormatType_32BGRA: return AV_PIX_FMT_BGRA;
    default: return AV_PIX_FMT_NONE;
    }
}

/* The YUVJ formats imply full range whatever the tag says. A plain format with an unspecified
   range counts as video range. */
static int is_full_range(enum AVPixelFormat fmt, enum AVColorRange range)
{
    if (range == AVCOL_RANGE_JPEG)
        return 1;
    return fmt == AV_PIX_FMT_YUVJ420P || fmt == AV_PIX_FMT_YUVJ422P || fmt == AV_PIX_FMT_YUVJ444P;
}

/* Colour spaces without a case share SWS_CS_DEFAULT, so an unspecified source and a SMPTE 170M
   target compare as equal in the plain-copy test. */
static int sws_matrix(enum AVColorSpace cs)
{
    switch (cs) {
    case AVCOL_SPC_BT709: return SWS_CS_ITU709;
    case AVCOL_SPC_SMPTE240M: return SWS_CS_SMPTE240M;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: return SWS_CS_BT2020;
    case AVCOL_SPC_FCC: return SWS_CS_FCC;
    default: return SWS_CS_DEFAULT;
    }
}

/* A NULL value means the code point has no matching string; the buffer is then left untagged
   rather than given a guess. */
static void set_tag(CVPixelBufferRef pb, CFStringRef key, CFStringRef value)
{
    if (value)
        CVBufferSetAttachment(pb, key, value, kCVAttachmentMode_ShouldPropagate);
}

/* swscale takes the range separately; the full-range formats are named by their plain twins. */
static enum AVPixelFormat plain_format(enum AVPixelFormat fmt)
{
    switch (fmt) {
    case AV_PIX_FMT_YUVJ420P: return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P: return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P: return AV_PIX_FMT_YUV444P;
    default: return fmt;
    }
}

/* Clearing the pointer makes a second call harmless and forces scale() to build a new context on
   its next use. */
void zvt_converter_free(ZvtConverter *c)
{
    sws_freeContext(c->sws);
    c->sws = NULL;
}

/* Scales with the converter's context, made again only when the conversion changes. */
static int scale(ZvtConverter *c, const uint8_t *const src[], const int src_stride[], int sw, int sh,
                 enum AVPixelFormat sfmt, int src_full, enum AVColorSpace src_cs, uint8_t *const dst[],
                 const int dst_stride[], int dw, int dh, enum AVPixelFormat dfmt, int dst_full,
                 enum AVColorSpace dst_cs)
{
    ZvtConverter key = { NULL, sw, sh, dw, dh, sfmt, dfmt, src_full, dst_full, src_cs, dst_cs };
    /* Each parameter baked into the context takes part in this test. A field added to ZvtConverter
       must be compared here too, or a stale context would be used after it changes. */
    if (!c->sws || c->sw != sw || c->sh != sh || c->dw != dw || c->dh != dh || c->sfmt != sfmt || c->dfmt != dfmt ||
        c->src_full != src_full || c->dst_full != dst_full || c->src_cs != src_cs || c->dst_cs != dst_cs) {
        /* The old context goes first, so if creation fails c->sws stays NULL and the next call
           tries again. */
        zvt_converter_free(c);
        key.sws = sws_getContext(sw, sh, plain_format(sfmt), dw, dh, plain_format(dfmt), SWS_BICUBIC, NULL, NULL,
                                 NULL);
        if (!key.sws)
            return -1;
        int *inv, *tbl, ifull, ofull, bright, contrast, sat;
        /* The matrices and ranges are set only where swscale supports them for this format pair.
           Brightness, contrast and saturation are read first so they can be passed back unchanged. */
        if (sws_getColorspaceDetails(key.sws, &inv, &ifull, &tbl, &ofull, &bright, &contrast, &sat) >= 0)
            sws_setColorspaceDetails(key.sws, sws_getCoefficients(sws_matrix(src_cs)), src_full,
                                     sws_getCoefficients(sws_matrix(dst_cs)), dst_full, bright, contrast, sat);
        *c = key;
    }
    /* sws_scale returns the number of output rows, so zero rows is treated as a failure as well. */
    int h = sws_scale(c->sws, src, src_stride, 0, sh, dst, dst_stride);
    return h > 0 ? 0 : -1;
}

CVReturn zvt_frame_to_pixel_buffer(ZvtConverter *conv, const AVFrame *src, CVPixelBufferPoolRef pool,
                                   enum AVColorSpace matrix, CVPixelBufferRef *out)
{
    *out = NULL;
    enum AVPixelFormat dfmt = zvt_av_format(pool->format);
    if (dfmt == AV_PIX_FMT_NONE)
        return kCVReturnInvalidPixelFormat;
    int width = (int)pool->width, height = (int)pool->height;
    CVPixelBufferRef pb = NULL;
    CVReturn err = CVPixelBufferPoolCreatePixelBuffer(NULL, pool, &pb);
    if (err)
        return err;
    /* swscale reads up to four plane pointers and strides, so the entries past the layout's planes
       must be zero. */
    uint8_t *dst[4] = { 0 };
    int dst_stride[4] = { 0 };
    for (int i = 0; i < pb->layout->planes; i++) {
        dst[i] = pb->plane[i];
        dst_stride[i] = (int)pb->stride[i];
    }
    enum AVColorSpace src_cs = src->colorspace;
    /* With no matrix requested the source matrix is kept, which also lets the direct repacking
       below apply. */
    enum AVColorSpace dst_cs = matrix != AVCOL_SPC_UNSPECIFIED ? matrix : src_cs;
    int dst_full = pb->layout->full_range;
    /* The layout table marks packed formats as not full range, but BGRA samples span 0 to 255, so
       the flag is overridden here. */
    if (dfmt == AV_PIX_FMT_BGRA)
        dst_full = 1;
    int src_full = is_full_range(src->format, src->color_range);
    /* Only a rearrangement of samples is left when all of these hold. A 1920x1080 frame going to a
       1280x720 pool fails the first comparison and is scaled. */
    int plain_copy = src->width == width && src->height == height && src_full == dst_full &&
                     sws_matrix(src_cs) == sws_matrix(dst_cs);
    /* plain_format lets YUVJ420P in as well; its full range has already been matched against the
       destination by plain_copy. */
    if (plain_copy && dfmt == AV_PIX_FMT_NV12 && plain_format(src->format) == AV_PIX_FMT_YUV420P) {
        zvt_pack_nv12((const uint8_t *const *)src->data, src->linesize, width, height, dst[0], pb->stride[0], dst[1],
                      pb->stride[1]);
    } else if (plain_copy && dfmt == AV_PIX_FMT_P010 && src->format == AV_PIX_FMT_YUV420P10) {
        zvt_pack_p010((const uint8_t *const *)src->data, src->linesize, width, height, dst[0], pb->stride[0], dst[1],
                      pb->stride[1]);
    } else if (scale(conv, (const uint8_t *const *)src->data, src->linesize, src->width, src->height, src->format,
                     src_full, src_cs, dst, dst_stride, width, height, dfmt, dst_full, dst_cs) < 0) {
        /* The buffer is not yet in *out, so it is released here and the caller sees NULL. */
        CFRelease(pb);
        return kCVReturnError;
    }
    /* The tag names the matrix the samples now have, not the one the source frame had. */
    set_tag(pb, kCVImageBufferYCbCrMatrixKey, CVYCbCrMatrixGetStringForIntegerCodePoint(dst_cs));
    if (matrix != AVCOL_SPC_UNSPECIFIED) {
        set_tag(pb, kCVImageBufferColorPrimariesKey, CVColorPrimariesGetStringForIntegerCodePoint(AVCOL_PRI_BT709));
        set_tag(pb, kCVImageBufferTransferFunctionKey,
                CVTransferFunctionGetStringForIntegerCodePoint(AVCOL_TRC_BT709));
    } else {
        set_tag(pb, kCVImageBufferColorPrimariesKey, CVColorPrimariesGetStringForIntegerCodePoint(src->color_primaries));
        set_tag(pb, kCVImageBufferTransferFunctionKey, CVTransferFunctionGetStringForIntegerCodePoint(src->color_trc));
    }
    *out = pb;
    return kCVReturnSuccess;
}

int zvt_pixel_buffer_to_frame(CVPixelBufferRef src, AVFrame *dst, enum AVColorRange range)
{
    if (!zvt_is(src, ZVT_TYPE_PIXEL_BUFFER))
        return AVERROR(EINVAL);
    enum AVPixelFormat sfmt = zvt_av_format(src->layout->format);
    if (sfmt == AV_PIX_FMT_NONE)
        return AVERROR(ENOSYS);
    /* Allocation waits until the source format is known to be convertible. If scaling fails later,
       the new buffers stay attached to dst for the caller to unreference. */
    int ret = av_frame_get_buffer(dst, 0);
    if (ret < 0)
        return ret;
    const uint8_t *planes[4] = { 0 };
    int strides[4] = { 0 };
    for (int i = 0; i < src->layout->planes; i++) {
        planes[i] = src->plane[i];
        strides[i] = (int)src->stride[i];
    }
    /* An untagged buffer reads back as 2, which is AVCOL_SPC_UNSPECIFIED. The same value is used
       for both sides of the conversion, so the matrix does not change here. */
    enum AVColorSpace cs = (enum AVColorSpace)CVYCbCrMatrixGetIntegerCodePointForString(
        CVBufferGetAttachment(src, kCVImageBufferYCbCrMatrixKey, NULL));
    int src_full = src->layout->full_range || sfmt == AV_PIX_FMT_BGRA;
    int dst_full = is_full_range(dst->format, range);
    /* The zeroed converter has no context, so scale() has to make one for this call. */
    ZvtConverter conv = { 0 };
    ret = scale(&conv, planes, strides, (int)src->width, (int)src->height, sfmt, src_full, cs, dst->data,
                dst->linesize, dst->width, dst->height, dst->format, dst_full, cs) < 0
              ? AVERROR_EXTERNAL
              : 0;
    zvt_converter_free(&conv);
    return ret;
}
