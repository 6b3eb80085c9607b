/* Object model shared by every type of the video layer. */
#ifndef ZOR_VT_OBJECT_H
#define ZOR_VT_OBJECT_H

#include <CoreFoundation/CoreFoundation.h>
#include <stdatomic.h>

typedef struct ZvtClass {
    CFTypeID id;
    const char *name;
    void (*finalize)(void *obj);
} ZvtClass;

/* First member of every object. A negative count marks a static object. */
typedef struct ZvtHeader {
    const ZvtClass *cls;
    atomic_long refs;
} ZvtHeader;

enum {
    ZVT_TYPE_STRING = 1,
    ZVT_TYPE_NUMBER,
    ZVT_TYPE_BOOLEAN,
    ZVT_TYPE_DICTIONARY,
    ZVT_TYPE_ARRAY,
    ZVT_TYPE_DATA,
    ZVT_TYPE_FORMAT_DESCRIPTION,
    ZVT_TYPE_BLOCK_BUFFER,
    ZVT_TYPE_SAMPLE_BUFFER,
    ZVT_TYPE_PIXEL_BUFFER,
    ZVT_TYPE_PIXEL_BUFFER_POOL,
    ZVT_TYPE_DECOMPRESSION_SESSION,
    ZVT_TYPE_COMPRESSION_SESSION,
};

#define ZVT_STATIC_HEADER(cls) { &(cls), -1 }

/* Allocates a zeroed object of `size` bytes with one reference. */
void *zvt_object_new(const ZvtClass *cls, size_t size);
int zvt_is(CFTypeRef obj, CFTypeID type);

struct __CFString {
    ZvtHeader h;
    const char *text;
    size_t length;
};
extern const ZvtClass zvt_string_class;
#define ZVT_STRING(name, text) \
    static struct __CFString name##_obj = { ZVT_STATIC_HEADER(zvt_string_class), text, sizeof(text) - 1 }; \
    const CFStringRef name = &name##_obj;

CFHashCode zvt_hash(CFTypeRef obj);

/* Reads a number, or a boolean as 0/1, into an int64 or a double; 0 when not a number. */
int zvt_number_int64(CFTypeRef value, int64_t *out);
int zvt_number_double(CFTypeRef value, double *out);
/* Text of a string value or null. */
const char *zvt_string_text(CFTypeRef value);

#endif
