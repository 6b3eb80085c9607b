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
    for (int i = 0; i < 4 && sizes[i]; i++) {
        if (sizes[i] > INT_MAX - PLANE_PADDING)
            goto fail;
        size_t size = sizes[i] + PLANE_PADDING;
        uint8_t *block = zvt_block_get(size, ZVT_BLOCK_CLEAR_NEW);
        if (!block)
            goto fail;
        frame->buf[i] = av_buffer_create(block, size, give_back, (void *)(uintptr_t)size, 0);
        if (!frame->buf[i]) {
            zvt_block_put(block, size);
            goto fail;
        }
        frame->data[i] = block;
        frame->linesize[i] = linesize[i];
    }
    frame->extended_data = frame->data;
    return 0;
fail:
    av_frame_unref(frame);
    return AVERROR(ENOMEM);
}
