/* Colour tag strings by their integer code points (the values FFmpeg's AVCOL_* use). */
#include <CoreVideo/CoreVideo.h>

#include "object.h"

/* Holds the address of the string constant, not its value: a static initialiser in C may use the
   address of an external object but cannot read its contents. */
typedef struct {
    int code;
    const CFStringRef *value;
} CodePoint;

static const CodePoint primaries[] = {
    { 1, &kCVImageBufferColorPrimaries_ITU_R_709_2 },
    { 5, &kCVImageBufferColorPrimaries_EBU_3213 },
    { 6, &kCVImageBufferColorPrimaries_SMPTE_C },
    { 9, &kCVImageBufferColorPrimaries_ITU_R_2020 },
};

/* Codes 14 and 15 share one string. A reverse lookup stops at the first match, so 15 turned into a
   string and back becomes 14. */
static const CodePoint transfers[] = {
    { 1, &kCVImageBufferTransferFunction_ITU_R_709_2 },
    { 7, &kCVImageBufferTransferFunction_SMPTE_240M_1995 },
    { 8, &kCVImageBufferTransferFunction_Linear },
    { 14, &kCVImageBufferTransferFunction_ITU_R_2020 },
    { 15, &kCVImageBufferTransferFunction_ITU_R_2020 },
    { 16, &kCVImageBufferTransferFunction_SMPTE_ST_2084_PQ },
    { 17, &kCVImageBufferTransferFunction_SMPTE_ST_428_1 },
    { 18, &kCVImageBufferTransferFunction_ITU_R_2100_HLG },
};

static const CodePoint matrices[] = {
    { 1, &kCVImageBufferYCbCrMatrix_ITU_R_709_2 },
    /* BT.601 reads back as SMPTE 170M, the first of its two code points. */
    { 6, &kCVImageBufferYCbCrMatrix_ITU_R_601_4 },
    { 5, &kCVImageBufferYCbCrMatrix_ITU_R_601_4 },
    { 7, &kCVImageBufferYCbCrMatrix_SMPTE_240M_1995 },
    { 9, &kCVImageBufferYCbCrMatrix_ITU_R_2020 },
};

#define N(a) (sizeof(a) / sizeof((a)[0]))

/* Returns the shared constant itself, without a retain, so callers must not release it. A code
   with no entry, such as 2, gives NULL. */
static CFStringRef by_code(const CodePoint *t, size_t n, int code)
{
    for (size_t i = 0; i < n; i++)
        if (t[i].code == code)
            return *t[i].value;
    return NULL;
}

/* Strings are compared by content, so an equal string made elsewhere also matches. A NULL value
   skips the loop and comes out as 2, which lets callers pass the result of a missing attachment
   straight in. Row order matters where two codes share a string. */
static int by_value(const CodePoint *t, size_t n, CFStringRef value)
{
    for (size_t i = 0; value && i < n; i++)
        if (CFEqual(*t[i].value, value))
            return t[i].code;
    return 2; /* unspecified */
}

CFStringRef CVColorPrimariesGetStringForIntegerCodePoint(int code) { return by_code(primaries, N(primaries), code); }
CFStringRef CVTransferFunctionGetStringForIntegerCodePoint(int code) { return by_code(transfers, N(transfers), code); }
CFStringRef CVYCbCrMatrixGetStringForIntegerCodePoint(int code) { return by_code(matrices, N(matrices), code); }
int CVColorPrimariesGetIntegerCodePointForString(CFStringRef v) { return by_value(primaries, N(primaries), v); }
int CVTransferFunctionGetIntegerCodePointForString(CFStringRef v) { return by_value(transfers, N(transfers), v); }
int CVYCbCrMatrixGetIntegerCodePointForString(CFStringRef v) { return by_value(matrices, N(matrices), v); }
