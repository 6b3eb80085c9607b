// Rebuilds a damaged MP4 recording from a healthy reference of the same camera.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "atom.h"
#include "buffered_atom.h"
#include "fragments.h"
#include "keyframe_decode.h"
#include "match_result.h"
#include "track.h"

struct AVFormatContext;
struct AVCodecContext;

namespace zor {
namespace mp4repair {

class Interleaving;
class MediaCopy;
class PictureOrder;

class Mp4 {
 public:
  enum MdatStrategy { kFirstMdat = 0, kReferenceOffset = 1, kLearnedBeginning = 2, kLastMdat = 3 };

  // One sample found by the scan, as compact as the tables it goes into (long recordings hold
  // millions of them).
  struct Packet {
    int64_t offset = 0;
    uint32_t length = 0;
    int32_t duration = 0;
    int32_t track = 0;
    bool keyframe = false;
  };

  Mp4();
  ~Mp4();
  Mp4(const Mp4&) = delete;
  Mp4& operator=(const Mp4&) = delete;

  // 0 repaired, 2 trailer not readable, 3 trailer not writable (2 and 3: the file is delivered
  // without it), 4 stopped, 5 repair failed, 6 reference or damaged file not usable.
  int Repair(const std::string& damaged, const std::string& reference, const std::string& output);
  int GetWorkingPercent() const { return workingPercent_.load(); }
  // Called on the repair's thread each time the working percent rises, with the new percent.
  void OnProgress(std::function<void(int)> listener) { progress_ = std::move(listener); }
  // What the last repair gave back: the share (0 to 1) of the damaged file's media data that
  // became samples, and the duration of the rebuilt recording in seconds. 0 until a file is written.
  double RecoveredShare() const { return recoveredShare_; }
  double RecoveredSeconds() const { return recoveredSeconds_; }
  // Whether the last repair failed (result 5) at a write of the rebuilt file, or left out its
  // trailer (result 3), for want of space on its disk (or the user's quota).
  bool NoSpaceLeft() const { return noSpace_; }
  void Interrupt() { stop_.store(true); }
  // Whether Repair copies the media data into the output while the scan reads it (on by
  // default); the file written is the same either way.
  void CopyDuringScan(bool on) { copyDuringScan_ = on; }
  // Tracks of the reference that no recogniser knows ("track 2 (Opus)"): they are not in the
  // rebuilt file, every other track is.
  const std::vector<std::string>& LeftOutTracks() const { return leftOutNames_; }

  bool Open(const std::string& path);
  bool ParseTracks();
  void Close();
  int RealRepair(const std::string& damaged, MdatStrategy strategy, int64_t start);
  bool Save(const std::string& path, const std::vector<uint8_t>& extra);

  // Where the media data that begins at `start` ends: where its box's size says when a movie box
  // begins there or boxes without samples run from there to fileSize, else at fileSize.
  int64_t MediaDataEnd(const std::shared_ptr<BufferedAtom>& window, int64_t start, int64_t fileSize);
  // Where the damaged file's own metadata trailer begins behind `start`, or CutTrailerStart without one
  // where the reference holds the camera's marker box.
  int64_t OwnTrailerStart(const std::string& damaged, int64_t start, int64_t fileSize);
  // Where the camera's marker box lies in the file's last megabytes behind `start`, the trailer behind
  // it cut short (no footer); fileSize without one.
  int64_t CutTrailerStart(const std::string& damaged, int64_t start, int64_t fileSize);
  // Where the size of the media data box that begins at `start` says it ends; -1 without one.
  int64_t StatedMediaDataEnd(const std::shared_ptr<BufferedAtom>& window, int64_t start, int64_t fileSize);
  int64_t FindMdat(const std::shared_ptr<BufferedAtom>& window, int strategy);
  // FindMdat without its log line.
  int64_t SearchMdat(const std::shared_ptr<BufferedAtom>& window, int strategy);
  int64_t ContentStart() const;
  // Where the scan of a file whose first bytes are zeros (a wiped start) begins, where they end
  // before `before`: among their last bytes; -1 otherwise.
  int64_t BehindLeadingZeros(const std::shared_ptr<BufferedAtom>& window, int64_t before);
  // Whether the damaged file's first bytes are a sample that the one behind it confirms.
  bool StartsWithSample(const std::shared_ptr<BufferedAtom>& window);
  // Every track's answer at offset into `candidates` (filled afresh, so that its memory serves
  // from one position to the next), in order of chance; `due` is the track whose turn the
  // reference's order puts next (-1: not known).
  void Match(int64_t offset, const std::shared_ptr<BufferedAtom>& window, int due,
             std::vector<MatchResult>* candidates);
  int32_t SearchNext(const std::shared_ptr<BufferedAtom>& window, int64_t offset, int width);

