#include "refusal.h"

#include <stdlib.h>
#include <string.h>

OSStatus zvt_refusal(const char *call)
{
    const char *spec = getenv(ZOR_VT_REFUSE_ENV);
    size_t n = strlen(call);
    while (spec && *spec) {
        const char *end = strchr(spec, ',');
        size_t len = end ? (size_t)(end - spec) : strlen(spec);
        if (len > n + 1 && strncmp(spec, call, n) == 0 && spec[n] == '=') {
            char *stop = NULL;
            long status = strtol(spec + n + 1, &stop, 10);
            if (stop == spec + len && status != 0)
                return (OSStatus)status;
        }
        spec = end ? end + 1 : NULL;
    }
    return 0;
}
