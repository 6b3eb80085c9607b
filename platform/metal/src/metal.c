/* No Metal device on this machine: nothing can be created, so every handle a
 * caller holds is null and every call on it is a no-op returning null or 0. */
#include "Metal/Metal.h"

#include <stdarg.h>
#include <stdio.h>

/* Returns its argument instead of a fixed null, so an assignment from it keeps the caller's value.
   No count is kept, which is why MTLRelease has nothing to undo. */
MTLHandle MTLRetain(MTLHandle object) { return object; }
void MTLRelease(MTLHandle object) { (void)object; }

MTLHandle MTLCopyAllDevices(void) { return NULL; }
/* Zero matches the null array from MTLCopyAllDevices, so a loop up to this count never runs its
   body. */
unsigned long MTLArrayCount(MTLHandle array) { (void)array; return 0; }
MTLHandle MTLArrayObjectAtIndex(MTLHandle array, unsigned long index) { (void)array; (void)index; return NULL; }
/* Null here is a caller's first sign that there is no device. Passed on unchecked, it gives a null
   queue, then a null command buffer, then a null encoder, and none of these steps fails loudly. */
MTLHandle MTLCreateSystemDefaultDevice(void) { return NULL; }
/* Null, not an empty string: check it before handing it to string functions. */
const char* MTLDeviceName(MTLHandle device) { (void)device; return NULL; }
const char* MTLErrorLocalizedDescription(MTLHandle error) { (void)error; return NULL; }

MTLHandle MTLDeviceNewCommandQueue(MTLHandle device) { (void)device; return NULL; }
MTLHandle MTLCommandQueueCommandBuffer(MTLHandle queue) { (void)queue; return NULL; }
void MTLCommandBufferCommit(MTLHandle buffer) { (void)buffer; }
/* Returns at once, because no work is ever queued that could be waited for. */
void MTLCommandBufferWaitUntilCompleted(MTLHandle buffer) { (void)buffer; }

MTLHandle MTLDeviceNewLibraryWithSource(MTLHandle device, const char* source, MTLHandle* error) {
  (void)device; (void)source;
  /* Cleared so that a caller which declared its error variable without a value can still pass it
     to MTLErrorLocalizedDescription. A null error does not mean success here; only the returned
     handle tells. */
  if (error) *error = NULL;
  return NULL;
}
MTLHandle MTLLibraryNewFunctionWithName(MTLHandle library, const char* name) { (void)library; (void)name; return NULL; }
MTLHandle MTLDeviceNewComputePipelineState(MTLHandle device, MTLHandle function, MTLHandle* error) {
  (void)device; (void)function;
  /* Same contract as for the library: null result, null error, and error itself may be null. */
  if (error) *error = NULL;
  return NULL;
}
/* Both limits are 0, so code that derives a threadgroup size from them, such as the maximum
   divided by the width, must check the pipeline state first or it divides by zero. */
unsigned long MTLPipelineStateThreadExecutionWidth(MTLHandle state) { (void)state; return 0; }
unsigned long MTLPipelineStateMaxTotalThreadsPerThreadgroup(MTLHandle state) { (void)state; return 0; }

MTLHandle MTLCommandBufferComputeCommandEncoder(MTLHandle buffer) { (void)buffer; return NULL; }
void MTLComputeEncoderSetPipelineState(MTLHandle encoder, MTLHandle state) { (void)encoder; (void)state; }
void MTLComputeEncoderSetTexture(MTLHandle encoder, MTLHandle texture, unsigned long index) {
  (void)encoder; (void)texture; (void)index;
}
void MTLComputeEncoderSetBuffer(MTLHandle encoder, MTLHandle buffer, unsigned long offset, unsigned long index) {
  (void)encoder; (void)buffer; (void)offset; (void)index;
}
void MTLComputeEncoderDispatchThreadgroups(MTLHandle encoder, MTLSize groups, MTLSize threads_per_group) {
  (void)encoder; (void)groups; (void)threads_per_group;
}
void MTLEncoderEndEncoding(MTLHandle encoder) { (void)encoder; }

MTLHandle MTLCommandBufferBlitCommandEncoder(MTLHandle buffer) { (void)buffer; return NULL; }
void MTLBlitEncoderSynchronizeResource(MTLHandle encoder, MTLHandle resource) { (void)encoder; (void)resource; }
/* No pixels move, so a caller cannot take the return from a copy as proof that dst has been
   filled. */
void MTLBlitEncoderCopyFromTexture(MTLHandle encoder, MTLHandle src, unsigned long src_slice, unsigned long src_level,
                                   MTLOrigin src_origin, MTLSize size, MTLHandle dst, unsigned long dst_slice,
                                   unsigned long dst_level, MTLOrigin dst_origin) {
  (void)encoder; (void)src; (void)src_slice; (void)src_level; (void)src_origin; (void)size;
  (void)dst; (void)dst_slice; (void)dst_level; (void)dst_origin;
}

