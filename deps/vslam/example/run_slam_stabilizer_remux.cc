// The remux: audio packets of the input, then video packets of the temporary
// video, copied into the output without decoding; the output's video track
// keeps the input's spherical projection, stereo layout and colours, each
// track its language, the output the input's creation time.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
#include <libavutil/spherical.h>
#include <libavutil/stereo3d.h>
}

#include "av_toolbox/av_error.h"
#include "llog.h"
#include "run_slam_stabilizer.h"
#include "util/useful_tool.h"

namespace {

void LogError(int& code) {
  char text[1024];
  std::memset(text, 0, sizeof(text));
  av_strerror(code, text, sizeof(text) - 1);
  LOG(1) << text;
}

int DoRemoveForCombineFailed(std::string path) {
  repair::UsefulTool::DumpDiskInfo();
  if (std::remove(path.c_str()) == 0) {
    LOG(1) << "Successfully deleting existing temp stabilized video without audio file.";
  } else {
    LOG(1) << "Error deleting existing temp stabilized video without audio file.";
    std::perror("Error deleting existing temp stabilized video without audio file.");
  }
  return 4;
}

std::string ErrorText(int code) {
  char text[1024];
  std::memset(text, 0, sizeof(text));
  av_strerror(code, text, sizeof(text) - 1);
  return text;
}

// The open inputs and the output of one remux.
struct RemuxFiles {
  AVFormatContext* recording = nullptr;
  AVFormatContext* temporary = nullptr;
  AVFormatContext* output = nullptr;
  std::string output_path;
  bool output_opened = false;  // the output file exists

