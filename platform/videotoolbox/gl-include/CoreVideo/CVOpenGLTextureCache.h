/* GL textures over pixel buffers: the layer's pixel buffers live in plain
 * memory, so the cache is not available and makes no textures. */
#ifndef ZOR_VT_CVOPENGLTEXTURECACHE_H
#define ZOR_VT_CVOPENGLTEXTURECACHE_H

#include <CoreVideo/CoreVideo.h>
#include <OpenGL/OpenGL.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Pixel-buffer attribute: the buffer may back a GL texture. */
extern const CFStringRef kCVPixelBufferOpenGLCompatibilityKey;

typedef CVImageBufferRef CVOpenGLTextureRef;
typedef struct __CVOpenGLTextureCache *CVOpenGLTextureCacheRef;

/* kCVReturnUnsupported; *cacheOut becomes null. */
CVReturn CVOpenGLTextureCacheCreate(CFAllocatorRef allocator, CFDictionaryRef cacheAttributes,
                                    CGLContextObj cglContext, CGLPixelFormatObj cglPixelFormat,
                                    CFDictionaryRef textureAttributes, CVOpenGLTextureCacheRef *cacheOut);
/* kCVReturnUnsupported; *textureOut becomes null. */
CVReturn CVOpenGLTextureCacheCreateTextureFromImage(CFAllocatorRef allocator, CVOpenGLTextureCacheRef textureCache,
                                                    CVImageBufferRef sourceImage, CFDictionaryRef attributes,
                                                    CVOpenGLTextureRef *textureOut);
void CVOpenGLTextureCacheFlush(CVOpenGLTextureCacheRef textureCache, CVOptionFlags options);
void CVOpenGLTextureCacheRelease(CVOpenGLTextureCacheRef textureCache);
/* 0 for every texture. */
uint32_t CVOpenGLTextureGetName(CVOpenGLTextureRef texture);
void CVOpenGLTextureRelease(CVOpenGLTextureRef texture);

#ifdef __cplusplus
}
#endif

#endif
