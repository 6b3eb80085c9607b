/* Version macros of the video layer; it names no system version. */
#ifndef ZOR_VT_AVAILABILITYMACROS_H
#define ZOR_VT_AVAILABILITYMACROS_H
#include <Availability.h>
#endif
