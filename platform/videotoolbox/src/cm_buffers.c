/* Block buffers and sample buffers. */
#include "media.h"

#include <stdlib.h>
#include <string.h>

/* Ownership has three cases. A custom source gets the block back through FreeBlock, or nothing
   happens if it has none; kCFAllocatorNull means the memory stays with the caller; anything else
   goes to free(), so such a block must come from malloc or its kin. */
static void block_finalize(void *obj)
{
    struct OpaqueCMBlockBuffer *b = obj;
    if (!b->block)
        return;
    if (b->has_source) {
        if (b->source.FreeBlock)
            b->source.FreeBlock(b->source.refCon, b->block, b->block_length);
    } else if (b->block_allocator != kCFAllocatorNull) {
        free(b->block);
    }
}

static const ZvtClass block_class = { ZVT_TYPE_BLOCK_BUFFER, "CMBlockBuffer", block_finalize };

CFTypeID CMBlockBufferGetTypeID(void)
{
    return ZVT_TYPE_BLOCK_BUFFER;
}

OSStatus CMBlockBufferCreateWithMemoryBlock(CFAllocatorRef structureAllocator, void *memoryBlock, size_t blockLength,
                                            CFAllocatorRef blockAllocator,
                                            const CMBlockBufferCustomBlockSource *customBlockSource,
                                            size_t offsetToData, size_t dataLength, CMBlockBufferFlags flags,
                                            CMBlockBufferRef *out)
{
    (void)structureAllocator;
    (void)flags;
    if (!out)
        return kCMBlockBufferBadPointerParameterErr;
    *out = NULL;
    /* Testing the offset first keeps the subtraction from wrapping, and subtracting avoids a sum
       that could overflow. With a block of 100 and an offset of 40, up to 60 bytes of data are
       accepted. */
    if (offsetToData > blockLength || dataLength > blockLength - offsetToData)
        return kCMBlockBufferBadLengthParameterErr;
    struct OpaqueCMBlockBuffer *b = zvt_object_new(&block_class, sizeof(*b));
    if (!b)
        return kCMBlockBufferStructureAllocationFailedErr;
    b->block_allocator = blockAllocator;
    if (customBlockSource) {
        /* The struct is copied, so the caller's may go away, but refCon is kept as a plain pointer
           and must stay valid until the buffer is finalized. */
        b->source = *customBlockSource;
        b->has_source = 1;
    }
    if (!memoryBlock) {
        /* The buffer owns a block of its own. */
        if (b->has_source && b->source.AllocateBlock)
            memoryBlock = b->source.AllocateBlock(b->source.refCon, blockLength);
        else {
            /* Also reached when a source has no AllocateBlock. That source is then dropped, since
               its FreeBlock must not receive memory from calloc, and the allocator is reset, since
               kCFAllocatorNull would keep the finalizer from freeing the block. */
            memoryBlock = calloc(1, blockLength ? blockLength : 1);
            b->has_source = 0;
            b->block_allocator = kCFAllocatorDefault;
        }
        if (!memoryBlock) {
            /* block is still NULL, so the finalizer returns early and FreeBlock is not called for
               memory that was never obtained. */
            CFRelease(b);
            return kCMBlockBufferBlockAllocationFailedErr;
        }
    }
    /* block is the address to free and data is where the payload begins. With an offset of 16 they
       differ by 16 bytes, so the two must not be swapped. */
    b->block = memoryBlock;
    b->block_length = blockLength;
    b->data = (uint8_t *)memoryBlock + offsetToData;
    b->length = dataLength;
    *out = b;
    return kCMBlockBufferNoErr;
}

size_t CMBlockBufferGetDataLength(CMBlockBufferRef b)
{
    return zvt_is(b, ZVT_TYPE_BLOCK_BUFFER) ? b->length : 0;
}

OSStatus CMBlockBufferCopyDataBytes(CMBlockBufferRef b, size_t offset, size_t length, void *dest)
{
    if (!zvt_is(b, ZVT_TYPE_BLOCK_BUFFER) || !dest)
        return kCMBlockBufferBadPointerParameterErr;
    /* An offset equal to the length passes when length is 0, and then nothing is copied. */
    if (offset > b->length || length > b->length - offset)
        return kCMBlockBufferBadOffsetParameterErr;
    memcpy(dest, b->data + offset, length);
    return 0;
}

