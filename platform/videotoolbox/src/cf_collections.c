/* Dictionaries (keys compared by content), arrays and data. */
#include "object.h"

#include <stdlib.h>
#include <string.h>

/* Two parallel arrays in insertion order, searched linearly: keys[i] belongs to values[i] for i
   below count. The dictionary holds one reference to each stored key and value. Storage first
   appears when the first entry is set. */
struct __CFDictionary {
    ZvtHeader h;
    CFIndex count, capacity;
    const void **keys;
    const void **values;
};

struct __CFArray {
    ZvtHeader h;
    CFIndex count, capacity;
    const void **values;
};

/* bytes is a private copy and is not NULL once creation has succeeded, even for empty data. */
struct __CFData {
    ZvtHeader h;
    CFIndex length;
    uint8_t *bytes;
};

/* The create functions ignore these tables. Whichever one is passed, entries are handled with
   CFRetain, CFRelease and, for keys, CFEqual. */
const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks = { 0 };
const CFDictionaryKeyCallBacks kCFCopyStringDictionaryKeyCallBacks = { 0 };
const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks = { 0 };
const CFArrayCallBacks kCFTypeArrayCallBacks = { 0 };

static void dictionary_finalize(void *obj)
{
    struct __CFDictionary *d = obj;
    for (CFIndex i = 0; i < d->count; i++) {
        CFRelease(d->keys[i]);
        CFRelease(d->values[i]);
    }
    free(d->keys);
    free(d->values);
}

static const ZvtClass dictionary_class = { ZVT_TYPE_DICTIONARY, "CFDictionary", dictionary_finalize };

CFTypeID CFDictionaryGetTypeID(void)
{
    return ZVT_TYPE_DICTIONARY;
}

/* The capacity is only a hint and is dropped. The other functions need count, capacity and both
   array pointers to start as zero, and rely on zvt_object_new for that. */
CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef alloc, CFIndex capacity,
                                                 const CFDictionaryKeyCallBacks *keyCallBacks,
                                                 const CFDictionaryValueCallBacks *valueCallBacks)
{
    (void)alloc;
    (void)capacity;
    (void)keyCallBacks;
    (void)valueCallBacks;
    return zvt_object_new(&dictionary_class, sizeof(struct __CFDictionary));
}

static CFIndex dictionary_find(CFDictionaryRef d, const void *key)
{
    for (CFIndex i = 0; i < d->count; i++)
        if (CFEqual(d->keys[i], key))
            return i;
    return -1;
}

void CFDictionarySetValue(CFMutableDictionaryRef d, const void *key, const void *value)
{
    if (!zvt_is(d, ZVT_TYPE_DICTIONARY) || !key)
        return;
    CFIndex i = dictionary_find(d, key);
    if (i >= 0) {
        /* Retain comes before release because the new value may be the very object already stored;
           releasing first could destroy it. The key already in the table stays, and the one passed
           in is not retained. */
        CFRetain(value);
        CFRelease(d->values[i]);
        d->values[i] = value;
        return;
    }
    if (d->count == d->capacity) {
        /* Room grows 8, 16, 32 and so on, so repeated sets seldom reallocate. */
        CFIndex cap = d->capacity ? d->capacity * 2 : 8;
        const void **k = realloc(d->keys, cap * sizeof(*k));
        if (!k)
            return;
        /* Stored at once, because a successful realloc has already given up the old block. If the
           second realloc fails, capacity keeps its old value: the key array is merely larger than
           needed, and the next set tries both again. */
        d->keys = k;
        const void **v = realloc(d->values, cap * sizeof(*v));
        if (!v)
            return;
        d->values = v;
        d->capacity = cap;
    }
    d->keys[d->count] = CFRetain(key);
    d->values[d->count] = CFRetain(value);
    d->count++;
}

