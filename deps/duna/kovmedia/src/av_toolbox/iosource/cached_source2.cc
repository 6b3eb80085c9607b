/*
 * Answers reads from a source cache first, fetches the rest from an inner source and stores those
 * bytes in the cache while it is enabled. The inner source is created in the constructor, and size
 * and seekability are settled before the first read or seek, from the cache if it knows them. A
 * cache hit moves only the reader's position, so the next read that needs the source seeks it
 * first. MemcacheProxy can stand in as the cache and be switched off while reads are running.
 */
#include "av_toolbox/iosource/cached_source2.h"

#include <algorithm>
#include <cstdio>

extern "C" {
#include <libavformat/avio.h>
}

#include "av_toolbox/av_error.h"
#include "av_toolbox/iosource/io_source_factory.h"
#include "llog.h"

namespace zor {

int MemcacheProxy::ReadData(int64_t offset, ByteSpan dst, size_t* nread) {
  // When disabled this looks like a miss, not an error: result 0 with no bytes, so the reader
  // turns to its source.
  if (!enabled_.load()) {
    *nread = 0;
    return 0;
  }
  return cache_->ReadData(offset, dst, nread);
}

int MemcacheProxy::WriteData(int64_t offset, ByteSpan src) {
  // Reports success while dropping the bytes, so writers need no special case.
  if (!enabled_.load()) return 0;
  return cache_->WriteData(offset, src);
}

CachedSource2::CachedSource2(const IOSourceParam& param, std::shared_ptr<AbstractSourceCache> cache)
    : param_(param), uri_(param.uri), readPartial_(param.readPartial), cache_(std::move(cache)) {
  param_.enableDispose = false;
  source_ = IOSourceFactory::Create(param_);
}

CachedSource2::~CachedSource2() {
  interrupted_.exchange(true);
  if (source_) source_->Interrupt();
}

void CachedSource2::SureInitBasicSourceInfo() {
  // Size 0 and seekability -1 mean unknown. Until both are known, each call asks again.
  if (fileSize_ > 0 && seekable_ >= 0) return;
  // Asked once, so the lookup and the later store follow the same answer even if the cache is
  // switched off in between.
  const bool enabled = cache_->IsEnabled();
  if (enabled) {
    BasicSourceInfo info{0, -1};
    cache_->GetSourceInfo(&info);
    fileSize_ = info.filesize;
    seekable_ = info.seekable;
    if (fileSize_ > 0 && seekable_ >= 0) return;
  }
  seekable_ = source_->Seekable() ? 1 : 0;
  fileSize_ = source_->GetFileSize();
  if (fileSize_ < 0)
    error_ = source_->GetError();
  else if (enabled)
    cache_->SetSourceInfo(BasicSourceInfo{fileSize_, seekable_});
}

int32_t CachedSource2::Read(uint8_t* buffer, int32_t size) {
  if (interrupted_) return AVERROR_EXIT;
  std::lock_guard<std::mutex> lock(mutex_);
  SureInitBasicSourceInfo();
  if (error_ < 0) return error_;
  // A failed size query that left no sticky error still ends the data here.
  if (fileSize_ < 0) return int32_t(fileSize_);
  if (position_ >= fileSize_) return AVERROR_EOF;
  int64_t want = std::min<int64_t>(std::max<int32_t>(size, 0), fileSize_ - position_);
  int64_t done = 0;
  // start moves along with position_. For 100 wanted bytes at 0 with 40 cached, both become 40,
  // want becomes 60 and done 40.
  int64_t start = position_;
  if (cache_->IsEnabled()) {
    size_t count = 0;
    if (cache_->ReadData(start, ByteSpan(buffer, size_t(want)), &count) == 0 && count > 0) {
      position_ += int64_t(count);
      if (readPartial_ || int64_t(count) == want) return int32_t(count);
      start += int64_t(count);
      buffer += count;
      want -= int64_t(count);
      done = int64_t(count);
    }
  }
  // After a cache hit or a Seek the two positions differ; consecutive source reads keep them equal
  // and need no seek.
  if (whence_ != sourceWhence_ || position_ != sourcePosition_) {
    if (interrupted_) return AVERROR_EXIT;
    if (checkFileSize_) {
      checkFileSize_ = false;
      const int64_t sourceSize = source_->GetFileSize();
      if (sourceSize > 0 && fileSize_ > 0 && sourceSize != fileSize_) {
        LOG(3) << this << " filesize not match. filesize: " << fileSize_ << " sourceFileSize:" << sourceSize
               << " uri: " << UrlForLog(uri_);
        cache_->SetSourceError(kCacheMismatchError);
        return kCacheMismatchError;
      }
    }
    const int64_t rc = source_->Seek(position_, whence_);
    if (rc < 0) {
      error_ = int32_t(rc);
      LOG(3) << this << " seek failed, offset: " << start << " whence: " << whence_ << " filesize:" << fileSize_
             << " error: " << rc << " " << FFmpegErrorToString(int(rc)) << " url:" << UrlForLog(uri_);
      return int32_t(rc);
    }
    // Updated only after the seek worked, so these fields keep describing where the source really
    // stands.
    sourceWhence_ = whence_;
    sourcePosition_ = position_;
  }
  if (interrupted_) return AVERROR_EXIT;
  const int32_t r = source_->Read(buffer, int32_t(want));
  if (r < 0) {
    error_ = r;
    LOG(3) << "source read failed with " << r;
    return r;
  }
  // The cache is asked again because it can be disabled while the source read runs.
  if (cache_->IsEnabled() && r > 0) cache_->WriteData(start, ByteSpan(buffer, size_t(r)));
  position_ += r;
  sourcePosition_ += r;
  // Counts the cached part plus the source part, which can be less than was asked for.
  return int32_t(r + done);
}

int64_t CachedSource2::Seek(int64_t offset, int32_t whence) {
  std::lock_guard<std::mutex> lock(mutex_);
  SureInitBasicSourceInfo();
  if (error_ < 0) return error_;
  // Without the mask a whence carrying AVSEEK_FORCE would match no case below.
  const int32_t plain = whence & ~AVSEEK_FORCE;
  if (plain == AVSEEK_SIZE) {
    if (fileSize_ == 0) LOG(2) << this << " !!AVSEEK_SIZE url: " << UrlForLog(uri_) << " can't get filesize";
    return fileSize_;
  }
  int64_t target;
  int32_t stored = 0;
  switch (plain) {
    case SEEK_SET:
      target = offset;
      stored = whence;
      break;
    case SEEK_CUR: target = position_ + offset; break;
    case SEEK_END: target = fileSize_ + offset; break;
    default:
      LOG(3) << this << " unknown seek whence: " << whence;
      return AVERROR(EINVAL);
  }
  // A negative target would fail the inner seek of the next read for good.
  if (target < 0) return AVERROR(EINVAL);
  // A target equal to the size is valid and makes the next read return AVERROR_EOF.
  if (target > fileSize_) return AVERROR_EOF;
  position_ = target;
  whence_ = stored;
  return target;
}

bool CachedSource2::Seekable() {
  if (interrupted_) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  SureInitBasicSourceInfo();
  return seekable_ > 0;
}

int64_t CachedSource2::GetFileSize() {
  std::lock_guard<std::mutex> lock(mutex_);
  SureInitBasicSourceInfo();
  return fileSize_;
}

void CachedSource2::Interrupt() {
  interrupted_.exchange(true);
  // Called without mutex_, which a blocked read holds. This works because source_ is set in the
  // constructor and not replaced afterwards.
  if (source_) source_->Interrupt();
}

}  // namespace zor
