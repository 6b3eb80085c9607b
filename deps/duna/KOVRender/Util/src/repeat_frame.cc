/*
 * Delegates the source-frame comparison to the first sample's own metadata.
 */
#include "repeat_frame.h"

namespace kovrender {

bool IsRepeatFrame(const zor::MediaSampleMeta& first, const zor::MediaSampleMeta& second) {
  return first.IsSameSourceFrame(second);
}

}  // namespace kovrender