  void CloseAll() {
    if (recording) avformat_close_input(&recording);
    if (temporary) avformat_close_input(&temporary);
    if (output) {
      if (output_opened && output->pb) avio_closep(&output->pb);
      avformat_free_context(output);
      output = nullptr;
    }
  }
  // A failed or stopped remux leaves no partial output.
  void Abandon() {
    const bool made = output_opened;
    CloseAll();
    if (made) std::remove(output_path.c_str());
    output_opened = false;
  }
  ~RemuxFiles() { CloseAll(); }
};

int FirstStream(const AVFormatContext* ctx, AVMediaType type) {
  for (unsigned i = 0; i < ctx->nb_streams; ++i)
    if (ctx->streams[i]->codecpar->codec_type == type) return static_cast<int>(i);
  return -1;
}

const AVStream* FirstStreamOf(const AVFormatContext* ctx, AVMediaType type) {
  const int index = FirstStream(ctx, type);
  return index < 0 ? nullptr : ctx->streams[index];
}

AVStream* CopyStream(AVFormatContext* output, const AVStream* source) {
  AVStream* stream = avformat_new_stream(output, nullptr);
  if (!stream) return nullptr;
  if (avcodec_parameters_copy(stream->codecpar, source->codecpar) < 0) return nullptr;
  stream->codecpar->codec_tag = 0;  // the output container picks its own tag
  // HEVC whose parameter sets are in the sample entry (the rendering's encoder writes them there) is
  // 'hvc1', the only HEVC entry some players open; the muxer's own choice would be 'hev1'.
  if (stream->codecpar->codec_id == AV_CODEC_ID_HEVC && stream->codecpar->extradata_size > 0)
    stream->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');
  stream->time_base = source->time_base;
  // The track's language, which players show.
  const AVDictionaryEntry* language = av_dict_get(source->metadata, "language", nullptr, 0);
  if (language && language->value && av_dict_set(&stream->metadata, "language", language->value, 0) < 0)
    return nullptr;
  return stream;
}

// The names the muxer's version 1 spherical box gives a projection and a stereo layout, as the
// export's muxer names them; null for one it has no name for.
const char* V1Projection(const AVSphericalMapping& mapping) {
  switch (mapping.projection) {
    case AV_SPHERICAL_EQUIRECTANGULAR: return "equirectangular";
    case AV_SPHERICAL_EQUIRECTANGULAR_TILE: return "half_equirectangular";
    case AV_SPHERICAL_CUBEMAP: return "cubemap";
    default: return nullptr;
  }
}

const char* V1Stereo(const AVStereo3D* stereo) {
  if (!stereo || stereo->type == AV_STEREO3D_2D) return "mono";
  if (stereo->type == AV_STEREO3D_SIDEBYSIDE) return "left-right";
  if (stereo->type == AV_STEREO3D_TOPBOTTOM) return "top-bottom";
  return nullptr;
}

// Adds a copy of the source's side data of the type to the stream; true when it has none.
bool CopySideData(AVStream* out, const AVStream* source, AVPacketSideDataType type) {
  size_t size = 0;
  const uint8_t* data = av_stream_get_side_data(source, type, &size);
  if (!data || size == 0) return true;
  auto* copy = static_cast<uint8_t*>(av_memdup(data, size));
  if (!copy) return false;
  if (av_stream_add_side_data(out, type, copy, size) < 0) {
    av_free(copy);
    return false;
  }
  return true;
}

// The spherical projection and stereo layout of the recording's video track onto the output's
// video track, so that a panorama stays marked as one to players that read either the projection
// box or the version 1 box the export also writes; no other side data or metadata is carried.
// False when out of memory.
bool CarryProjection(AVFormatContext* output, AVStream* out, const AVFormatContext* recording) {
  const int index = FirstStream(recording, AVMEDIA_TYPE_VIDEO);
  if (!out || index < 0) return true;
  const AVStream* source = recording->streams[index];
  size_t size = 0;
  const auto* mapping =
      reinterpret_cast<const AVSphericalMapping*>(av_stream_get_side_data(source, AV_PKT_DATA_SPHERICAL, &size));
  if (!mapping || size < sizeof(AVSphericalMapping)) return true;
  if (!CopySideData(out, source, AV_PKT_DATA_SPHERICAL) || !CopySideData(out, source, AV_PKT_DATA_STEREO3D))
    return false;
  const auto* stereo =
      reinterpret_cast<const AVStereo3D*>(av_stream_get_side_data(source, AV_PKT_DATA_STEREO3D, &size));
  const char* projection = V1Projection(*mapping);
  const char* layout = V1Stereo(stereo && size >= sizeof(AVStereo3D) ? stereo : nullptr);
  if (projection && layout &&
      (av_dict_set(&out->metadata, "spherical_mapping", projection, 0) < 0 ||
       av_dict_set(&out->metadata, "stereo_3d", layout, 0) < 0))
    return false;
  // The MP4 muxer writes the projection and stereo boxes only at this level.
  output->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
  return true;
}

// The recording's creation time onto the output (the muxer writes it into the movie's and the
// tracks' headers). False when out of memory.
bool CarryCreationTime(AVFormatContext* output, const AVFormatContext* recording) {
  const AVDictionaryEntry* time = av_dict_get(recording->metadata, "creation_time", nullptr, 0);
  return !time || !time->value || av_dict_set(&output->metadata, "creation_time", time->value, 0) >= 0;
}

// The processor rendering codes its pictures with the recording's matrix but names none:
// the output's video track takes the recording's primaries, transfer and matrix where its own
// are unspecified. Not the range: that rendering always codes the video range. True when the
// track names any of them.
bool CarryColours(AVStream* out, const AVFormatContext* recording) {
  const int index = FirstStream(recording, AVMEDIA_TYPE_VIDEO);
  if (!out || index < 0) return false;
  const AVCodecParameters* from = recording->streams[index]->codecpar;
  AVCodecParameters* to = out->codecpar;
  if (to->color_primaries == AVCOL_PRI_UNSPECIFIED) to->color_primaries = from->color_primaries;
  if (to->color_trc == AVCOL_TRC_UNSPECIFIED) to->color_trc = from->color_trc;
  if (to->color_space == AVCOL_SPC_UNSPECIFIED) to->color_space = from->color_space;
  return to->color_primaries != AVCOL_PRI_UNSPECIFIED || to->color_trc != AVCOL_TRC_UNSPECIFIED ||
         to->color_space != AVCOL_SPC_UNSPECIFIED;
}

// A stream's first presentation time in the given time base; 0 when it names none.
int64_t StartIn(const AVStream* stream, AVRational to) {
  if (!stream || stream->start_time == AV_NOPTS_VALUE) return 0;
  return av_rescale_q(stream->start_time, stream->time_base, to);
}

}  // namespace

