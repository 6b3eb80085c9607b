/*
 * Serves a bare MJPEG stream as fixed-rate video: FFmpeg opens the input for its stream
 * information, while packets are cut from a read source with the help of an index of picture
 * offsets and sizes. Open builds that index, or under fast parse leaves it to the first NextPacket
 * or Seek. Both of these go through PrepareReading and move read_pos_ and next_index_ together. A
 * failure stored in last_error_ is returned again by later NextPacket and Seek calls. The source
 * pointers that Interrupt uses each have their own mutex, so it can run beside a blocking read.
 */
#include "av_toolbox/mjpeg_demuxer.h"

#include <algorithm>

#include "av_toolbox/av_error.h"
#include "av_toolbox/codec_parser.h"
#include "av_toolbox/ffmpeg_setup.h"
#include "av_toolbox/iosource/avio_source.h"
#include "av_toolbox/iosource/input_options.h"
#include "av_toolbox/iosource/io_source_factory.h"
#include "llog.h"

namespace zor {

namespace {
constexpr int kScanChunk = 10240;

// The pointer comes in by reference so that the copy is made under the lock. Callers then use the
// copy with the mutex free, and a reset in Close cannot destroy the source in the middle of their
// call.
std::shared_ptr<IOSource> Locked(std::mutex& mutex, const std::shared_ptr<IOSource>& source) {
  std::lock_guard<std::mutex> lock(mutex);
  return source;
}
}  // namespace

MjpegDemuxer::MjpegDemuxer(const std::string& url, int64_t size_limit) : url_(url), size_limit_(size_limit) {
  InitFFmpeg();
}

MjpegDemuxer::~MjpegDemuxer() { Close(); }

// FFmpeg polls this during blocking work and gives up once it returns 1.
int MjpegDemuxer::InterruptCallback(void* opaque) {
  return static_cast<MjpegDemuxer*>(opaque)->interrupted_.load() ? 1 : 0;
}

void MjpegDemuxer::EnableBuffering(int buffer_size, int back_size) {
  // The zor:: is needed: a plain EnableBuffering would find this member function instead of the
  // free one.
  zor::EnableBuffering(io_param_, buffer_size, back_size);
}

void MjpegDemuxer::DisposeUnderlyingResource() {
  auto source = Locked(open_mutex_, open_source_);
  if (source) source->Dispose();
}

// Covers the source handed to Open, not the read source; without one the answer is a default
// IOSourceState.
IOSourceState MjpegDemuxer::GetIOSourceState() {
  auto source = Locked(open_mutex_, open_source_);
  return source ? source->GetIOSourceState() : IOSourceState();
}

AVStream* MjpegDemuxer::video_stream() {
  return fmt_ctx_ && fmt_ctx_->nb_streams > 0 ? fmt_ctx_->streams[0] : nullptr;
}

bool MjpegDemuxer::read_metadata(const std::string& key, std::string* value) {
  return demux_util::ReadMetadata(fmt_ctx_, key, value);
}

std::map<std::string, std::string> MjpegDemuxer::read_all_metadata() {
  return demux_util::ReadAllMetadata(fmt_ctx_);
}

int64_t MjpegDemuxer::video_duration() {
  AVStream* st = video_stream();
  if (!st) return -1;
  return av_rescale_q(st->duration, st->time_base, AVRational{1, 1000});
}

int MjpegDemuxer::Open(std::map<std::string, std::string>* options, const std::shared_ptr<IOSource>& source) {
  // One open per object: a context left by an earlier attempt, or a past Close, refuses the call
  // and leaves last_error_ as it was.
  if (fmt_ctx_ || custom_io_ || closed_) return AVERROR(EINVAL);
  source_ = source;
  AVDictionary* dict = demux_util::OptionsToDictionary(options);
  // Flags of 0 replace an existing entry, so a framerate among the caller's options gives way to
  // frame_rate_, the rate NextPacket and Seek calculate with.
  av_dict_set_int(&dict, "framerate", frame_rate_, 0);
  if (io_param_.networkId != kNetworkIdUnset) {
    av_dict_set_int(&dict, "network_id", io_param_.networkId, 0);
    LOG(1) << "MjpegDemuxer set network_id " << io_param_.networkId;
  }
  SetSafeInputOptions(&dict, url_);
  fmt_ctx_ = avformat_alloc_context();
  if (!fmt_ctx_) {
    av_dict_free(&dict);
    return last_error_ = AVERROR(ENOMEM);
  }
  fmt_ctx_->interrupt_callback.callback = &MjpegDemuxer::InterruptCallback;
  fmt_ctx_->interrupt_callback.opaque = this;

  if (source) {
    LOG(1) << "use custom iosource demux.";
    {
      std::lock_guard<std::mutex> lock(open_mutex_);
      open_source_ = source;
    }
    // Checked after open_source_ is published. Interrupt sets the flag before it looks for the
    // source, so one of the two sides notices the other. The context allocated above stays for
    // Close to free.
    if (interrupted_.load()) {
      LOG(1) << "cancel open, interrupted";
      av_dict_free(&dict);
      return last_error_ = AVERROR_EXIT;
    }
    custom_io_ = demux_util::NewSourceIOContext(source);
    if (!custom_io_) {
      av_dict_free(&dict);
      return last_error_ = AVERROR(ENOMEM);
    }
    fmt_ctx_->pb = custom_io_;
  }
  fmt_ctx_->flags = demux_util::DemuxFormatFlags();
  // On failure FFmpeg frees the context and nulls fmt_ctx_, but not a caller's I/O context, so
  // custom_io_ stays for Close. Options it did not use are left in dict and freed next.
  int ret = avformat_open_input(&fmt_ctx_, url_.c_str(), nullptr, &dict);
  av_dict_free(&dict);
  if (ret < 0) {
    LOG(3) << "avformat open input error:" << FFmpegErrorToString(ret);
    return last_error_ = ret;
  }
  // Counted in microseconds, so this allows one second. ApplyFastParse comes after it, and any
  // limit set there wins.
  fmt_ctx_->max_analyze_duration = 1000000;
  if (fast_parse_) demux_util::ApplyFastParse(fmt_ctx_);
  avformat_find_stream_info(fmt_ctx_, nullptr);
  int result = 0;
  if (fmt_ctx_->nb_streams > 0) {
    AVRational rate = av_d2q(frame_rate_, 100000);
    fmt_ctx_->streams[0]->avg_frame_rate = rate;
    fmt_ctx_->streams[0]->r_frame_rate = rate;
  } else {
    LOG(3) << "no video stream";
    result = AVERROR_INVALIDDATA;
  }
  if (fmt_ctx_->pb) avio_flush(fmt_ctx_->pb);
  avformat_flush(fmt_ctx_);
  // With fast parse the scan is put off until PrepareReading finds scanned_ still false.
  if (!fast_parse_ && result == 0) result = ScanAllFrames();
  return last_error_ = result;
}

// Reads the URL from the start through its own AVIOSource, feeds the chunks to the MJPEG parser
// and stores where each picture lies. The source given to Open is not touched.
int MjpegDemuxer::ScanAllFrames() {
  scanned_ = true;
  auto reader = std::make_shared<AVIOSource>(url_, true);
  reader->set_network_id(io_param_.networkId);
  {
    std::lock_guard<std::mutex> lock(scan_mutex_);
    scan_source_ = reader;
  }
  // An interrupt that came before the reader was published.
  if (interrupted_.load()) return AVERROR_EXIT;
  CodecParser parser(AV_CODEC_ID_MJPEG);
  if (!parser.Open()) {
    LOG(3) << "failed open mjpeg parser to parse frame count";
    return 0;
  }
  // FFmpeg parsers may read a little past their input; no read asks for more than kScanChunk
  // bytes, so the tail behind a full chunk stays zero.
  std::vector<uint8_t> buffer(kScanChunk + 64, 0);
  int64_t total = 0;
  for (;;) {
    if (interrupted_.load()) return AVERROR_EXIT;
    int64_t want = kScanChunk;
    // With a limit of 25000 the full reads ask for 10240, 10240 and 4520 bytes; then want is 0,
    // which ends the scan like the end of input.
    if (size_limit_ > 0) want = std::min<int64_t>(kScanChunk, size_limit_ - total);
    int r = want > 0 ? reader->Read(buffer.data(), int(want)) : 0;
    // An interrupted read ends the scan as interrupted, not as the end of input.
    if (interrupted_.load()) return AVERROR_EXIT;
    // A source that cannot be opened or read is an error, not the end of input.
    if (r < 0 && r != AVERROR_EOF) {
      LOG(3) << "failed read mjpeg file: " << FFmpegErrorToString(r);
      return r;
    }
    // The empty Parse call at the end lets the parser hand out the last picture, which has no
    // following one to mark its end.
    const bool end = r < 1;
    std::vector<std::shared_ptr<AVPacket>> out;
    int pr = end ? parser.Parse(nullptr, 0, out) : parser.Parse(buffer.data(), r, out);
    if (pr < 0) {
      LOG(3) << "failed parse mjpeg file: " << FFmpegErrorToString(pr);
      return pr;
    }
    for (const auto& pkt : out) frames_.push_back(FrameEntry{pkt->pos, pkt->size});
    total += std::max(r, 0);
    if (end) {
      std::lock_guard<std::mutex> lock(scan_mutex_);
      scan_source_.reset();
      return 0;
    }
  }
}

int MjpegDemuxer::OpenReadIO() {
  if (source_) {
    // Opening has already consumed bytes of the shared source, so it must be able to go back to
    // read_pos_.
    if (!source_->Seekable()) {
      LOG(3) << "seek not support, can't resume position";
      return AVERROR(EIO);
    }
    source_->Seek(read_pos_, SEEK_SET);
  }
  std::shared_ptr<IOSource> reader;
  if (io_param_.IsCustomSource()) {
    io_param_.uri = url_;
    LOG(1) << "use custom source. param: " << io_param_.ToString();
    reader = IOSourceFactory::Create(io_param_);
  } else if (source_) {
    LOG(1) << "use custom iosource demux.";
    reader = source_;
  } else {
    auto avio = std::make_shared<AVIOSource>(url_, false);
    avio->set_network_id(io_param_.networkId);
    reader = avio;
  }
  // The reading thread is the one that sets this pointer, and reads it without the lock; the mutex
  // is for the copy taken by Interrupt.
  std::lock_guard<std::mutex> lock(read_mutex_);
  read_source_ = reader;
  return 0;
}

int MjpegDemuxer::PrepareReading() {
  if (!video_stream()) return last_error_ = AVERROR(EINVAL);
  if (!scanned_) {
    int r = ScanAllFrames();
    if (r != 0) return last_error_ = r;
  }
  if (!read_source_) {
    int r = OpenReadIO();
    if (r != 0) return last_error_ = r;
  }
  // Catches an interrupt that came before read_source_ was published, when Interrupt had no reader
  // to stop.
  if (interrupted_.load()) return last_error_ = AVERROR_EXIT;
  return 0;
}

int MjpegDemuxer::SeekReadSource(int64_t offset) {
  // Landing anywhere but on the exact offset is an error that sticks, as picture sizes hold only
  // from their own start. read_pos_ moves on success alone.
  if (read_source_->Seek(offset, SEEK_SET) != offset) return last_error_ = AVERROR(EIO);
  read_pos_ = offset;
  return 0;
}

int MjpegDemuxer::NextPacket(std::shared_ptr<KOVPacket>& packet) {
  if (last_error_) return last_error_;
  int r = PrepareReading();
  if (r != 0) return r;
  if (next_index_ >= frames_.size()) return AVERROR_EOF;
  const FrameEntry entry = frames_[next_index_];
  // Pictures that follow each other directly need no seek: one at 0 of size 5000 leaves read_pos_
  // at 5000. A seek is made when the next starts elsewhere, say at 5012.
  if (entry.offset != read_pos_) {
    LOG(2) << "mjpeg packet not continious, pkt index: " << next_index_ << ", real pos: " << entry.offset
           << ", read pos: " << read_pos_;
    if ((r = SeekReadSource(entry.offset)) != 0) return r;
  }
  auto pkt = NewPacket(entry.size);
  if (!pkt) return AVERROR(ENOMEM);
  int got = 0;
  while (got < entry.size) {
    int n = read_source_->Read(pkt->data + got, entry.size - got);
    if (n == AVERROR_EOF) {
      // The end before the first byte is a plain end of stream and is not stored, so a later Seek
      // still works. After some bytes it is a cut-off picture, handled below.
      if (got == 0) return AVERROR_EOF;
      break;
    }
    if (n == 0) break;
    if (n < 0) return n;
    got += n;
  }
  if (got < entry.size) {
    LOG(3) << "expect size: " << entry.size << ", got: " << got;
    read_pos_ += got;
    ++next_index_;
    return last_error_ = AVERROR_INVALIDDATA;
  }
  AVStream* st = video_stream();
  const AVRational frame = AVRational{1, frame_rate_};
  pkt->pos = entry.offset;
  // Time comes from the picture's number alone. In a 1/90000 time base at 30 frames per second,
  // picture 3 gets pts 9000 and duration 3000.
  pkt->pts = pkt->dts = av_rescale_q(int64_t(next_index_), frame, st->time_base);
  pkt->duration = av_rescale_q(1, frame, st->time_base);
  pkt->flags |= AV_PKT_FLAG_KEY;
  pkt->stream_index = 0;
  packet = pkt;
  read_pos_ += entry.size;
  ++next_index_;
  return 0;
}

int MjpegDemuxer::Seek(int /*stream_index*/, int64_t timestamp, int /*flags*/) {
  if (last_error_) return last_error_;
  int r = PrepareReading();
  if (r != 0) return r;
  if (frames_.empty()) return 0;
  // The rescale rounds to the nearest picture: in a 1/90000 time base 10000 gives picture 3 and
  // 11000 gives 4. The clamp sends times before the start or past the end to the first or last
  // picture. Every picture is a key frame, so no flags are needed.
  int64_t n = av_rescale_q(timestamp, video_stream()->time_base, AVRational{1, frame_rate_});
  n = std::max<int64_t>(0, std::min<int64_t>(n, int64_t(frames_.size()) - 1));
  if ((r = SeekReadSource(frames_[size_t(n)].offset)) != 0) return r;
  next_index_ = uint64_t(n);
  return 0;
}

void MjpegDemuxer::Interrupt() {
  // The flag goes first, so that a source published after the lookups below is still caught by its
  // publisher's own check. It is not cleared again.
  interrupted_.store(true);
  auto scan = Locked(scan_mutex_, scan_source_);
  if (scan) scan->Interrupt();
  auto open = Locked(open_mutex_, open_source_);
  if (open) open->Interrupt();
  auto read = Locked(read_mutex_, read_source_);
  if (read) read->Interrupt();
}

void MjpegDemuxer::Close() {
  if (closed_) return;
  // The I/O context was built on the source, so it is closed before the references are dropped.
  demux_util::CloseInput(&fmt_ctx_, &custom_io_);
  {
    std::lock_guard<std::mutex> lock(open_mutex_);
    open_source_.reset();
  }
  {
    std::lock_guard<std::mutex> lock(read_mutex_);
    read_source_.reset();
  }
  {
    std::lock_guard<std::mutex> lock(scan_mutex_);
    scan_source_.reset();
  }
  closed_ = true;
}

}  // namespace zor