void CFDictionaryRemoveValue(CFMutableDictionaryRef d, const void *key)
{
    if (!zvt_is(d, ZVT_TYPE_DICTIONARY))
        return;
    CFIndex i = dictionary_find(d, key);
    if (i < 0)
        return;
    CFRelease(d->keys[i]);
    CFRelease(d->values[i]);
    /* Closes the gap and keeps the order. With count 5 and i 1, the three entries in slots 2 to 4
       move to slots 1 to 3; for the last entry nothing moves. */
    memmove(d->keys + i, d->keys + i + 1, (d->count - i - 1) * sizeof(*d->keys));
    memmove(d->values + i, d->values + i + 1, (d->count - i - 1) * sizeof(*d->values));
    d->count--;
}

CFDictionaryRef CFDictionaryCreate(CFAllocatorRef alloc, const void **keys, const void **values, CFIndex count,
                                   const CFDictionaryKeyCallBacks *keyCallBacks,
                                   const CFDictionaryValueCallBacks *valueCallBacks)
{
    CFMutableDictionaryRef d = CFDictionaryCreateMutable(alloc, count, keyCallBacks, valueCallBacks);
    if (!d)
        return NULL;
    /* Repeated keys replace each other, so the last value wins and the result can hold fewer
       entries than count. A count of zero skips the loop and gives an empty dictionary. */
    for (CFIndex i = 0; i < count; i++) {
        CFDictionarySetValue(d, keys[i], values[i]);
        /* Still empty after a set means the entry was refused, for a NULL key or for lack of
           memory. */
        if (d->count == 0) {
            CFRelease(d);
            return NULL;
        }
    }
    return d;
}

/* A shallow copy: the new table is independent, but it shares the key and value objects by
   retaining them. A source that is not a dictionary gives an empty one. */
CFMutableDictionaryRef CFDictionaryCreateMutableCopy(CFAllocatorRef alloc, CFIndex capacity, CFDictionaryRef src)
{
    CFMutableDictionaryRef d = CFDictionaryCreateMutable(alloc, capacity, NULL, NULL);
    if (d && zvt_is(src, ZVT_TYPE_DICTIONARY))
        for (CFIndex i = 0; i < src->count; i++)
            CFDictionarySetValue(d, src->keys[i], src->values[i]);
    return d;
}

const void *CFDictionaryGetValue(CFDictionaryRef d, const void *key)
{
    /* The lookup leaves v alone on a miss, so this is what the caller gets for an absent key. A
       value that is found is borrowed; the caller retains it to keep it beyond the entry. */
    const void *v = NULL;
    CFDictionaryGetValueIfPresent(d, key, &v);
    return v;
}

Boolean CFDictionaryGetValueIfPresent(CFDictionaryRef d, const void *key, const void **value)
{
    if (!zvt_is(d, ZVT_TYPE_DICTIONARY) || !key)
        return 0;
    CFIndex i = dictionary_find(d, key);
    if (i < 0)
        return 0;
    /* Written on a hit only. CFDictionaryContainsKey passes NULL here to learn just whether the
       key exists. */
    if (value)
        *value = d->values[i];
    return 1;
}

Boolean CFDictionaryContainsKey(CFDictionaryRef d, const void *key)
{
    return CFDictionaryGetValueIfPresent(d, key, NULL);
}

CFIndex CFDictionaryGetCount(CFDictionaryRef d)
{
    return zvt_is(d, ZVT_TYPE_DICTIONARY) ? d->count : 0;
}

/* Each array given needs room for CFDictionaryGetCount entries, and either may be NULL. The
   objects are borrowed; no references are added. */
void CFDictionaryGetKeysAndValues(CFDictionaryRef d, const void **keys, const void **values)
{
    if (!zvt_is(d, ZVT_TYPE_DICTIONARY))
        return;
    for (CFIndex i = 0; i < d->count; i++) {
        if (keys)
            keys[i] = d->keys[i];
        if (values)
            values[i] = d->values[i];
    }
}

static void array_finalize(void *obj)
{
    struct __CFArray *a = obj;
    for (CFIndex i = 0; i < a->count; i++)
        CFRelease(a->values[i]);
    free(a->values);
}

