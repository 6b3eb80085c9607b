#include "codec.h"

#include <algorithm>
#include <iostream>

#include "atom.h"
#include "codec_alac.h"
#include "codec_avc1.h"
#include "codec_hev1.h"
#include "codec_mp4a.h"
#include "codec_mp4v.h"
#include "codec_pcm.h"
#include "codec_rtp.h"
#include "codec_signature.h"
#include "codec_text.h"
#include "llog.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace zor {
namespace mp4repair {

bool IsUncompressedAudio(const std::string& type) {
  static const char* const kTypes[] = {"raw ", "twos", "sowt", "lpcm", "in24", "in32", "fl32",
                                       "fl64", "ulaw", "alaw", "NONE", "ipcm", "fpcm"};
  for (const char* t : kTypes)
    if (type == t) return true;
  return false;
}

// MPEG audio under descriptions of its own, as MOV muxers write MP2 and MP3.
bool IsMpegAudioDescription(const std::string& type) {
  return type == ".mp2" || type == ".mp3" || type == std::string("ms\0U", 4);
}

bool IsAvc(const std::string& type) { return type == "avc1" || type == "avc3"; }

bool IsAvcOrHevc(const std::string& type) { return IsAvc(type) || type == "hev1" || type == "hvc1"; }

// Every ProRes profile writes its frames with the same "icpf" header.
bool IsProRes(const std::string& type) {
  static const char* const kTypes[] = {"apch", "apcn", "apcs", "apco", "ap4h", "ap4x"};
  for (const char* t : kTypes)
    if (type == t) return true;
  return false;
}

bool HasRecogniser(const std::string& type) {
  static const char* const kTypes[] = {"avc1", "avc3", "hev1", "hvc1", "mp4a", "alac", "mp4v", "tmcd", "text", "tx3g",
                                       "gpmd", "camm", "fdsc", "mebx", "priv", "rtp "};
  for (const char* t : kTypes)
    if (type == t) return true;
  return IsProRes(type) || IsUncompressedAudio(type) || IsMpegAudioDescription(type);
}

namespace {

std::unique_ptr<Codec> MakeCodec(const std::string& type) {
  if (IsAvc(type)) return std::make_unique<AVC1Codec>();
  if (type == "hev1" || type == "hvc1") return std::make_unique<HEV1Codec>();
  // MPEG audio frames state their length, under "mp4a" or a description of their own.
  if (type == "mp4a" || IsMpegAudioDescription(type)) return std::make_unique<MP4ACodec>();
  if (type == "alac") return std::make_unique<ALACCodec>();
  if (type == "mp4v") return std::make_unique<MP4VCodec>();
  if (IsProRes(type)) return std::make_unique<APCHCodec>();
  if (type == "tmcd") return std::make_unique<TMCDCodec>();
  // 3GPP timed text keeps the text sample's form: length, text, modifier boxes.
  if (type == "text" || type == "tx3g") return std::make_unique<TEXTCodec>();
  if (type == "gpmd") return std::make_unique<GPMDCodec>();
  if (type == "camm") return std::make_unique<CAMMCodec>();
  if (type == "fdsc") return std::make_unique<FDSCCodec>();
  if (type == "mebx") return std::make_unique<MBEXCodec>();
  if (type == "priv") return std::make_unique<MIJDCodec>();
  if (type == "rtp ") return std::make_unique<RTPCodec>();
  if (IsUncompressedAudio(type)) return std::make_unique<PCMCodec>();
  // No recogniser: the base answers no match everywhere, and the driver leaves the track out.
  return std::make_unique<Codec>();
}

// Sound description fields; a description too short for them reads as 0.
int32_t Int16At(Atom& stsd, int64_t offset) {
  return offset + 2 <= stsd.ContentSize() ? stsd.ReadInt16(offset) : 0;
}
int32_t Int32At(Atom& stsd, int64_t offset) { return offset + 4 <= stsd.ContentSize() ? stsd.ReadInt(offset) : 0; }

// Whether each of the `entries` sample descriptions is the first's bytes again (as some muxers and
// editors write it): the track's samples follow one description.
bool RepeatsTheFirst(const Atom& stsd, uint32_t entries) {
  const std::vector<uint8_t>& c = stsd.content;
  if (entries < 2 || c.size() < 16) return false;
  const size_t size = BE32(&c[8]);
  if (size < 8 || (c.size() - 8) / size < entries) return false;
  for (uint32_t k = 1; k < entries; k++)
    if (!std::equal(c.begin() + 8, c.begin() + 8 + static_cast<std::ptrdiff_t>(size),
                    c.begin() + 8 + static_cast<std::ptrdiff_t>(k * size)))
      return false;
  return true;
}

}  // namespace

Codec::~Codec() = default;

std::unique_ptr<Codec> Codec::Parse(const std::shared_ptr<Atom>& trak) {
  auto stsd = trak ? trak->AtomByName("stsd") : nullptr;
  if (!stsd) {
    LOG(3) << "Missing stsd box (sample descriptions).\n";
    return nullptr;
  }
  const uint32_t entries = stsd->ReadUInt(4);
  // Of descriptions of several kinds, which one the damaged file's samples follow is not known.
  if (entries != 1 && !RepeatsTheFirst(*stsd, entries))
    throw std::string("a track has " + std::to_string(entries) + " sample descriptions");
  char type[5];
  stsd->ReadChar(type, 12, 4);
  int32_t version = Int16At(*stsd, 24);
  int32_t channels = Int16At(*stsd, 32);
  int32_t bits = Int16At(*stsd, 34);
  std::string fourcc(type, 4);
  int32_t frameSize = 0;
  if (version == 2) {
    // Bytes per packet over frames per packet; for uncompressed audio a packet is one frame.
    int32_t bytesPerPacket = Int32At(*stsd, 72), framesPerPacket = Int32At(*stsd, 76);
    frameSize = framesPerPacket > 0 ? bytesPerPacket / framesPerPacket : 0;
    if (frameSize <= 0) {
      // Channels and bits per channel; a product past the 32-bit range leaves the size unknown.
      const int64_t size = int64_t(Int32At(*stsd, 56)) * Int32At(*stsd, 64) / 8;
      frameSize = size > 0 && size <= INT32_MAX ? int32_t(size) : 0;
    }
  } else if (version == 1) {
    frameSize = Int32At(*stsd, 52);
  } else if (version == 0) {
    frameSize = channels * bits / 8;
  }
  // Companded audio keeps one byte per sample, whatever sample size the description states.
  if ((fourcc == "ulaw" || fourcc == "alaw") && channels > 0) frameSize = channels;

  std::unique_ptr<Codec> codec = MakeCodec(fourcc);
  codec->name = fourcc;
  codec->pcmFrameSize = frameSize;
  return codec;
}

MatchResult Codec::Match(const uint8_t*, int) { return MatchResult(); }
MatchResult Codec::Search(const uint8_t*, int, int) { return MatchResult(); }
void Codec::Clear() { decoder = nullptr; }
void Codec::ResetState() {}

int Codec::decode(AVCodecContext* context, AVPacket* packet, AVFrame* frame) {
  int ret = avcodec_send_packet(context, packet);
  if (ret < 0) {
    std::cerr << "Error submitting the packet to the decoder\n";
    return ret;
  }
  for (;;) {
    ret = avcodec_receive_frame(context, frame);
    if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return 0;
    if (ret < 0) {
      LOG(3) << "Error during decoding\n";
      return ret;
    }
  }
}

}  // namespace mp4repair
}  // namespace zor
