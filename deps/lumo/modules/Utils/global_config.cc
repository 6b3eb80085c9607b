/*
 * Defines the one shared error hook, which starts out empty.
 */
#include "global_config.h"

namespace lumo {

std::function<void(const std::string&)> GlobalConfig::error_msg_retrive_func_;

}  // namespace lumo
