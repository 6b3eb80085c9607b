/*
 * Recycles 64-byte-aligned memory through one mutex-guarded list shared by the whole process. A
 * get takes the newest kept block of exactly the requested size or allocates one; a put appends at
 * the end and pushes out the oldest entries to stay within the limits. Clearing, allocating and
 * freeing happen outside the lock.
 */
#include "block_store.h"

#include <pthread.h>
#include <stdlib.h>
#include <string.h>

/* Oldest first: a full store lets its oldest blocks go, so sizes no longer in use leave. */
static struct {
    pthread_mutex_t lock;
    void *block[ZVT_STORE_BLOCKS];
    size_t size[ZVT_STORE_BLOCKS];
    int count;
    size_t bytes;
} store = { PTHREAD_MUTEX_INITIALIZER };

/* The caller must hold the lock. Both arrays shift down together, so an index keeps naming a block
   and its size. */
static void *remove_at(int i)
{
    void *block = store.block[i];
    store.bytes -= store.size[i];
    store.count--;
    memmove(store.block + i, store.block + i + 1, (size_t)(store.count - i) * sizeof(store.block[0]));
    memmove(store.size + i, store.size + i + 1, (size_t)(store.count - i) * sizeof(store.size[0]));
    return block;
}

void *zvt_block_get(size_t size, ZvtBlockFill fill)
{
    void *block = NULL;
    pthread_mutex_lock(&store.lock);
    for (int i = store.count - 1; i >= 0 && !block; i--)
        if (store.size[i] == size)
            block = remove_at(i);
    pthread_mutex_unlock(&store.lock);
    int fresh = !block;
    if (fresh && posix_memalign(&block, 64, size))
        return NULL;
    if (fill == ZVT_BLOCK_CLEAR || (fresh && fill == ZVT_BLOCK_CLEAR_NEW))
        memset(block, 0, size);
    return block;
}

void zvt_block_put(void *block, size_t size)
{
    if (!block)
        return;
    /* Without this exit the loop below could empty the store and still find no room. */
    if (size > ZVT_STORE_BYTES) {
        free(block);
        return;
    }
    void *gone[ZVT_STORE_BLOCKS];
    int n = 0;
    pthread_mutex_lock(&store.lock);
    while (store.count == ZVT_STORE_BLOCKS || store.bytes + size > ZVT_STORE_BYTES)
        gone[n++] = remove_at(0);
    store.block[store.count] = block;
    store.size[store.count++] = size;
    store.bytes += size;
    pthread_mutex_unlock(&store.lock);
    for (int i = 0; i < n; i++)
        free(gone[i]);
}
