// Binary file opening for model data and dumps.
#pragma once

#include <cstdio>
#include <string>

namespace lumo {
namespace file_utils {

// fopen with "wb" or "rb"; null (and an error line) when the file cannot be opened.
FILE* OpenBinaryFile(const std::string& path, bool write);
FILE* OpenBinaryFileToRead(const std::string& path);

}  // namespace file_utils
}  // namespace lumo
