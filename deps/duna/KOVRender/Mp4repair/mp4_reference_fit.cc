// Whether the reference fits the damaged file: its video codec and parameter sets must decode the
// damaged file's first keyframe whose sets are whole; in-band sets of the damaged file replace the
// reference's.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>

#include "codec.h"
#include "codec_alac.h"
#include "codec_avc1.h"
#include "codec_hev1.h"
#include "codec_signature.h"
#include "fragments.h"
#include "keyframe_decode.h"
#include "llog.h"
#include "log_level.h"
#include "mp4.h"
#include "parameter_sets.h"
#include "sample_entry.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

namespace zor {
namespace mp4repair {
namespace {

// What a video track's first sample description says of how its pictures decode: the picture size
// and, of an HEVC record, its chroma format and bit depths (0 and -1 where it has none).
struct PictureFormat {
  int width = 0, height = 0;
  int chroma = -1, lumaBits = -1, chromaBits = -1;
};

PictureFormat FormatOf(Atom& trak) {
  PictureFormat format;
  auto stsd = trak.AtomByName("stsd");
  if (!stsd || stsd->content.size() < 8 + 36) return format;
  const std::vector<uint8_t>& c = stsd->content;
  format.width = (c[8 + 32] << 8) | c[8 + 33];
  format.height = (c[8 + 34] << 8) | c[8 + 35];
  int64_t at = 0, size = 0;
  if (FindRecordBox(*stsd, "hvcC", &at, &size) && size >= 8 + 19) {
    format.chroma = c[at + 8 + 16] & 3;
    format.lumaBits = 8 + (c[at + 8 + 17] & 7);
    format.chromaBits = 8 + (c[at + 8 + 18] & 7);
  }
  return format;
}

// A keyframe of the damaged file and the configuration record made of the parameter sets it
// carries in band (empty where it carries none, or the stream's own).
struct Keyframe {
  bool found = false;
  size_t index = 0;
  std::vector<uint8_t> sample, record;
};

constexpr size_t kKeyframesSearched = 16;

// Whether a keyframe's parameter sets are whole: none in band, the stream's own, or all that a
// record needs; `record` takes the record made of those it carries (empty for the first two).
bool WholeSets(const std::vector<NalUnit>& stream, const uint8_t* sample, int64_t size, bool hevc,
               std::vector<uint8_t>* record) {
  std::vector<NalUnit> inBand = InBandParameterSets(sample, size, hevc);
  record->clear();
  if (inBand.empty() || inBand == stream) return true;
  *record = hevc ? HevcConfigurationRecord(inBand) : AvcConfigurationRecord(inBand);
  return !record->empty();
}

// The first of the track's keyframes from keyframes[from] whose parameter sets are whole: none in
// band, the stream's own, or all that a record needs. A keyframe whose head was lost to zeros
// carries only some of them and is passed over. With `own`, only a keyframe with a record of its own.
Keyframe WholeKeyframe(const Track& track, BufferedAtom& window, const AVCodecParameters* parameters, bool hevc,
                       size_t from, bool own) {
  Keyframe keyframe;
  const std::vector<NalUnit> stream = RecordParameterSets(parameters->extradata, parameters->extradata_size, hevc);
  for (size_t i = from; i < track.keyframes.size() && i < from + kKeyframesSearched; i++) {
    size_t k = static_cast<size_t>(track.keyframes[i]);
    if (k >= track.packetOffsets.size() || k >= track.packetSizes.size()) continue;
    const uint8_t* p = window.GetFragment(track.packetOffsets[k], track.packetSizes[k]);
    std::vector<uint8_t> sample(p, p + track.packetSizes[k]);
    window.Flush();
    std::vector<uint8_t> record;
    if (!WholeSets(stream, sample.data(), static_cast<int64_t>(sample.size()), hevc, &record) ||
        (own && record.empty()))
      continue;
    keyframe.found = true;
    keyframe.index = i;
    keyframe.sample = std::move(sample);
    keyframe.record = std::move(record);
    return keyframe;
  }
  return keyframe;
}

// Whether zeros wrote over a sample: a unit holds a run of them short of its end, where an encoder
// never writes two zeros and a byte below 3.
bool HoledSample(const std::vector<uint8_t>& sample) {
  constexpr int64_t kRun = 16;
  const int64_t n = static_cast<int64_t>(sample.size());
  const uint8_t* p = sample.data();
  for (int64_t at = 0; at + 4 <= n;) {
    const int64_t length = BE32(p + at);
    if (length < 1 || length > n - at - 4) return false;
    const uint8_t* u = p + at + 4;
    int64_t zeros = 0;
    for (int64_t k = 0; k < length; k++) {
      zeros = u[k] == 0 ? zeros + 1 : 0;
      if (zeros >= kRun && k + 1 < length) return true;
    }
    at += 4 + length;
  }
  return false;
}

// Length of the H.264 or HEVC unit at `at` of the n bytes at p that opens a picture (its length
// field and bytes, no start code pattern inside, its last byte not zero), 0 where none does.
int64_t PictureUnitAt(const uint8_t* p, int64_t at, int64_t n) {
  constexpr int64_t kSmallestPicture = 8;
  if (at + 7 > n) return 0;
  const int64_t length = BE32(p + at);
  if (length < kSmallestPicture || length > n - at - 4) return 0;
  const uint8_t* u = p + at + 4;
  // A slice that opens its picture: H.264's first macroblock 0, HEVC's first segment flag.
  const int avc = u[0] & 31;
  const bool avcSlice = (u[0] & 0x80) == 0 && (avc == 1 || (avc == 5 && (u[0] & 0x60) != 0)) && (u[1] & 0x80);
  const bool hevcSlice = HevcUnit(u) && HevcSlice((u[0] >> 1) & 63) && (u[2] & 0x80);
  if ((!avcSlice && !hevcSlice) || u[length - 1] == 0) return 0;
  // Two zeros and a byte below 3 never lie inside a unit.
  for (const uint8_t* z = u; (z = static_cast<const uint8_t*>(memchr(z, 0, u + length - 2 - z)));) {
    if (z[1] == 0 && z[2] < 3) return 0;
    if (++z >= u + length - 2) break;
  }
  return 4 + length;
}

}  // namespace

bool Mp4::PicturesTheReferenceRefuses(const std::string& damaged) {
  bool video = false;
  for (size_t i = 0; i < tracks_.size(); i++) {
    const int t = static_cast<int>(i);
    // The reference's video tracks, also of another codec (MPEG-4, ProRes) than H.264 and HEVC.
    if (LeftOut(t) || (!MarksKeyframes(t) && tracks_[i]->handlerType != "vide")) continue;
    // A picture the scan took: the media data holds too little, not pictures the reference refuses.
    if (i < found_.size() && found_[i].count > 0) return false;
    video = true;
  }
  if (!video) return false;
  std::shared_ptr<BufferedAtom> window;
  try {
    window = std::make_shared<BufferedAtom>(damaged);
    int64_t start = FindMdat(window, kFirstMdat);
    if (start < 0) return false;
    int64_t n = std::min<int64_t>(window->file.Size() - start, 1 << 20);
    if (n < 16) return false;
    const uint8_t* p = window->GetFragment(start, n);
    // Length-prefixed units of H.264 or HEVC that follow each other from the start of the media
    // data: pictures, which the reference's recogniser did not take.
    int units = 0;
    for (int64_t at = 0; at + 6 <= n && units < 16;) {
      int64_t length = BE32(p + at);
      if (length < 2 || at + 4 + length > n || !(AvcUnit(p + at + 4) || HevcUnit(p + at + 4))) break;
      units++;
      at += 4 + length;
    }
    // Or a ProRes frame: its size, its signature and slices that pass.
    APCHCodec prores;
    const MatchResult frame = prores.Match(p, static_cast<int>(n));
    return units >= 2 || (frame.chance > 0 && frame.length >= 28);
  } catch (const std::string&) {
    return false;
  }
}

bool Mp4::PicturesTheReferenceLacks(const std::string& damaged) {
  std::vector<int> sound;  // kept tracks of sound in frames
  bool uncompressed = false;
  for (size_t i = 0; i < tracks_.size(); i++) {
    const Track& track = *tracks_[i];
    if (track.handlerType == "vide") return false;
    if (LeftOut(static_cast<int>(i)) || track.handlerType != "soun") continue;
    if (IsUncompressedAudio(track.codec->name))
      uncompressed = true;
    else
      sound.push_back(static_cast<int>(i));
  }
  constexpr int64_t kView = 1 << 20;
  constexpr int kViews = 4;
  constexpr int kFramesBetween = 4;
  constexpr int64_t kPictures = 8;
  constexpr int kSameGaps = 3;
  constexpr int kUnitsBetween = 8;
  try {
    auto window = std::make_shared<BufferedAtom>(damaged);
    const int64_t start = FindMdat(window, kFirstMdat);
    const int64_t size = window->file.Size();
    if (start < 0 || start >= size) return false;
    int64_t pictures = 0, pictureBytes = 0, looked = 0;
    for (int v = 0; v < kViews; v++) {
      const int64_t from = start + (size - start) / kViews * v;
      const int64_t n = std::min(kView, size - from);
      if (n < 16 || (v > 0 && from < start + looked)) continue;
      const uint8_t* p = window->GetFragment(from, n);
      looked += n;
      const auto frameAt = [&](int64_t at) {
        int64_t length = 0;
        for (int t : sound) {
          MatchResult r = tracks_[t]->codec->Match(p + at, static_cast<int>(std::min<int64_t>(n - at, 1 << 16)));
          tracks_[t]->codec->ResetState();
          if (r.chance > 0 && r.length > 0 && at + r.length <= n) length = r.length;
          if (length > 0) break;
        }
        return length;
      };
      // Frames of the reference's sound may open with what reads as a picture's unit: where two
      // frames follow each other from there, it is sound.
      const auto framesAt = [&](int64_t at) {
        const int64_t first = frameAt(at);
        return first > 0 && at + first < n && frameAt(at + first) > 0;
      };
      std::vector<std::pair<int64_t, int64_t>> found;  // each picture's offset and length
      for (int64_t at = 0; at + 7 <= n;) {
        int64_t length = PictureUnitAt(p, at, n);
        if (length > 0 && framesAt(at)) length = 0;
        if (length > 0) found.emplace_back(at, length);
        at += length > 0 ? length : 1;
      }
      // A picture counts where the next follows right behind it (or behind units without a slice),
      // behind a few frames of the reference's sound, or behind a gap of a length that other gaps
      // have (chunks of uncompressed sound).
      std::map<int64_t, int> gaps;
      for (size_t k = 0; k + 1 < found.size(); k++) gaps[found[k + 1].first - found[k].first - found[k].second]++;
      const auto soundBetween = [&](int64_t at, int64_t to) {
        for (int frames = 0; frames < kFramesBetween && at < to; frames++) {
          const int64_t step = frameAt(at);
          if (step == 0) return false;
          at += step;
        }
        return at == to;
      };
      // Units in front of the next picture's slice: an access unit delimiter, SEI, parameter sets.
      const auto unitsBetween = [&](int64_t at, int64_t to) {
        for (int units = 0; units < kUnitsBetween && at + 5 <= to; units++) {
          const int64_t length = BE32(p + at);
          if (length < 1 || length > to - at - 4 || !(AvcUnit(p + at + 4) || HevcUnit(p + at + 4))) return false;
          at += 4 + length;
        }
        return at == to;
      };
      for (size_t k = 0; k + 1 < found.size(); k++) {
        const int64_t end = found[k].first + found[k].second, gap = found[k + 1].first - end;
        const int64_t next = found[k + 1].first;
        if (unitsBetween(end, next) || (uncompressed && gaps[gap] >= kSameGaps) || soundBetween(end, next)) {
          pictures++;
          pictureBytes += found[k].second;
        }
      }
      window->Flush();
    }
    LOG(1) << "Pictures in the media data beside the reference's sound: " << pictures << " (" << pictureBytes << " of "
           << looked << " bytes looked at)";
    // A few pictures that fill much of the data, or many pictures beside sound that took their bytes.
    return pictures >= kPictures && (pictureBytes * 8 >= looked || pictures >= 2 * kPictures);
  } catch (const std::string&) {
    return false;
  }
}

MatchResult Mp4::DecodingOwner(const std::shared_ptr<BufferedAtom>& window, int64_t offset, const MatchResult& best,
                               const std::vector<MatchResult>& candidates) const {
  if (!format_ || best.length == 0 || offset + int64_t(best.length) > window->end - window->begin) return best;
  std::vector<const MatchResult*> readers;
  for (const MatchResult& c : candidates)
    if (c.chance > 0 && c.length == best.length && c.keyframe && c.track >= 0 &&
        static_cast<unsigned>(c.track) < format_->nb_streams && !LeftOut(c.track) && SameCodec(c.track, best.track))
      readers.push_back(&c);
  if (readers.size() < 2) return best;
  // Only pictures of other sizes tell the tracks apart so.
  auto parameters = [this](const MatchResult* r) { return format_->streams[r->track]->codecpar; };
  for (size_t i = 0; i < readers.size(); i++)
    for (size_t j = i + 1; j < readers.size(); j++)
      if (parameters(readers[i])->width == parameters(readers[j])->width &&
          parameters(readers[i])->height == parameters(readers[j])->height)
        return best;
  const uint8_t* p = window->GetFragment(offset, best.length);
  const std::vector<uint8_t> sample(p, p + best.length);
  ScopedAvLogLevel quiet(AV_LOG_QUIET);
  const MatchResult* owner = nullptr;
  for (const MatchResult* r : readers) {
    const Picture picture = DecodeOne(parameters(r), {}, sample);
    if (!picture.decoded || picture.width != parameters(r)->width || picture.height != parameters(r)->height) continue;
    if (owner) return best;
    owner = r;
  }
  return owner ? *owner : best;
}

void Mp4::StartKeyframeDecode(size_t track, const uint8_t* sample, uint32_t length) {
  const int t = static_cast<int>(track);
  Track& found = *tracks_[track];
  if (!format_ || track >= format_->nb_streams || LeftOut(t) || !MarksKeyframes(t) || earlyDecodes_.Started(t) ||
      track >= keyframesSeen_.size() || keyframesSeen_[track]++ >= kKeyframesSearched)
    return;
  // The keyframe the reference fit decides by: the first whose parameter sets are whole.
  const AVCodecParameters* parameters = format_->streams[track]->codecpar;
  const bool hevc = dynamic_cast<const HEV1Codec*>(found.codec.get()) != nullptr;
  const std::vector<NalUnit> stream = RecordParameterSets(parameters->extradata, parameters->extradata_size, hevc);
  std::vector<uint8_t> record;
  if (!WholeSets(stream, sample, length, hevc, &record)) return;
  earlyDecodes_.Start(t, parameters, std::move(record), std::vector<uint8_t>(sample, sample + length));
}

void Mp4::LearnPictureDuration(size_t track, const std::shared_ptr<BufferedAtom>& window) {
  Track& t = *tracks_[track];
  t.bitstreamDuration = 0;
  t.bitstreamTicks = 0;
  t.bitstreamPer = 1;
  if (!format_ || track >= format_->nb_streams || !MarksKeyframes(static_cast<int>(track)) || t.timeScale <= 0 ||
      t.keyframes.empty())
    return;
  // The damaged file's first keyframe with whole parameter sets, with those it carries where it has its own.
  ScopedAvLogLevel quiet(AV_LOG_QUIET);
  const AVCodecParameters* parameters = format_->streams[track]->codecpar;
  const bool hevc = dynamic_cast<const HEV1Codec*>(t.codec.get()) != nullptr;
  Keyframe keyframe = WholeKeyframe(t, *window, parameters, hevc, 0, false);
  if (!keyframe.found) return;
  const int index = static_cast<int>(track);
  Picture picture = earlyDecodes_.Decode(index, parameters, keyframe.record, keyframe.sample);
  if (!picture.decoded && !keyframe.record.empty()) picture = earlyDecodes_.Decode(index, parameters, {}, keyframe.sample);
  if (!picture.decoded || picture.rateNum <= 0 || picture.rateDen <= 0) return;
  int64_t duration = (int64_t(t.timeScale) * picture.rateDen + picture.rateNum / 2) / picture.rateNum;
  if (duration > 0 && duration < (int64_t(1) << 31)) {
    t.bitstreamDuration = static_cast<int32_t>(duration);
    t.bitstreamTicks = int64_t(t.timeScale) * picture.rateDen;
    t.bitstreamPer = picture.rateNum;
    LOG(1) << "Track " << track << " (" << t.codec->name << "): its pictures last " << duration
           << " by the frame rate of their parameter sets";
  }
}

void Mp4::TimePicturesByTheirSound() {
  // As the reference fit takes tracks to agree: within a quarter second and 2 %, or in the proportion
  // the reference times them in.
  const auto close = [](double a, double b) { return std::fabs(a - b) <= 0.25 + 0.02 * std::max(a, b); };
  for (size_t i = 0; i < tracks_.size(); i++) {
    Track& t = *tracks_[i];
    const int64_t n = t.sampleCount;
    if (!t.bitstreamTiming || t.varyingMean <= 0 || n <= 0 || t.timeScale <= 0) continue;
    // Pictures passed over keep their time beside those kept (KeepPassedOverTime): they count too.
    int64_t shown = n;
    for (const auto& [after, pictures] : t.passedOver)
      if (after + 1 < n) shown += pictures;
    const double share = static_cast<double>(shown) / static_cast<double>(n);
    const double byRate = static_cast<double>(t.duration) / t.timeScale * share;
    const double byMean = t.varyingMean * static_cast<double>(shown) / t.timeScale;
    bool rateFits = false;
    double sound = 0;  // seconds of the longest sound that the mean bears out
    for (size_t s = 0; s < tracks_.size(); s++) {
      const Track& other = *tracks_[s];
      if (other.handlerType != "soun" || LeftOut(static_cast<int>(s)) || other.packetOffsets.empty() ||
          other.timeScale <= 0)
        continue;
      const double seconds = static_cast<double>(other.ShownDuration()) / other.timeScale;
      const double scale = t.referenceDuration > 0 && other.referenceDuration > 0
                               ? static_cast<double>(t.referenceDuration) / t.timeScale /
                                     (static_cast<double>(other.referenceDuration) / other.timeScale)
                               : 0;
      rateFits = rateFits || close(byRate, seconds) || (scale > 0 && close(byRate, seconds * scale));
      if (close(byMean, seconds)) sound = std::max(sound, seconds);
    }
    const double ticks = std::round(sound * t.timeScale / share);
    if (rateFits || sound <= 0 || ticks / static_cast<double>(n) >= INT32_MAX) continue;
    LOG(1) << "Track " << i << " (" << t.codec->name << "): its pictures last " << byRate << " s by their rate, "
           << byMean << " s by the reference's mean duration: they take the " << sound << " s of their sound";
    t.varyingMean = 0;
    t.bitstreamTiming = false;
    t.TimeEvenly(static_cast<int64_t>(ticks), n);
  }
}

bool Mp4::OnlyPicturesWithoutTheirKeyframe() const {
  bool awaiting = false;
  for (size_t i = 0; i < tracks_.size(); i++) {
    const int t = static_cast<int>(i);
    if (LeftOut(t) || !MarksKeyframes(t)) continue;
    if (!tracks_[i]->packetOffsets.empty()) return false;
    awaiting = awaiting || !tracks_[i]->passedOver.empty();
  }
  return awaiting;
}

bool Mp4::SameFrameRate(size_t track, const Picture& picture) const {
  const Track& t = *tracks_[track];
  // Pictures timed by their own parameter sets or fragments show at their own rate.
  if (t.bitstreamTiming || t.scanDurations || t.referenceRateNum <= 0 || picture.rateNum <= 0 || picture.rateDen <= 0 ||
      int64_t(t.referenceRateNum) * picture.rateDen == int64_t(picture.rateNum) * t.referenceRateDen)
    return true;
  // The reference's durations time the pictures at its own rate: the rebuilt file would play too
  // fast or too slow, beside its sound and the camera's metadata.
  LOG(3) << "The reference does not fit the damaged file: track " << track << " (" << t.codec->name
         << ") shows " << picture.rateNum << "/" << picture.rateDen << " pictures a second, the reference's "
         << t.referenceRateNum << "/" << t.referenceRateDen;
  return false;
}

bool Mp4::AlacOfAnotherKindSkipped() {
  auto window = std::dynamic_pointer_cast<BufferedAtom>(root_ ? root_->AtomByName("mdat") : nullptr);
  if (!window) return false;
  constexpr int kFrames = 3;
  constexpr int64_t kSearched = 1 << 20;
  for (size_t i = 0; i < tracks_.size(); i++) {
    auto* alac = dynamic_cast<ALACCodec*>(tracks_[i]->codec.get());
    if (!alac || LeftOut(static_cast<int>(i))) continue;
    int frames = 0;
    for (const auto& [from, to] : damageRuns_) {
      const int64_t end = std::min({to, window->end - window->begin, from + kSearched});
      if (end - from < 8) continue;
      const uint8_t* p = window->GetFragment(from, end - from);
      for (int64_t at = from; at + 8 <= end && frames < kFrames;) {
        const uint8_t* q = p + (at - from);
        const int len = static_cast<int>(end - at);
        // A frame opens with at most five zero bytes; runs of zeros are no frames, and none opens
        // inside them: the sample in front of a frame ends with a byte that is not zero.
        const bool zeros = std::none_of(q, q + 8, [](uint8_t b) { return b != 0; }) ||
                           (at > from && q[-1] == 0 && q[0] == 0);
        // A whole frame of the track's own kind is stepped over: its bytes read as frames of another.
        const int64_t own = zeros ? 0 : alac->FrameOfItsKind(q, len);
        const int64_t n = zeros || own > 0 ? 0 : alac->FrameOfAnotherKind(q, len);
        if (n > 0) frames++;
        at += own > 0 ? own : n > 0 ? n : 1;
      }
      window->Flush();
      if (frames < kFrames) continue;
      LOG(3) << "The reference does not fit the damaged file: the sound it skips as damage is ALAC of another "
             << "sample size or channel count than track " << i << "'s";
      return true;
    }
  }
  return false;
}

bool Mp4::OwnDescriptionFits(size_t track) const {
  const Track& t = *tracks_[track];
  if (!ownMovie_ || !t.trak) return true;
  for (const auto& own : ownMovie_->AtomsByName("trak")) {
    auto hdlr = own->AtomByName("hdlr");
    if (TrackIdOf(*own) != TrackIdOf(*t.trak) || !hdlr || hdlr->content.size() < 12 ||
        memcmp(&hdlr->content[8], t.handlerType.data(), std::min<size_t>(4, t.handlerType.size())) != 0)
      continue;
    const PictureFormat ours = FormatOf(*own), theirs = FormatOf(*t.trak);
    const bool sized = ours.width > 0 && ours.height > 0 && theirs.width > 0 && theirs.height > 0;
    const bool recorded = ours.chroma >= 0 && theirs.chroma >= 0;
    if ((!sized || (ours.width == theirs.width && ours.height == theirs.height)) &&
        (!recorded || (ours.chroma == theirs.chroma && ours.lumaBits == theirs.lumaBits &&
                       ours.chromaBits == theirs.chromaBits)))
      return true;
    LOG(3) << "The reference does not fit the damaged file: the damaged file's own movie box describes track "
           << track << " (" << t.codec->name << ") as " << ours.width << "x" << ours.height << ", " << ours.lumaBits
           << "-bit, chroma format " << ours.chroma << ", the reference as " << theirs.width << "x" << theirs.height
           << ", " << theirs.lumaBits << "-bit, chroma format " << theirs.chroma;
    return false;
  }
  return true;
}

bool Mp4::ProResFramesFit(BufferedAtom& window) const {
  for (size_t i = 0; i < tracks_.size(); i++) {
    const Track& track = *tracks_[i];
    if (LeftOut(static_cast<int>(i)) || !IsProRes(track.codec->name) || !track.trak || track.packetOffsets.empty() ||
        track.packetSizes.empty() || track.packetSizes[0] < 26)
      continue;
    // The frame's header: its width and height at bytes 16 and 18, the chroma format in the top bits
    // of byte 20 (4:4:4 where both are set), the kind of alpha channel in the low bits of byte 25.
    const uint8_t* p = window.GetFragment(track.packetOffsets[0], 26);
    const int width = BE16(p + 16), height = BE16(p + 18);
    const bool full = (p[20] & 0xC0) == 0xC0, alpha = (p[25] & 15) != 0;
    const PictureFormat described = FormatOf(*track.trak);
    const AVPixFmtDescriptor* theirs = nullptr;
    if (i < format_->nb_streams)
      theirs = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format_->streams[i]->codecpar->format));
    const bool sized = described.width <= 0 || described.height <= 0 ||
                       (width == described.width && height == described.height);
    const bool sampled = !theirs || ((theirs->log2_chroma_w == 0) == full &&
                                     ((theirs->flags & AV_PIX_FMT_FLAG_ALPHA) != 0) == alpha);
    if (sized && sampled) continue;
    LOG(3) << "The reference does not fit the damaged file: its track " << i << " (" << track.codec->name
           << ") describes " << described.width << "x" << described.height << " pictures" << (theirs ? " of " : "")
           << (theirs ? theirs->name : "") << ", the damaged file's ProRes frames are " << width << "x" << height
           << (full ? " 4:4:4" : " 4:2:2") << (alpha ? " with alpha" : "");
    return false;
  }
  return true;
}

