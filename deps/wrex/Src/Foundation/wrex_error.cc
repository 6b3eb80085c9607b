/*
 * Builds the pipeline's error values from plain parts or from the media library's errors, mapping
 * a null library error to the empty pointer that means success.
 */
#include "wrex_error.h"

namespace wrex {

const FErrorPtr kWrexNoError;
const std::string kWrexErrorDomain = "com.zorvalen.wrex.export";

FErrorPtr NewWrexError(int code, const std::string& description, const std::string& domain) {
  return std::make_shared<FError>(code, description, domain);
}

FErrorPtr NewWrexError(const zor::Error& error) {
  // std::string cannot be built from a null pointer, so a missing domain becomes an empty string.
  return std::make_shared<FError>(error.code, error.description, error.domain ? std::string(error.domain) : "");
}

FErrorPtr NewWrexError(const std::shared_ptr<zor::Error>& error) {
  if (!error) return kWrexNoError;
  return NewWrexError(*error);
}

}  // namespace wrex
