#include "mp4.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <iostream>

#include "av_toolbox/iosource/local_file_input.h"
#include "buffered_atom.h"
#include "codec.h"
#include "codec_avc1.h"
#include "codec_rtp.h"
#include "fragments.h"
#include "llog.h"
#include "log_level.h"
#include "media_copy.h"
#include "output_file.h"
#include "parameter_set_rate.h"
#include "parameter_sets.h"
#include "sample_entry.h"
#include "trailer/file_source.h"
#include "trailer/frame_type.h"
#include "trailer/io_tool.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

namespace zor {
namespace mp4repair {
namespace {

// Whether the tool's source ends with a whole metadata trailer behind other bytes: its records run
// from its start to its footer, and one of them is metadata.
bool WholeTrailer(extra_info::IOTool& tool) {
  if (tool.ReadHeader() != 0 || tool.ExtraInfoStartPos() <= 0) return false;
  const std::vector<extra_info::FrameInfo>& frames = tool.Frames();
  if (frames.empty() || frames.front().offset != 0) return false;
  return std::any_of(frames.begin(), frames.end(), [](const extra_info::FrameInfo& frame) {
    return frame.type == extra_info::FrameTypeMetadata && frame.length > 0;
  });
}

// Appends a whole trailer to the file at output: 0, or 3 where it could not be written.
// `noSpace` tells whether a failure was for want of room (a full disk or quota).
int AppendTrailer(const std::string& output, const uint8_t* data, int size, bool* noSpace) {
  extra_info::FileSource target(output);
  extra_info::IOTool writer(&target);
  errno = 0;
  if (writer.WriteExtraInfo(data, size) == 0) return 0;
  *noSpace = errno == ENOSPC || errno == EDQUOT;
  return 3;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The bytes of the reference's sample number `sample` of the track, by its tables, where the window
// over its media data holds them.
bool ReferenceSample(const Track& track, BufferedAtom& window, int64_t sample, std::vector<uint8_t>* bytes) {
  if (sample < 0 || sample >= static_cast<int64_t>(track.sampleSizes.size())) return false;
  auto chunk = std::find_if(track.chunks.begin(), track.chunks.end(), [sample](const ChunkEntry& c) {
    return sample >= c.firstSample && sample < int64_t(c.firstSample) + c.sampleCount;
  });
  if (chunk == track.chunks.end()) return false;
  int64_t position = chunk->offset - window.begin;
  for (int64_t k = chunk->firstSample; k < sample; k++) position += track.sampleSizes[k];
  const int64_t size = track.sampleSizes[sample];
  if (position < 0 || size < 5 || position + size > window.ContentSize()) return false;
  const uint8_t* at = window.GetFragment(position, size);
  bytes->assign(at, at + size);
  window.Flush();
  return true;
}

// Whether the reference's sync samples past its first are H.264 pictures of P or B slices with a
// recovery point (a stream that refreshes its picture gradually), as far as the first few tell; intra
// pictures among them may be IDR pictures that the encoder put in.
bool SyncSamplesRefresh(const Track& track, BufferedAtom& window, AVC1Codec& codec) {
  auto stss = track.trak ? track.trak->AtomByName("stss") : nullptr;
  if (!stss || stss->ContentSize() < 8) return false;
  constexpr int64_t kSyncSamplesRead = 8;
  const int64_t count = std::min<int64_t>(stss->ReadUInt(4), (stss->ContentSize() - 8) / 4);
  int refreshing = 0;
  for (int64_t i = 1; i < count && i <= kSyncSamplesRead; i++) {
    const int64_t sample = int64_t(stss->ReadUInt(8 + 4 * i)) - 1;
    std::vector<uint8_t> bytes;
    if (!ReferenceSample(track, window, sample, &bytes)) return false;
    const int size = static_cast<int>(bytes.size());
    if (codec.RefreshPoint(bytes.data(), size)) {
      refreshing++;
    } else {
      NalInfo slice;
      if (!codec.FirstSlice(bytes.data(), size, &slice) ||
          (slice.sliceType % 5 != 2 && slice.sliceType % 5 != 4))
        return false;
    }
  }
  return refreshing > 0;
}

// An MPEG-4 visual description whose decoder configuration names other pictures (motion JPEG,
// MPEG-1 or MPEG-2): the MPEG-4 recogniser does not know them. Their codec's name, else empty.
std::string OtherPicturesAsMp4v(const Codec& codec, const AVCodecContext* context) {
  if (codec.name != "mp4v" || !context || context->codec_type != AVMEDIA_TYPE_VIDEO ||
      context->codec_id == AV_CODEC_ID_MPEG4)
    return std::string();
  return avcodec_get_name(context->codec_id);
}

// The reference's first sync sample: the sync sample table's first, or the first sample without one.
int64_t FirstSyncSample(const Track& track) {
  auto stss = track.trak ? track.trak->AtomByName("stss") : nullptr;
  return stss && stss->ContentSize() >= 12 && stss->ReadUInt(4) > 0 ? int64_t(stss->ReadUInt(8)) - 1 : 0;
}

// Where the reference describes H.264 pictures with a record that holds no parameter sets ("avc3"
// as muxers write it, the sets in band only), the record made of those its first sync sample
// carries takes its place for the recogniser, which reads the SPS, for the decodes, and in the
// rebuilt file's description, as the damaged file's samples may carry none.
bool TakeInBandRecord(Track& track, BufferedAtom& window, AVCodecParameters* parameters) {
  AVCodecContext* context = track.codec->context;
  if (!context || !IsAvc(track.codec->name) ||
      !RecordParameterSets(context->extradata, context->extradata_size, false).empty())
    return false;
  std::vector<uint8_t> bytes;
  if (!ReferenceSample(track, window, FirstSyncSample(track), &bytes)) return false;
  const std::vector<uint8_t> record =
      AvcConfigurationRecord(InBandParameterSets(bytes.data(), static_cast<int64_t>(bytes.size()), false));
  if (record.empty()) return false;
  const auto replace = [&record](uint8_t** extradata, int* size) {
    auto* copy = static_cast<uint8_t*>(av_mallocz(record.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!copy) return false;
    memcpy(copy, record.data(), record.size());
    av_freep(extradata);
    *extradata = copy;
    *size = static_cast<int>(record.size());
    return true;
  };
  return track.trak && TakeRecord(*track.trak, "avcC", record, 0, 0) &&
         replace(&context->extradata, &context->extradata_size) &&
         (!parameters || replace(&parameters->extradata, &parameters->extradata_size));
}

}  // namespace

Mp4::Mp4() = default;

void Mp4::LearnReferenceRate(size_t track, BufferedAtom& window) {
  Track& t = *tracks_[track];
  t.referenceRateNum = 0;
  t.referenceRateDen = 1;
  if (!format_ || track >= format_->nb_streams || !MarksKeyframes(static_cast<int>(track))) return;
  std::vector<uint8_t> bytes;
  if (!ReferenceSample(t, window, FirstSyncSample(t), &bytes)) return;
  ScopedAvLogLevel quiet(AV_LOG_QUIET);
  int num = 0, den = 1;
  if (!ParameterSetRate(format_->streams[track]->codecpar, bytes, &num, &den)) return;
  t.referenceRateNum = num;
  t.referenceRateDen = den;
  LOG(1) << "Track " << track << " (" << t.codec->name << "): the reference's parameter sets give " << num << "/"
         << den << " pictures a second";
}

Mp4::~Mp4() { Close(); }

int Mp4::Repair(const std::string& damaged, const std::string& reference, const std::string& output) {
  recoveredShare_ = 0;
  recoveredSeconds_ = 0;
  noSpace_ = false;
  // Opening a FIFO or a device would block or read without end: such inputs are refused at once.
  for (const std::string* input : {&damaged, &reference}) {
    if (NotARegularFile(*input)) {
      LOG(3) << "Not a regular file: " << *input;
      return 6;
    }
  }
  try {
    // The output is made before the reference is read where it can be, so that the media data is
    // copied into it while the reference is read and the scan reads the media data. Whatever is
    // at the output path stays until the new file is whole; a failure removes only the temporary
    // file.
    OutputFile out(output);
    // Ends the copy before the temporary file goes.
    struct CopyEnd {
      Mp4* mp4;
      ~CopyEnd() {
        mp4->earlyWindow_.reset();
        mp4->mediaCopy_.reset();
        mp4->copyTarget_.clear();
      }
    } copyEnd{this};
    if (copyDuringScan_ && !SameFile(output, damaged) && !SameFile(output, reference) && out.Prepare(true)) {
      copyTarget_ = out.path();
      StartCopy(damaged, reference);
    }
    bool opened = false;
    try {
      opened = Open(reference);
    } catch (const std::string& error) {
      // Boxes whose tables or samples are not in the file (a reference cut short or written over).
      LOG(3) << "The reference cannot be read: " << error;
      return 6;
    }
    if (!opened) return 6;
    if (LeftOutBetweenUnmeasuredPictures() || EveryVideoTrackLeftOut()) return 5;
    int result = RealRepair(damaged, kFirstMdat, -1);
    if (result == 4) return 4;
    const MdatStrategy retries[] = {kReferenceOffset, kLearnedBeginning, kLastMdat};
    for (MdatStrategy strategy : retries) {
      if (result == 0 || result == 4 || result == 6) break;
      LOG(1) << "\n\nRetrying with another way to find the media data start";
      result = RealRepair(damaged, strategy, -1);
      if (result == 4) return 4;
    }
    // A reference of sound alone for a recording with pictures: the repair would drop them all.
    if ((result == 0 || result == 5) && PicturesTheReferenceLacks(damaged)) {
      LOG(3) << "The reference does not fit the damaged file: it keeps no video track, and the media data holds "
             << "pictures";
      return 6;
    }
    if (result == 5 && PicturesTheReferenceRefuses(damaged)) {
      LOG(3) << "The reference does not fit the damaged file: its recognisers take none of the pictures";
      return 6;
    }
    // Too few samples because the reference's recognisers stopped where pictures go on.
    if (result == 5 && !misfit_.empty()) {
      LOG(3) << "The reference does not fit the damaged file: " << misfit_;
      return 6;
    }
    if (result != 0) return result;
    if (!misfit_.empty()) {
      LOG(3) << "The reference does not fit the damaged file: " << misfit_;
      return 6;
    }
    if (OnlyPicturesWithoutTheirKeyframe()) {
      LOG(3) << "Too little to repair: every picture found needs a sync sample the damage took";
      return 5;
    }
    if (!ReferenceTimesTracks() || !ReferenceFits() || !TracksAgreeInTime()) return 6;
    if (!KeepsAVideoTrack()) return 5;

    // The inputs are never overwritten.
    if (SameFile(output, damaged) || SameFile(output, reference)) {
      LOG(3) << "The output file is one of the input files: " << output;
      return 5;
    }
    if (copyTarget_.empty() && !out.Prepare()) return 5;
    if (!Save(out.path(), {})) return 5;
    recoveredShare_ = mediaBytes_ > 0 ? static_cast<double>(sampleBytes_) / static_cast<double>(mediaBytes_) : 0;
    recoveredSeconds_ = timeScale_ > 0 ? static_cast<double>(duration_) / timeScale_ : static_cast<double>(duration_) / 600;
    LOG(1) << "Recovered " << std::fixed << std::setprecision(1) << recoveredShare_ * 100
           << " % of the media data as samples (" << sampleBytes_ << " of " << mediaBytes_ << " bytes), "
           << std::setprecision(3) << recoveredSeconds_ << " s of recording" << std::defaultfloat;
    struct stat rebuilt;
    const bool sized = stat(out.path().c_str(), &rebuilt) == 0;
    result = CopyTrailer(damaged, reference, out.path());
    // A trailer not written whole (a full disk) is cut off again: the file goes out as rebuilt.
    if (result == 3 && (!sized || truncate(out.path().c_str(), rebuilt.st_size) != 0)) {
      LOG(3) << "Could not cut off the trailer written in part: " << out.path() << ": " << strerror(errno);
      recoveredShare_ = recoveredSeconds_ = 0;
      return 3;
    }
    if (!out.Commit()) {
      recoveredShare_ = recoveredSeconds_ = 0;
      return 5;
    }
    return result;
  } catch (const std::string& error) {
    LOG(3) << error;
    return 5;
  }
}

void Mp4::StartCopy(const std::string& damaged, const std::string& reference) {
  try {
    // The reference's first file type box, read box header by box header.
    int64_t ftyp = -1;
    File file;
    if (!file.Open(reference)) return;
    constexpr int kBoxes = 64;
    for (int64_t pos = 0, boxes = 0; ftyp < 0 && boxes < kBoxes && pos + 8 <= file.Size(); boxes++) {
      file.Seek(pos);
      int64_t length = file.ReadUInt();
      char type[4];
      file.ReadChar(type, 4);
      if (length == 1) length = pos + 16 <= file.Size() ? file.ReadInt64() : 0;
      if (memcmp(type, "ftyp", 4) == 0) ftyp = length;
      if (length < 8) break;
      pos += length;
    }
    if (ftyp < 8) return;
    auto window = std::make_shared<BufferedAtom>(damaged);
    const int64_t start = SearchMdat(window, kFirstMdat);
    if (start < 0 || start > window->file.Size()) return;
    mediaCopy_ = std::make_unique<MediaCopy>(damaged, start, copyTarget_,
                                             MediaDataAhead(ftyp, window->file.Size() > kLargeFile));
    // All of it may be copied ahead of the scan: bytes behind where the scan ends are written
    // over or cut off by the save.
    mediaCopy_->Reach(window->file.Size() - start);
    // The scan's first view is read meanwhile too.
    window->begin = start;
    window->end = window->file.Size();
    window->readAhead = true;
    window->mapped = true;
    window->Prefetch(0, std::min(window->end - window->begin, kMaxView));
    earlyWindow_ = window;
    earlyWindowPath_ = damaged;
  } catch (const std::string&) {
    // Unreadable here: the scan finds out and says so.
  }
}

int Mp4::CopyTrailer(const std::string& damaged, const std::string& reference, const std::string& output) {
  // The damaged file's own trailer, where the camera finished it, is its pictures' (their gyro,
  // exposure and lens data): it is kept. Else the reference's stands in.
  {
    extra_info::FileSource source(damaged);
    extra_info::IOTool tool(&source);
    uint8_t* data = nullptr;
    int size = 0;
    const int ret = WholeTrailer(tool) ? tool.ReadExtraInfo(&data, &size) : -1;
    std::unique_ptr<uint8_t[]> owned(data);
    if (ret == 0 && size > 0) {
      LOG(1) << "The damaged file's own metadata trailer of " << size << " bytes is kept";
      return AppendTrailer(output, data, size, &noSpace_);
    }
  }
  extra_info::FileSource source(reference);
  extra_info::IOTool tool(&source);
  int ret = tool.ReadHeader();
  if (ret == -5000) return 0;
  if (ret != 0) return 2;
  uint8_t* data = nullptr;
  int size = 0;
  ret = tool.ReadExtraInfo(&data, &size);
  std::unique_ptr<uint8_t[]> owned(data);
  if (ret != 0) return 2;
  LOG(1) << "extra meta data size: " << size;
  return AppendTrailer(output, data, size, &noSpace_);
}

bool Mp4::Open(const std::string& path) {
  LOG(1) << "Opening: " << path;
  Close();
  File file;
  if (!file.Open(path)) {
    LOG(1) << "Could not open file: " << path;
    return false;
  }
  root_ = std::make_shared<Atom>();
  try {
    while (!file.AtEnd()) {
      auto atom = std::make_shared<Atom>();
      atom->Parse(file);
      LOG(1) << "Found atom: " << atom->name;
      root_->children.push_back(atom);
    }
  } catch (const std::string& error) {
    LOG(1) << error << "\n";
    bool haveMoov = false;
    for (auto& child : root_->children)
      if (child->Is("moov")) haveMoov = true;
    if (!haveMoov) {
      LOG(1) << "Could not parse the reference file. The damaged and reference files may have been swapped.";
      return false;
    }
  }
  path_ = path;
  if (auto moov = root_->AtomByName("moov")) referenceDefaults_ = DefaultsOf(*moov);
  TablesFromFragments(*root_, file.Size());
  if (root_->AtomByName("ctts")) LOG(1) << "Reference has composition offsets (ctts): samples may be out of order.\n";
  if (root_->AtomByName("sdtp")) LOG(1) << "Reference has sample dependency flags (sdtp): frame types may need recovering.\n";

  auto mvhd = root_->AtomByName("mvhd");
  if (!mvhd) {
    LOG(1) << "Missing mvhd box (movie header)";
    return false;
  }
  try {
    timeScale_ = HeaderTimeScale(*mvhd);
    duration_ = HeaderDuration(*mvhd);
  } catch (const std::string& error) {
    LOG(1) << error;
    LOG(1) << "Missing mvhd box (movie header)";
    return false;
  }

  if (zor::OpenLocalInput(&format_, path) != 0) {
    LOG(1) << "Could not parse AV file: " << path;
    format_ = nullptr;
  } else if (avformat_find_stream_info(format_, nullptr) < 0) {
    LOG(1) << "Could not find stream info";
  }
  // One decoding context per reference stream, made from its codec parameters.
  if (format_) {
    for (unsigned i = 0; i < format_->nb_streams; i++) {
      AVCodecContext* context = avcodec_alloc_context3(nullptr);
      if (context && avcodec_parameters_to_context(context, format_->streams[i]->codecpar) < 0) {
        avcodec_free_context(&context);
        context = nullptr;
      }
      decoders_.push_back(context);
    }
  }
  ParseTracks();
  // Chunks of one sample size are measured by their sample counts: a count past all the track's
  // samples measures none of them.
  for (size_t i = 0; i < tracks_.size(); i++) {
    const Track& track = *tracks_[i];
    if (LeftOut(static_cast<int>(i)) || track.defaultSize == 0 || track.sampleCount <= 0) continue;
    for (const ChunkEntry& chunk : track.chunks) {
      if (chunk.sampleCount <= track.sampleCount) continue;
      LOG(3) << "The reference's track " << i << " (" << track.codec->name << ") has a chunk of " << chunk.sampleCount
             << " samples, more than its " << track.sampleCount;
      return false;
    }
  }
  // The recognisers read units behind 4-byte lengths: a stream of shorter ones was scanned three
  // times to no sample.
  for (size_t i = 0; i < tracks_.size(); i++) {
    const Codec* codec = tracks_[i]->codec.get();
    if (LeftOut(static_cast<int>(i)) || !codec || !codec->context || !IsAvcOrHevc(codec->name)) continue;
    const int size =
        RecordUnitLengthSize(codec->context->extradata, codec->context->extradata_size, !IsAvc(codec->name));
    if (size == 0 || size == 4) continue;
    LOG(3) << "The reference's track " << i << " (" << codec->name << ") gives its units " << size
           << "-byte lengths: the repair reads 4-byte ones";
    return false;
  }
  return true;
}

bool Mp4::ParseTracks() {
  auto mdat = root_ ? root_->AtomByName("mdat") : nullptr;
  if (!mdat) {
    LOG(3) << "Missing mdat box (media data).\n";
    return false;
  }
  auto window = std::make_shared<BufferedAtom>(path_);
  window->start = mdat->start;
  window->begin = mdat->start;
  window->contentStart = mdat->contentStart;
  window->SetName("mdat");
  auto traks = root_->AtomsByName("trak");
  for (size_t i = 0; i < traks.size(); i++) {
    auto track = std::make_shared<Track>();
    track->codec = Codec::Parse(traks[i]);
    const std::string other =
        track->codec ? OtherPicturesAsMp4v(*track->codec, i < decoders_.size() ? decoders_[i] : nullptr) : "";
    if (!track->codec || !HasRecogniser(track->codec->name) || !other.empty()) {
      // Nothing tells this track's samples from other bytes: it is left out of the rebuilt file,
      // and its place in the reference's order lets the scan step over its samples.
      std::string type = track->codec ? track->codec->name : std::string("no sample description");
      if (!other.empty()) {
        // No recogniser answers for it.
        type += ", " + other;
        track->codec = std::make_unique<Codec>();
        track->codec->name = "mp4v";
      }
      if (!track->codec) track->codec = std::make_unique<Codec>();
      leftOut_.push_back(static_cast<int>(i));
      if (type == "ac-3") leftOutAc3_ = true;
      leftOutNames_.push_back("track " + std::to_string(i) + " (" + type + ")");
      LOG(2) << "No recogniser for track " << i << " (" << type << "): the track is left out";
    }
    if (LeftOut(static_cast<int>(i))) {
      // Only its chunk table is of use (where its samples lie in the reference's order); no
      // decoder is opened for it.
      try {
        track->Parse(traks[i]);
      } catch (const std::string&) {
      }
      tracks_.push_back(track);
      continue;
    }
    track->codec->context = i < decoders_.size() ? decoders_[i] : nullptr;
    track->Parse(traks[i]);
    if (TakeInBandRecord(*track, *window, format_ && i < format_->nb_streams ? format_->streams[i]->codecpar : nullptr))
      LOG(1) << "Track " << i << " (" << track->codec->name << "): the parameter sets of the reference's first sync "
             << "sample stand in for its description's, which holds none";
    track->codec->stats.init(track, window);
    if (auto* h264 = dynamic_cast<AVC1Codec*>(track->codec.get())) {
      h264->refreshPointsSync = SyncSamplesRefresh(*track, *window, *h264);
      if (h264->refreshPointsSync) LOG(1) << "Sync samples of track " << i << " are pictures with a recovery point";
    }
    // A size past the reference's own file is damage to its table, not one of its samples'.
    const int64_t referenceSize = window->file.Size();
    auto largest = [&](int64_t* most) {
      if (track->defaultSize <= referenceSize) *most = std::max<int64_t>(*most, track->defaultSize);
      for (int32_t size : track->sampleSizes)
        if (size <= referenceSize) *most = std::max<int64_t>(*most, size);
    };
    if (IsAvcOrHevc(track->codec->name)) {
      largest(&largestPicture_);
    } else if (track->handlerType == "soun" && !IsUncompressedAudio(track->codec->name)) {
      largest(&largestSoundFrame_);
    }
    tracks_.push_back(track);
    LearnReferenceRate(i, *window);
  }
  // A reference trimmed without a new encode (its pictures' edit starts past their first shown)
  // has its sound's edit start later by as much: the rebuilt sound starts at its priming, beside
  // the rebuilt pictures.
  for (size_t i = 0; i < tracks_.size(); i++) {
    const Track& video = *tracks_[i];
    if (LeftOut(static_cast<int>(i)) || video.handlerType != "vide" || video.timeScale <= 0) continue;
    const int64_t trim = video.editMediaTime - video.referenceFirstShown;
    for (const auto& sound : tracks_)
      if (trim > 0 && sound->handlerType == "soun" && sound->timeScale > 0)
        sound->editTrim = RescaleUp(trim, video.timeScale, sound->timeScale);
    break;
  }
  leftOutSampleSize_ = ReferenceLeftOutSampleSize();
  smallestLeftOutSample_ = ReferenceSmallestLeftOutSample();
  hinted_ = std::any_of(tracks_.begin(), tracks_.end(), [](const std::shared_ptr<Track>& t) {
    return dynamic_cast<const RTPCodec*>(t->codec.get()) != nullptr;
  });
  return true;
}

bool Mp4::ReferenceTimesTracks() const {
  for (size_t i = 0; i < tracks_.size(); i++) {
    const Track& track = *tracks_[i];
    if (LeftOut(static_cast<int>(i)) || track.packetOffsets.empty() ||
        (track.handlerType != "vide" && track.handlerType != "soun"))
      continue;
    if (track.timeScale > 0 && track.duration > 0) continue;
    LOG(3) << "The reference cannot time the repaired file: its track " << i << " (" << track.codec->name << ") has "
           << (track.timeScale > 0 ? "no sample durations" : "no time scale");
    return false;
  }
  return true;
}

bool Mp4::KeepsAVideoTrack() const {
  bool video = false;
  for (size_t i = 0; i < tracks_.size(); i++) {
    const Track& track = *tracks_[i];
    if (track.handlerType != "vide") continue;
    video = true;
    if (!LeftOut(static_cast<int>(i)) && !track.packetOffsets.empty()) return true;
  }
  // Sound alone is no recording of this camera's: a result without its pictures is no repair.
  if (video) LOG(3) << "None of the reference's video tracks could be recovered: the repair failed";
  return !video;
}

void Mp4::FreeDecoders() {
  for (AVCodecContext*& context : decoders_) avcodec_free_context(&context);
  decoders_.clear();
}

void Mp4::Close() {
  earlyDecodes_.Clear();
  root_.reset();
  leftOut_.clear();
  leftOutSampleSize_ = 0;
  smallestLeftOutSample_ = 0;
  largestPicture_ = 0;
  largestSoundFrame_ = 0;
  hinted_ = false;
  leftOutNames_.clear();
  timeScale_ = 0;
  duration_ = 0;
  tracks_.clear();
  FreeDecoders();
  if (format_) {
    int level = av_log_get_level();
    int flags = av_log_get_flags();
    std::cout.flush();
    std::clog.flush();
    av_log_set_level(level < AV_LOG_ERROR ? AV_LOG_ERROR : level);
    av_log_set_flags(AV_LOG_PRINT_LEVEL);
    try {
      avformat_close_input(&format_);
    } catch (...) {
      av_log_set_level(level);
      av_log_set_flags(flags);
      throw;
    }
    fflush(stdout);
    fflush(stderr);
    av_log_set_level(level);
    av_log_set_flags(flags);
    format_ = nullptr;
  }
  path_.clear();
}

}  // namespace mp4repair
}  // namespace zor
