#include "block_store.h"

#include <pthread.h>
#include <stdlib.h>
#include <string.h>

static struct {
    pthread_mutex_t lock;
    void *block[ZVT_STORE_BLOCKS];
    size_t size[ZVT_STORE_BLOCKS];
    int count;
    size_t bytes;
} store = { PTHREAD_MUTEX_INITIALIZER };

void *zvt_block_get(size_t size, ZvtBlockFill fill)
{
    void *block = NULL;
    pthread_mutex_lock(&store.lock);
    for (int i = store.count - 1; i >= 0; i--)
        if (store.size[i] == size) {
            block = store.block[i];
            store.bytes -= size;
            store.count--;
            store.block[i] = store.block[store.count];
            store.size[i] = store.size[store.count];
            break;
        }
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
    pthread_mutex_lock(&store.lock);
    if (store.count < ZVT_STORE_BLOCKS && store.bytes + size <= ZVT_STORE_BYTES) {
        store.block[store.count] = block;
        store.size[store.count++] = size;
        store.bytes += size;
        block = NULL;
    }
    pthread_mutex_unlock(&store.lock);
    free(block);
}