static const ZvtClass array_class = { ZVT_TYPE_ARRAY, "CFArray", array_finalize };

CFTypeID CFArrayGetTypeID(void)
{
    return ZVT_TYPE_ARRAY;
}

CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef alloc, CFIndex capacity, const CFArrayCallBacks *callBacks)
{
    (void)alloc;
    (void)capacity;
    (void)callBacks;
    return zvt_object_new(&array_class, sizeof(struct __CFArray));
}

/* A failed growth leaves the array as it was and reports nothing, so a caller that cares compares
   the count, as CFArrayCreate does. Room grows 4, 8, 16 and so on. */
void CFArrayAppendValue(CFMutableArrayRef a, const void *value)
{
    if (!zvt_is(a, ZVT_TYPE_ARRAY))
        return;
    if (a->count == a->capacity) {
        CFIndex cap = a->capacity ? a->capacity * 2 : 4;
        const void **v = realloc(a->values, cap * sizeof(*v));
        if (!v)
            return;
        a->values = v;
        a->capacity = cap;
    }
    a->values[a->count++] = CFRetain(value);
}

CFArrayRef CFArrayCreate(CFAllocatorRef alloc, const void **values, CFIndex count, const CFArrayCallBacks *callBacks)
{
    CFMutableArrayRef a = CFArrayCreateMutable(alloc, count, callBacks);
    if (!a)
        return NULL;
    for (CFIndex i = 0; i < count; i++)
        CFArrayAppendValue(a, values[i]);
    /* Catches an append that ran out of memory, and also a negative count, where the loop never
       ran and a->count is 0. The release lets go of the elements already retained. */
    if (a->count != count) {
        CFRelease(a);
        return NULL;
    }
    return a;
}

CFIndex CFArrayGetCount(CFArrayRef a)
{
    return zvt_is(a, ZVT_TYPE_ARRAY) ? a->count : 0;
}

/* The element is borrowed from the array. An index outside 0 to count - 1 gives NULL. */
const void *CFArrayGetValueAtIndex(CFArrayRef a, CFIndex index)
{
    if (!zvt_is(a, ZVT_TYPE_ARRAY) || index < 0 || index >= a->count)
        return NULL;
    return a->values[index];
}

static void data_finalize(void *obj)
{
    free(((struct __CFData *)obj)->bytes);
}

static const ZvtClass data_class = { ZVT_TYPE_DATA, "CFData", data_finalize };

CFTypeID CFDataGetTypeID(void)
{
    return ZVT_TYPE_DATA;
}

CFDataRef CFDataCreate(CFAllocatorRef alloc, const uint8_t *bytes, CFIndex length)
{
    (void)alloc;
    /* NULL bytes are accepted with length 0, which makes empty data. */
    if (length < 0 || (length > 0 && !bytes))
        return NULL;
    struct __CFData *d = zvt_object_new(&data_class, sizeof(*d));
    if (!d)
        return NULL;
    /* At least one byte is requested because malloc(0) may return NULL, which would look like a
       failure here. */
    d->bytes = malloc(length ? length : 1);
    if (!d->bytes) {
        CFRelease(d);
        return NULL;
    }
    /* Skipped for empty data, since bytes may then be NULL and memcpy must not be given a NULL
       pointer. */
    if (length)
        memcpy(d->bytes, bytes, length);
    d->length = length;
    return d;
}

CFIndex CFDataGetLength(CFDataRef d)
{
    return zvt_is(d, ZVT_TYPE_DATA) ? d->length : 0;
}

const uint8_t *CFDataGetBytePtr(CFDataRef d)
{
    return zvt_is(d, ZVT_TYPE_DATA) ? d->bytes : NULL;
}

void CFDataGetBytes(CFDataRef d, CFRange range, uint8_t *buffer)
{
    if (!zvt_is(d, ZVT_TYPE_DATA) || !buffer || range.location < 0 || range.length < 0 ||
        range.location + range.length > d->length)
        return;
    memcpy(buffer, d->bytes + range.location, range.length);
}
