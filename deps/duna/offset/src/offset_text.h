// Locale-independent pieces of the offset text form: splitting at "_",
// atoi/atof-style field reads and printf-style appends with "." as the
// decimal point whatever the process locale.
#pragma once

#include <string>
#include <vector>

namespace zor {
namespace offset_text {

// Cuts at every separator; empty pieces count ("" gives one empty field).
std::vector<std::string> Split(const std::string& text, char separator);

// The integer prefix as atoi reads it (empty gives 0), clamped to int.
int ReadInt(const std::string& field);
// The number prefix as atof reads it, in the C locale.
double ReadDouble(const std::string& field);

// Appends printf-style output formatted in the C locale.
void AppendF(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace offset_text
}  // namespace zor
