/*
 * Opens an input with AVDemuxer first and uses the format it detects to decide whether
 * MjpegDemuxer takes over. The switch happens inside Open, and only when it was enabled
 * beforehand. Settings are stored here as well as forwarded, because the second demuxer is built
 * from the stored copies. Interrupt may come from another thread during the switch, so the swap
 * and the interrupt flag share one mutex.
 */
#include "av_toolbox/demuxer.h"

#include <cstring>

#include "av_toolbox/av_demuxer.h"
#include "av_toolbox/mjpeg_demuxer.h"
#include "llog.h"

namespace zor {

namespace {

bool IsMjpegCandidate(AVFormatContext* ctx) {
  const char* name = ctx->iformat->name;
  if (strcmp(name, "mjpeg") == 0) return true;
  // These two formats also cover other still images, so the name is not enough and the single
  // stream must be MJPEG.
  if (strcmp(name, "image2") != 0 && strcmp(name, "jpeg_pipe") != 0) return false;
  return ctx->nb_streams == 1 && ctx->streams[0]->codecpar->codec_id == AV_CODEC_ID_MJPEG;
}

}  // namespace

Demuxer::Demuxer(const std::string& url, int64_t size_limit)
    : demuxer_(std::make_shared<AVDemuxer>(url)), url_(url), size_limit_(size_limit) {}

Demuxer::~Demuxer() {
  if (demuxer_) demuxer_->Close();
  demuxer_.reset();
}

void Demuxer::SetIOSourceParam(const IOSourceParam& param) {
  io_param_ = param;
  demuxer_->SetIOSourceParam(param);
}

void Demuxer::set_fast_parse(bool fast) {
  fast_parse_ = fast;
  demuxer_->set_fast_parse(fast);
}

void Demuxer::set_enable_mjpeg_demuxer(bool enable) {
  LOG(1) << "enable mjpeg demuxer? " << (enable ? 1 : 0);
  enable_mjpeg_demuxer_ = enable;
}

void Demuxer::DisposeUnderlyingResource() {
  if (demuxer_) demuxer_->DisposeUnderlyingResource();
}

void Demuxer::Interrupt() {
  std::shared_ptr<IDemuxer> current;
  {
    std::lock_guard<std::mutex> lock(demuxer_mutex_);
    interrupted_.store(true);
    // The copy keeps the demuxer alive if Open replaces it meanwhile, and lets the call below run
    // without the lock. An interrupt before the swap is seen by Open through the flag; one after
    // it reaches the new demuxer here.
    current = demuxer_;
  }
  if (current) current->Interrupt();
}

int Demuxer::Open(std::map<std::string, std::string>* options, const std::shared_ptr<IOSource>& source) {
  const bool rewindable = source && source->Seekable();
  // Detection reads from the source, so the starting point is kept: a source handed over at byte
  // 100 is put back to 100, not to 0.
  const int64_t start = rewindable ? source->Seek(0, SEEK_CUR) : 0;

  std::shared_ptr<IDemuxer> current = demuxer_;
  current->SetIOSourceParam(io_param_);
  current->set_fast_parse(fast_parse_);
  int ret = current->Open(options, source);
  if (ret != 0) return ret;

  AVFormatContext* ctx = current->fmt_ctx();
  if (!ctx || !ctx->iformat || !ctx->iformat->name) {
    LOG(3) << "no basic format info";
    return AVERROR_INVALIDDATA;
  }
  if (!IsMjpegCandidate(ctx) || !enable_mjpeg_demuxer_) return 0;

  if (source) {
    if (!source->Seekable()) {
      LOG(3) << "custom source cannot seek, can't open it again after format detect";
      return AVERROR(EIO);
    }
    if (source->Seek(start, SEEK_SET) != start) {
      LOG(3) << "custom source cannot seek back to " << start << " after format detect";
      return AVERROR(EIO);
    }
  }
  LOG(1) << "use mjpeg demuxer instead";
  auto mjpeg = std::make_shared<MjpegDemuxer>(url_, size_limit_);
  mjpeg->SetIOSourceParam(io_param_);
  mjpeg->set_fast_parse(fast_parse_);
  {
    // An interrupt that came during the probe holds for the new demuxer too.
    std::lock_guard<std::mutex> lock(demuxer_mutex_);
    demuxer_ = mjpeg;
    if (interrupted_.load()) mjpeg->Interrupt();
  }
  // Gives up this function's hold on the first demuxer before the input is opened again; ctx must
  // not be used from here on.
  current.reset();
  return mjpeg->Open(options, source);
}

}  // namespace zor
