// Coded packets of one recording in file order: its first video track, its
// first audio track, a seek to milliseconds and an end-of-file flag.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "asset/media_asset.h"
#include "wrex_error.h"

namespace wrex {

class MediaPacketReader {
 public:
  // Code of the error of a file without video.
  static constexpr int kNoVideoTrack = -20001;

  MediaPacketReader();
  ~MediaPacketReader();
  MediaPacketReader(const MediaPacketReader&) = delete;
  MediaPacketReader& operator=(const MediaPacketReader&) = delete;

  std::shared_ptr<FError> Init(const std::string& url, int64_t option);
  std::shared_ptr<zor::MediaAssetTrack> GetVideoTrack() const { return videoTrack_; }
  std::shared_ptr<zor::MediaAssetTrack> GetAudioTrack() const { return audioTrack_; }
  bool IsEOF() const { return eof_; }
  // Backward: reading resumes at the key packet at or before ms; at the file's start before
  // anything is read, where reading begins.
  std::shared_ptr<FError> Seek(double ms);
  // A wanted stream of 0 or less takes any stream; the end leaves `out` as it was.
  std::shared_ptr<FError> NextPacket(std::shared_ptr<zor::MediaSample>& out, int wantedStream);
  // Any thread; also reaches an open in progress, and one that starts later.
  void Interrupt();

 private:
  std::shared_ptr<zor::MediaAsset> asset_;
  std::shared_ptr<zor::MediaAssetTrack> videoTrack_;
  std::shared_ptr<zor::MediaAssetTrack> audioTrack_;
  bool eof_ = false;
  bool read_ = false;  // a packet was handed out since the open
  bool firstVideoKeyCheck_ = true;
  std::mutex interruptMutex_;  // guards asset_ against Interrupt and interrupted_
  bool interrupted_ = false;
};

}  // namespace wrex