  int32_t movieTimeScale() const { return timeScale_; }
  const std::vector<std::shared_ptr<Track>>& tracks() const { return tracks_; }
  const std::shared_ptr<Atom>& root() const { return root_; }

 private:
  // Ends the output with the damaged file's own metadata trailer where it is whole, else with the
  // reference's: 0, 2 (the reference's not readable) or 3 (not writable).
  int CopyTrailer(const std::string& damaged, const std::string& reference, const std::string& output);
  // Starts the copy of the media data into the output before the reference is read, where the
  // damaged file's media data box and the reference's file type box are found at once; the scan
  // keeps it when it starts at the same place.
  void StartCopy(const std::string& damaged, const std::string& reference);
  // Bytes the output holds in front of the media data: the reference's file type box and the
  // media data box's header.
  static int64_t MediaDataAhead(int64_t ftypLength, bool largeFile) { return ftypLength + (largeFile ? 16 : 8); }
  // The most bytes the scan looks at at once.
  static constexpr int64_t kMaxView = 20000000;
  // Damaged files larger than this get a media data box with a 64-bit size.
  static constexpr int64_t kLargeFile = 2000000000;
  void FreeDecoders();
  bool ClaimsAnyBytes(int track) const;
  // Whether two tracks have the same sample description type.
  bool SameCodec(int a, int b) const;
  // The tracks of the same sample description type as `track`, itself among them.
  std::vector<int> SameCodecTracks(int track) const;
  // The candidate whose track owns the sample `best` reads at `position` (in the damaged file), of
  // tracks that read it alike: the track that a surviving fragment of the damaged file lists there
  // (`times`), else the one the reference's order puts first.
  MatchResult OwnerOf(const MatchResult& best, const std::vector<MatchResult>& candidates,
                      const Interleaving& order, int64_t position,
                      const std::map<uint32_t, std::vector<FragmentTime>>& times) const;
  // Whether the media data ends within `samples` samples from offset, one behind the other (the
  // last of them may run past it).
  bool EndsWithin(const std::shared_ptr<BufferedAtom>& window, int64_t offset, int64_t samples);
  // Where the first sample that a track claiming no bytes reads in the `n` bytes at `at` ends; -1
  // where none reads one.
  int64_t NextSampleEnd(const std::shared_ptr<BufferedAtom>& window, int64_t at, int64_t n);
  // The one track of another codec than `track`'s whose recogniser reads a sample at `offset`
  // (uncompressed sound aside), -1 where none or several do.
  int OtherCodecReader(const std::shared_ptr<BufferedAtom>& window, int64_t offset, int track);
  // Of tracks of other picture sizes that read the keyframe `best` at offset alike: the candidate of
  // the one track whose parameter sets decode it to its size; `best` where none or several do.
  MatchResult DecodingOwner(const std::shared_ptr<BufferedAtom>& window, int64_t offset, const MatchResult& best,
                            const std::vector<MatchResult>& candidates) const;
  // Of a picture and a metadata packet claimed at offset, one of them `best`: the one that the
  // sample behind confirms where the other is not confirmed (or, both confirmed, whose track is
  // `due` where the other's is not), else `best`.
  MatchResult PictureOrPacket(const std::shared_ptr<BufferedAtom>& window, int64_t offset, const MatchResult& best,
                              const std::vector<MatchResult>& candidates, int due);
  // A track of metadata packets with structure of their own; `timecode`: the timecode's too.
  bool PacketTrack(int track, bool timecode) const;
  bool Anchors(int track) const;
  // The fewest bytes of the kept sound tracks' frames (uncompressed audio aside) that lie among
  // `pictures` pictures of the video track in a row: the frames of their time, but for the
  // reference's longest run of the track's pictures alone at either end.
  int64_t SoundAmong(int track, int64_t pictures) const;
  // Whether the track's recogniser tells sync samples (video that resumes at one after damage).
  bool MarksKeyframes(int track) const;
  // A picture of the track that cannot be shown is left out after sample `after` (-1: before the
  // first): its time is kept (Track::passedOver). `pictures` of them.
  void PassOver(int track, int64_t after, int64_t pictures = 1);
  // False when the reference has video tracks and the scan found samples of none of them.
  bool KeepsAVideoTrack() const;
  // Length of the MPEG-4 picture at offset whose bytes run `length` to the next start code (0: to
  // the end of the data): it ends where samples of other tracks begin that reach that point, the
  // `expected` number of them when some do, else the first; where none do, before the chunk of
  // uncompressed audio of track `sound` (`bytes` of it due, or of another size) that ends there.
  uint32_t PictureEnd(const std::shared_ptr<BufferedAtom>& window, int64_t offset, uint32_t length, int track,
                      int expected, int sound = -1, int64_t bytes = 0);
  // A sound frame (not uncompressed audio) that begins inside (from, at), runs across `at` and is
  // followed by a sample.
  bool SoundAcross(const std::shared_ptr<BufferedAtom>& window, int64_t from, int64_t at);
  // An H.264 or HEVC picture that begins inside (from, at), within the reference's largest picture
  // of `at`, runs across `at` and is followed by a sample (one of more than four times the reference's
  // largest that takes in whole samples behind `at` is none).
  bool PictureAcross(const std::shared_ptr<BufferedAtom>& window, int64_t from, int64_t at);
  // How many samples of tracks other than `track` run from `at` exactly to `bound`, fewer than
  // `most`; -1 when they do not. `firstEnd` takes where the first of them ends.
  int OthersReach(const std::shared_ptr<BufferedAtom>& window, int64_t at, int64_t bound, int track, int most,
                  int64_t* firstEnd = nullptr);
  // Whether uncompressed sound of a kept track opens at `at`: its frames begin there, and no sound
  // runs across it from the bytes in front.
  bool SoundOpensAt(const std::shared_ptr<BufferedAtom>& window, int64_t at);
  // Whether the recogniser of a kept picture track matches the n bytes at `at`.
  bool KeptPictureMatches(const std::shared_ptr<BufferedAtom>& window, int64_t at, int64_t n);
  // Whether a sample of a track (or the end of the data) begins at offset; `depth` more claims of
  // uncompressed audio may lie before it.
  bool Recognisable(const std::shared_ptr<BufferedAtom>& window, int64_t offset, int depth);
  // Whether chunks of a track of uncompressed sound (of its reference's sizes, the last one shorter,
  // in whole frames) run from `at` to the data's end, `most` of them at most.
  bool ChunksToTheEnd(const std::shared_ptr<BufferedAtom>& window, int64_t at, int most);
  // Whether inside a picture's claim [at, end) a picture begins that samples follow one behind the
  // other up to `end` (the claim of a unit length that damage raised, or read in a damaged tail).
  bool SamplesRunInside(const std::shared_ptr<BufferedAtom>& window, int64_t at, int64_t end);
  // Raises the working percent to where the scan has read `offset` of `length` bytes.
  void ReportScanned(int64_t offset, int64_t length);
  // Where the samples go on behind damaged bytes at offset, or -1 (also when stopped); `track` is
  // the track of the sample found there.
  int64_t Resync(const std::shared_ptr<BufferedAtom>& window, int64_t offset, int* track);
  // Of several tracks of sound alone: whether `left` more frames of the tracks that read frames run
  // from `at` one behind the other (with a chunk of uncompressed sound of one of the reference's
  // sizes between two, unless `afterChunk`), or at least two up to the data's end; `taken` frames
  // ran in front of `at`. `first`, where given, takes the one track whose frame at `at` the run
  // goes on from, and the run fails where that is not one track's (tracks that read alike).
  // Whether a few AAC frames run from `at` to the data's end, one behind the other; with `cut`, up
  // to a frame that the data's end cut (fewer bytes than the reference's largest frame are left).
  bool FramesToTheEnd(const std::shared_ptr<BufferedAtom>& window, int64_t at, bool cut = false);
  // Whether the tracks kept are two or more of sound alone, one of them read frame by frame.
  bool SeveralSoundTracksAlone() const;
  bool SoundRunFrom(const std::shared_ptr<BufferedAtom>& window, int64_t at, int left, int taken, bool afterChunk,
                    int* first);
  // Where decoded audio frames that end at `at` begin, searched back no further than `from`.
  int64_t AudioFramesBefore(const std::shared_ptr<BufferedAtom>& window, int64_t from, int64_t at);
  // Where the last run of zeros in [from, at) ends (a few bytes before), or from without one.
  int64_t ZerosEnd(const std::shared_ptr<BufferedAtom>& window, int64_t from, int64_t at);
  // Where a movie fragment's header (and its media data box's) that ends at `at` begins; `at`
  // without one.
  int64_t FragmentHeaderBefore(const std::shared_ptr<BufferedAtom>& window, int64_t from, int64_t at);
  // Whether the reference's video codec and parameter sets decode the damaged file's first
  // keyframes; in-band parameter sets of the damaged file take the place of the reference's.
  bool ReferenceFits();
  // Whether the damaged file's own movie box (a fragmented recording's), where it describes the video
  // track, gives its pictures the reference's size, chroma format and bit depths: pictures decoded
  // with the reference's parameter sets show wrongly otherwise.
  bool OwnDescriptionFits(size_t track) const;
  // Whether the damaged file's first ProRes frame of each ProRes track has the size, chroma format and
  // alpha that the reference describes: the rebuilt file would describe its pictures wrongly otherwise.
  bool ProResFramesFit(BufferedAtom& window) const;
  // Whether the damage the scan skipped holds ALAC frames of another sample size or channel count
  // than a sound track's: the reference's recogniser took none of that sound.
  bool AlacOfAnotherKindSkipped();
  // Whether the recovered video and sound tracks last about as long as each other: the muxer
  // interleaves them by time, so with another frame rate, sample rate or track layout than the
  // damaged file's, the reference times them apart.
  bool TracksAgreeInTime() const;
  // Whether the reference gives every recovered video and sound track a time scale and durations.
  bool ReferenceTimesTracks() const;
  // Whether pictures that a video track's recogniser takes lie one behind the other between offset
  // and bound, where the scan found nothing it could go on with: sound of another kind than the
  // reference's lies between them.
  bool PicturesBetween(const std::shared_ptr<BufferedAtom>& window, int64_t offset, int64_t bound);
  // Whether AAC frames of another channel count than a sound track's follow each other from offset.
  bool SoundOfAnotherLayout(const std::shared_ptr<BufferedAtom>& window, int64_t offset, int64_t bound);
  // Whether AAC frames (mono or stereo, at a common rate) follow each other from offset where the
  // reference keeps no AAC track.
  bool AacTheReferenceLacks(const std::shared_ptr<BufferedAtom>& window, int64_t offset, int64_t bound);
  // The scan found a keyframe of a track (its bytes at `sample`): where the reference fit will
  // decode it, that decode starts now, beside the scan.
  void StartKeyframeDecode(size_t track, const uint8_t* sample, uint32_t length);
  // The picture duration that a video track's parameter sets give, from the reference's first sample.
  void LearnPictureDuration(size_t track, const std::shared_ptr<BufferedAtom>& window);
  // Pictures timed by their parameter sets' rate where the reference's durations vary (frames the
  // camera dropped): where that rate makes them last far longer or shorter than the sound beside them,
  // and the reference's mean duration about as long, they share the sound's time evenly.
  void TimePicturesByTheirSound();
  // The frame rate that the parameter sets of the reference's first sync sample give a video track
  // (Track::referenceRateNum), while its tables are the reference's.
  void LearnReferenceRate(size_t track, BufferedAtom& window);
  // Whether a picture of the damaged file that decoded shows at the reference's frame rate, where
  // the reference's durations time the track (and both rates are known).
  bool SameFrameRate(size_t track, const Picture& picture) const;
  // Whether the damaged file's media data begins with H.264, HEVC or ProRes pictures (that a failed
  // scan did not take: another codec, or other parameter sets, than the reference's).
  bool PicturesTheReferenceRefuses(const std::string& damaged);
  // Whether the damaged file's media data holds H.264 or HEVC pictures where the reference keeps no
  // video track: a repair would keep its sound alone.
  bool PicturesTheReferenceLacks(const std::string& damaged);
  // The scan took no picture, only passed over pictures behind damage that need a lost sync sample.
  bool OnlyPicturesWithoutTheirKeyframe() const;
  bool LeftOut(int track) const;
  // Whether samples of a left-out track follow MPEG-4 pictures in the reference, which the
  // pictures, ending only where a recognised sample opens, would take in.
  bool LeftOutBetweenUnmeasuredPictures() const;
  // Whether the reference has video tracks and no recogniser knows any of them (motion JPEG, DNxHD,
  // uncompressed video): no scan can keep a picture.
  bool EveryVideoTrackLeftOut() const;
  // Length of the track's chunk number `index` of uncompressed audio, at offset, when the
  // reference's chunks vary in size; 0 when the reference has none.
  // `next` is the track whose turn the reference's order puts behind the chunk (-1 unknown).
  uint32_t VaryingChunkLength(const std::shared_ptr<BufferedAtom>& window, int64_t offset, int track, size_t index,
                              int next);
  // Size of a chunk of the track's uncompressed audio at offset that is shorter than `longest` (the
  // recording's last, or one before a pause): whole frames up to the first sample with structure
  // that another confirms; 0 where none begins.
  int64_t ShorterChunk(const std::shared_ptr<BufferedAtom>& window, int64_t offset, int track, int64_t longest);
  // A chunk of the track's uncompressed audio at offset, `claim` bytes long, that a hole cut bytes
  // out of (no whole number of frames): a sample with structure begins inside the claim out of step
  // with its frames, or in step behind bytes the hole left (a chunk's tail, a picture's tail).
  // Fills the whole frames in front of the hole (`head`, from offset) and those behind it (`tail`,
  // in step with that sample, from `tailBegin`; none where `tailBegin` is that sample); returns
  // where that sample begins, -1 where no hole cut the claim. A claim out of step from its start
  // (the picture in front, which the hole cut, took the chunk's first bytes) keeps no head. The
  // claim may end inside the tail of the chunk that the hole's end left (out of step): that tail
  // runs on to the sample behind it.
  int64_t HoleInChunk(const std::shared_ptr<BufferedAtom>& window, int64_t offset, int track, int64_t claim,
                      int64_t* head, int64_t* tailBegin);
  // Size of a chunk of uncompressed sound that ends at `at` and begins behind `from` where its
  // sound tells where it begins, or 0.
  int64_t SoundChunkEndingAt(const std::shared_ptr<BufferedAtom>& window, int64_t from, int64_t at);
  // Whether an AAC frame of a track kept opens at `at` as the reference's do, a sample behind it.
  bool SoundFrameAt(const std::shared_ptr<BufferedAtom>& window, int64_t at);
  // Whether the track's sound reads in step with `from` over [from, to): bytes of another sample
  // between (a frame that a claim took in) do not.
  bool SoundThroughout(const std::shared_ptr<BufferedAtom>& window, int64_t from, int64_t to, int track);
  // Whether the track's sound goes on smoothly across `at` (no chunk of it ends there).
  bool SoundGoesOn(const std::shared_ptr<BufferedAtom>& window, int64_t at, int track);
  // Whether the sound at `at` runs on to a picture fewer frames ahead than a run of sound is told
  // by (the last frames in front of a picture), `end` at most there.
  bool SoundEndsBeforePicture(const std::shared_ptr<BufferedAtom>& window, int64_t at, int64_t end, int track);
  // Whether a chunk of the track's silence (zeros) of one of the reference's sizes lies at `at`, a
  // sample with structure behind it.
  bool SilentChunkAt(const std::shared_ptr<BufferedAtom>& window, int64_t at, int track);
  // Size of the track's chunk of uncompressed audio that ends at `at` and begins behind `from`:
  // of `amount` (what the reference's order puts there) and the reference's sizes, the one where
  // its sound begins; `amount` where the sound tells none (`told` false).
  int64_t ChunkEndingAt(const std::shared_ptr<BufferedAtom>& window, int64_t from, int64_t at, int track,
                        int64_t amount, bool* told = nullptr);
  // Where a chunk of the track's uncompressed audio that ends at `at` begins behind `from`, of any
  // size up to the reference's largest (the last chunk of a recording, one the data's end cut);
  // -1 where none does.
  int64_t ChunkBeginBefore(const std::shared_ptr<BufferedAtom>& window, int64_t from, int64_t at, int track);
  // The nearest end behind `from` at which the MPEG-4 picture of `track` at `offset` reads whole
  // and is followed by a few whole chunks of the reference's sizes of the uncompressed audio of
  // `sound` up to `at`; -1 at none.
  int64_t WholeBeforeChunks(const std::shared_ptr<BufferedAtom>& window, int64_t offset, int64_t from, int64_t at,
                            int track, int sound);
  // The first end in [from, to] (within the view) at which the MPEG-4 picture of `track` at
  // `offset` reads whole with the reference's decoder (a B-picture behind the pictures it refers
  // to); -1 at none.
  int64_t WholePictureEnd(const std::shared_ptr<BufferedAtom>& window, int64_t offset, int64_t from, int64_t to,
                          int track);
  // Whether an H.264 or HEVC picture of a kept track begins at `at` and runs past the data's end
  // (a unit of it does, behind whole units of it); with `zeroed`, whether its H.264 or HEVC slice
  // ends in zeros there instead (damage wrote over its end). Its units are within a few of the
  // reference's largest pictures, or of `picture` bytes where that is larger.
  bool CutPictureAt(const std::shared_ptr<BufferedAtom>& window, int64_t at, bool zeroed = false,
                    int64_t picture = 0);
  // Whether CutPictureAt holds there with or without `zeroed`, in one walk of the units.
  bool CutOrZeroedPictureAt(const std::shared_ptr<BufferedAtom>& window, int64_t at, int64_t picture = 0);
  // The walk of both: a cut by the data's end counts where `byEnd`, zeros over a slice's end where
  // `byZeros` (the first slice's alone).
  bool PictureCutAt(const std::shared_ptr<BufferedAtom>& window, int64_t at, bool byEnd, bool byZeros,
                    int64_t picture);
  // Whether a ProRes frame of a kept track begins at `at` (its size and "icpf" header), whole or
  // damaged.
  bool ProResFrameAt(const std::shared_ptr<BufferedAtom>& window, int64_t at);
  // Whether `length` is an H.264 or HEVC picture of `track` more than four times the reference's
  // largest: unit lengths read in other bytes (sound, a damaged picture's tail) claim such.
  bool FarBeyondLargestPicture(int track, int64_t length) const;
  // A claim of uncompressed audio at offset, up to the first of its start, the reference's shorter
  // chunk sizes and whole numbers of their common size where a picture that the data's end cut
  // begins.
  int64_t BeforeCutPicture(const std::shared_ptr<BufferedAtom>& window, int64_t offset, int track, int64_t claim);
  // Whether the sound of any uncompressed audio track goes on across `at`; with `anyStep`, read in
  // any step of its frames too (`at` a part of a frame into the run).
  bool InSound(const std::shared_ptr<BufferedAtom>& window, int64_t at, bool anyStep = false);
  // The reference's chunk sizes of a track, the most frequent first (its last chunk aside).
  const std::vector<int64_t>& ChunkSizes(int track);
  // The size all the reference's chunks of a track are whole numbers of, and its largest chunk,
  // read once a scan.
  int64_t ChunkUnit(int track);
  int64_t LongestChunk(int track);
  // Whether samples of tracks with structure of their own follow each other from offset up to
  // the data's end, a picture that it cuts or zeros (the end of a recording's media data), or
  // for many samples on (the end of a recording's sound, its pictures going on).
  bool OnlySamplesToTheEnd(const std::shared_ptr<BufferedAtom>& window, int64_t offset);
  // Whether a sample of a track with structure of its own begins at offset and another sample (or
  // the end of the data) follows it.
  bool StructuredSampleAt(const std::shared_ptr<BufferedAtom>& window, int64_t offset);
  // The text sample at offset whose beginning the reference never had (its recogniser reads it
  // whole without a chance) where it holds text and a sample (or the end of the data) follows it;
  // else `best`.
  MatchResult UnseenText(const std::shared_ptr<BufferedAtom>& window, int64_t offset, const MatchResult& best,
                         const std::vector<MatchResult>& candidates);
  // Where the samples of the kept tracks go on behind samples of a left-out track at offset, or -1;
  // `nextTrack` and `nextSamples` are the turn that the reference's order puts next, `depth` more
  // such steps may confirm the sample found. With `stepsOnly`, only whole numbers of samples of
  // a left-out track of one sample size are stepped over.
  int64_t PastLeftOutSamples(const std::shared_ptr<BufferedAtom>& window, int64_t offset, int nextTrack,
                             int64_t nextSamples, int depth = 1, bool stepsOnly = false);
  // The size of every sample of the one left-out track, where the reference's are all of one
  // size; else 0. Read from the reference's tables, which the scan clears: kept from the load on.
  int64_t LeftOutSampleSize() const;
  int64_t ReferenceLeftOutSampleSize() const;
  // The reference's smallest sample of a left-out track, 0 when it lists none.
  int64_t ReferenceSmallestLeftOutSample() const;
  // Whether the kept sample from `at` to `end` lies between whole left-out samples: at least the
  // reference's smallest one's bytes from `offset` to it, and from it to the next kept sample.
  bool BetweenWholeLeftOutSamples(const std::shared_ptr<BufferedAtom>& window, int64_t offset, int64_t at,
                                  int64_t end, int depth);
  // Whether a whole sample of a kept track begins at `at` (its m bytes at p) and ends by `to`.
  bool KeptSampleAt(const uint8_t* p, int64_t m, int64_t at, int64_t to);
  // Whether a whole sample of a kept track begins after `from` and ends by `to`.
  bool SampleWithin(const std::shared_ptr<BufferedAtom>& window, int64_t from, int64_t to);
  // How many samples of `track` follow each other from offset, counting up to `most`; `end` is
  // where the last of them ends.
  int64_t SamplesInARow(const std::shared_ptr<BufferedAtom>& window, int64_t offset, int track, int64_t most,
                        int64_t* end);
  // Takes the left-out tracks' boxes out of the reference's movie box.
  void RemoveLeftOutTracks();
  // Where the samples that the reference's order puts before the sample of `anchor` at `at` begin,
  // as far as they are intact, searched back no further than `from`; `at` when none is. `turns`
  // takes the number of the order's turns found whole there, `chunks` where each chunk of
  // uncompressed audio found there ends, by where it begins.
  int64_t SamplesBefore(const std::shared_ptr<BufferedAtom>& window, int64_t from, int64_t at, int anchor,
                        const Interleaving& order, size_t* turns, std::map<int64_t, int64_t>* chunks);
  // Where a sample of `track` that ends at `at` begins, or -1. Of the lengths that read as one,
  // the shortest that is not far shorter than every sample of the track found so far.
  int64_t SampleEndingAt(const std::shared_ptr<BufferedAtom>& window, int64_t from, int64_t at, int track);
  // Whether the track may mark where the scan goes on behind damage: video where there is any.
  bool ResyncAnchor(int track) const;
  // A movie fragment (or movie) box of the damaged file at `position`: the times of its samples
  // are kept (of a movie box, the fragment defaults).
  void ReadOwnBox(File& file, int64_t position, int64_t size, std::map<uint32_t, std::vector<FragmentTime>>* times);
  // The same for the top-level boxes in front of `start`.
  void ReadOwnBoxesBefore(File& file, int64_t start, std::map<uint32_t, std::vector<FragmentTime>>* times);
  // The sample of `track` at `position` among those the damaged file's fragments list (`*end` where
  // none is there).
  std::vector<FragmentTime>::const_iterator OwnSampleAt(size_t track, int64_t position,
                                                        const std::map<uint32_t, std::vector<FragmentTime>>& times,
                                                        std::vector<FragmentTime>::const_iterator* end) const;
  // The size that a fragment of the damaged file gives the sample of `track` at `position`, 0 without one.
  int64_t OwnSampleSize(size_t track, int64_t position,
                        const std::map<uint32_t, std::vector<FragmentTime>>& times) const;
  // The bytes of the run of samples of `track` that a fragment of the damaged file lists from
  // `position` on, 0 without one.
  int64_t OwnRunLength(size_t track, int64_t position,
                       const std::map<uint32_t, std::vector<FragmentTime>>& times) const;
  // Whether a fragment of the damaged file lists a sample of any track at `position`.
  static bool OwnSampleAt(int64_t position, const std::map<uint32_t, std::vector<FragmentTime>>& times);
  // The durations that the damaged file's fragments give the track's recovered samples, false where
  // a fragment lists not every one of them. Sound samples lost in damage between two recovered ones
  // (listed, or of fragments lost whole) lengthen the one in front of them to the next one's base decode
  // time, where both have one and it is no earlier than the durations listed tell. Recovered sound
  // samples of a fragment whose header was lost take the track's durations, placed between the listed
  // ones around them by their base decode times, where the fragments list every recovered picture.
  bool OwnFragmentDurations(size_t track, const std::shared_ptr<BufferedAtom>& window,
                            const std::map<uint32_t, std::vector<FragmentTime>>& times,
                            std::vector<int32_t>* durations) const;
  // A track whose every recovered sample a fragment of the damaged file times takes those durations.
  void TakeOwnFragmentTimes(size_t track, const std::shared_ptr<BufferedAtom>& window,
                            std::map<uint32_t, std::vector<FragmentTime>>& times);
  // Pictures of a video track that the damaged file's fragments list but the scan lost (damaged bytes,
  // a cut) keep their time as passed-over pictures do, where the sound beside them lost nothing: every
  // sound sample that the fragments list up to the track's last recovered picture is recovered, and
  // every one recovered there is listed; or where the sound keeps the time it lost behind its first
  // sample by its fragments' base decode times (OwnFragmentDurations). Only then do pictures of
  // fragments whose headers were lost count too, as the base decode times of the two recovered pictures
  // around them tell, both listed.
  void KeepListedPictureTimes(size_t track, const std::shared_ptr<BufferedAtom>& window,
                              const std::map<uint32_t, std::vector<FragmentTime>>& times);
  // A track whose recovered samples are the first its own finished index lists (a healthy recording,
  // or one the camera left without its trailer), in place and size, takes the durations that index
  // gives them where they vary (pictures the camera dropped).
  void TakeOwnIndexTimes(size_t track, const std::shared_ptr<BufferedAtom>& window);
  // The movie box at `position` with those of its boxes that the file holds whole; null where no
  // movie box with a movie header begins there.
  static std::shared_ptr<Atom> ReadCutMovie(File& file, int64_t position);
  // The creation and modification times of the damaged file's own movie box (or of the one the
  // camera was writing when it stopped) replace the reference's in the movie, track and media headers.
  void TakeOwnHeaderTimes();
  // `resumed`: where the samples went on behind damage in the media data (runs skipped, holes inside
  // chunks of uncompressed audio), in order.
  void RebuildPresentationOrder(const std::vector<std::unique_ptr<PictureOrder>>& pictureOrder,
                                const std::vector<int64_t>& resumed);

