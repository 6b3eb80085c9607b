/*
 * Describes a video stream by codec, picture size, optional extensions and the codec's parameter
 * sets. The create calls all end in zvt_format_description_create, which copies the sets and the
 * extension table, so the caller's buffers may go once it returns. The H.264 and HEVC routes check
 * the set count and length size first, and their getters share get_set, which refuses a
 * description of another codec. Pointers handed out belong to the description and last only as
 * long as it does.
 */
#include "media.h"

#include <stdlib.h>
#include <string.h>

static void format_finalize(void *obj)
{
    struct opaqueCMFormatDescription *d = obj;
    if (d->extensions)
        CFRelease(d->extensions);
    /* Only the first set_count slots hold memory, which also makes this right for a description
       released halfway through creation. */
    for (size_t i = 0; i < d->set_count; i++)
        free(d->sets[i]);
}

static const ZvtClass format_class = { ZVT_TYPE_FORMAT_DESCRIPTION, "CMFormatDescription", format_finalize };

CFTypeID CMFormatDescriptionGetTypeID(void)
{
    return ZVT_TYPE_FORMAT_DESCRIPTION;
}

/* Takes the highest byte first, so 0x61766331 gives "avc1". Bytes outside printable ASCII become
   '?'. The text lives in the caller's buf, which is returned so the call can be used inside an
   expression. */
const char *zvt_fourcc_text(uint32_t code, char buf[5])
{
    for (int i = 0; i < 4; i++) {
        char c = (char)(code >> (24 - 8 * i));
        buf[i] = c >= 32 && c < 127 ? c : '?';
    }
    buf[4] = 0;
    return buf;
}

OSStatus zvt_format_description_create(CMVideoCodecType codec, int32_t width, int32_t height,
                                       CFDictionaryRef extensions, size_t count, const uint8_t *const *sets,
                                       const size_t *sizes, int nal_length_size, CMFormatDescriptionRef *out)
{
    /* The limit on count keeps the loop below inside the fixed sets array. With a count of 0, sets
       and sizes are not read and may be NULL. */
    if (!out || count > ZVT_MAX_PARAMETER_SETS || (extensions && !zvt_is(extensions, ZVT_TYPE_DICTIONARY)))
        return kCMFormatDescriptionError_InvalidParameter;
    *out = NULL;
    struct opaqueCMFormatDescription *d = zvt_object_new(&format_class, sizeof(*d));
    if (!d)
        return kCMFormatDescriptionError_AllocationFailed;
    d->codec = codec;
    d->width = width;
    d->height = height;
    d->nal_length_size = nal_length_size;
    /* The description gets its own table, so entries the caller later adds or removes do not show
       up in it. */
    if (extensions)
        d->extensions = CFDictionaryCreateMutableCopy(NULL, 0, extensions);
    for (size_t i = 0; i < count; i++) {
        /* A NULL or empty set is refused before malloc is tried. If the third set fails, set_count
           is still 2 and the release frees just the first two. */
        if (!sets[i] || !sizes[i] || !(d->sets[i] = malloc(sizes[i]))) {
            CFRelease(d);
            /* d is gone by now, so the cause is read from the caller's input: a usable set means
               that malloc failed. */
            return sets[i] && sizes[i] ? kCMFormatDescriptionError_AllocationFailed
                                       : kCMFormatDescriptionError_InvalidParameter;
        }
        memcpy(d->sets[i], sets[i], sizes[i]);
        d->set_sizes[i] = sizes[i];
        /* Raised only after the slot is filled, because format_finalize trusts it. */
        d->set_count = i + 1;
    }
    *out = d;
    return 0;
}

OSStatus CMVideoFormatDescriptionCreate(CFAllocatorRef alloc, CMVideoCodecType codecType, int32_t width,
                                        int32_t height, CFDictionaryRef extensions,
                                        CMVideoFormatDescriptionRef *out)
{
    (void)alloc;
    /* Zero is allowed; only negative sizes are refused. */
    if (width < 0 || height < 0)
        return kCMFormatDescriptionError_InvalidParameter;
    return zvt_format_description_create(codecType, width, height, extensions, 0, NULL, NULL, 0, out);
}

/* Picture size of a parameter-set route description comes from the decoder later; 0 here. */
static OSStatus create_from_sets(CMVideoCodecType codec, size_t count, const uint8_t *const *sets,
                                 const size_t *sizes, int nal_length, CFDictionaryRef extensions,
                                 size_t min_count, CMFormatDescriptionRef *out)
{
    /* The length prefix before each NAL unit may take 1, 2 or 4 bytes; 3 is refused. Only the
       number of sets is checked, not what they contain. */
    if (!sets || !sizes || count < min_count || (nal_length != 1 && nal_length != 2 && nal_length != 4))
        return kCMFormatDescriptionError_InvalidParameter;
    return zvt_format_description_create(codec, 0, 0, extensions, count, sets, sizes, nal_length, out);
}

