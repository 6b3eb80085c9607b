/* Surfaces shared between processes and APIs: the video layer backs no
 * pixel buffer with one. */
#ifndef ZOR_VT_IOSURFACE_H
#define ZOR_VT_IOSURFACE_H

typedef struct __IOSurface *IOSurfaceRef;

#endif
