/*
 * Gives an FFmpeg video decoder its picture memory from the block store, one block per frame with
 * all planes inside. Sizes come from FFmpeg's alignment helpers, the planes are placed one after
 * another, and buf[0] owns the block. When its last reference goes, FFmpeg calls give_back, which
 * needs the block's size and finds it in the opaque pointer.
 */
#include "decoder_pictures.h"

#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <stdint.h>

#include "block_store.h"

#define PLANE_PADDING (16 + 64 - 1) /* what the default adds for readers that overrun */

static void give_back(void *opaque, uint8_t *data)
{
    zvt_block_put(data, (size_t)(uintptr_t)opaque);
}

int zvt_decoder_get_buffer(AVCodecContext *c, AVFrame *frame, int flags)
{
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(frame->format);
    if (c->codec_type != AVMEDIA_TYPE_VIDEO || !desc ||
        (desc->flags & (AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM)) ||
        frame->width <= 0 || frame->height <= 0)
        return avcodec_default_get_buffer2(c, frame, flags);
    int w = frame->width, h = frame->height, align[AV_NUM_DATA_POINTERS], linesize[4], unaligned;
    avcodec_align_dimensions2(c, &w, &h, align);
    do {
        /* the planes' strides keep their ratios, as the decoders expect */
        if (av_image_fill_linesizes(linesize, frame->format, w) < 0)
            return AVERROR(EINVAL);
        /* Adds the lowest set bit, so w gains trailing zeros until the strides divide evenly: with
           a 32-byte alignment, 1000 becomes 1008, then 1024. */
        w += w & ~(w - 1);
        unaligned = 0;
        for (int i = 0; i < 4; i++)
            unaligned |= linesize[i] % align[i];
    } while (unaligned);
    ptrdiff_t strides[4];
    size_t sizes[4];
    for (int i = 0; i < 4; i++)
        strides[i] = linesize[i];
    if (av_image_fill_plane_sizes(sizes, frame->format, h, strides) < 0)
        return AVERROR(EINVAL);
    /* One block for all planes, each plane followed by the padding the default gives it. */
    size_t offset[4] = { 0 }, total = 0;
    for (int i = 0; i < 4 && sizes[i]; i++) {
        /* The first test keeps the subtraction in the second from wrapping, as size_t is unsigned. */
        if (sizes[i] > INT_MAX - PLANE_PADDING - 64 || total > INT_MAX - sizes[i] - PLANE_PADDING - 64)
            return AVERROR(EINVAL);
        offset[i] = total;
        /* Rounds up to 64 so the next plane starts aligned: a first plane of 1000 bytes ends at
           1088. */
        total = (total + sizes[i] + PLANE_PADDING + 63) & ~(size_t)63;
    }
    uint8_t *block = zvt_block_get(total, ZVT_BLOCK_CLEAR_NEW);
    if (!block)
        return AVERROR(ENOMEM);
    frame->buf[0] = av_buffer_create(block, total, give_back, (void *)(uintptr_t)total, 0);
    /* No buffer owns the block yet, so give_back will not run and the block is returned here. */
    if (!frame->buf[0]) {
        zvt_block_put(block, total);
        return AVERROR(ENOMEM);
    }
    for (int i = 0; i < 4; i++) {
        frame->data[i] = sizes[i] ? block + offset[i] : NULL;
        frame->linesize[i] = sizes[i] ? linesize[i] : 0;
    }
    frame->extended_data = frame->data;
    return 0;
}
