// Presentation order of video samples rebuilt from the picture order counts of their slices.
#pragma once

#include <cstdint>
#include <vector>

struct AVCodecContext;
struct AVCodecParserContext;

namespace zor {
namespace mp4repair {

// Picture order count of each sample, in decode order, read by FFmpeg's parser of the stream's
// codec with the reference's parameter sets, one sample after the other as the scan finds them.
// MPEG-4 Part 2 pictures are counted from their VOP types: a B-VOP shows at once, an I- or P-VOP
// when the next of them is decoded.
class PictureOrder {
 public:
  explicit PictureOrder(const AVCodecContext* reference);
  ~PictureOrder();
  PictureOrder(const PictureOrder&) = delete;
  PictureOrder& operator=(const PictureOrder&) = delete;

  // The next sample: `size` bytes at data, of which `available` may be read.
  void Add(const uint8_t* data, int32_t size, int64_t available);
  // Add, where the sample's count goes on with the pattern that the counts before it repeat (each
  // one step on from the one a period before, over the last two periods, or over two periods that
  // end a few pictures before it and for the sample): true then. Otherwise
  // its count is taken back (the sample is left out, and the counts restart at the next sync sample).
  bool AddFollowing(const uint8_t* data, int32_t size, int64_t available);
  // False when a sample had none (not H.264 or HEVC, or bytes the parser does not take).
  bool Counts(std::vector<int32_t>* pocs) const;
  // Whether the sample, read as going on from the samples before it, gets a count at or below one of
  // the last a decoder may still hold (HEVC: a clean random access picture is counted on from the
  // pictures in front of it, so that behind damage it may show before them). The sample is not
  // added; the counts are to restart with it.
  bool CountGoesBack(const uint8_t* data, int32_t size, int64_t available);
  // The next sample starts a coded sequence of its own (the scan resumed behind damage): its
  // counts do not go on from the samples before.
  void Restart();
  // Samples at which a coded sequence starts after a restart.
  const std::vector<size_t>& Restarts() const { return restarts_; }
  // Damage took samples behind the last one added. Where the B-VOPs behind the I- or P-VOP held,
  // in front of the damage and behind it, outnumber those behind the one before, the damage took
  // an I- or P-VOP that those behind it follow: the one held shows before them.
  void Lost();
  // The data ends inside the picture behind the last one added (its first `available` bytes at
  // data). Where that is a B-VOP, the I- or P-VOP held shows behind it and the B-VOPs the end took
  // with it: as many as followed the anchor before.
  void EndsInsidePicture(const uint8_t* data, int64_t available);

 private:
  // The sample with its slices cut to their first bytes: the parser reads parameter sets and
  // slice headers only. False where the units do not add up to the sample.
  bool Heads(const uint8_t* data, int32_t size);

  AVCodecContext* context_ = nullptr;
  AVCodecParserContext* parser_ = nullptr;
  bool ok_ = false;
  bool hevc_ = false;
  bool mpeg4_ = false;
  int32_t shown_ = 0;        // MPEG-4: pictures counted so far
  int64_t heldAnchor_ = -1;  // the I- or P-VOP not yet counted
  int32_t bVops_ = 0;        // MPEG-4: B-VOPs behind the anchor held
  int32_t lastBVops_ = 0;    // and behind the anchor before it
  int64_t lostAt_ = -1;      // MPEG-4: the first sample behind damage, while B-VOPs follow it
  int lengthSize_ = 0;  // bytes of each unit's length; 0: units not length-prefixed
  std::vector<uint8_t> heads_;
  std::vector<int32_t> pocs_;
  std::vector<size_t> restarts_;
};

// Composition offsets (presentation minus decode time, plus `shift`, never negative) of samples with
// the given decode durations. A new coded sequence starts at a sync sample whose count goes back,
// and at each of `restarts`. Empty when every sample shows in decode order. `held`: time by which
// each sample's decode duration is to be lengthened (pictures left out behind it), none if empty.
// `lost`: samples that follow damage whose time is lost (as the sound beside it lost its own), in
// order; a sequence that holds one shows its pictures at the decode times in presentation order.
std::vector<int32_t> CompositionOffsets(const std::vector<int32_t>& pocs, const std::vector<bool>& sync,
                                        const std::vector<int32_t>& durations, int32_t* shift,
                                        const std::vector<size_t>& restarts = {},
                                        const std::vector<int64_t>& held = {},
                                        const std::vector<size_t>& lost = {});

// The most pictures that come before one picture in decode order and after it in presentation
// order, within each coded sequence: the reordering a decoder must allow for. Counted up to 17,
// one more than any parameter set allows.
int32_t ReorderDepth(const std::vector<int32_t>& pocs, const std::vector<bool>& sync,
                     const std::vector<size_t>& restarts = {});

// Decode durations of pictures of `frameDuration` / `per` units from their counts: a picture whose
// next one in presentation order is some counts further (pictures dropped between them) shows that
// much longer. Durations of a fraction of a unit are rounded in turn (SlotTime), gaining or losing
// no time. Empty when the counts give no step. `lost`: samples that follow damage whose time is lost
// (as the sound beside it lost its own), in order; the counts start again at each, and the sequences
// on either side of one lengthen no picture.
std::vector<int32_t> PictureDurations(const std::vector<int32_t>& pocs, const std::vector<bool>& sync,
                                      int64_t frameDuration, const std::vector<size_t>& restarts = {},
                                      int64_t per = 1, const std::vector<size_t>& lost = {});

// Start of the picture after `slots` pictures of `duration` / `per` units each, to the nearest unit.
int64_t SlotTime(int64_t slots, int64_t duration, int64_t per);

}  // namespace mp4repair
}  // namespace zor
