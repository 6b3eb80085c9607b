/*
 * Copies the description of one stream into plain fields at construction, after which the AVStream
 * is no longer consulted. Codec parameters are deep-copied and freed by the destructor. For video
 * it also collects keyframe times from the container's index and estimates their spacing. Text
 * tags are parsed leniently: a value that cannot be read is logged and replaced by a default
 * rather than failing the track.
 */
#include "asset/media_asset_track.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern "C" {
#include <libavutil/display.h>
#include <libavutil/spherical.h>
#include <libavutil/stereo3d.h>
}

#include "asset/idx_timed.h"
#include "av_toolbox/av_stream_index.h"
#include "llog.h"

namespace zor {

namespace {

// The whole text as a finite number.
bool ReadNumber(const std::string& text, double* value) {
  // Without this check empty text would pass as 0, since strtod would stop exactly at its end.
  if (text.empty()) return false;
  char* end = nullptr;
  // strtod sets errno on a range error but does not clear it, so an old value would look like a
  // failure.
  errno = 0;
  const double v = strtod(text.c_str(), &end);
  // The end pointer rejects trailing text such as "90deg"; the finite check is needed because
  // strtod also reads "inf" and "nan".
  if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

const char* MetadataValue(const AVStream* stream, const char* key) {
  const AVDictionaryEntry* entry = av_dict_get(stream->metadata, key, nullptr, 0);
  return entry ? entry->value : nullptr;
}

// The "rotate" tag when present, else the display matrix's clockwise angle in [0, 360); a matrix
// that flips the picture is read as a mirror left to right first (*mirrored), then that turn.
double Rotation(const AVStream* stream, bool* mirrored) {
  *mirrored = false;
  // The tag wins even when unreadable: the result is then 0 and the matrix is not consulted. A
  // readable value is returned as written, so -90 stays -90.
  if (const char* tag = MetadataValue(stream, "rotate")) {
    double value = 0.0;
    if (ReadNumber(tag, &value)) return value;
    LOG(2) << "rotate metadata is not a number: " << tag;
    return 0.0;
  }
  size_t size = 0;
  const uint8_t* data = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
  if (!data || size < 9 * sizeof(int32_t)) return 0.0;
  int32_t matrix[9];
  memcpy(matrix, data, sizeof(matrix));
  // A negative determinant means a flip; doubles keep the 32-bit products from overflowing. With
  // matrix[0] = -65536, matrix[4] = 65536 and zeros between, negating the first entry leaves no
  // turn, so the result is mirrored with angle 0.
  if (double(matrix[0]) * matrix[4] - double(matrix[1]) * matrix[3] < 0) {
    *mirrored = true;
    // The most negative 16.16 value has no negation; its neighbour serves.
    matrix[0] = matrix[0] == INT32_MIN ? INT32_MAX : -matrix[0];
    matrix[1] = matrix[1] == INT32_MIN ? INT32_MAX : -matrix[1];
  }
  // The library reports counterclockwise degrees, hence the sign. Its 90 becomes -90 and then 270;
  // a matrix without a usable scale gives NaN and is read as no turn.
  double angle = -av_display_rotation_get(matrix);
  if (std::isnan(angle)) return 0.0;
  if (angle < 0) angle += 360.0;
  return angle == 0.0 ? 0.0 : angle;  // no -0
}

}  // namespace

MediaAssetTrack::MediaAssetTrack(const AVStream* stream) {
  const AVCodecParameters* par = stream->codecpar;
  mediaType = par->codec_type;
  streamIndex = stream->index;
  width = par->width;
  height = par->height;
  timeBase = stream->time_base;
  duration = stream->duration;
  codecId = par->codec_id;
  avgFrameRate = stream->avg_frame_rate;
  rFrameRate = stream->r_frame_rate;
  if (par->extradata && par->extradata_size > 0) extradata.assign(par->extradata, par->extradata + par->extradata_size);
  format = par->format;
  sampleRate = par->sample_rate;
  channels = par->ch_layout.nb_channels;
  // The mask is meaningful only for the native channel order; other orders report 0.
  channelLayout = par->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? par->ch_layout.u.mask : 0;
  bitsPerCodedSample = par->bits_per_coded_sample;
  codecpar = avcodec_parameters_alloc();
  // codecpar stays null when the allocation fails, so users must check it.
  if (codecpar) avcodec_parameters_copy(codecpar, par);
  rotate = Rotation(stream, &mirrored);
  sampleAspect = stream->sample_aspect_ratio.num > 0 ? stream->sample_aspect_ratio : par->sample_aspect_ratio;
  if (sampleAspect.num <= 0 || sampleAspect.den <= 0) sampleAspect = {0, 1};
  nbFrames = stream->nb_frames;

  size_t size = 0;
  if (auto* spherical =
          reinterpret_cast<const AVSphericalMapping*>(av_stream_get_side_data(stream, AV_PKT_DATA_SPHERICAL, &size))) {
    hasSpherical = true;
    sphericalProjection = spherical->projection;
  }
  if (auto* stereo = reinterpret_cast<const AVStereo3D*>(av_stream_get_side_data(stream, AV_PKT_DATA_STEREO3D, &size))) {
    hasStereo3d = true;
    stereo3dType = stereo->type;
  }

  colorRange = par->color_range;
  colorSpace = par->color_space;
  colorPrimaries = par->color_primaries;
  colorTrc = par->color_trc;
  bitRate = par->bit_rate;
  profile = par->profile;
  level = par->level;
  firstDts = AVStreamGetFirstDts(stream);
  startTime = stream->start_time;

  if (mediaType == AVMEDIA_TYPE_VIDEO) {
    const bool h26x = codecId == AV_CODEC_ID_H264 || codecId == AV_CODEC_ID_HEVC;
    const int n = AVStreamGetNbEntries(stream);
    for (int i = 0; i < n; ++i) {
      const AVIndexEntry* entry = AVStreamGetIndexEntry(stream, i);
      if (!(entry->flags & AVINDEX_KEYFRAME)) continue;
      // The index time stands as it is for other codecs; for H.264 and HEVC it is passed on to be
      // mapped to a presentation time. ptsFromCtts keeps the outcome for the last keyframe.
      int64_t pts = entry->timestamp;
      if (h26x) {
        int found = 0;
        avformat_mov_dts_to_pts(const_cast<AVStream*>(stream), entry->timestamp, &pts, &found);
        ptsFromCtts = found != 0;
      }
      // MediaAsset takes the first entry later than a packet as the next keyframe, so its search
      // relies on ascending order here.
      keyframePts.push_back(pts);
    }
    // Averages the first four gaps, and only with at least six keyframes; otherwise the interval
    // stays -1. If the fifth lies 720000 ticks after the first at 1/90000, that is 8000 ms, so
    // 2000 ms each.
    if (keyframePts.size() > 5)
      keyframeIntervalMs = TimestampToMs(keyframePts[4] - keyframePts[0], timeBase) * 0.25;
  }

  if (mediaType == AVMEDIA_TYPE_AUDIO) {
    if (const char* value = MetadataValue(stream, "spatial_audio")) {
      double number = 0.0;
      const bool isNumber = ReadNumber(value, &number);
      if (!isNumber) LOG(2) << "spatial_audio metadata is not a number: " << value;
      // Needs both a positive tag and at least four channels; a stereo track tagged "1" stays
      // false.
      spatialAudio = channels >= 4 && isNumber && number > 0;
    }
  }
  if (mediaType == AVMEDIA_TYPE_VIDEO) {
    if (const char* cycle = MetadataValue(stream, "cycle")) {
      try {
        // Leading digits are enough, so "3x" gives 3. Text without a number, or one too large for
        // int, throws and ends as 0.
        refreshCycle = std::stoi(cycle);
      } catch (const std::exception& e) {
        LOG(3) << "convert fresh count to int type failed, " << e.what();
        refreshCycle = 0;
      }
    }
  }
  const AVDictionaryEntry* entry = nullptr;
  while ((entry = av_dict_get(stream->metadata, "", entry, AV_DICT_IGNORE_SUFFIX))) metadata[entry->key] = entry->value;
}

// The header deletes copying, so this object is the sole owner and the parameters are freed once.
MediaAssetTrack::~MediaAssetTrack() { avcodec_parameters_free(&codecpar); }

}  // namespace zor
