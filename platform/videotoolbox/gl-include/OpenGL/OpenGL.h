/* The desktop GL context interface of the video layer: there is no CGL
 * context on this platform, so the lookups give none. */
#ifndef ZOR_VT_OPENGL_H
#define ZOR_VT_OPENGL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _CGLContextObject *CGLContextObj;
typedef struct _CGLPixelFormatObject *CGLPixelFormatObj;

typedef int32_t CGLError;
enum {
    kCGLNoError = 0,
    kCGLBadContext = 10004,
};

/* Null: no CGL context is ever current. */
CGLContextObj CGLGetCurrentContext(void);
CGLPixelFormatObj CGLGetPixelFormat(CGLContextObj ctx);

#ifdef __cplusplus
}
#endif

#include <OpenGL/CGLIOSurface.h>

#endif
