/* 4:2:0 planar pictures packed into bi-planar buffers without a scaler. */
#ifndef ZOR_VT_PLANE_PACK_H
#define ZOR_VT_PLANE_PACK_H

#include <stddef.h>
#include <stdint.h>

/* Copies the luma plane and interleaves the two chroma planes (Cb first) of an 8-bit
   picture; the rows are written with streaming stores, so the written picture does not
   push the decoder's reference pictures out of the cache. */
void zvt_pack_nv12(const uint8_t *const src[3], const int src_stride[3], int width, int height, uint8_t *dst_y,
                   size_t y_stride, uint8_t *dst_uv, size_t uv_stride);

/* The same for 10-bit samples in 16-bit words, moved to the top bits of each word. */
void zvt_pack_p010(const uint8_t *const src[3], const int src_stride[3], int width, int height, uint8_t *dst_y,
                   size_t y_stride, uint8_t *dst_uv, size_t uv_stride);

#endif
