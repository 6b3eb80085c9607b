/*
 * Implements the reference-counted objects behind the CF types of this layer. Each object starts
 * with a header naming its class and count; zvt_object_new sets the count to one, and the
 * CFRelease that drops it to zero runs the class finalizer and frees the memory. Objects with a
 * negative count are static and are neither counted nor freed. Hashing and equality look at the
 * type id first and compare by content where the type allows it.
 */
#include "object.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>

void *zvt_object_new(const ZvtClass *cls, size_t size)
{
    /* Zeroed memory lets a finalizer run on a half-built object, because unset members are NULL. */
    ZvtHeader *h = calloc(1, size);
    if (!h)
        return NULL;
    h->cls = cls;
    atomic_init(&h->refs, 1);
    return h;
}

int zvt_is(CFTypeRef obj, CFTypeID type)
{
    return obj && ((const ZvtHeader *)obj)->cls->id == type;
}

CFTypeRef CFRetain(CFTypeRef obj)
{
    if (!obj)
        return NULL;
    ZvtHeader *h = (ZvtHeader *)obj;
    if (atomic_load(&h->refs) >= 0)
        atomic_fetch_add(&h->refs, 1);
    return obj;
}

void CFRelease(CFTypeRef obj)
{
    if (!obj)
        return;
    ZvtHeader *h = (ZvtHeader *)obj;
    if (atomic_load(&h->refs) < 0)
        return;
    /* fetch_sub returns the count before the decrement, so just one thread can see 1 and destroy
       the object. */
    if (atomic_fetch_sub(&h->refs, 1) == 1) {
        /* The finalizer frees what the object owns but not the object itself, which is freed
           below. */
        if (h->cls->finalize)
            h->cls->finalize(h);
        free(h);
    }
}

CFTypeID CFGetTypeID(CFTypeRef obj)
{
    return obj ? ((const ZvtHeader *)obj)->cls->id : 0;
}

CFIndex CFGetRetainCount(CFTypeRef obj)
{
    if (!obj)
        return 0;
    long n = atomic_load(&((ZvtHeader *)obj)->refs);
    return n < 0 ? LONG_MAX : n;
}

CFHashCode zvt_hash(CFTypeRef obj)
{
    if (zvt_is(obj, ZVT_TYPE_STRING)) {
        const struct __CFString *s = obj;
        /* Multiply by 33 and add each byte: "a" gives 5381 * 33 + 97 = 177670. */
        CFHashCode h = 5381;
        for (size_t i = 0; i < s->length; i++)
            h = h * 33 + (unsigned char)s->text[i];
        return h;
    }
    int64_t v;
    if (zvt_number_int64(obj, &v))
        return (CFHashCode)v;
    return (CFHashCode)(uintptr_t)obj;
}

Boolean CFEqual(CFTypeRef a, CFTypeRef b)
{
    /* Also makes two NULLs equal; one NULL against an object is unequal. */
    if (a == b)
        return 1;
    if (!a || !b)
        return 0;
    CFTypeID ta = CFGetTypeID(a), tb = CFGetTypeID(b);
    if (ta == ZVT_TYPE_STRING && tb == ZVT_TYPE_STRING) {
        const struct __CFString *sa = a, *sb = b;
        return sa->length == sb->length && memcmp(sa->text, sb->text, sa->length) == 0;
    }
    /* Numbers and booleans compare by value across types, so true equals the number 1. */
    if ((ta == ZVT_TYPE_NUMBER || ta == ZVT_TYPE_BOOLEAN) && (tb == ZVT_TYPE_NUMBER || tb == ZVT_TYPE_BOOLEAN)) {
        double da, db;
        zvt_number_double(a, &da);
        zvt_number_double(b, &db);
        return da == db;
    }
    if (ta == ZVT_TYPE_DATA && tb == ZVT_TYPE_DATA) {
        CFIndex n = CFDataGetLength(a);
        return n == CFDataGetLength(b) && (n == 0 || memcmp(CFDataGetBytePtr(a), CFDataGetBytePtr(b), n) == 0);
    }
    return 0;
}