bool Mp4::ReferenceFits() {
  auto window = std::dynamic_pointer_cast<BufferedAtom>(root_ ? root_->AtomByName("mdat") : nullptr);
  if (!window || !format_) return true;
  if (AlacOfAnotherKindSkipped()) return false;
  if (!ProResFramesFit(*window)) return false;
  ScopedAvLogLevel quiet(AV_LOG_QUIET);
  bool videoTracks = false, videoFound = false;
  // A video track whose samples reach past two of its longest chunks: the turns of the other
  // video tracks were due.
  int passedChunks = -1;
  for (size_t i = 0; i < tracks_.size() && passedChunks < 0; i++) {
    const Track& track = *tracks_[i];
    if (!LeftOut(static_cast<int>(i)) && MarksKeyframes(static_cast<int>(i)) && i < format_->nb_streams &&
        track.longestChunk > 0 && track.duration > 2 * track.longestChunk)
      passedChunks = static_cast<int>(i);
  }
  for (size_t i = 0; i < tracks_.size(); i++) {
    int t = static_cast<int>(i);
    if (LeftOut(t) || !MarksKeyframes(t) || i >= format_->nb_streams) continue;
    videoTracks = true;
    Track& track = *tracks_[i];
    if (track.packetOffsets.empty() && passedChunks >= 0) {
      LOG(3) << "The reference does not fit the damaged file: track " << i << " (" << track.codec->name
             << ") has no sample where track " << passedChunks << " has several chunks";
      return false;
    }
    if (track.packetOffsets.empty()) continue;
    videoFound = true;
    // The first keyframe: a picture that needs no other.
    if (track.keyframes.empty()) {
      LOG(3) << "The reference does not fit the damaged file: no keyframe of track " << i << " ("
             << track.codec->name << ") was found";
      return false;
    }
    bool hevc = dynamic_cast<const HEV1Codec*>(track.codec.get()) != nullptr;
    const AVCodecParameters* parameters = format_->streams[i]->codecpar;
    // HEVC parameter sets state how many pictures a decoder holds back for reordering: with fewer
    // than the damaged file's pictures need, they show out of order.
    if (hevc && track.reorderDepth > parameters->video_delay &&
        !WholeKeyframe(track, *window, parameters, hevc, 0, true).found) {
      LOG(3) << "The reference does not fit the damaged file: track " << i << " (" << track.codec->name
             << ") reorders " << track.reorderDepth << " pictures, the reference's parameter sets allow "
             << parameters->video_delay;
      return false;
    }
    // Decided by the first keyframe with whole parameter sets; one that carries none decodes with
    // the reference's, or else with those of a later keyframe that carries its own.
    Keyframe keyframe = WholeKeyframe(track, *window, parameters, hevc, 0, false);
    if (keyframe.found && keyframe.record.empty()) {
      const Picture picture = earlyDecodes_.Decode(t, parameters, {}, keyframe.sample);
      if (picture.decoded && (!SameFrameRate(i, picture) || !OwnDescriptionFits(i))) return false;
      if (picture.decoded) continue;
      keyframe = WholeKeyframe(track, *window, parameters, hevc, keyframe.index + 1, true);
    }
    if (keyframe.found && !keyframe.record.empty()) {
      Picture picture = earlyDecodes_.Decode(t, parameters, keyframe.record, keyframe.sample);
      if (picture.decoded && !SameFrameRate(i, picture)) return false;
      if (picture.decoded && track.trak &&
          TakeRecord(*track.trak, hevc ? "hvcC" : "avcC", keyframe.record, picture.width, picture.height)) {
        LOG(1) << "Track " << i << " (" << track.codec->name
               << "): the parameter sets of the damaged file's samples replace the reference's";
        continue;
      }
    } else if (!keyframe.found) {
      // No keyframe with whole sets: the first decodes with the reference's, or, where damage hit
      // it, one of the few behind it.
      // A keyframe zeros wrote over tells nothing of the fit: where every keyframe tried is such, the
      // reference is not refused by them.
      constexpr size_t kKeyframesTried = 4;
      bool decodes = false, intact = false, holed = false;
      for (size_t n = 0; n < track.keyframes.size() && n < kKeyframesTried && !decodes; n++) {
        size_t k = static_cast<size_t>(track.keyframes[n]);
        if (k >= track.packetOffsets.size() || k >= track.packetSizes.size()) {
          decodes = n == 0;
          break;
        }
        const uint8_t* p = window->GetFragment(track.packetOffsets[k], track.packetSizes[k]);
        std::vector<uint8_t> sample(p, p + track.packetSizes[k]);
        window->Flush();
        if (HoledSample(sample)) {
          holed = true;
          continue;
        }
        intact = true;
        const Picture picture = DecodeOne(parameters, {}, sample);
        if (picture.decoded && !SameFrameRate(i, picture)) return false;
        decodes = picture.decoded;
      }
      if (!decodes && holed && !intact) {
        LOG(1) << "Track " << i << " (" << track.codec->name
               << "): zeros wrote over each keyframe tried; none tells the reference does not fit";
        decodes = true;
      }
      if (decodes && !OwnDescriptionFits(i)) return false;
      if (decodes) continue;
    }
    LOG(3) << "The reference does not fit the damaged file: track " << i << " (" << track.codec->name
           << ") does not decode the damaged file's first keyframe with the reference's parameter sets";
    return false;
  }
  if (videoTracks && !videoFound) {
    LOG(3) << "The reference does not fit the damaged file: no sample of the reference's video codec was found";
    return false;
  }
  return true;
}

