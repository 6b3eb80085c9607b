/*
 * Opens a path as an FFmpeg input with the file protocol alone allowed.
 */
#include "av_toolbox/iosource/local_file_input.h"

namespace zor {

std::string LocalFileUrl(const std::string& path) { return "file:" + path; }

int OpenLocalInput(AVFormatContext** ctx, const std::string& path, AVDictionary** options) {
  AVDictionary* own = nullptr;
  AVDictionary** dict = options ? options : &own;
  av_dict_set(dict, "protocol_whitelist", "file", 0);
  av_dict_set(dict, "protocol_blacklist", nullptr, 0);
  const int ret = avformat_open_input(ctx, LocalFileUrl(path).c_str(), nullptr, dict);
  // Stays null when the caller passed options, so the caller's dictionary is untouched and remains
  // theirs to free.
  av_dict_free(&own);
  return ret;
}

}  // namespace zor
