// Whether two decoded samples carry the same source frame.
#pragma once

#include "asset/media_sample.h"

namespace kovrender {

// False when the first's source serial id or clip index is unset (-1).
bool IsRepeatFrame(const zor::MediaSampleMeta& first, const zor::MediaSampleMeta& second);

}  // namespace kovrender
