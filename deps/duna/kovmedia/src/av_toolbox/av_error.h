// Error record of the media library and FFmpeg error texts.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

namespace zor {

struct Error {
  int32_t code = 0;
  const char* domain = nullptr;  // static text, never copied
  std::string description;
};

extern const char* const kFFmpegErrorDomain;
extern const char* const kAVDecoderErrorDomain;
extern const char* const kAVEncoderErrorDomain;

std::shared_ptr<Error> NewError(int code, const char* domain);
std::shared_ptr<Error> NewErrorWithDescription(int code, const char* domain, const std::string& description);

// Description: the FFmpeg text of `error`, then "(text)" when text is not empty.
std::shared_ptr<Error> NewAVError(int error, const std::string& text);
std::shared_ptr<Error> NewAVDecoderError(int error, const std::string& text);
std::shared_ptr<Error> NewAVEncoderError(int error, const std::string& text);

// "domain:<domain>, code:<code>, desc:<description>"
std::ostream& operator<<(std::ostream& os, const Error& error);

std::string FFmpegErrorToString(int error);

// Whether an FFmpeg error is that of a write that found the disk (or the user's quota) full.
bool IsNoSpaceError(int error);

}  // namespace zor
