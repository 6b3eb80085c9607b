/*
 * Serves reads from the disk cache of a URL and falls back to an inner source, whose bytes it then
 * writes to that cache. Both are opened on demand: SureInitCache runs at the first call that needs
 * size or data, and the inner source is built when the cache has no record or cannot supply all
 * the bytes. The reader's position and the inner source's position are tracked apart, and the
 * source is moved only when they differ. Inner seek, read and size failures stay in error_ and are
 * returned by later calls.
 */
#include "av_toolbox/iosource/cached_source.h"

#include <algorithm>
#include <cstdio>

extern "C" {
#include <libavformat/avio.h>
}

#include "av_toolbox/av_error.h"
#include "av_toolbox/iosource/file_cacher_manager.h"
#include "av_toolbox/iosource/io_source_factory.h"
#include "llog.h"

namespace zor {

CachedSource::CachedSource(const IOSourceParam& param)
    : setting_(param.cacheSetting), param_(param), url_(param.uri), readPartial_(param.readPartial) {
  // param_ is what the factory gets for the inner chain, so the file cache is switched off there;
  // setting_ keeps the settings this object uses itself.
  param_.enableFileCache = false;
  param_.enableDispose = false;
}

CachedSource::~CachedSource() {
  interrupted_ = true;
  if (auto inner = Inner()) inner->Interrupt();
  std::atomic_store(&source_, std::shared_ptr<IOSource>());
  cacher_.reset();
}

void CachedSource::SureInitSource() {
  if (Inner()) return;
  std::atomic_store(&source_, IOSourceFactory::Create(param_));
  CHECK(Inner() != nullptr);
  // An interrupt that came before the chain existed still reaches it.
  if (interrupted_) Inner()->Interrupt();
}

void CachedSource::SureInitCache() {
  if (cacheInitDone_) return;
  // Set before the work, so a failed first attempt is not repeated; later calls live with a null
  // cacher_ or the stored error_.
  cacheInitDone_ = true;
  FileCacherMananger* manager = FileCacherMananger::Inst(setting_);
  cacher_ = manager->GetCache(url_);
  if (cacher_) {
    // A stored record answers size and seekability without opening the inner source.
    filesize_ = cacher_->metaInfo()->filesize.load();
    seekable_ = cacher_->metaInfo()->seekable.load();
    return;
  }
  SureInitSource();
  auto inner = Inner();
  filesize_ = inner->GetFileSize();
  seekable_ = inner->Seekable() ? 1 : 0;
  if (filesize_ < 0) {
    error_ = int32_t(filesize_);
    LOG(3) << this << " url: " << UrlForLog(url_) << " get filesize failed, ret:" << filesize_ << " "
           << FFmpegErrorToString(int(filesize_));
    return;
  }
  cacher_ = manager->GetOrCreateCache(url_, FileCacheCreateParam{filesize_, seekable_});
  // Not fatal: without a cacher every read goes to the inner source.
  if (!cacher_) LOG(3) << this << " create cache failed for url:" << UrlForLog(url_);
}

int32_t CachedSource::Read2(uint8_t* buffer, int32_t length, int64_t* cachedBytes) {
  if (interrupted_) return AVERROR_EXIT;
  std::lock_guard<std::mutex> lock(mutex_);
  SureInitCache();
  if (error_ < 0) return error_;
  const int64_t remaining = filesize_ - pos_;
  if (remaining <= 0) return AVERROR_EOF;
  // With filesize 1000, position 900 and length 4096, n is 100; a negative length counts as 0.
  int64_t n = std::min<int64_t>(std::max<int32_t>(length, 0), remaining);
  int64_t done = 0;
  if (cacher_) {
    int64_t got = n;
    int32_t rc = cacher_->ReadData(pos_, buffer, &got);
    // A cache error is treated like a miss, and the read goes on to the source.
    if (rc == 0 && got > 0) {
      if (cachedBytes) *cachedBytes = got;
      pos_ += got;
      if (readPartial_ || got == n) return int32_t(got);
      // If 40 of 100 bytes came from the cache, the source is asked for the other 60 behind them;
      // pos_ already counts the 40, so the seek below lands after them.
      buffer += got;
      n -= got;
      done = got;
    }
  }
  SureInitSource();
  auto inner = Inner();
  // The size is checked at the first use of the source, with or without a seek, so that a cached
  // run of another file further on is never served.
  if (checkSize_) {
    if (interrupted_) return AVERROR_EXIT;
    checkSize_ = false;
    const int64_t size = inner->GetFileSize();
    if (filesize_ > 0 && size > 0 && size != filesize_) {
      LOG(3) << this << " filesize not match. filesize: " << filesize_ << " sourceFileSize:" << size
             << " uri: " << UrlForLog(url_);
      // Serve from the source from now on: the cached bytes and the size belong to another file.
      cacher_.reset();
      filesize_ = size;
      seekable_ = inner->Seekable() ? 1 : 0;
      FileCacherMananger::Inst(setting_)->RemoveCache(url_, false);
      // error_ stays 0, so the mismatch is reported once and the next read goes to the source with
      // the new size.
      return kCacheMismatchError;
    }
  }
  if (pos_ != srcPos_ || whence_ != srcWhence_) {
    if (interrupted_) return AVERROR_EXIT;
    const int64_t rc = inner->Seek(pos_, whence_);
    if (rc < 0) {
      error_ = int32_t(rc);
      LOG(3) << this << " seek failed, offset: " << pos_ << " whence: " << whence_ << " filesize:" << filesize_
             << " error: " << FFmpegErrorToString(int(rc)) << " url:" << UrlForLog(url_);
      return int32_t(rc);
    }
    srcPos_ = pos_;
    srcWhence_ = whence_;
  }
  if (interrupted_) return AVERROR_EXIT;
  const int32_t r = inner->Read(buffer, int32_t(n));
  if (r < 0) {
    error_ = r;
    LOG(3) << "source read failed with " << r;
    return r;
  }
  // The result is ignored on purpose of the read: bytes that could not be stored are still
  // returned to the reader.
  if (cacher_) cacher_->WriteData(pos_, buffer, r);
  pos_ += r;
  srcPos_ += r;
  return int32_t(r + done);
}

int64_t CachedSource::Seek(int64_t offset, int32_t whence) {
  std::lock_guard<std::mutex> lock(mutex_);
  SureInitCache();
  if (error_ < 0) return error_;
  // The force flag is masked out only to choose the case; for SEEK_SET it is kept in whence_ and
  // passed to the inner seek.
  const int32_t plain = whence & ~AVSEEK_FORCE;
  if (plain == AVSEEK_SIZE) {
    if (filesize_ == 0) LOG(2) << this << " !!AVSEEK_SIZE url: " << UrlForLog(url_) << " can't get filesize";
    return filesize_;
  }
  int64_t target;
  int32_t stored = SEEK_SET;
  switch (plain) {
    case SEEK_SET:
      target = offset;
      stored = whence;
      break;
    case SEEK_CUR: target = pos_ + offset; break;
    // Relative seeks are stored as absolute ones: offset -10 in a file of 1000 bytes becomes
    // SEEK_SET 990.
    case SEEK_END: target = filesize_ + offset; break;
    default:
      LOG(3) << this << " unknown seek whence: " << whence;
      return AVERROR(EINVAL);
  }
  // A negative target would make the next cache read fail and wipe the cache.
  if (target < 0) return AVERROR(EINVAL);
  // Seeking exactly to the end is allowed; the next read then returns AVERROR_EOF.
  if (target > filesize_) return AVERROR_EOF;
  pos_ = target;
  whence_ = stored;
  return target;
}

bool CachedSource::Seekable() {
  if (interrupted_) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  SureInitCache();
  return seekable_ > 0;
}

int64_t CachedSource::GetFileSize() {
  std::lock_guard<std::mutex> lock(mutex_);
  SureInitCache();
  return error_ < 0 ? int64_t(error_.load()) : filesize_;
}

void CachedSource::Interrupt() {
  // The flag goes up before the source is looked up, while SureInitSource publishes the source
  // before it tests the flag, so at least one side interrupts a source that is just being created.
  // mutex_ is not taken, because a read blocked in the source holds it.
  interrupted_ = true;
  if (auto inner = Inner()) inner->Interrupt();
}

}  // namespace zor
