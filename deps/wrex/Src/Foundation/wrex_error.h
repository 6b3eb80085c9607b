// Error value of the export pipeline: {code, description, domain} behind a shared
// pointer; success is exactly the empty pointer kWrexNoError.
#pragma once

#include <memory>
#include <string>

#include "av_toolbox/av_error.h"

namespace wrex {

struct FError {
  FError(int c, std::string desc, std::string dom)
      : code(c), description(std::move(desc)), domain(std::move(dom)) {}
  const int code;
  const std::string description;
  const std::string domain;
};

using FErrorPtr = std::shared_ptr<FError>;

extern const FErrorPtr kWrexNoError;
extern const std::string kWrexErrorDomain;

FErrorPtr NewWrexError(int code, const std::string& description, const std::string& domain);
FErrorPtr NewWrexError(const zor::Error& error);
// kWrexNoError for the media library's no-error value.
FErrorPtr NewWrexError(const std::shared_ptr<zor::Error>& error);

}  // namespace wrex
