/*
 * Restricts the protocols an input may open and turns on certificate checks for https URLs.
 */
#include "av_toolbox/iosource/input_options.h"

#include <strings.h>
#include <unistd.h>

namespace zor {

const char* const kInputProtocolWhitelist = "file,http,https,tcp,tls,crypto,httpproxy,rtmp,rtmps,rtsp,rtp,udp";

namespace {
const char* const kSystemCaBundle = "/etc/ssl/certs/ca-certificates.crt";
}

void SetSafeInputOptions(AVDictionary** options, const std::string& url) {
  av_dict_set(options, "protocol_whitelist", kInputProtocolWhitelist, 0);
  // A null value removes the entry, so a caller's blacklist does not remain.
  av_dict_set(options, "protocol_blacklist", nullptr, 0);
  if (strncasecmp(url.c_str(), "https://", 8) == 0) {
    av_dict_set(options, "tls_verify", "1", 0);
    // A caller's ca_file is kept; the system bundle is used just when readable.
    if (!av_dict_get(*options, "ca_file", nullptr, 0) && access(kSystemCaBundle, R_OK) == 0)
      av_dict_set(options, "ca_file", kSystemCaBundle, 0);
  }
}

}  // namespace zor
