/*
 * Classifies a location once, in the constructor, as plain media or a JSON playlist, and derives
 * the remote flag and a description from that. The getters then return the stored results.
 */
#include "asset/auri.h"

#include "StringUtil.h"
#include "Uri.h"
#include "asset/emu_json.h"
#include "av_toolbox/iosource/io_source_param.h"
#include "llog.h"

namespace zor {

AUri::AUri(const std::string& location, int64_t) : url_(location) {
  bool remote = brenk::StringStartsWithIgnoreCase(location, "http://") ||
                brenk::StringStartsWithIgnoreCase(location, "https://");
  if (CheckEmuJsonType(location) != kEmuJsonNotPlaylist) {
    if (remote)
      LOG(2) << "!! EmPlaylist should be local file. otherwise parser maybe slow. url: " << UrlForLog(location);
    EmuJsonDeserializer reader;
    if (!reader.Deserialize(location)) {
      const auto& playlist = *reader.playlist_;
      desc_ = "EmuJson[size:" + std::to_string(playlist.SegmentCount()) + ";first:" + playlist.GetSegment(0).url +
              "]";
      // A local playlist may list network media, so the first segment decides. After a failed
      // parse the flag of the location itself stays.
      remote = playlist.GetSegment(0).isRemote;
    } else {
      LOG(3) << "parse json failed, uri: " << UrlForLog(location);
    }
  } else if (remote && location.find('?') != std::string::npos) {
    desc_ = brenk::Uri(location).BaseUrl();
  }
  // Covers local files, remote addresses without a query and playlists that failed to parse.
  if (desc_.empty()) desc_ = location;
  isRemote_ = remote;
}

bool AUri::IsEqual(const AUri* other) const {
  // An empty location equals nothing, not even another empty one.
  if (!other || !other->IsValid()) return false;
  return other->GetUrl() == url_;
}

}  // namespace zor
