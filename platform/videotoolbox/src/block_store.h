/* Picture memory kept across sessions. Pages the process has touched once are much
   cheaper to fill again than fresh ones, so pools and decoders that end give their
   blocks here and those made later take them back instead of allocating. */
#ifndef ZOR_VT_BLOCK_STORE_H
#define ZOR_VT_BLOCK_STORE_H

#include <stddef.h>

#define ZVT_STORE_BLOCKS 128
#define ZVT_STORE_BYTES ((size_t)256 << 20)

typedef enum ZvtBlockFill {
    ZVT_BLOCK_AS_LEFT,   /* kept blocks as they were left, new ones not cleared */
    ZVT_BLOCK_CLEAR_NEW, /* new blocks cleared, as FFmpeg's own frame pools do */
    ZVT_BLOCK_CLEAR,
} ZvtBlockFill;

/* A block of `size` bytes aligned to 64, a kept one when there is one. NULL when out of
   memory. */
void *zvt_block_get(size_t size, ZvtBlockFill fill);

/* Keeps the block for later users or frees it when the store is full. */
void zvt_block_put(void *block, size_t size);

#endif