bool Mp4::TracksAgreeInTime() const {
  // The longest stretch of media data without damage: behind damage, each track loses samples of its
  // own, and damage near the start leaves too little in front of it to tell. Behind damage, video that
  // meets no sync sample keeps no picture: a stretch without pictures of every video track times
  // nothing, unless no stretch has them.
  const auto picturesIn = [this](int64_t begin, int64_t end) {
    for (size_t i = 0; i < tracks_.size(); i++) {
      const auto& offsets = tracks_[i]->packetOffsets;
      if (LeftOut(static_cast<int>(i)) || offsets.empty() || !MarksKeyframes(static_cast<int>(i))) continue;
      const auto at = std::lower_bound(offsets.begin(), offsets.end(), begin);
      if (at == offsets.end() || *at >= end) return false;
    }
    return true;
  };
  int64_t from = 0, to = std::numeric_limits<int64_t>::max(), longest = -1;
  for (const bool needPictures : {true, false}) {
    int64_t begin = 0;
    for (const auto& [damage, resumed] : damageRuns_) {
      if (damage - begin > longest && (!needPictures || picturesIn(begin, damage))) {
        longest = damage - begin;
        from = begin;
        to = damage;
      }
      begin = resumed;
    }
    int64_t last = begin;
    for (const auto& track : tracks_)
      if (!track->packetOffsets.empty()) last = std::max(last, track->packetOffsets.back());
    if (!damageRuns_.empty() && last - begin >= longest &&
        (!needPictures || picturesIn(begin, std::numeric_limits<int64_t>::max()))) {
      longest = last - begin;
      from = begin;
      to = std::numeric_limits<int64_t>::max();
    }
    if (longest >= 0 || damageRuns_.empty()) break;
  }
  struct Span {
    size_t track;
    // The track's samples in that stretch.
    size_t first, intact;
    // Seconds of the reference's longest chunk, and of its longest run from one sync sample to the next.
    double slack, wait, reference;
  };
  std::vector<Span> spans;
  for (size_t i = 0; i < tracks_.size(); i++) {
    const Track& track = *tracks_[i];
    const size_t samples = track.packetOffsets.size();
    if (LeftOut(static_cast<int>(i)) || samples == 0 || track.timeScale <= 0 ||
        (track.handlerType != "vide" && track.handlerType != "soun"))
      continue;
    const auto offsets = track.packetOffsets.begin();
    const size_t first = static_cast<size_t>(std::lower_bound(offsets, offsets + samples, from) - offsets);
    const size_t intact = static_cast<size_t>(std::lower_bound(offsets, offsets + samples, to) - offsets);
    // Where the data ends a track may lack up to a chunk that the other holds, and where it
    // begins, video may wait for a sync sample.
    spans.push_back({i, first, intact, static_cast<double>(track.longestChunk) / track.timeScale,
                     static_cast<double>(track.longestSyncGap) / track.timeScale,
                     static_cast<double>(track.referenceDuration) / track.timeScale});
  }
  // Seconds of a track's samples in the stretch that lie from `begin` to `end` in the media data.
  const auto secondsIn = [this](const Span& s, int64_t begin, int64_t end) {
    const Track& track = *tracks_[s.track];
    const auto offsets = track.packetOffsets.begin();
    const auto last = offsets + static_cast<std::ptrdiff_t>(s.intact);
    const auto from = std::lower_bound(offsets + static_cast<std::ptrdiff_t>(s.first), last, begin);
    const size_t k0 = static_cast<size_t>(from - offsets);
    const size_t n = std::max(k0, static_cast<size_t>(std::upper_bound(from, last, end) - offsets));
    const size_t samples = track.packetOffsets.size();
    if (track.sampleDurations.size() != samples)
      return static_cast<double>(track.duration) / track.timeScale * static_cast<double>(n - k0) / samples;
    double time = 0;
    for (size_t k = k0; k < n; k++) time += track.sampleDurations[k];
    // A picture held over passed-over ones: its time beyond its own is not in these samples.
    for (const auto& [after, pictures] : track.passedOver)
      if (after >= 0 && static_cast<size_t>(after) >= k0 && static_cast<size_t>(after) < n)
        time -= static_cast<double>(track.sampleDurations[static_cast<size_t>(after)]) * pictures / (pictures + 1);
    return time / track.timeScale;
  };
  const auto close = [](double a, double slackA, double b, double slackB) {
    return std::fabs(a - b) <= slackA + slackB + 0.25 + 0.02 * std::max(a, b);
  };
  for (size_t a = 0; a < spans.size(); a++) {
    for (size_t b = a + 1; b < spans.size(); b++) {
      const Span& x = spans[a];
      const Span& y = spans[b];
      // Over the media data both reach, or over all their samples in the stretch: a muxer that
      // interleaves by time ends a track the recording times shorter (slow motion's sound) early.
      // From where both go on: video waits for a sync sample behind damage or a wiped start.
      const bool both = x.intact > x.first && y.intact > y.first;
      const auto& xOffsets = tracks_[x.track]->packetOffsets;
      const auto& yOffsets = tracks_[y.track]->packetOffsets;
      constexpr int64_t kAll = std::numeric_limits<int64_t>::max();
      const int64_t shared = both ? std::min(xOffsets[x.intact - 1], yOffsets[y.intact - 1]) : kAll;
      const int64_t sharedFrom = both ? std::max(xOffsets[x.first], yOffsets[y.first]) : 0;
      // Video that passed over pictures lacks their time up to a sync sample, as does a track with
      // no sample in the stretch.
      const double xSlack = x.slack + (both && tracks_[x.track]->passedOver.empty() ? 0 : x.wait);
      const double ySlack = y.slack + (both && tracks_[y.track]->passedOver.empty() ? 0 : y.wait);
      double xSeconds = 0, ySeconds = 0;
      bool agree = false;
      for (const auto& [begin, end] : {std::pair{sharedFrom, shared}, std::pair{sharedFrom, kAll}}) {
        xSeconds = secondsIn(x, begin, end);
        ySeconds = secondsIn(y, begin, end);
        // Tracks the reference itself times apart (slow motion, a short reference whose sound
        // runs on) keep its proportion.
        const double scale = x.reference > 0 && y.reference > 0 ? x.reference / y.reference : 0;
        agree = agree || close(xSeconds, xSlack, ySeconds, ySlack) ||
                (scale > 0 && close(xSeconds, xSlack, ySeconds * scale, ySlack * scale));
      }
      if (agree) continue;
      LOG(3) << "The reference does not fit the damaged file: by its timing track " << x.track << " ("
             << tracks_[x.track]->codec->name << ") lasts " << xSeconds << " s and track " << y.track << " ("
             << tracks_[y.track]->codec->name << ") " << ySeconds << " s of the same media data";
      return false;
    }
  }
  return true;
}

}  // namespace mp4repair
}  // namespace zor
