// A local file opened through FFmpeg: the path is a file's name whatever it holds ("pipe:0.mp4",
// "concat:a|b.mp4" and "file:x.mp4" name files), and no protocol but the file one is let in.
#pragma once

#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

namespace zor {

// The FFmpeg URL of the file at `path`.
std::string LocalFileUrl(const std::string& path);

// avformat_open_input of the file at `path`; FFmpeg's result. `options` as avformat_open_input
// takes them (nullptr: none); a protocol list in them is replaced.
int OpenLocalInput(AVFormatContext** ctx, const std::string& path, AVDictionary** options = nullptr);

}  // namespace zor
