/* Binding a surface plane to a GL texture: refused, the layer has no
 * surfaces and no CGL context. */
#ifndef ZOR_VT_CGLIOSURFACE_H
#define ZOR_VT_CGLIOSURFACE_H

#include <IOSurface/IOSurface.h>
#include <OpenGL/OpenGL.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Always kCGLBadContext; the texture is left as it was. */
CGLError CGLTexImageIOSurface2D(CGLContextObj ctx, uint32_t target, uint32_t internalFormat, int32_t width,
                                int32_t height, uint32_t format, uint32_t type, IOSurfaceRef ioSurface,
                                uint32_t plane);

#ifdef __cplusplus
}
#endif

#endif
