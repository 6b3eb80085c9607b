/*
 * Builds rational time values and converts them to seconds, with the flags field deciding whether
 * a value counts at all.
 */
#include <CoreMedia/CoreMedia.h>

const CMTime kCMTimeInvalid = { 0, 0, 0, 0 };
const CMTime kCMTimeIndefinite = { 0, 0, kCMTimeFlags_Valid | kCMTimeFlags_Indefinite, 0 };
const CMTime kCMTimeZero = { 0, 1, kCMTimeFlags_Valid, 0 };

CMTime CMTimeMake(int64_t value, int32_t timescale)
{
    CMTime t = { value, timescale, timescale > 0 ? kCMTimeFlags_Valid : 0, 0 };
    return t;
}

Float64 CMTimeGetSeconds(CMTime time)
{
    /* Indefinite times carry the valid flag but timescale 0, so they also yield NaN. */
    if (!CMTIME_IS_VALID(time) || time.timescale <= 0)
        return 0.0 / 0.0;
    return (Float64)time.value / time.timescale;
}
