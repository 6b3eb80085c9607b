/*
 * Picks tracks by media type out of an asset's track list, sharing the track objects instead of
 * copying them. The two class methods work on whatever Tracks() returns.
 */
#include "asset/abstract_media_asset.h"

namespace zor {

std::vector<std::shared_ptr<MediaAssetTrack>> TracksOfType(const std::vector<std::shared_ptr<MediaAssetTrack>>& tracks,
                                                          int mediaType) {
  std::vector<std::shared_ptr<MediaAssetTrack>> out;
  for (const auto& track : tracks)
    if (track->mediaType == mediaType) out.push_back(track);
  return out;
}

std::shared_ptr<MediaAssetTrack> MainVideoTrack(const std::vector<std::shared_ptr<MediaAssetTrack>>& tracks) {
  std::shared_ptr<MediaAssetTrack> main;
  for (const auto& track : TracksOfType(tracks, AVMEDIA_TYPE_VIDEO)) {
    // The first picture track fixes the codec, as a replacement must share it. Given 640x360 and
    // then 1920x1080 of one codec, 2073600 pixels beat 230400 and the second track wins.
    if (!main) {
      main = track;
    } else if (track->codecId == main->codecId &&
               int64_t{track->width} * track->height > int64_t{main->width} * main->height) {
      main = track;
    }
  }
  return main;
}

std::vector<std::shared_ptr<MediaAssetTrack>> AbstractMediaAsset::TracksWithMediaType(int mediaType) {
  return TracksOfType(Tracks(), mediaType);
}

std::shared_ptr<MediaAssetTrack> AbstractMediaAsset::FirstTrackWithMediaType(int mediaType) {
  for (const auto& track : Tracks())
    if (track->mediaType == mediaType) return track;
  return nullptr;
}

}  // namespace zor