/* Descriptors would not need a device, but nothing can be made from one here. */
MTLHandle MTLTextureDescriptor2D(unsigned long pixel_format, unsigned long width, unsigned long height, int mipmapped) {
  (void)pixel_format; (void)width; (void)height; (void)mipmapped;
  return NULL;
}
void MTLTextureDescriptorSetUsage(MTLHandle descriptor, unsigned long usage) { (void)descriptor; (void)usage; }
void MTLTextureDescriptorSetStorageMode(MTLHandle descriptor, unsigned long mode) { (void)descriptor; (void)mode; }
void MTLTextureDescriptorSetCpuCacheMode(MTLHandle descriptor, unsigned long mode) { (void)descriptor; (void)mode; }
MTLHandle MTLDeviceNewTexture(MTLHandle device, MTLHandle descriptor) { (void)device; (void)descriptor; return NULL; }
/* The source bytes are never read, so neither their size nor bytes_per_row is checked against the
   region. */
void MTLTextureReplaceRegion(MTLHandle texture, MTLRegion region, unsigned long level, const void* bytes,
                             unsigned long bytes_per_row) {
  (void)texture; (void)region; (void)level; (void)bytes; (void)bytes_per_row;
}
/* The caller's memory is left as it was: a buffer that was not initialised beforehand still holds
   no defined pixels after this call. */
void MTLTextureGetBytes(MTLHandle texture, void* bytes, unsigned long bytes_per_row, MTLRegion region,
                        unsigned long level) {
  (void)texture; (void)bytes; (void)bytes_per_row; (void)region; (void)level;
}
void MTLResourceSetPurgeableState(MTLHandle resource, unsigned long state) { (void)resource; (void)state; }

/* Unlike the calls that return a handle, this one reports through a status, and 0 would mean
   success. It returns -6660 and nulls the output, so checking either one detects the failure. */
int MTLTextureCacheCreate(MTLHandle device, MTLHandle* cache) {
  (void)device;
  if (cache) *cache = NULL;
  return MTL_TEXTURE_CACHE_NOT_AVAILABLE;
}

int MTLTextureCacheCreateTextureFromImage(MTLHandle cache, void* image, unsigned long usage,
                                          unsigned long pixel_format, unsigned long width, unsigned long height,
                                          unsigned long plane, MTLHandle* texture_ref) {
  (void)cache; (void)image; (void)usage; (void)pixel_format; (void)width; (void)height; (void)plane;
  /* The image is neither read nor retained, so its ownership stays entirely with the caller. */
  if (texture_ref) *texture_ref = NULL;
  return MTL_TEXTURE_CACHE_NOT_AVAILABLE;
}
MTLHandle MTLTextureCacheTextureGetTexture(MTLHandle texture_ref) { (void)texture_ref; return NULL; }
void MTLTextureCacheFlush(MTLHandle cache, unsigned long options) { (void)cache; (void)options; }

MTLHandle MTLDeviceNewBuffer(MTLHandle device, unsigned long length, unsigned long options) {
  (void)device; (void)length; (void)options;
  return NULL;
}
/* Null for every buffer, so the result must be checked before copying through it. */
void* MTLBufferContents(MTLHandle buffer) { (void)buffer; return NULL; }

/* The weights are not read or kept; the caller may free them straight after the call. */
MTLHandle MPSImageConvolutionCreate(MTLHandle device, unsigned long kernel_width, unsigned long kernel_height,
                                    const float* weights) {
  (void)device; (void)kernel_width; (void)kernel_height; (void)weights;
  return NULL;
}
MTLHandle MPSImageBoxCreate(MTLHandle device, unsigned long kernel_width, unsigned long kernel_height) {
  (void)device; (void)kernel_width; (void)kernel_height;
  return NULL;
}
void MPSKernelSetOptions(MTLHandle kernel, unsigned long options) { (void)kernel; (void)options; }
void MPSKernelSetEdgeMode(MTLHandle kernel, unsigned long mode) { (void)kernel; (void)mode; }
/* The destination texture is not touched, so a filter chain built on these kernels produces no
   output here. */
void MPSUnaryImageKernelEncode(MTLHandle kernel, MTLHandle command_buffer, MTLHandle src, MTLHandle dst) {
  (void)kernel; (void)command_buffer; (void)src; (void)dst;
}

/* Each output may be null if the caller does not want it. The zeros are written even though the
   call reports failure, so a test such as "major at least 10" is false without looking at the
   result. */
int NSProcessInfoOperatingSystemVersion(long* major, long* minor, long* patch) {
  if (major) *major = 0;
  if (minor) *minor = 0;
  if (patch) *patch = 0;
  return 0;
}

/* The one function here with a visible effect: it formats and prints even though there is no
   device. */
void NSLog(const char* format, ...) {
  char line[1024];
  va_list ap;
  va_start(ap, format);
  /* Cuts the text to 1023 characters plus the terminator; a longer message loses its end but
     cannot overrun the buffer. */
  vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  /* The finished text goes through "%s", so a percent sign that came in with an argument is not
     interpreted a second time. The newline is added here, so the format needs none. */
  fprintf(stderr, "%s\n", line);
  fflush(stderr);
}
