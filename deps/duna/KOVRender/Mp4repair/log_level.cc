/*
 * Saves av_log's level before setting the new one; nested scopes must end in reverse order.
 */
#include "log_level.h"

extern "C" {
#include <libavutil/log.h>
}

namespace zor {
namespace mp4repair {

ScopedAvLogLevel::ScopedAvLogLevel(int level) : previous_(av_log_get_level()) { av_log_set_level(level); }
ScopedAvLogLevel::~ScopedAvLogLevel() { av_log_set_level(previous_); }

}  // namespace mp4repair
}  // namespace zor