OSStatus CMVideoFormatDescriptionCreateFromH264ParameterSets(CFAllocatorRef alloc, size_t count,
                                                             const uint8_t *const *sets, const size_t *sizes,
                                                             int nal_length, CMFormatDescriptionRef *out)
{
    (void)alloc;
    /* At least two sets, as H.264 needs an SPS and a PPS. */
    return create_from_sets(kCMVideoCodecType_H264, count, sets, sizes, nal_length, NULL, 2, out);
}

OSStatus CMVideoFormatDescriptionCreateFromHEVCParameterSets(CFAllocatorRef alloc, size_t count,
                                                             const uint8_t *const *sets, const size_t *sizes,
                                                             int nal_length, CFDictionaryRef extensions,
                                                             CMFormatDescriptionRef *out)
{
    (void)alloc;
    /* At least three sets, as HEVC needs a VPS besides the SPS and PPS. */
    return create_from_sets(kCMVideoCodecType_HEVC, count, sets, sizes, nal_length, extensions, 3, out);
}

static OSStatus get_set(CMFormatDescriptionRef d, CMVideoCodecType codec, size_t index, const uint8_t **ptr,
                        size_t *size, size_t *count, int *nal_length)
{
    if (!zvt_is(d, ZVT_TYPE_FORMAT_DESCRIPTION) || d->codec != codec)
        return kCMFormatDescriptionError_InvalidParameter;
    /* Filled in before the index is checked, so a caller gets the count and length size even when
       the index is out of range. */
    if (count)
        *count = d->set_count;
    if (nal_length)
        *nal_length = d->nal_length_size;
    /* With neither pointer nor size wanted the index does not matter, so the count can be asked
       for on its own. */
    if (!ptr && !size)
        return 0;
    if (index >= d->set_count)
        return kCMFormatDescriptionError_InvalidParameter;
    if (ptr)
        *ptr = d->sets[index];
    if (size)
        *size = d->set_sizes[index];
    return 0;
}

OSStatus CMVideoFormatDescriptionGetH264ParameterSetAtIndex(CMFormatDescriptionRef d, size_t index,
                                                            const uint8_t **ptr, size_t *size, size_t *count,
                                                            int *nal_length)
{
    return get_set(d, kCMVideoCodecType_H264, index, ptr, size, count, nal_length);
}

OSStatus CMVideoFormatDescriptionGetHEVCParameterSetAtIndex(CMFormatDescriptionRef d, size_t index,
                                                            const uint8_t **ptr, size_t *size, size_t *count,
                                                            int *nal_length)
{
    return get_set(d, kCMVideoCodecType_HEVC, index, ptr, size, count, nal_length);
}

/* 0 by 0 is returned for an object of another type and also for a description made from parameter
   sets, so it does not by itself mean a bad description. */
CMVideoDimensions CMVideoFormatDescriptionGetDimensions(CMVideoFormatDescriptionRef d)
{
    CMVideoDimensions dim = { 0, 0 };
    if (zvt_is(d, ZVT_TYPE_FORMAT_DESCRIPTION)) {
        dim.width = d->width;
        dim.height = d->height;
    }
    return dim;
}

FourCharCode CMFormatDescriptionGetMediaSubType(CMFormatDescriptionRef d)
{
    return zvt_is(d, ZVT_TYPE_FORMAT_DESCRIPTION) ? d->codec : 0;
}

CMMediaType CMFormatDescriptionGetMediaType(CMFormatDescriptionRef d)
{
    /* Descriptions made here are all video, so the type check alone decides the answer. */
    return zvt_is(d, ZVT_TYPE_FORMAT_DESCRIPTION) ? kCMMediaType_Video : 0;
}

/* Borrowed, and NULL when the description was created without extensions. */
CFDictionaryRef CMFormatDescriptionGetExtensions(CMFormatDescriptionRef d)
{
    return zvt_is(d, ZVT_TYPE_FORMAT_DESCRIPTION) ? d->extensions : NULL;
}

CFPropertyListRef CMFormatDescriptionGetExtension(CMFormatDescriptionRef d, CFStringRef key)
{
    /* Without extensions this passes a NULL dictionary on and relies on CFDictionaryGetValue to
       answer NULL for it. */
    return CFDictionaryGetValue(CMFormatDescriptionGetExtensions(d), key);
}
