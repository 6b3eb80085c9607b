/*
 * Builds shared Error records and turns FFmpeg codes into text. The three NewAV functions differ
 * only in the domain they pass to one helper, which composes the description;
 * NewErrorWithDescription then fills the record for every path. Nothing is cached or shared
 * between calls.
 */
#include "av_toolbox/av_error.h"

extern "C" {
#include <libavutil/error.h>
}

#include "llog.h"

namespace zor {

const char* const kFFmpegErrorDomain = "com.zorvalen.kovmedia.ffmpeg";
const char* const kAVDecoderErrorDomain = "com.zorvalen.kovmedia.decoder";
const char* const kAVEncoderErrorDomain = "com.zorvalen.kovmedia.encoder";

std::shared_ptr<Error> NewError(int code, const char* domain) {
  return NewErrorWithDescription(code, domain, std::string());
}

std::shared_ptr<Error> NewErrorWithDescription(int code, const char* domain, const std::string& description) {
  auto error = std::make_shared<Error>();
  error->code = code;
  error->domain = domain;
  error->description = description;
  return error;
}

namespace {
std::shared_ptr<Error> NewFFmpegDomainError(int error, const char* domain, const std::string& text) {
  std::string description = FFmpegErrorToString(error);
  // For AVERROR_EOF and the text "open" the description becomes "End of file(open)".
  if (!text.empty()) description += "(" + text + ")";
  return NewErrorWithDescription(error, domain, description);
}
}  // namespace

std::shared_ptr<Error> NewAVError(int error, const std::string& text) {
  return NewFFmpegDomainError(error, kFFmpegErrorDomain, text);
}

std::shared_ptr<Error> NewAVDecoderError(int error, const std::string& text) {
  return NewFFmpegDomainError(error, kAVDecoderErrorDomain, text);
}

std::shared_ptr<Error> NewAVEncoderError(int error, const std::string& text) {
  return NewFFmpegDomainError(error, kAVEncoderErrorDomain, text);
}

std::ostream& operator<<(std::ostream& os, const Error& error) {
  os << "domain:";
  StreamCString(os, error.domain);
  return os << ", code:" << error.code << ", desc:" << error.description;
}

std::string FFmpegErrorToString(int error) {
  char buf[64] = {0};
  // The text is cut to 63 characters plus the terminator. For a code it doesn't know, av_strerror
  // still writes a generic message with the number, so its result isn't needed.
  av_strerror(error, buf, sizeof(buf));
  return std::string(buf);
}

// AVERROR negates the errno value, so a plain positive ENOSPC doesn't match.
bool IsNoSpaceError(int error) { return error == AVERROR(ENOSPC) || error == AVERROR(EDQUOT); }

}  // namespace zor
