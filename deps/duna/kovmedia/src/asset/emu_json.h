// Playlist locations: a JSON file on disk or over HTTP(S), or JSON text behind "EmuJson:".
#pragma once

#include <memory>
#include <string>

#include "asset/em_playlist.h"
#include "av_toolbox/av_error.h"

namespace zor {

extern const char* const kEmuJsonProtocol;  // "EmuJson:"
extern const char* const kPlaylistErrorDomain;

constexpr int kEmuJsonNotPlaylist = 0;
constexpr int kEmuJsonFile = 1;
constexpr int kEmuJsonInline = 2;

constexpr int kErrorOpenJsonFile = -57012301;
constexpr int kErrorInvalidJson = -57012302;

// 2 inline playlist, 1 playlist file, 0 not a playlist.
int CheckEmuJsonType(const std::string& location);

// Longest duration of a playlist segment and of the whole clip (about 31 years):
// every time of such a clip stays exact in nanoseconds within 64 bits.
constexpr double kMaxPlaylistDurationMs = 1e12;

// Null for a playlist that can be read as a clip; kErrorInvalidJson for a null or
// empty one, or one whose durations (each, or their sum) are not finite, negative
// or above kMaxPlaylistDurationMs.
std::shared_ptr<Error> CheckPlaylist(const std::shared_ptr<EmPlaylist>& playlist);

class EmuJsonDeserializer {
 public:
  std::shared_ptr<Error> Deserialize(const std::string& location);
  std::shared_ptr<Error> DeserializeContent(const std::string& text);

  // Certificate bundle that https playlists are verified against (the system's by default).
  void SetCaFile(const std::string& path) { caFile_ = path; }

  std::string url_;
  std::shared_ptr<EmPlaylist> playlist_;

 private:
  std::shared_ptr<Error> DeserializeContentInternal(const std::string& text);
  bool Fetch(const std::string& location, std::string* body);

  std::string caFile_;
};

}  // namespace zor
