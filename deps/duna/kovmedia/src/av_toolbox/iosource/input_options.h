// FFmpeg options that every input of the media library gets.
#pragma once

#include <string>

extern "C" {
#include <libavutil/dict.h>
}

namespace zor {

// Protocols the system reads from; nested opens (pipe:, concat:, ...) are refused.
extern const char* const kInputProtocolWhitelist;

// Sets the protocol whitelist (replacing a caller's value) and, for https,
// peer verification against the system's certificate bundle.
void SetSafeInputOptions(AVDictionary** options, const std::string& url);

}  // namespace zor