/* Writes into the block itself, so sample buffers that hold this block buffer see the new bytes. */
OSStatus CMBlockBufferReplaceDataBytes(const void *source, CMBlockBufferRef b, size_t offset, size_t length)
{
    if (!zvt_is(b, ZVT_TYPE_BLOCK_BUFFER) || !source)
        return kCMBlockBufferBadPointerParameterErr;
    if (offset > b->length || length > b->length - offset)
        return kCMBlockBufferBadOffsetParameterErr;
    memcpy(b->data + offset, source, length);
    return 0;
}

OSStatus CMBlockBufferGetDataPointer(CMBlockBufferRef b, size_t offset, size_t *lengthAtOffset, size_t *total,
                                     char **pointer)
{
    if (!zvt_is(b, ZVT_TYPE_BLOCK_BUFFER))
        return kCMBlockBufferBadPointerParameterErr;
    if (offset > b->length)
        return kCMBlockBufferBadOffsetParameterErr;
    /* The data is one contiguous run, so what is left from the offset reaches the end: with length
       100 and offset 30 this gives 70, while total gives 100. */
    if (lengthAtOffset)
        *lengthAtOffset = b->length - offset;
    if (total)
        *total = b->length;
    if (pointer)
        *pointer = (char *)b->data + offset;
    return 0;
}

static void sample_finalize(void *obj)
{
    struct opaqueCMSampleBuffer *s = obj;
    /* Data and format are optional at creation and attachments are made on demand, so each may be
       NULL here. */
    if (s->data)
        CFRelease(s->data);
    if (s->format)
        CFRelease(s->format);
    if (s->attachments)
        CFRelease(s->attachments);
}

static const ZvtClass sample_class = { ZVT_TYPE_SAMPLE_BUFFER, "CMSampleBuffer", sample_finalize };

CFTypeID CMSampleBufferGetTypeID(void)
{
    return ZVT_TYPE_SAMPLE_BUFFER;
}

/* The block buffer and format description are retained, not copied. dataReady and the callback are
   ignored, so the data is taken as present from the start. */
OSStatus CMSampleBufferCreate(CFAllocatorRef allocator, CMBlockBufferRef dataBuffer, Boolean dataReady,
                              CMSampleBufferMakeDataReadyCallback makeDataReadyCallback, void *makeDataReadyRefcon,
                              CMFormatDescriptionRef formatDescription, CMItemCount numSamples,
                              CMItemCount numSampleTimingEntries, const CMSampleTimingInfo *timing,
                              CMItemCount numSampleSizeEntries, const size_t *sizes, CMSampleBufferRef *out)
{
    (void)allocator;
    (void)dataReady;
    (void)makeDataReadyCallback;
    (void)makeDataReadyRefcon;
    if (!out)
        return kCMSampleBufferError_RequiredParameterMissing;
    *out = NULL;
    if ((dataBuffer && !zvt_is(dataBuffer, ZVT_TYPE_BLOCK_BUFFER)) || numSamples < 0 ||
        numSampleTimingEntries < 0 || numSampleSizeEntries < 0 || (numSampleTimingEntries && !timing) ||
        (numSampleSizeEntries && !sizes))
        return kCMSampleBufferError_RequiredParameterMissing;
    /* Sizes come as none, as one shared by all samples, or as one per sample. */
    if (numSampleSizeEntries > 1 && numSampleSizeEntries != numSamples)
        return kCMSampleBufferError_InvalidEntryCount;
    struct opaqueCMSampleBuffer *s = zvt_object_new(&sample_class, sizeof(*s));
    if (!s)
        return kCMSampleBufferError_AllocationFailed;
    s->data = dataBuffer ? (CMBlockBufferRef)CFRetain(dataBuffer) : NULL;
    s->format = formatDescription ? (CMFormatDescriptionRef)CFRetain(formatDescription) : NULL;
    s->samples = numSamples;
    s->timing.duration = s->timing.presentationTimeStamp = s->timing.decodeTimeStamp = kCMTimeInvalid;
    /* One timing stands for the whole buffer, taken from the first entry. With no entries all
       three times stay invalid. */
    if (numSampleTimingEntries)
        s->timing = timing[0];
    size_t total = 0;
    /* Three samples with the single size 500 give 1500; sizes of 500, 400 and 300 give 1200. With
       no sizes at all, the length of the data buffer is used below. */
    if (numSampleSizeEntries == 1)
        total = sizes[0] * (size_t)numSamples;
    else
        for (CMItemCount i = 0; i < numSampleSizeEntries; i++)
            total += sizes[i];
    if (!numSampleSizeEntries && dataBuffer)
        total = dataBuffer->length;
    /* A total below the data length is accepted; a larger one would claim bytes the buffer does
       not have. The release also drops the references taken on data and format. */
    if (dataBuffer && total > dataBuffer->length) {
        CFRelease(s);
        return kCMSampleBufferError_InvalidEntryCount;
    }
    s->size = total;
    *out = s;
    return 0;
}

