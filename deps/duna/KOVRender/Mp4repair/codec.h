// Base of the per-track sample recognisers and their factory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "codecstats.h"
#include "match_result.h"

struct AVCodecContext;
struct AVCodec;
struct AVPacket;
struct AVFrame;

namespace zor {
namespace mp4repair {

class Atom;

class Codec {
 public:
  std::string name;                    // 4CC of the sample description
  AVCodecContext* context = nullptr;   // decoding context of the reference stream, not owned
  const AVCodec* decoder = nullptr;    // not owned
  int32_t pcmFrameSize = 0;            // bytes per audio frame of the sound description
  bool done = false;                   // timecode track already has its sample
  CodecStats stats;

  Codec() = default;
  virtual ~Codec();

  // Recogniser for the track's first sample description; null without stsd.
  static std::unique_ptr<Codec> Parse(const std::shared_ptr<Atom>& trak);

  virtual MatchResult Match(const uint8_t* buf, int len);
  virtual MatchResult Search(const uint8_t* buf, int len, int maxscan);
  virtual void Clear();
  virtual void ResetState();

  // Sends one packet and drains the frames; 0 or a negative FFmpeg error.
  static int decode(AVCodecContext* context, AVPacket* packet, AVFrame* frame);
  // A hint sample at buf; `cut` tells whether the len bytes end inside what reads as one.
  static MatchResult rtpMatch(const uint8_t* buf, int len, bool* cut = nullptr);
};

// Sample description types of uncompressed (and companded) audio.
bool IsUncompressedAudio(const std::string& type);
// Sample description types of MPEG audio (MP2, MP3) other than "mp4a".
bool IsMpegAudioDescription(const std::string& type);
// Sample description types of H.264 pictures ("avc3": parameter sets in band as well).
bool IsAvc(const std::string& type);
// Sample description types of H.264 and HEVC pictures.
bool IsAvcOrHevc(const std::string& type);
bool IsProRes(const std::string& type);
// Whether a recogniser knows the samples of the type; tracks of other types are left out.
bool HasRecogniser(const std::string& type);

// The most NAL units an H.264 or HEVC sample holds in front of its first slice (delimiter, every
// parameter set, SEI); a longer run is no picture, and walking it from each unit made a scan of
// such bytes quadratic.
constexpr int kMaxUnitsBeforeSlice = 128;

// Big-endian reads from candidate bytes; callers check the bounds.
inline uint32_t BE32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
inline uint16_t BE16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
inline uint64_t BE64(const uint8_t* p) { return (uint64_t(BE32(p)) << 32) | BE32(p + 4); }
inline uint32_t LE32(const uint8_t* p) {
  return (uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
}
inline uint16_t LE16(const uint8_t* p) { return uint16_t((p[1] << 8) | p[0]); }

// Search helper: the first offset below maxscan whose `need` bytes lie in the buffer and pass `test`.
template <typename Test>
MatchResult FirstOffset(const uint8_t* buf, int len, int maxscan, int need, float chance, Test test) {
  MatchResult r;
  for (int k = 0; k < maxscan && k + need <= len; k++) {
    if (test(buf + k)) {
      r.offset = k;
      r.chance = chance;
      return r;
    }
  }
  return r;
}

}  // namespace mp4repair
}  // namespace zor
