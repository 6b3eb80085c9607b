/*
 * Holds numbers and booleans as objects that can be read back in several C types. A number is
 * stored at creation both as a 64-bit integer and as a double, so a read only picks one of the two
 * and casts it. Booleans are two fixed objects, and the zvt_number helpers accept either kind, so
 * their callers need not care which they were given.
 */
#include "object.h"

/* i and d are both filled whatever the type; is_float tells which one was given and which was
   derived from it. */
struct __CFNumber {
    ZvtHeader h;
    int is_float;
    int64_t i;
    double d;
};

struct __CFBoolean {
    ZvtHeader h;
    Boolean value;
};

static const ZvtClass number_class = { ZVT_TYPE_NUMBER, "CFNumber", NULL };
static const ZvtClass boolean_class = { ZVT_TYPE_BOOLEAN, "CFBoolean", NULL };

/* The only two booleans made here, in static storage, so comparing pointers is enough to tell them
   apart. */
static struct __CFBoolean true_obj = { ZVT_STATIC_HEADER(boolean_class), 1 };
static struct __CFBoolean false_obj = { ZVT_STATIC_HEADER(boolean_class), 0 };
const CFBooleanRef kCFBooleanTrue = &true_obj;
const CFBooleanRef kCFBooleanFalse = &false_obj;

CFTypeID CFBooleanGetTypeID(void)
{
    return ZVT_TYPE_BOOLEAN;
}

Boolean CFBooleanGetValue(CFBooleanRef b)
{
    return zvt_is(b, ZVT_TYPE_BOOLEAN) && b->value;
}

CFTypeID CFNumberGetTypeID(void)
{
    return ZVT_TYPE_NUMBER;
}

static int type_is_float(CFNumberType type)
{
    return type == kCFNumberFloat32Type || type == kCFNumberFloat64Type || type == kCFNumberFloatType ||
           type == kCFNumberDoubleType;
}

CFNumberRef CFNumberCreate(CFAllocatorRef alloc, CFNumberType type, const void *value)
{
    (void)alloc;
    if (!value)
        return NULL;
    struct __CFNumber *n = zvt_object_new(&number_class, sizeof(*n));
    if (!n)
        return NULL;
    /* The type decides how many bytes are read from value, so it must match what the caller points
       to: SInt64 reads eight bytes. A type outside this list gives NULL. */
    switch (type) {
    case kCFNumberSInt8Type: case kCFNumberCharType: n->i = *(const int8_t *)value; break;
    case kCFNumberSInt16Type: case kCFNumberShortType: n->i = *(const int16_t *)value; break;
    case kCFNumberSInt32Type: case kCFNumberIntType: n->i = *(const int32_t *)value; break;
    case kCFNumberSInt64Type: case kCFNumberLongLongType: n->i = *(const int64_t *)value; break;
    case kCFNumberLongType: case kCFNumberCFIndexType: n->i = *(const long *)value; break;
    case kCFNumberFloat32Type: case kCFNumberFloatType: n->d = *(const float *)value; break;
    case kCFNumberFloat64Type: case kCFNumberDoubleType: n->d = *(const double *)value; break;
    default:
        CFRelease(n);
        return NULL;
    }
    n->is_float = type_is_float(type);
    /* The cast drops the fraction toward zero: 2.75 is kept as d 2.75 and i 2. The other way,
       integers beyond 2^53 may be rounded in d while i stays exact. */
    if (n->is_float)
        n->i = (int64_t)n->d;
    else
        n->d = (double)n->i;
    return n;
}

Boolean CFNumberIsFloatType(CFNumberRef number)
{
    return zvt_is(number, ZVT_TYPE_NUMBER) && number->is_float;
}

/* Integer types read i and floating types read d. A result of 1 means the type was known; the
   value itself is simply cast to it. */
Boolean CFNumberGetValue(CFNumberRef number, CFNumberType type, void *value)
{
    if (!zvt_is(number, ZVT_TYPE_NUMBER) || !value)
        return 0;
    int64_t i = number->i;
    double d = number->d;
    switch (type) {
    case kCFNumberSInt8Type: case kCFNumberCharType: *(int8_t *)value = (int8_t)i; break;
    case kCFNumberSInt16Type: case kCFNumberShortType: *(int16_t *)value = (int16_t)i; break;
    case kCFNumberSInt32Type: case kCFNumberIntType: *(int32_t *)value = (int32_t)i; break;
    case kCFNumberSInt64Type: case kCFNumberLongLongType: *(int64_t *)value = i; break;
    case kCFNumberLongType: case kCFNumberCFIndexType: *(long *)value = (long)i; break;
    case kCFNumberFloat32Type: case kCFNumberFloatType: *(float *)value = (float)d; break;
    case kCFNumberFloat64Type: case kCFNumberDoubleType: *(double *)value = d; break;
    default: return 0;
    }
    return 1;
}

/* out must not be NULL. It is set to 0 for an object of any other type, so callers may use it
   without looking at the result. */
int zvt_number_int64(CFTypeRef value, int64_t *out)
{
    if (zvt_is(value, ZVT_TYPE_BOOLEAN)) {
        *out = ((const struct __CFBoolean *)value)->value;
        return 1;
    }
    if (zvt_is(value, ZVT_TYPE_NUMBER)) {
        *out = ((const struct __CFNumber *)value)->i;
        return 1;
    }
    *out = 0;
    return 0;
}

/* Works as zvt_number_int64 does but reads d, so fractions survive. */
int zvt_number_double(CFTypeRef value, double *out)
{
    if (zvt_is(value, ZVT_TYPE_BOOLEAN)) {
        *out = ((const struct __CFBoolean *)value)->value;
        return 1;
    }
    if (zvt_is(value, ZVT_TYPE_NUMBER)) {
        *out = ((const struct __CFNumber *)value)->d;
        return 1;
    }
    *out = 0;
    return 0;
}