int Slam_Stabilizer::Combine_Video_Audio() {
  LOG(1) << "Starting Combine Video and Audio";
  auto stopped = [this] { return suspended_.load(std::memory_order_relaxed); };
  auto delete_temp_for_stop = [this] {
    if (std::remove(temp_video_path_.c_str()) == 0) {
      LOG(1) << "Suspend!";
      return 5;
    }
    LOG(1) << "Error deleting temp stabilized video without audio";
    std::perror("\nError deleting temp stabilized video without audio");
    return 4;
  };
  if (stopped()) {
    repair::UsefulTool::DumpDiskInfo();
    return delete_temp_for_stop();
  }
  RemuxFiles files;
  files.output_path = output_video_path_;
  int ret = avformat_open_input(&files.recording, input_video_path_.c_str(), nullptr, nullptr);
  if (ret < 0) {
    LOG(1) << "Failed to open input original file: " << input_video_path_;
    LogError(ret);
    return 4;
  }
  ret = avformat_open_input(&files.temporary, temp_video_path_.c_str(), nullptr, nullptr);
  if (ret < 0) {
    LOG(1) << "Failed to open input tmp stabilized file: " << temp_video_path_;
    LogError(ret);
    files.CloseAll();
    DoRemoveForCombineFailed(temp_video_path_);
    return 4;
  }
  ret = avformat_find_stream_info(files.recording, nullptr);
  if (ret >= 0) ret = avformat_find_stream_info(files.temporary, nullptr);
  if (ret < 0) {
    files.CloseAll();
    LOG(1) << "Failed to find stream info";
    LogError(ret);
    DoRemoveForCombineFailed(temp_video_path_);
    return 4;
  }
  const int audio_index = FirstStream(files.recording, AVMEDIA_TYPE_AUDIO);
  const int video_index = FirstStream(files.temporary, AVMEDIA_TYPE_VIDEO);
  const int32_t total =
      static_cast<int32_t>((audio_index >= 0 ? files.recording->streams[audio_index]->nb_frames : 0) +
                           (video_index >= 0 ? files.temporary->streams[video_index]->nb_frames : 0));
  const uint32_t interval = slam_stabilizer::LogInterval(total);

  ret = avformat_alloc_output_context2(&files.output, nullptr, nullptr, output_video_path_.c_str());
  if (ret < 0 || !files.output) {
    if (ret >= 0) ret = AVERROR_UNKNOWN;
    files.CloseAll();
    LOG(1) << "Failed to alloc output context2";
    LogError(ret);
    DoRemoveForCombineFailed(temp_video_path_);
    return 4;
  }
  AVStream* out_video = nullptr;
  AVStream* out_audio = nullptr;
  bool streams_made = true;
  if (video_index >= 0) streams_made &= (out_video = CopyStream(files.output, files.temporary->streams[video_index])) != nullptr;
  if (audio_index >= 0) streams_made &= (out_audio = CopyStream(files.output, files.recording->streams[audio_index])) != nullptr;
  streams_made = streams_made && CarryProjection(files.output, out_video, files.recording);
  streams_made = streams_made && CarryCreationTime(files.output, files.recording);
  const bool coloured = CarryColours(out_video, files.recording);
  if (!streams_made) {
    ret = AVERROR(ENOMEM);
    files.CloseAll();
    LOG(1) << "Failed to alloc output context2";
    LogError(ret);
    DoRemoveForCombineFailed(temp_video_path_);
    return 4;
  }
  ret = avio_open(&files.output->pb, output_video_path_.c_str(), AVIO_FLAG_WRITE);
  if (ret < 0) {
    files.CloseAll();
    LOG(1) << "Failed to avio open";
    LogError(ret);
    DoRemoveForCombineFailed(temp_video_path_);
    return 4;
  }
  files.output_opened = true;
  // The muxer names colours only all three known unless asked: a hardware encoder's export
  // leaves the SMPTE 170M transfer out.
  AVDictionary* header = nullptr;
  if (coloured) av_dict_set(&header, "movflags", "+write_colr", 0);
  ret = avformat_write_header(files.output, &header);
  av_dict_free(&header);
  if (ret < 0) {
    if (zor::IsNoSpaceError(ret)) failure_ = Failure::kNoSpace;
    files.Abandon();
    LOG(1) << "Failed to write header\n";
    LogError(ret);
    DoRemoveForCombineFailed(temp_video_path_);
    return 4;
  }

  AVPacket* packet = av_packet_alloc();
  int32_t count = 0;
  // The rendered video starts at 0; its first picture is the recording's first, which the sound
  // may precede or follow: the video moves to the recording's video start.
  const int64_t video_shift =
      out_video ? StartIn(FirstStreamOf(files.recording, AVMEDIA_TYPE_VIDEO), out_video->time_base) -
                      StartIn(files.temporary->streams[video_index], out_video->time_base)
                : 0;
  // One pass over an input: packets of its chosen stream into the output stream, moved by shift.
  auto pass = [&](AVFormatContext* input, int index, AVStream* out, int64_t shift, const char* fail_line) -> int {
    while (av_read_frame(input, packet) >= 0) {
      if (count % interval == 0) LOG(1) << "Combining Process " << combine_percent_.load() << " %";
      if (stopped()) {
        av_packet_unref(packet);
        repair::UsefulTool::DumpDiskInfo();
        files.Abandon();
        return delete_temp_for_stop();
      }
      if (packet->stream_index == index && out) {
        const AVRational from = input->streams[index]->time_base;
        const auto rounding = static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX);
        packet->pts = av_rescale_q_rnd(packet->pts, from, out->time_base, rounding);
        packet->dts = av_rescale_q_rnd(packet->dts, from, out->time_base, rounding);
        if (packet->pts != AV_NOPTS_VALUE) packet->pts += shift;
        if (packet->dts != AV_NOPTS_VALUE) packet->dts += shift;
        packet->duration = av_rescale_q(packet->duration, from, out->time_base);
        packet->stream_index = out->index;
        packet->pos = -1;
        const int written = av_write_frame(files.output, packet);
        if (written < 0) {
          av_packet_unref(packet);
          repair::UsefulTool::DumpDiskInfo();
          LOG(1) << fail_line << ErrorText(written);
          if (zor::IsNoSpaceError(written)) failure_ = Failure::kNoSpace;
          files.Abandon();
          if (std::remove(temp_video_path_.c_str()) != 0) {
            LOG(1) << "Error deleting temp stabilized video without audio";
            std::perror("Error deleting temp stabilized video without audio");
          }
          return 4;
        }
        ++count;
        if (total > 0) combine_percent_.store(static_cast<double>(count) / total * 100, std::memory_order_relaxed);
      }
      av_packet_unref(packet);
    }
    return 0;
  };
  int r = pass(files.recording, audio_index, out_audio, 0, "av_write_frame audio fail ");
  if (r == 0) r = pass(files.temporary, video_index, out_video, video_shift, "av_write_frame video fail ");
  av_packet_free(&packet);
  if (r != 0) return r;

  repair::UsefulTool::DumpDiskInfo();
  ret = av_write_trailer(files.output);
  const int closed = avio_closep(&files.output->pb);
  if (ret >= 0) ret = closed;
  if (ret < 0) {
    LOG(1) << "avoi_close failed after combination finish !";
    LogError(ret);
    if (zor::IsNoSpaceError(ret)) failure_ = Failure::kNoSpace;
    files.Abandon();
    return 4;
  }
  files.output_opened = false;
  files.CloseAll();
  if (std::remove(temp_video_path_.c_str()) != 0) {
    LOG(1) << "Error deleting temp stabilized video without audio";
    std::perror("\nError deleting temp stabilized video without audio");
    return 4;
  }
  std::cout << "temp stabilized video without audio successfully deleted" << std::endl;
  LOG(1) << "temp stabilized video without audio successfully deleted";
  LOG(1) << "Finishing Combine Video and Audio";
  return 0;
}
