// One track of the reference recording: its sample tables, read and rebuilt.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "atom.h"
#include "codec.h"
#include "sample_entry.h"

namespace zor {
namespace mp4repair {

// Upper bound on the samples of one track, against counts that a damaged table claims.
constexpr int64_t kMaxTrackSamples = 1 << 24;

struct ChunkEntry {
  int64_t offset = 0;
  int32_t size = 0;
  int32_t sampleCount = 0;
  int32_t firstSample = 0;
};

class Track {
 public:
  std::shared_ptr<Atom> trak;
  std::string handlerType;
  int32_t timeScale = 0;
  int64_t duration = 0;
  std::unique_ptr<Codec> codec;

  int32_t constantDuration = 0;
  std::vector<int32_t> sampleDurations;
  int32_t sampleCount = 0;
  int32_t samplesPerChunk = 0;  // -1 unknown, 0 varying
  int32_t defaultSize = 0;
  std::vector<int32_t> sampleSizes;

  std::vector<int32_t> packetSizes;
  std::vector<int64_t> packetOffsets;
  std::vector<int32_t> keyframes;
  std::vector<ChunkEntry> chunks;
  // Rebuilt presentation order of a track with reordered pictures: one offset per packet and the
  // media time at which the first picture shows. Empty when the pictures show in decode order.
  std::vector<int32_t> compositionOffsets;
  int32_t compositionShift = 0;
  // Most pictures that precede one in decode order and follow it in presentation order.
  int32_t reorderDepth = 0;
  // The sample durations are the scan's own, one per recovered sample (not the reference's).
  bool scanDurations = false;
  // The damaged file's own composition offsets of the recovered samples, where its finished index
  // gave their durations (Mp4::TakeOwnIndexTimes); empty otherwise.
  std::vector<int32_t> ownCompositionOffsets;
  // Picture duration that the video's parameter sets give (their frame rate), 0 when unknown,
  // and exactly: bitstreamTicks / bitstreamPer units (0 when only the rounded one is known).
  int32_t bitstreamDuration = 0;
  int64_t bitstreamTicks = 0, bitstreamPer = 1;
  // The recovered samples' duration where it is no whole number of units: pictureTicks / picturePer
  // (the sample durations take it in turn, rounded); 0 otherwise.
  int64_t pictureTicks = 0, picturePer = 1;
  // The pictures are timed by their own bitstream (that rate and their picture order counts).
  bool bitstreamTiming = false;
  // The mean of the reference's durations where they vary and that rate times the pictures in their
  // place, 0 otherwise: the other timing, which the sound beside them may bear out
  // (Mp4::TimePicturesByTheirSound).
  double varyingMean = 0;
  // The reference's edit that shows the media: the first one not empty (media time -1), its
  // index, and the movie time the empty edits before it hold the track back.
  int32_t editEntry = 0;
  // Media time at which that edit starts (audio priming the players skip).
  int64_t editMediaTime = 0;
  // Sound: the part of that media time by which the reference was trimmed, not primed: as far as
  // its pictures' edit starts past their first shown (the rebuilt pictures show from theirs).
  int64_t editTrim = 0;
  int64_t editDelay = 0;
  // The reference's longest chunk and longest run from one sync sample to the next, in the
  // track's time units (0 without sync samples).
  int64_t longestChunk = 0;
  int64_t longestSyncGap = 0;
  // Pictures from one of the reference's sync samples to the next where they all come at that one
  // interval (0 otherwise); but from the first, which may come sooner (the second of an open GOP's
  // decodes ahead of its leading pictures): that interval then, 0 where it is the others'.
  int64_t syncInterval = 0;
  int64_t firstSyncInterval = 0;
  // The reference's own duration, in the track's time units.
  int64_t referenceDuration = 0;
  // Media time at which the reference's first picture shows by its composition offsets (0 without).
  int64_t referenceFirstShown = 0;
  // Frame rate that the parameter sets of the reference's first sync sample give (0: not known).
  int32_t referenceRateNum = 0, referenceRateDen = 1;
  // Pictures passed over behind damage while a sync sample was due: after which sample (-1: before
  // the first one kept) and how many. Their time is kept, so later pictures stay beside their sound.
  std::vector<std::pair<int64_t, int64_t>> passedOver;
  // Media time that those before the first picture hold the track back (an empty edit).
  int64_t passedOverDelay = 0;

  Track() = default;

  // A sample's duration in the reference: its one duration, or that of its middle sample (its last
  // is shorter); 0 without durations.
  int64_t UsualDuration() const {
    return constantDuration > 0        ? constantDuration
           : sampleDurations.empty() ? 0
                                     : sampleDurations[sampleDurations.size() / 2];
  }

