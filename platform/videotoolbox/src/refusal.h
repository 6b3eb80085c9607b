/* Test refusals read from ZOR_VT_REFUSE (see VideoToolbox.h). */
#ifndef ZOR_VT_REFUSAL_H
#define ZOR_VT_REFUSAL_H

#include <VideoToolbox/VideoToolbox.h>

/* The status the variable names for `call`, or 0. */
OSStatus zvt_refusal(const char *call);

#endif
