// Packet reading and seeking of the FFmpeg demuxer.
#include <algorithm>
#include <cstring>

#include "av_toolbox/av_demuxer.h"
#include "av_toolbox/av_error.h"
#include "av_toolbox/av_stream_index.h"
#include "llog.h"

namespace zor {

namespace {

// Tells whether the data opens with a 3- or 4-byte start code followed by an H.264 sequence
// parameter set. The low five bits of the byte after the start code are the NAL type: 00 00 00 01
// 67 gives 0x67 & 0x1f = 7. At least 5 bytes are required because the long form reads d[4].
bool StartsWithSpsNal(const AVPacket* pkt) {
  if (!pkt->data || pkt->size < 5) return false;
  const uint8_t* d = pkt->data;
  if (d[0] == 0 && d[1] == 0 && d[2] == 1) return (d[3] & 0x1f) == 7;
  if (d[0] == 0 && d[1] == 0 && d[2] == 0 && d[3] == 1) return (d[4] & 0x1f) == 7;
  return false;
}

}  // namespace

// Reads one packet from the container. Success stores it in `packet`. A read error, or a corrupt
// packet with an I/O error behind it, sets `packet` to null, while an interruption leaves it as it
// was.
int AVDemuxer::ReadNextPacket(std::shared_ptr<KOVPacket>& packet) {
  if (interrupted_.load()) return AVERROR_EXIT;
  if (!fmt_ctx_) return AVERROR(EINVAL);
  auto local = NewPacket();
  int ret = av_read_frame(fmt_ctx_, local.get());
  // The read can block for long, so the flag is checked again; an interruption takes precedence
  // over whatever the read returned.
  if (interrupted_.load()) return AVERROR_EXIT;
  if (ret < 0) {
    packet = nullptr;
    return ret;
  }
  // The corrupt flag alone doesn't fail the read. It does so only when the I/O layer holds a
  // negative error; otherwise the packet is passed on with its flag still set, and
  // NextPacketInternal decides on it.
  if (local->flags & AV_PKT_FLAG_CORRUPT) {
    LOG(2) << this << " url: " << UrlForLog(url_) << " got corrupted packet. ";
    int reason = 0;
    std::shared_ptr<IOSource> source;
    {
      // The lock covers only the copy of the pointer. The copy keeps the source alive while
      // GetError runs outside the lock.
      std::lock_guard<std::mutex> lock(io_mutex_);
      source = io_source_;
    }
    if (source)
      reason = source->GetError();
    else if (fmt_ctx_->pb)
      reason = fmt_ctx_->pb->error;
    if (reason < 0) {
      LOG(3) << this << " read corrupt reason: " << FFmpegErrorToString(reason);
      packet = nullptr;
      return reason;
    }
  }
  packet = local;

  if (packet->stream_index != video_index_) return 0;
  AVStream* vst = video_stream();
  if (generate_timestamps_ && vst) {
    // Packet n gets the time n * 1001/30000 s in the stream's own units; with a time base of
    // 1/90000 that is 0, 3003, 6006 and so on.
    packet->pts = packet->dts = av_rescale_q(generated_count_, AVRational{1001, 30000}, vst->time_base);
    ++generated_count_;
  }
  // For dshow input an H.264 packet that starts with a parameter set is marked as a key packet,
  // since NextPacket and Seek find their first key packet by this flag alone.
  if (fmt_ctx_->iformat && fmt_ctx_->iformat->name && strcmp(fmt_ctx_->iformat->name, "dshow") == 0 &&
      fmt_ctx_->video_codec_id == AV_CODEC_ID_H264 && StartsWithSpsNal(packet.get())) {
    packet->flags |= AV_PKT_FLAG_KEY;
  }
  return 0;
}

// Puts each video packet through the bitstream filter, if there is one, and loops until a packet,
// an end or an error can be returned. Only damaged packets that are passed over make it read
// again.
int AVDemuxer::NextPacketInternal(std::shared_ptr<KOVPacket>& packet) {
  for (;;) {
    int r = ReadNextPacket(packet);
    if (r < 0 && r != AVERROR_EOF) return r;
    // The filter takes the packet's data and times when it is sent. A sample cut short (the file ends in it)
    // still ends the reading as damaged data; one whole in the file but damaged is passed over.
    const int64_t pts = r == 0 && packet ? packet->pts : AV_NOPTS_VALUE;
    const bool cut = r == 0 && packet && (packet->flags & AV_PKT_FLAG_CORRUPT);
    if (interrupted_.load()) return AVERROR_EXIT;
    if (!bsf_) return r;
    // The first end of file still goes on to one receive below; eof_drained_ makes the next one
    // return at once. Seek clears the flag.
    if (r == AVERROR_EOF) {
      if (eof_drained_) return AVERROR_EOF;
      eof_drained_ = true;
      LOG(0) << "ReadPacket eof.";
      // Nothing is sent: the filter gives up what it still holds.
    } else {
      // The filter belongs to the video stream, so packets of other streams are returned
      // unfiltered.
      if (packet->stream_index != video_index_) return 0;
      int sent = bsf_->SendPacket(packet);
      if (sent == AVERROR_INVALIDDATA && !cut) {
        // A damaged sample (its NAL sizes run past its end): players pass over it, so does the reader.
        LOG(2) << "bsf_filter, packet dropped at pts " << pts << ": " << FFmpegErrorToString(sent);
        continue;
      }
      if (sent < 0) LOG(2) << "bsf_filter, send pkt err:" << FFmpegErrorToString(sent);
    }
    // ReceivePacket refuses a null pointer, and after an end of file ReadNextPacket has left
    // `packet` null.
    packet = NewPacket();
    int got = bsf_->ReceivePacket(packet);
    if (got == 0) return 0;
    if (got == AVERROR_EOF) {
      LOG(0) << "filter receive pkt eof";
      return AVERROR_EOF;
    }
    if (eof_drained_) return AVERROR_EOF;
    if (got == AVERROR_INVALIDDATA && !cut) {
      LOG(2) << "filter receive pkt, packet dropped at pts " << pts << ": " << FFmpegErrorToString(got);
      continue;
    }
    LOG(3) << "filter receive pkt err, code:" << got << ", " << FFmpegErrorToString(got);
    return got;
  }
}

// With refresh_count_ below 1 this is a plain read. Otherwise it first hands out the key packet
// queued by Seek, then marks video packets that lie before the seek target.
int AVDemuxer::NextPacket(std::shared_ptr<KOVPacket>& packet) {
  if (refresh_count_ < 1) return NextPacketInternal(packet);
  if (pending_packet_) {
    packet = std::move(pending_packet_);
    pending_packet_.reset();
    return 0;
  }
  int r = NextPacketInternal(packet);
  if (r != 0) return r;
  if (packet && packet->stream_index == video_index_) {
    if (!first_key_packet_ && (packet->flags & AV_PKT_FLAG_KEY)) {
      LOG(1) << "get firstIdrVPkt";
      first_key_packet_ = CloneKOVPacket(packet);
    }
    // With a target of 9000, a packet at 6000 is flagged as lead-in and one at 9000 is not.
    if (packet->pts < seek_target_pts_) packet->flags |= kKOVPacketFlagLeadIn;
  }
  return 0;
}

int AVDemuxer::Seek(int stream_index, int64_t timestamp, int flags) {
  eof_drained_ = false;
  if (interrupted_.load()) return AVERROR_EXIT;
  if (!fmt_ctx_) return AVERROR(EINVAL);
  // FFmpeg's generic seek indexes the stream list unchecked: -1 (the default
  // stream) and the file's own streams only.
  if (stream_index < -1 || stream_index >= int(fmt_ctx_->nb_streams)) return AVERROR(EINVAL);
  // Timestamps made by counting packets don't depend on the file position: the call succeeds
  // without moving the demuxer.
  if (generate_timestamps_) return 0;
  if (refresh_count_ < 1) return av_seek_frame(fmt_ctx_, stream_index, timestamp, flags);

  int64_t seek_ts = timestamp;
  int seek_flags = flags;
  if (stream_index == video_index_) {
    AVStream* vst = video_stream();
    CHECK(vst != nullptr) << "fatal, get null vst ptr, should not happen";
    const int count = AVStreamGetNbEntries(vst);
    // AVSEEK_FLAG_ANY also accepts entries that aren't key frames. Without the backward flag the
    // result is the first entry at or after the timestamp, or negative if there is none, which the
    // clamping below handles.
    int i = av_index_search_timestamp(vst, timestamp, AVSEEK_FLAG_ANY);
    if (i < 0 && count > 0) {
      if (timestamp < AVStreamGetIndexEntry(vst, 0)->timestamp) {
        LOG(2) << "seek video stream out of range, adjust to begin";
        i = 0;
      } else if (timestamp > AVStreamGetIndexEntry(vst, count - 1)->timestamp) {
        LOG(2) << "seek video stream out of range, adjust to end";
        i = count - 1;
      }
    }
    if (i < 0) {
      LOG(3) << "can not find a packet index for timestamp: " << timestamp;
      return AVERROR_INVALIDDATA;
    }
    // Three cycles back; the cycle is the file's and may be up to INT_MAX.
    const int64_t from = std::max<int64_t>(int64_t(i) - 3 * int64_t(refresh_count_), 0);
    // With refresh_count_ 30, entry 100 starts the reading at entry 10, and entry 50 at entry 0.
    // What lies between that start and entry i is then marked as lead-in through seek_target_pts_.
    seek_ts = AVStreamGetIndexEntry(vst, int(from))->timestamp;
    seek_target_pts_ = AVStreamGetIndexEntry(vst, i)->timestamp;
    seek_flags = AVSEEK_FLAG_ANY;
  }

  // The key packet must be in hand before the position moves. The packets read on the way to it
  // are dropped, which does no harm because the seek at the end sets a new position.
  if (!first_key_packet_) {
    LOG(1) << "get firstIdrVPkt";
    for (;;) {
      std::shared_ptr<KOVPacket> pkt;
      int r = NextPacketInternal(pkt);
      if (r < 0) {
        LOG(3) << "read until first video idr frame failed, " << FFmpegErrorToString(r);
        return r;
      }
      if (pkt && pkt->stream_index == video_index_ && (pkt->flags & AV_PKT_FLAG_KEY)) {
        first_key_packet_ = CloneKOVPacket(pkt);
        break;
      }
    }
  }
  if (seek_ts != 0) {
    auto clone = CloneKOVPacket(first_key_packet_);
    // The queued key packet gets the same lead-in test here, because NextPacket returns a pending
    // packet without looking at its time.
    if (clone->pts < seek_target_pts_) clone->flags |= kKOVPacketFlagLeadIn;
    pending_packet_ = clone;
  }
  return av_seek_frame(fmt_ctx_, stream_index, seek_ts, seek_flags);
}

}  // namespace zor