  int32_t timeScale_ = 0;
  int64_t duration_ = 0;
  std::string path_;
  std::shared_ptr<Atom> root_;
  AVFormatContext* format_ = nullptr;
  std::vector<AVCodecContext*> decoders_;  // one per reference stream, owned
  std::vector<std::shared_ptr<Track>> tracks_;
  std::atomic<int> workingPercent_{0};
  std::function<void(int)> progress_;
  std::atomic<bool> stop_{false};
  bool largeFile_ = false;
  // Media data bytes of the last scan (box headers stepped over excluded) and those that became samples.
  int64_t mediaBytes_ = 0;
  int64_t sampleBytes_ = 0;
  // Fragment defaults of the damaged file (of the reference until the scan meets its own movie box).
  TrackDefaults fragmentDefaults_;
  TrackDefaults referenceDefaults_;
  // The damaged file's own movie box, when the scan met one.
  std::shared_ptr<Atom> ownMovie_;
  // The whole boxes of a movie box the camera was writing when it stopped (where the media data
  // ends, or cut by the end of the file): they tell the header times only.
  std::shared_ptr<Atom> cutMovie_;
  std::vector<std::vector<int64_t>> chunkSizes_;
  // Per track, ChunkUnit and LongestChunk (-1: not read yet).
  std::vector<int64_t> chunkUnits_, longestChunks_;
  // The reference's largest H.264 or HEVC picture, in bytes (0: none).
  int64_t largestPicture_ = 0;
  // The largest sample of the reference's sound tracks but uncompressed audio.
  int64_t largestSoundFrame_ = 0;
  // Whether the reference has hint tracks, whose samples lie between the others'.
  bool hinted_ = false;
  // The scanned media data ends where its box's size says (nothing of it was cut off).
  bool wholeMediaData_ = false;
  // Per track, the samples the scan has found so far: how many, and the shortest.
  struct FoundSizes {
    size_t count = 0;
    uint32_t shortest = 0;
  };
  std::vector<FoundSizes> found_;
  // Of each MPEG-4 track, the last two I- and P-pictures the scan took: those a B-picture refers to.
  std::vector<std::vector<std::vector<uint8_t>>> mpeg4References_;
  std::vector<int> leftOut_;
  int64_t leftOutSampleSize_ = 0;
  int64_t smallestLeftOutSample_ = 0;
  bool leftOutAc3_ = false;  // a left-out track's frames are AC-3, whose headers give their length
  std::vector<std::string> leftOutNames_;
  // Samples of each track that the scan took before the first damaged bytes; empty when it met none.
  std::vector<size_t> intactSamples_;
  // Each run of damaged bytes the scan skipped, or met inside a claim (a hole in uncompressed sound):
  // where it began (the claim's start) and where the samples went on.
  std::vector<std::pair<int64_t, int64_t>> damageRuns_;
  // Bytes of the media data (at offsets as the samples') that the save writes over, each with its
  // new value: the slice unit headers of a clean random access picture that video resumed at behind
  // damage, marked as a broken link where a decoder would otherwise show its pictures out of order.
  std::vector<std::pair<int64_t, uint8_t>> brokenLinks_;
  // Why the reference's other tracks do not fit, as the scan found (pictures it skipped or left,
  // sound of another layout it skipped); empty while nothing says so.
  std::string misfit_;
  double recoveredShare_ = 0;
  double recoveredSeconds_ = 0;
  bool noSpace_ = false;
  bool copyDuringScan_ = true;
  // The file that Repair writes, made before the scan; empty when it is made after it.
  std::string copyTarget_;
  // The copy of the last scan's media data into that file.
  std::unique_ptr<MediaCopy> mediaCopy_;
  // The window over the damaged file's media data that StartCopy began to read while the
  // reference is read, for the scan that starts at the same place.
  std::shared_ptr<BufferedAtom> earlyWindow_;
  std::string earlyWindowPath_;
  // The reference fit's decodes started during the scan, and the keyframes of each track the
  // scan has found so far.
  EarlyDecodes earlyDecodes_;
  std::vector<size_t> keyframesSeen_;
  // MPEG-4 pictures in a row in front of uncompressed sound that read whole at no end there
  // (sound that reads as no sound, loud noise); past a few the decodes of their ends stop.
  int wholePictureMisses_ = 0;
};

}  // namespace mp4repair
}  // namespace zor
