// AAC samples: a low-complexity frame ends where its raw data block walks to its end element;
// other frames end where one decode call stops; MPEG audio frames (under "mp4a" or their own
// description) end where their header says.
#pragma once

#include <memory>
#include <set>

#include "aac_syntax.h"
#include "codec.h"

namespace zor {
struct KOVPacket;
namespace mp4repair {

class MP4ACodec : public Codec {
 public:
  MP4ACodec();
  ~MP4ACodec() override;
  void ResetPacket();
  void Clear() override;
  void ResetState() override;
  MatchResult Match(const uint8_t* buf, int len) override;
  MatchResult Search(const uint8_t* buf, int len, int maxscan) override;
  // Low-complexity frames of another channel count (one or two) than the stream's that follow
  // each other from buf, within len bytes; 0 when the stream's sound is no such AAC.
  int FramesOfAnotherLayout(const uint8_t* buf, int len);
  // False where the bytes begin with a data or fill element of a type, tag or length that no
  // frame of the reference begins with (picture bytes in front of a frame read as one).
  bool OpensLikeTheReference(const uint8_t* buf, int len);
  // MPEG audio (under "mp4a" or its own descriptions): only a frame's header is read.
  bool MpegAudio() const;
  // The length that an MPEG audio frame's header at buf states, however few bytes follow it; 0
  // without one.
  int StatedLength(const uint8_t* buf, int len);
  // Whether the 4 bytes at buf are a header that frames of the reference's MPEG audio open with.
  bool OpensAsTheReferenceMpegAudio(const uint8_t* buf, int64_t len);
  // Whether frames of such headers follow each other from buf to one longer than the bytes left
  // up to the data's end (`left` from buf).
  bool CutMpegAudioFrame(const uint8_t* buf, int64_t left);

 private:
  // The layer of the stream's MPEG audio frames.
  int MpegLayer();
  // The stream's layout as its raw data blocks are walked.
  AacLayout Layout() const;
  // Forgets the decoder and the pending input, then matches once more on a fresh decoder
  // unless `noRetry` (a fresh decoder already refused the bytes, or this is the retry).
  MatchResult MatchAfresh(const uint8_t* buf, int len, bool noRetry);
  // A decoder of its own, made from the reference stream's parameters, so that bytes
  // that reconfigured it can be forgotten by making it anew.
  AVCodecContext* Decoder();
  void DropDecoder();

  AVCodecContext* decoder_ = nullptr;
  bool retried = false;
  // The data and fill elements that open frames of the reference, read from their first bytes
  // once asked.
  std::set<int64_t> leadingElements_;
  bool leadingElementsRead_ = false;
  // The instance tags of the reference frames' first channel elements (AacLayout::channelTags).
  uint16_t ReferenceChannelTags();
  uint16_t channelTags_ = 0;
  bool channelTagsRead_ = false;
  int mpegLayer_ = 0;  // 0 until asked

  // Channel count and rate of the reference stream, noted before the first decode.
  int channels_ = -1;
  int sampleRate_ = 0;
  std::shared_ptr<AVFrame> frame;
  std::shared_ptr<KOVPacket> packet;  // decoder input, pointing into the candidate while it decodes
};

// Whether a sample of `codec` read at p (m bytes) opens as the reference's samples do; only AAC
// tells (its first element's kind and tags), every other codec's does.
bool OpensLikeItsReference(Codec* codec, const uint8_t* p, int64_t m);

}  // namespace mp4repair
}  // namespace zor
