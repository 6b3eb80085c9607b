/*
 * Looks a call's name up in a comma-separated list from the environment, such as
 * "encode=-5,compress-create=-7", and returns the first matching entry whose value is a whole,
 * non-zero decimal number, passing over other entries.
 */
#include "refusal.h"

#include <stdlib.h>
#include <string.h>

OSStatus zvt_refusal(const char *call)
{
    const char *rules = getenv(ZOR_VT_REFUSE_ENV);
    size_t n = strlen(call);
    while (rules && *rules) {
        const char *end = strchr(rules, ',');
        size_t len = end ? (size_t)(end - rules) : strlen(rules);
        if (len > n + 1 && strncmp(rules, call, n) == 0 && rules[n] == '=') {
            char *stop = NULL;
            long status = strtol(rules + n + 1, &stop, 10);
            if (stop == rules + len && status != 0)
                return (OSStatus)status;
        }
        rules = end ? end + 1 : NULL;
    }
    return 0;
}
