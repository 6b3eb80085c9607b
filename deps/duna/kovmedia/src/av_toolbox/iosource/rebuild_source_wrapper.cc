/*
 * Forwards reads and seeks to an inner chain that Dispose drops and the next use rebuilds.
 * opMutex_ serializes the operations that may block and guards the remembered position;
 * sourceMutex_ is held briefly to guard the chain pointers. Where both are needed, opMutex_ is
 * taken first. Interrupt stays off opMutex_, because a blocked Read holds it.
 */
#include "av_toolbox/iosource/rebuild_source_wrapper.h"

#include <cstdio>

extern "C" {
#include <libavformat/avio.h>
}

#include "av_toolbox/av_error.h"
#include "av_toolbox/iosource/io_source_factory.h"
#include "llog.h"

namespace zor {

RebuildSourceWrapper::RebuildSourceWrapper(const IOSourceParam& param, std::shared_ptr<AbstractSourceCache> cache)
    : uri_(param.uri), param_(param), cache_(std::move(cache)) {
  // The factory would otherwise build another wrapper instead of the real chain.
  param_.enableDispose = false;
  LOG(1) << "enable iosource dispose, uri: " << UrlForLog(uri_);
}

RebuildSourceWrapper::~RebuildSourceWrapper() { Interrupt(); }

std::shared_ptr<IOSource> RebuildSourceWrapper::EnsureSourceConnected() {
  if (!source_) {
    source_ = IOSourceFactory::Create(param_, cache_);
    // A chain made after an interrupt is interrupted as well.
    if (interrupted_) source_->Interrupt();
  }
  return source_;
}

std::shared_ptr<IOSource> RebuildSourceWrapper::Connected() {
  std::lock_guard<std::mutex> lock(sourceMutex_);
  return EnsureSourceConnected();
}

int32_t RebuildSourceWrapper::Read(uint8_t* buffer, int32_t length) {
  std::lock_guard<std::mutex> op(opMutex_);
  if (interrupted_) return AVERROR_EXIT;
  bool reposition = false;
  std::shared_ptr<IOSource> source;
  {
    std::lock_guard<std::mutex> lock(sourceMutex_);
    if (!source_) {
      LOG(2) << this << " warn!! Seek is not called first after reconnected";
      // The new chain starts afresh, so the bytes read are folded into the position: a seek to
      // 1000 and 300 bytes read resume at 1300. After SEEK_END with -500 and 200 bytes read, it is
      // -300 from the end.
      seekPos_ += readSinceSeek_;
      readSinceSeek_ = 0;
      reposition = true;
    }
    source = EnsureSourceConnected();
  }
  if (reposition) {
    if (interrupted_) return AVERROR_EXIT;
    const int64_t rc = source->Seek(seekPos_, seekWhence_);
    if (rc < 0) {
      LOG(3) << this << " warn!! BufferedIOSource seekPos: " << seekPos_ << " whence: " << seekWhence_
             << " failed!!! error: " << FFmpegErrorToString(int(rc)) << " url:" << UrlForLog(uri_);
      return int32_t(rc);
    }
  }
  // An interrupt may have arrived while the chain was built or positioned.
  if (interrupted_) return AVERROR_EXIT;
  const int32_t r = source->Read(buffer, length);
  // Errors are negative and must not move the position.
  if (r >= 0) readSinceSeek_ += r;
  return r;
}

int64_t RebuildSourceWrapper::Seek(int64_t offset, int32_t whence) {
  std::lock_guard<std::mutex> op(opMutex_);
  if (interrupted_) return AVERROR_EXIT;
  const int32_t plain = whence & ~AVSEEK_FORCE;
  // Size queries (AVSEEK_SIZE) match none of these and leave the remembered position alone.
  if (plain == SEEK_SET || plain == SEEK_CUR || plain == SEEK_END) {
    seekPos_ = plain == SEEK_CUR ? seekPos_ + readSinceSeek_ + offset : offset;
    seekWhence_ = whence;
    readSinceSeek_ = 0;
  }
  return Connected()->Seek(offset, whence);
}

void RebuildSourceWrapper::Dispose() {
  std::shared_ptr<IOSource> old;
  {
    std::lock_guard<std::mutex> lock(sourceMutex_);
    if (!source_) return;
    old = std::move(source_);
    source_.reset();
    // The weak reference lets Interrupt reach the old chain while this call waits for a running
    // read, without keeping it alive.
    disposing_ = old;
  }
  // Waits for the running operation to finish. sourceMutex_ is already released, so Interrupt can
  // still end a blocked read.
  std::lock_guard<std::mutex> op(opMutex_);
  old.reset();
  LOG(0) << this << " dispose connection, uri: " << UrlForLog(uri_);
}

void RebuildSourceWrapper::Interrupt() {
  // The flag is set before sourceMutex_ is taken, which closes the gap with EnsureSourceConnected:
  // a chain built earlier is interrupted below, one built later sees the flag.
  if (interrupted_.exchange(true)) return;
  std::lock_guard<std::mutex> lock(sourceMutex_);
  if (source_) source_->Interrupt();
  if (auto dying = disposing_.lock()) {
    dying->Interrupt();
    LOG(0) << "Interrupt source in disposing";
  }
}

bool RebuildSourceWrapper::Seekable() {
  std::lock_guard<std::mutex> op(opMutex_);
  return Connected()->Seekable();
}

int64_t RebuildSourceWrapper::GetFileSize() {
  if (interrupted_) return 0;
  // A size once learned outlives Dispose and spares a reconnect; a negative result is asked for
  // again.
  const int64_t known = fileSize_.load();
  if (known >= 0) return known;
  std::lock_guard<std::mutex> op(opMutex_);
  const int64_t size = Connected()->GetFileSize();
  fileSize_ = size;
  return size;
}

IOSourceState RebuildSourceWrapper::GetIOSourceState() {
  if (interrupted_) return IOSourceState();
  // Skips opMutex_, so a state query does not wait for a blocked read, and it builds no chain.
  std::lock_guard<std::mutex> lock(sourceMutex_);
  return source_ ? source_->GetIOSourceState() : IOSourceState();
}

int32_t RebuildSourceWrapper::GetError() {
  std::lock_guard<std::mutex> lock(sourceMutex_);
  return source_ ? source_->GetError() : 0;
}

}  // namespace zor