OSStatus CMSampleBufferCreateReady(CFAllocatorRef allocator, CMBlockBufferRef dataBuffer,
                                   CMFormatDescriptionRef formatDescription, CMItemCount numSamples,
                                   CMItemCount numSampleTimingEntries, const CMSampleTimingInfo *timing,
                                   CMItemCount numSampleSizeEntries, const size_t *sizes, CMSampleBufferRef *out)
{
    return CMSampleBufferCreate(allocator, dataBuffer, 1, NULL, NULL, formatDescription, numSamples,
                                numSampleTimingEntries, timing, numSampleSizeEntries, sizes, out);
}

/* The argument is evaluated twice, so pass a plain variable and not a call. */
#define SAMPLE(s) (zvt_is((s), ZVT_TYPE_SAMPLE_BUFFER) ? (s) : NULL)

/* Borrowed from the sample; the caller retains it to keep it longer. */
CMBlockBufferRef CMSampleBufferGetDataBuffer(CMSampleBufferRef s)
{
    return SAMPLE(s) ? s->data : NULL;
}

CMFormatDescriptionRef CMSampleBufferGetFormatDescription(CMSampleBufferRef s)
{
    return SAMPLE(s) ? s->format : NULL;
}

CMTime CMSampleBufferGetPresentationTimeStamp(CMSampleBufferRef s)
{
    return SAMPLE(s) ? s->timing.presentationTimeStamp : kCMTimeInvalid;
}

CMTime CMSampleBufferGetDecodeTimeStamp(CMSampleBufferRef s)
{
    return SAMPLE(s) ? s->timing.decodeTimeStamp : kCMTimeInvalid;
}

CMTime CMSampleBufferGetDuration(CMSampleBufferRef s)
{
    return SAMPLE(s) ? s->timing.duration : kCMTimeInvalid;
}

size_t CMSampleBufferGetTotalSampleSize(CMSampleBufferRef s)
{
    return SAMPLE(s) ? s->size : 0;
}

CMItemCount CMSampleBufferGetNumSamples(CMSampleBufferRef s)
{
    return SAMPLE(s) ? s->samples : 0;
}

/* Built on first request and kept in the sample, so later calls return the same array and changes
   to its dictionaries persist. The array is borrowed. No lock is taken, so threads sharing a
   sample must not race on the creating call. */
CFArrayRef CMSampleBufferGetSampleAttachmentsArray(CMSampleBufferRef s, Boolean createIfNecessary)
{
    if (!SAMPLE(s))
        return NULL;
    if (!s->attachments && createIfNecessary) {
        s->attachments = CFArrayCreateMutable(NULL, 1, &kCFTypeArrayCallBacks);
        /* One dictionary per sample, and one even when the sample count is 0, so that there is a
           first entry to write to. */
        for (CMItemCount i = 0; s->attachments && i < (s->samples > 0 ? s->samples : 1); i++) {
            CFMutableDictionaryRef d = CFDictionaryCreateMutable(NULL, 0, NULL, NULL);
            CFArrayAppendValue(s->attachments, d);
            /* The array has its own reference, which leaves it the only owner. */
            CFRelease(d);
        }
    }
    return s->attachments;
}
