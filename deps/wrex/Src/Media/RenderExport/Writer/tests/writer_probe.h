// Reading exported files back with Debian's ffprobe and ffmpeg.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace wrex {
namespace test {

// ffprobe -v error -of json <args> <file>; a null document when it fails.
nlohmann::json Probe(const std::vector<std::string>& args, const std::string& file);
// ffmpeg -v error -xerror decodes every stream of the file; true when it finishes cleanly.
bool DecodesCleanly(const std::string& file);

}  // namespace test
}  // namespace wrex
