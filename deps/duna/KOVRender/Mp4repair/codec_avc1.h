// H.264 samples: length-prefixed NAL units of one picture, checked against slice headers.
#pragma once

#include "codec.h"

namespace zor {
namespace mp4repair {

struct H264sps {
  int32_t frameNumBits = 0;
  bool fieldPicAllowed = false;
};

// Bit cursor over a bounded byte range, most significant bit first.
struct BitCursor {
  const uint8_t* p = nullptr;
  int bit = 0;
  const uint8_t* end = nullptr;
  bool overrun = false;
};

struct NalInfo {
  int32_t length = 0;
  int32_t refIdc = 0;
  int32_t type = 0;
  int32_t firstMb = 0;
  int32_t sliceType = 0;
  int32_t ppsId = 0;
  int32_t frameNum = 0;
  int32_t fieldPic = 0;
  int32_t bottomField = 0;
  int32_t idr = 0;
  int32_t idrPicId = 0;
  // The unit's last byte is zero, which no encoder writes: bytes that were never written, or others.
  bool zeroEnd = false;

  static uint32_t golomb(BitCursor& cursor);
  static uint32_t readBits(int count, BitCursor& cursor);
  bool getNalInfo(const H264sps& sps, int available, const uint8_t* buf);
};

class AVC1Codec : public Codec {
 public:
  MatchResult Match(const uint8_t* buf, int len) override;
  MatchResult Search(const uint8_t* buf, int len, int maxscan) override;
  // The header of the first slice of a sample of `len` bytes; false without one.
  bool FirstSlice(const uint8_t* buf, int len, NalInfo* slice);
  // Whether the frame whose first slice is `next` comes right behind the frame of `last` or behind
  // pictures that no other refers to (by their frame numbers); `idrMayBeLost`: an IDR picture may
  // lie between them.
  bool Follows(const NalInfo& last, const NalInfo& next, bool idrMayBeLost) const;
  // Frame numbers before they come round again (known once a sample was read).
  int32_t FrameNumbers() const { return 1 << sps_.frameNumBits; }
  // Whether `n` bytes are one filler data unit by its header and length, whose payload holds
  // nothing but filler bytes, the stop bit's byte and what damage leaves (zeros, erased flash).
  static bool FillerUnit(const uint8_t* p, int64_t n);
  // The picture at the start of `len` bytes that end the media data inside its filler data (its
  // slices whole, the filler's bytes up to the end all 0xFF): Match of the bytes before the
  // filler. No match otherwise.
  MatchResult MatchBeforeCutFiller(const uint8_t* buf, int len);
  // Whether the sample is a picture of P or B slices with a recovery point in front of them (the
  // sync sample of a stream that refreshes its picture gradually).
  bool RefreshPoint(const uint8_t* buf, int len);

  // The reference's sync samples are such pictures: the recording's are sync samples too.
  bool refreshPointsSync = false;

 private:
  bool Sps(H264sps* sps);
  const AVCodecContext* spsContext_ = nullptr;  // context the cached values belong to
  bool spsValid_ = false;
  H264sps sps_;
};

}  // namespace mp4repair
}  // namespace zor
