// Base64 (RFC 4648 standard alphabet) decoding.
#pragma once

#include <string>

// Stops at the first "=" or character outside the alphabet; the bytes of
// the complete and final partial groups before it are kept.
std::string base64_decode(const std::string& text);