  bool Parse(const std::shared_ptr<Atom>& trak_box);
  void GetSampleTimes(const std::shared_ptr<Atom>& trak_box);
  void GetSampleSizes(const std::shared_ptr<Atom>& trak_box);
  void GetChunkOffsets(const std::shared_ptr<Atom>& trak_box);
  void GetSampleToChunk(const std::shared_ptr<Atom>& trak_box);
  void GetEdit(const std::shared_ptr<Atom>& trak_box);
  // referenceFirstShown, after GetSampleTimes.
  void GetFirstShown(const std::shared_ptr<Atom>& trak_box);
  // The longest chunk of the parsed sample tables, in time units.
  int64_t LongestChunk() const;
  // The longest run from one sync sample of a track box to the next (or to its end), in time units.
  static int64_t LongestSyncGap(const Atom& trak, int64_t duration);
  // The one interval of a track box's sync samples (at least three of them), 0 without one; or the
  // one of all but the first (at least four of them, or three where the second's leading pictures make
  // the first up), where the first is shorter: that one in `first`. After GetSampleTimes.
  int64_t SyncInterval(const Atom& trak, int64_t* first) const;
  // Of the samples from `sample` to `end` (decode order), those right behind `sample` that show
  // before it: an open GOP's leading pictures.
  int64_t LeadingPictures(const Atom& trak, int64_t sample, int64_t end) const;

  void Clear();
  void FixTimes();
  // Each sample lasts `ticks` / `per` units: one duration where that is a whole number, else the
  // durations rounded in turn (pictureTicks / picturePer).
  void TimeEvenly(int64_t ticks, int64_t per);
  // The scan's own durations (sampleDurations) take the delay that the reference's first sample
  // holds beyond the others: sound that a muxer without edits starts later than its first frame.
  void KeepStartDelay(const std::vector<int32_t>& reference);
  // Lengthens the picture before each run of passed-over pictures by their time (after FixTimes).
  void KeepPassedOverTime();
  // Bytes that one sample of a fixed-size track occupies in the media data.
  int64_t BytesPerSample() const;
  // Bytes of one audio frame of uncompressed sound; a sample may hold several (a fragmented
  // recording's packets).
  int64_t BytesPerFrame() const;

  // Media time from the first picture shown to the end of the last one: the decode duration, or
  // more where pictures decoded last show after it (a recording cut behind a run of B-pictures).
  int64_t PresentedDuration() const;
  // Adds `delay` (movie time) to the empty edit before the media's, made where there is none.
  void HoldBack(Atom& elst, bool wide, int64_t delay);
  // Media time at which the rebuilt media's edit starts, and how much of the media it shows (the
  // sound's priming skipped).
  int64_t EditStart() const;
  int64_t ShownDuration() const;
  // Bit rates of the rebuilt samples (after FixTimes).
  BitRates SampleBitRates() const;
  void WriteToAtoms(int32_t movieTimeScale);
  void SaveSampleTimes();
  void SaveKeyframes();
  void SaveSampleSizes();
  void SaveSampleGroups();
  void SaveSampleToChunk();
  // A chunk of samples of one size (uncompressed sound) shorter than one sample: it holds none.
  bool HoldsNoSample(size_t chunk) const;
  void SaveChunkOffsets();
  void SaveCompositionOffsets();
};

// The composition offsets a `ctts` box gives, one a sample, for at most `limit` samples (fewer
// where its entries end sooner); signed in a version 1 box.
std::vector<int64_t> CompositionOffsetsOf(Atom& ctts, int64_t limit);

// Version-aware fields of the header boxes (version 1 carries 64-bit times). A version 0 header
// whose 32-bit duration cannot hold the one set becomes version 1.
int32_t HeaderTimeScale(Atom& header);
int64_t HeaderDuration(Atom& header);
void SetHeaderDuration(Atom& header, int64_t duration);
int64_t TrackHeaderDuration(Atom& tkhd);
void SetTrackHeaderDuration(Atom& tkhd, int64_t duration);
// Creation and modification times of an mvhd, tkhd or mdhd, in seconds since 1904.
struct HeaderTimes {
  uint64_t creation = 0;
  uint64_t modification = 0;
};
// False when the box is too short for its version's times.
bool ReadHeaderTimes(Atom& header, HeaderTimes* times);
// A version 0 header whose 32-bit fields cannot hold the times becomes version 1.
void WriteHeaderTimes(Atom& header, const HeaderTimes& times);
// Duration converted to another time scale, rounded up; a time scale of 0 counts as 600.
int64_t RescaleUp(int64_t duration, int64_t from, int64_t to);

}  // namespace mp4repair
}  // namespace zor
