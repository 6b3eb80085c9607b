/* The GL sides of pixel buffers: surfaces, the CGL context and the texture
 * cache. The layer has none of them, so every call refuses. */
#include <CoreVideo/CVOpenGLTextureCache.h>
#include <CoreVideo/CVPixelBufferIOSurface.h>
#include <CoreVideo/CoreVideo.h>
#include <OpenGL/CGLIOSurface.h>

IOSurfaceRef CVPixelBufferGetIOSurface(CVPixelBufferRef buffer)
{
    (void)buffer;
    /* NULL is CoreVideo's answer for a buffer without an IOSurface behind it, so callers have to
       read the pixels from memory. */
    return NULL;
}

CGLContextObj CGLGetCurrentContext(void)
{
    /* The same answer CGL gives on a thread where no context has been made current. */
    return NULL;
}

CGLPixelFormatObj CGLGetPixelFormat(CGLContextObj ctx)
{
    (void)ctx;
    return NULL;
}

CGLError CGLTexImageIOSurface2D(CGLContextObj ctx, uint32_t target, uint32_t internalFormat, int32_t width,
                                int32_t height, uint32_t format, uint32_t type, IOSurfaceRef ioSurface,
                                uint32_t plane)
{
    (void)ctx; (void)target; (void)internalFormat; (void)width; (void)height; (void)format; (void)type;
    (void)ioSurface; (void)plane;
    /* Fails before anything is attached, so the texture bound by the caller keeps its contents. */
    return kCGLBadContext;
}

CVReturn CVOpenGLTextureCacheCreate(CFAllocatorRef allocator, CFDictionaryRef cacheAttributes,
                                    CGLContextObj cglContext, CGLPixelFormatObj cglPixelFormat,
                                    CFDictionaryRef textureAttributes, CVOpenGLTextureCacheRef *cacheOut)
{
    (void)allocator; (void)cacheAttributes; (void)cglContext; (void)cglPixelFormat; (void)textureAttributes;
    /* The out value is cleared even though the call fails, so a caller that tests or releases it
       does not meet an uninitialised pointer. */
    if (cacheOut)
        *cacheOut = NULL;
    return kCVReturnUnsupported;
}

CVReturn CVOpenGLTextureCacheCreateTextureFromImage(CFAllocatorRef allocator, CVOpenGLTextureCacheRef textureCache,
                                                    CVImageBufferRef sourceImage, CFDictionaryRef attributes,
                                                    CVOpenGLTextureRef *textureOut)
{
    (void)allocator; (void)textureCache; (void)sourceImage; (void)attributes;
    /* Cleared for the same reason as the cache above; a null textureOut is accepted. */
    if (textureOut)
        *textureOut = NULL;
    return kCVReturnUnsupported;
}

/* Does nothing, since no cache can come from the create call above. */
void CVOpenGLTextureCacheFlush(CVOpenGLTextureCacheRef textureCache, CVOptionFlags options)
{
    (void)textureCache; (void)options;
}

/* Ignores its argument, so clean-up after a failed create may pass NULL. */
void CVOpenGLTextureCacheRelease(CVOpenGLTextureCacheRef textureCache)
{
    (void)textureCache;
}

uint32_t CVOpenGLTextureGetName(CVOpenGLTextureRef texture)
{
    (void)texture;
    /* OpenGL reserves name 0 and never generates it for a texture, so it cannot be mistaken for a
       real one. */
    return 0;
}

void CVOpenGLTextureRelease(CVOpenGLTextureRef texture)
{
    (void)texture;
}
