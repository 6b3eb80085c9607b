#include "av_toolbox/iosource/avio_source.h"

#include "av_toolbox/av_error.h"
#include "av_toolbox/iosource/input_options.h"
#include "llog.h"

namespace zor {

AVIOSource::AVIOSource(const std::string& uri, bool readPartial) : uri_(uri), readPartial_(readPartial) {
  interruptCallback_.callback = &AVIOSource::check_interrupt;
  interruptCallback_.opaque = this;
}

AVIOSource::~AVIOSource() {
  if (avio_) avio_closep(&avio_);
}

int AVIOSource::check_interrupt(void* opaque) {
  return static_cast<AVIOSource*>(opaque)->interrupted_.load() ? 1 : 0;
}

AVDictionary* AVIOSource::BuildOpenOptions() const {
  AVDictionary* dict = nullptr;
  const char* timeout = "8000000";
  if (reconnect_) {
    av_dict_set(&dict, "reconnect", "1", 0);
    av_dict_set(&dict, "reconnect_delay_max", "1", 0);
    timeout = "5000000";
  }
  av_dict_set(&dict, "timeout", timeout, 0);
  av_dict_set_int(&dict, "network_id", networkId_, 0);
  SetSafeInputOptions(&dict, uri_);
  return dict;
}

void AVIOSource::EnsureOpened() {
  if (opened_) return;
  opened_ = true;
  AVDictionary* dict = BuildOpenOptions();
  error_ = avio_open2(&avio_, uri_.c_str(), flags_, &interruptCallback_, &dict);
  if (error_ > 0) error_ = 0;
  av_dict_free(&dict);
}

int32_t AVIOSource::Read(uint8_t* buffer, int32_t length) {
  EnsureOpened();
  if (error_) return error_;
  int r = readPartial_ ? avio_read_partial(avio_, buffer, length) : avio_read(avio_, buffer, length);
  if (r == AVERROR_EOF) {
    if (fileSize_ && *fileSize_ != avio_tell(avio_)) {
      LOG(2) << "!! avio maybe got unexpected EOF, avio->pos: " << avio_tell(avio_) << " filesize: " << *fileSize_
             << " uri:" << UrlForLog(uri_);
    }
    return AVERROR_EOF;
  }
  if (r < 0) {
    if (!interrupted_.load())
      LOG(3) << "avio read fail, uri:" << UrlForLog(uri_) << " error: " << FFmpegErrorToString(r);
    error_ = r;
    return r;
  }
  return r;
}

int64_t AVIOSource::QuerySize() {
  if (!fileSize_) fileSize_ = avio_size(avio_);
  return *fileSize_;
}

int64_t AVIOSource::Seek(int64_t offset, int32_t whence) {
  EnsureOpened();
  if (error_) return error_;
  whence &= ~AVSEEK_FORCE;
  if (whence == AVSEEK_SIZE) return QuerySize();
  if (whence == SEEK_END) {
    int64_t size = QuerySize();
    if (size < 0) return size;
    offset += size;
    whence = SEEK_SET;
  }
  int64_t r = avio_seek(avio_, offset, whence);
  if (r >= 0) return r;
  if (fileSize_ && whence == SEEK_SET && offset == *fileSize_) return r;
  LOG(3) << "avio seek fail, uri:" << UrlForLog(uri_) << " error: " << FFmpegErrorToString(int(r))
         << " offset: " << offset << " whence:" << whence;
  return r;
}

int64_t AVIOSource::GetFileSize() {
  EnsureOpened();
  if (error_) return error_;
  return QuerySize();
}

bool AVIOSource::Seekable() {
  EnsureOpened();
  if (error_) return false;
  return avio_->seekable != 0;
}

bool AVIOSource::Writable() { return (flags_ & AVIO_FLAG_WRITE) != 0; }

int32_t AVIOSource::Write(const uint8_t* buffer, int32_t length) {
  EnsureOpened();
  if (error_) return error_;
  if (!(flags_ & AVIO_FLAG_WRITE)) return AVERROR(EINVAL);
  avio_write(avio_, buffer, length);
  return length;
}

void AVIOSource::Interrupt() { interrupted_.exchange(true); }

}  // namespace zor
