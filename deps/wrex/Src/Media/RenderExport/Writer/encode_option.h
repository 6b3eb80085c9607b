// Encoding options of one export: video (codec, container kind, size, rate,
// spherical and container tags, software H.264 parameters, colour) and audio.
#pragma once

#include <memory>
#include <optional>
#include <string>

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace wrex {

struct X264EncodeOption {
  std::string x264Preset;
  std::string videoEncoderProfile;
  std::string videoEncodeTune;
  int videoLevel = 0;  // level x 10
  std::string x264Params;  // further x264 "key=value" pairs joined by ':'; empty: none
};

// A second file written from the same frames, each scaled to this size on
// the way; everything else as the main file but the bit rate and, when set,
// the x264 preset and parameters of a software encode.
struct ScaledCopyOption {
  std::string url;
  int width = 0;
  int height = 0;
  int bitrate = 0;
  std::string x264Preset;  // empty: the main file's
  std::string x264Params;  // empty: the main file's
};

struct VideoEncodeOption {
  int codecId = 0;      // AVCodecID
  int videoFormat = 0;  // AVPixelFormat of every appended frame
  std::string fileType; // "mp4", "mov", "MOV", or an encoder name ("mjpeg")
  int width = 0;
  int height = 0;
  int bitrate = 0;
  int videoGopSize = -1;  // negative: one second of frames
  double fps = 0;
  bool isSpherical = false;
  bool albumCompatible = false;
  bool is3DLeftRight = false;
  std::string make;
  std::string model;
  std::string comment;
  std::string creationTime;  // the container's creation time, ISO 8601 as ffmpeg reads it; empty: none
  int videoType = 0;  // 1: fragmented MP4
  std::shared_ptr<X264EncodeOption> x264EncodeOption;  // null: hardware encoding
  std::optional<AVColorRange> colorRange;
  std::optional<AVColorSpace> colorSpace;
  std::shared_ptr<ScaledCopyOption> scaledCopy;  // null: one file
};

struct AudioEncodeOption {
  int audioBitrate = 0;
  int sampleRate = 48000;
  int nbSample = 0;       // 0: 1024
  int channelLayout = 2;  // 1 mono, 2 stereo
  std::string language;   // the sound track's ISO 639-2 code; empty: none (undetermined)
};

}  // namespace wrex
