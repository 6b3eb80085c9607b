/* Metal and Metal Performance Shaders calls used by the vision library.
 * This machine has no Metal device: the device list is empty, the default
 * device is null, and every call on a null handle does nothing and returns
 * null or 0. Handles are opaque strong references: every call that returns
 * a handle hands one reference to the caller (MTLRelease), except
 * MTLArrayObjectAtIndex. */
#ifndef ZOR_PLATFORM_METAL_H
#define ZOR_PLATFORM_METAL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct MTLObject* MTLHandle;

typedef struct {
  unsigned long width, height, depth;
} MTLSize;

typedef struct {
  unsigned long x, y, z;
} MTLOrigin;

typedef struct {
  MTLOrigin origin;
  MTLSize size;
} MTLRegion;

enum {
  MTLPurgeableStateEmpty = 4,
  MTLResourceStorageModeShared = 0,
  MTLResourceStorageModePrivate = 2 << 4,
  MPSKernelOptionsAllowReducedPrecision = 2,
  MPSImageEdgeModeZero = 0,
  MPSImageEdgeModeClamp = 1,
};

/* Status of a texture cache creation that cannot be made here. */
#define MTL_TEXTURE_CACHE_NOT_AVAILABLE (-6660)

MTLHandle MTLRetain(MTLHandle object);
void MTLRelease(MTLHandle object);

/* Devices */
MTLHandle MTLCopyAllDevices(void); /* array of devices */
unsigned long MTLArrayCount(MTLHandle array);
MTLHandle MTLArrayObjectAtIndex(MTLHandle array, unsigned long index); /* not retained */
MTLHandle MTLCreateSystemDefaultDevice(void);
const char* MTLDeviceName(MTLHandle device);

/* Errors: localized description, or null */
const char* MTLErrorLocalizedDescription(MTLHandle error);

/* Queues and command buffers */
MTLHandle MTLDeviceNewCommandQueue(MTLHandle device);
MTLHandle MTLCommandQueueCommandBuffer(MTLHandle queue);
void MTLCommandBufferCommit(MTLHandle buffer);
void MTLCommandBufferWaitUntilCompleted(MTLHandle buffer);

/* Libraries, functions, pipeline states */
MTLHandle MTLDeviceNewLibraryWithSource(MTLHandle device, const char* source, MTLHandle* error);
MTLHandle MTLLibraryNewFunctionWithName(MTLHandle library, const char* name);
MTLHandle MTLDeviceNewComputePipelineState(MTLHandle device, MTLHandle function, MTLHandle* error);
unsigned long MTLPipelineStateThreadExecutionWidth(MTLHandle state);
unsigned long MTLPipelineStateMaxTotalThreadsPerThreadgroup(MTLHandle state);

/* Compute encoder */
MTLHandle MTLCommandBufferComputeCommandEncoder(MTLHandle buffer);
void MTLComputeEncoderSetPipelineState(MTLHandle encoder, MTLHandle state);
void MTLComputeEncoderSetTexture(MTLHandle encoder, MTLHandle texture, unsigned long index);
void MTLComputeEncoderSetBuffer(MTLHandle encoder, MTLHandle buffer, unsigned long offset, unsigned long index);
void MTLComputeEncoderDispatchThreadgroups(MTLHandle encoder, MTLSize groups, MTLSize threads_per_group);
void MTLEncoderEndEncoding(MTLHandle encoder);

/* Blit encoder */
MTLHandle MTLCommandBufferBlitCommandEncoder(MTLHandle buffer);
void MTLBlitEncoderSynchronizeResource(MTLHandle encoder, MTLHandle resource);
void MTLBlitEncoderCopyFromTexture(MTLHandle encoder, MTLHandle src, unsigned long src_slice, unsigned long src_level,
                                   MTLOrigin src_origin, MTLSize size, MTLHandle dst, unsigned long dst_slice,
                                   unsigned long dst_level, MTLOrigin dst_origin);

/* Textures */
MTLHandle MTLTextureDescriptor2D(unsigned long pixel_format, unsigned long width, unsigned long height, int mipmapped);
void MTLTextureDescriptorSetUsage(MTLHandle descriptor, unsigned long usage);
void MTLTextureDescriptorSetStorageMode(MTLHandle descriptor, unsigned long mode);
void MTLTextureDescriptorSetCpuCacheMode(MTLHandle descriptor, unsigned long mode);
MTLHandle MTLDeviceNewTexture(MTLHandle device, MTLHandle descriptor);
void MTLTextureReplaceRegion(MTLHandle texture, MTLRegion region, unsigned long level, const void* bytes,
                             unsigned long bytes_per_row);
void MTLTextureGetBytes(MTLHandle texture, void* bytes, unsigned long bytes_per_row, MTLRegion region,
                        unsigned long level);
void MTLResourceSetPurgeableState(MTLHandle resource, unsigned long state);

/* Texture cache over pixel buffers: status 0 and a cache, or a non-zero status */
int MTLTextureCacheCreate(MTLHandle device, MTLHandle* cache);
/* A view onto one plane of a pixel buffer (image: the video layer's CVPixelBufferRef);
 * usage 0 for no texture attributes. Status 0 and a texture reference, or non-zero. */
int MTLTextureCacheCreateTextureFromImage(MTLHandle cache, void* image, unsigned long usage,
                                          unsigned long pixel_format, unsigned long width, unsigned long height,
                                          unsigned long plane, MTLHandle* texture_ref);
/* The Metal texture of a cache's texture reference (not retained). */
MTLHandle MTLTextureCacheTextureGetTexture(MTLHandle texture_ref);
void MTLTextureCacheFlush(MTLHandle cache, unsigned long options);

/* Buffers */
MTLHandle MTLDeviceNewBuffer(MTLHandle device, unsigned long length, unsigned long options);
void* MTLBufferContents(MTLHandle buffer);

/* Metal Performance Shaders image kernels */
MTLHandle MPSImageConvolutionCreate(MTLHandle device, unsigned long kernel_width, unsigned long kernel_height,
                                    const float* weights);
MTLHandle MPSImageBoxCreate(MTLHandle device, unsigned long kernel_width, unsigned long kernel_height);
void MPSKernelSetOptions(MTLHandle kernel, unsigned long options);
void MPSKernelSetEdgeMode(MTLHandle kernel, unsigned long mode);
void MPSUnaryImageKernelEncode(MTLHandle kernel, MTLHandle command_buffer, MTLHandle src, MTLHandle dst);

/* System services the probes read */
/* Fills the operating-system version; returns 0 when it cannot be had (all three 0). */
int NSProcessInfoOperatingSystemVersion(long* major, long* minor, long* patch);
/* One line on standard error. */
void NSLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

#ifdef __cplusplus
}
#endif

#endif
