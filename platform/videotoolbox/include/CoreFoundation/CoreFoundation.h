/* Object, string, number, dictionary, array and data types of the video layer. */
#ifndef ZOR_VT_COREFOUNDATION_H
#define ZOR_VT_COREFOUNDATION_H

#include <Availability.h>
#include <TargetConditionals.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Declares the CoreFoundation-style base that the media, image and codec headers build on: scalar
   types, opaque object references, and the functions that create, read and release those objects.
   References point to incomplete structs, so callers reach the contents through functions and not
   through fields. By CoreFoundation's ownership rule, the result of a Create or Copy call is the
   caller's to release, while the result of a Get call is borrowed from its owner. Mutable
   containers are created first, filled afterwards, and can then be passed wherever the immutable
   type is read. */
typedef unsigned char Boolean;
typedef int32_t SInt32;
typedef uint32_t UInt32;
typedef int64_t SInt64;
typedef uint64_t UInt64;
typedef float Float32;
typedef double Float64;
typedef int32_t OSStatus;
typedef uint32_t FourCharCode;
typedef FourCharCode OSType;
enum { noErr = 0 };
/* Packs four characters with the first in the top byte, so 'a','v','c','1' gives 0x61766331. Each
   character is widened to 32 unsigned bits before shifting, because shifting a promoted int by 24
   could overflow into the sign bit. A first character below 0x80 also keeps the result within int,
   the range that C enum constants traditionally need. */
#define ZOR_VT_FOURCC(a, b, c, d) \
    ((uint32_t)(a) << 24 | (uint32_t)(b) << 16 | (uint32_t)(c) << 8 | (uint32_t)(d))

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

/* As a plain long this has 64 bits on LP64 systems but 32 on 64-bit Windows, so a size_t length
   can narrow when stored here. It is signed, unlike size_t, which matters in mixed comparisons. */
typedef long CFIndex;
typedef unsigned long CFTypeID;
typedef unsigned long CFOptionFlags;
typedef unsigned long CFHashCode;

typedef struct {
    CFIndex location;
    CFIndex length;
} CFRange;

/* Takes a start and a count, not a start and an end: CFRangeMake(2, 3) covers indices 2, 3 and 4.
   Nothing is checked here, so negative or oversized values pass through to the callee. */
static inline CFRange CFRangeMake(CFIndex location, CFIndex length)
{
    CFRange r = { location, length };
    return r;
}

/* An untyped pointer, so each reference type below converts to it without a cast. The compiler
   therefore cannot catch a wrong object here; compare CFGetTypeID with the expected type's ID
   before casting back. */
typedef const void *CFTypeRef;
typedef CFTypeRef CFPropertyListRef;
typedef const struct __CFAllocator *CFAllocatorRef;
typedef const struct __CFString *CFStringRef;
typedef const struct __CFNumber *CFNumberRef;
typedef const struct __CFBoolean *CFBooleanRef;
typedef const struct __CFDictionary *CFDictionaryRef;
/* Same struct tag as CFDictionaryRef but without const, so a mutable dictionary converts
   implicitly to the read-only type, while the reverse needs a cast. The array and data pairs work
   the same way. */
typedef struct __CFDictionary *CFMutableDictionaryRef;
typedef const struct __CFArray *CFArrayRef;
typedef struct __CFArray *CFMutableArrayRef;
typedef const struct __CFData *CFDataRef;
typedef struct __CFData *CFMutableDataRef;

/* Allocators are not used: the default one is null, the null one means "do not free". */
#define kCFAllocatorDefault ((CFAllocatorRef)0)
/* The value 1 is a marker to compare against and not the address of an object, so it must not be
   dereferenced. */
#define kCFAllocatorNull ((CFAllocatorRef)1)

/* Marks the layer's object model; tested with #ifdef by callers. */
#define kCFCoreFoundationVersionNumber10_7 635.00

CFTypeRef CFRetain(CFTypeRef obj);
void CFRelease(CFTypeRef obj);
CFTypeID CFGetTypeID(CFTypeRef obj);
CFIndex CFGetRetainCount(CFTypeRef obj);
Boolean CFEqual(CFTypeRef a, CFTypeRef b);

/* Strings */
typedef UInt32 CFStringEncoding;
enum { kCFStringEncodingUTF8 = 0x08000100, kCFStringEncodingASCII = 0x0600 };

/* Backs CFSTR, which joins its argument to empty literals so that only a string literal compiles.
   Because the macro expands to a function call, C code cannot use it in a static initializer. */
CFStringRef __CFStringMakeConstantString(const char *text);
#define CFSTR(text) __CFStringMakeConstantString("" text "")
CFTypeID CFStringGetTypeID(void);
CFStringRef CFStringCreateWithCString(CFAllocatorRef alloc, const char *text, CFStringEncoding encoding);
const char *CFStringGetCStringPtr(CFStringRef str, CFStringEncoding encoding);
/* The size is that of the whole buffer, terminator included: the text "abc" needs 4 bytes. Check
   the result before using the buffer, since false means the text was not delivered. */
