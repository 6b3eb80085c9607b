/*
 * Packs 4:2:0 pictures with three planes into a luma plane and one interleaved chroma plane, for
 * 8-bit samples or for 10-bit samples held in 16-bit words. The two public functions walk the rows
 * and leave each to a row helper, which exists in an SSE2 and a plain C form with the same
 * results. The SSE2 helpers use streaming stores, so stores_done has to come after the last row of
 * a picture.
 */
#include "plane_pack.h"

#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>

static void copy_row(uint8_t *dst, const uint8_t *src, int n)
{
    int i = 0;
    /* Streaming stores fault on addresses that are not multiples of 16, so single bytes are copied
       up to the first such address: if dst ends in 5, that is 11 bytes. */
    for (; i < n && ((uintptr_t)(dst + i) & 15); i++)
        dst[i] = src[i];
    for (; i + 16 <= n; i += 16)
        _mm_stream_si128((__m128i *)(dst + i), _mm_loadu_si128((const __m128i *)(src + i)));
    for (; i < n; i++)
        dst[i] = src[i];
}

static void interleave_row(uint8_t *dst, const uint8_t *u, const uint8_t *v, int n)
{
    int i = 0;
    /* A row that starts unaligned is done wholly by the scalar loop below. */
    if (!((uintptr_t)dst & 15))
        for (; i + 16 <= n; i += 16) {
            __m128i a = _mm_loadu_si128((const __m128i *)(u + i)), b = _mm_loadu_si128((const __m128i *)(v + i));
            /* Unpacking pairs the bytes as u0 v0 u1 v1 and so on; 16 samples of each plane fill 32
               output bytes, the low half first. */
            _mm_stream_si128((__m128i *)(dst + 2 * i), _mm_unpacklo_epi8(a, b));
            _mm_stream_si128((__m128i *)(dst + 2 * i + 16), _mm_unpackhi_epi8(a, b));
        }
    for (; i < n; i++) {
        dst[2 * i] = u[i];
        dst[2 * i + 1] = v[i];
    }
}

static void shift_row(uint16_t *dst, const uint16_t *src, int n)
{
    int i = 0;
    for (; i < n && ((uintptr_t)(dst + i) & 15); i++)
        dst[i] = (uint16_t)(src[i] << 6);
    /* Eight 16-bit samples per step. The shift by 6 moves 10 bits to the top of the word, so 1023
       becomes 65472 and the low six bits are zero. */
    for (; i + 8 <= n; i += 8)
        _mm_stream_si128((__m128i *)(dst + i), _mm_slli_epi16(_mm_loadu_si128((const __m128i *)(src + i)), 6));
    for (; i < n; i++)
        dst[i] = (uint16_t)(src[i] << 6);
}

static void interleave_shift_row(uint16_t *dst, const uint16_t *u, const uint16_t *v, int n)
{
    int i = 0;
    if (!((uintptr_t)dst & 15))
        for (; i + 8 <= n; i += 8) {
            __m128i a = _mm_slli_epi16(_mm_loadu_si128((const __m128i *)(u + i)), 6);
            __m128i b = _mm_slli_epi16(_mm_loadu_si128((const __m128i *)(v + i)), 6);
            _mm_stream_si128((__m128i *)(dst + 2 * i), _mm_unpacklo_epi16(a, b));
            _mm_stream_si128((__m128i *)(dst + 2 * i + 8), _mm_unpackhi_epi16(a, b));
        }
    for (; i < n; i++) {
        dst[2 * i] = (uint16_t)(u[i] << 6);
        dst[2 * i + 1] = (uint16_t)(v[i] << 6);
    }
}

static void stores_done(void)
{
    /* Streaming stores are weakly ordered; the fence puts them before later stores, such as one
       that tells another thread the picture is ready. */
    _mm_sfence();
}
#else
static void copy_row(uint8_t *dst, const uint8_t *src, int n)
{
    memcpy(dst, src, (size_t)n);
}

static void interleave_row(uint8_t *dst, const uint8_t *u, const uint8_t *v, int n)
{
    for (int i = 0; i < n; i++) {
        dst[2 * i] = u[i];
        dst[2 * i + 1] = v[i];
    }
}

static void shift_row(uint16_t *dst, const uint16_t *src, int n)
{
    for (int i = 0; i < n; i++)
        dst[i] = (uint16_t)(src[i] << 6);
}

static void interleave_shift_row(uint16_t *dst, const uint16_t *u, const uint16_t *v, int n)
{
    for (int i = 0; i < n; i++) {
        dst[2 * i] = (uint16_t)(u[i] << 6);
        dst[2 * i + 1] = (uint16_t)(v[i] << 6);
    }
}

static void stores_done(void)
{
}
#endif

void zvt_pack_nv12(const uint8_t *const src[3], const int src_stride[3], int width, int height, uint8_t *dst_y,
                   size_t y_stride, uint8_t *dst_uv, size_t uv_stride)
{
    for (int r = 0; r < height; r++)
        copy_row(dst_y + r * y_stride, src[0] + (ptrdiff_t)r * src_stride[0], width);
    /* Rounds up so an odd last column or row keeps its chroma: width 5 gives 3 pairs, hence 6
       bytes per chroma row. */
    int cw = (width + 1) >> 1, ch = (height + 1) >> 1;
    for (int r = 0; r < ch; r++)
        interleave_row(dst_uv + r * uv_stride, src[1] + (ptrdiff_t)r * src_stride[1],
                       src[2] + (ptrdiff_t)r * src_stride[2], cw);
    stores_done();
}

void zvt_pack_p010(const uint8_t *const src[3], const int src_stride[3], int width, int height, uint8_t *dst_y,
                   size_t y_stride, uint8_t *dst_uv, size_t uv_stride)
{
    /* Strides count bytes, so the row offset is added before the cast to 16-bit samples. The
       ptrdiff_t cast also allows negative source strides. */
    for (int r = 0; r < height; r++)
        shift_row((uint16_t *)(dst_y + r * y_stride), (const uint16_t *)(src[0] + (ptrdiff_t)r * src_stride[0]),
                  width);
    int cw = (width + 1) >> 1, ch = (height + 1) >> 1;
    for (int r = 0; r < ch; r++)
        interleave_shift_row((uint16_t *)(dst_uv + r * uv_stride),
                             (const uint16_t *)(src[1] + (ptrdiff_t)r * src_stride[1]),
                             (const uint16_t *)(src[2] + (ptrdiff_t)r * src_stride[2]), cw);
    stores_done();
}
