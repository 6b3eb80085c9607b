/* Availability checks of the video layer: every interface it declares is present. */
#ifndef ZOR_VT_AVAILABILITY_H
#define ZOR_VT_AVAILABILITY_H

#if !defined(__clang__)
#define __builtin_available(...) 1
#endif
#define API_AVAILABLE(...)
#define API_UNAVAILABLE(...)

#endif