Boolean CFStringGetCString(CFStringRef str, char *buffer, CFIndex size, CFStringEncoding encoding);
CFIndex CFStringGetLength(CFStringRef str);

/* Booleans */
extern const CFBooleanRef kCFBooleanTrue;
/* This is an object reference and not a C truth value. Read it with CFBooleanGetValue, because
   testing the pointer itself says nothing about the value it stands for. */
extern const CFBooleanRef kCFBooleanFalse;
CFTypeID CFBooleanGetTypeID(void);
Boolean CFBooleanGetValue(CFBooleanRef b);

/* Numbers */
typedef CFIndex CFNumberType;
enum {
    kCFNumberSInt8Type = 1,
    kCFNumberSInt16Type = 2,
    kCFNumberSInt32Type = 3,
    kCFNumberSInt64Type = 4,
    kCFNumberFloat32Type = 5,
    kCFNumberFloat64Type = 6,
    kCFNumberCharType = 7,
    kCFNumberShortType = 8,
    kCFNumberIntType = 9,
    kCFNumberLongType = 10,
    kCFNumberLongLongType = 11,
    kCFNumberFloatType = 12,
    kCFNumberDoubleType = 13,
    kCFNumberCFIndexType = 14,
};
CFTypeID CFNumberGetTypeID(void);
CFNumberRef CFNumberCreate(CFAllocatorRef alloc, CFNumberType type, const void *value);
/* The type argument tells the callee how wide the destination is, since the pointer carries no
   type. It must match the variable: kCFNumberSInt64Type with an int32_t destination would write 8
   bytes over 4. */
Boolean CFNumberGetValue(CFNumberRef number, CFNumberType type, void *value);
Boolean CFNumberIsFloatType(CFNumberRef number);

/* Dictionaries: keys compare by content (strings by text, numbers by value). */
typedef struct {
    CFIndex version;
    const void *retain;
    const void *release;
    const void *copyDescription;
    const void *equal;
    const void *hash;
} CFDictionaryKeyCallBacks;
typedef struct {
    CFIndex version;
    const void *retain;
    const void *release;
    const void *copyDescription;
    const void *equal;
} CFDictionaryValueCallBacks;
extern const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks;
extern const CFDictionaryKeyCallBacks kCFCopyStringDictionaryKeyCallBacks;
extern const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks;

CFTypeID CFDictionaryGetTypeID(void);
CFDictionaryRef CFDictionaryCreate(CFAllocatorRef alloc, const void **keys, const void **values, CFIndex count,
                                   const CFDictionaryKeyCallBacks *keyCallBacks,
                                   const CFDictionaryValueCallBacks *valueCallBacks);
CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef alloc, CFIndex capacity,
                                                 const CFDictionaryKeyCallBacks *keyCallBacks,
                                                 const CFDictionaryValueCallBacks *valueCallBacks);
CFMutableDictionaryRef CFDictionaryCreateMutableCopy(CFAllocatorRef alloc, CFIndex capacity, CFDictionaryRef dict);
void CFDictionarySetValue(CFMutableDictionaryRef dict, const void *key, const void *value);
void CFDictionaryRemoveValue(CFMutableDictionaryRef dict, const void *key);
const void *CFDictionaryGetValue(CFDictionaryRef dict, const void *key);
/* Separates a missing key from a key stored with a null value, two cases that look alike in the
   result of CFDictionaryGetValue. */
Boolean CFDictionaryGetValueIfPresent(CFDictionaryRef dict, const void *key, const void **value);
Boolean CFDictionaryContainsKey(CFDictionaryRef dict, const void *key);
CFIndex CFDictionaryGetCount(CFDictionaryRef dict);
/* No capacity is passed, so size both arrays from CFDictionaryGetCount beforehand. Entries at the
   same index belong together. */
void CFDictionaryGetKeysAndValues(CFDictionaryRef dict, const void **keys, const void **values);

/* Arrays */
typedef struct {
    CFIndex version;
    const void *retain;
    const void *release;
    const void *copyDescription;
    const void *equal;
} CFArrayCallBacks;
extern const CFArrayCallBacks kCFTypeArrayCallBacks;

CFTypeID CFArrayGetTypeID(void);
CFArrayRef CFArrayCreate(CFAllocatorRef alloc, const void **values, CFIndex count, const CFArrayCallBacks *callBacks);
CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef alloc, CFIndex capacity, const CFArrayCallBacks *callBacks);
void CFArrayAppendValue(CFMutableArrayRef array, const void *value);
CFIndex CFArrayGetCount(CFArrayRef array);
const void *CFArrayGetValueAtIndex(CFArrayRef array, CFIndex index);

/* Data */
CFTypeID CFDataGetTypeID(void);
CFDataRef CFDataCreate(CFAllocatorRef alloc, const uint8_t *bytes, CFIndex length);
CFIndex CFDataGetLength(CFDataRef data);
const uint8_t *CFDataGetBytePtr(CFDataRef data);
/* The buffer has no size argument; it must have room for range.length bytes. */
void CFDataGetBytes(CFDataRef data, CFRange range, uint8_t *buffer);

#ifdef __cplusplus
}
#endif

#endif
