/*
 * Lets a reader thread copy an inner source into a ring buffer while the consumer reads and seeks
 * in what is held. One mutex guards the ring, the position and the flags, and one condition
 * variable wakes both sides. The thread first publishes size and seekability, which Seek waits
 * for, then waits for room, reads and appends in turn. A seek within the held bytes only moves the
 * ring's read position; any other is handed to the thread, which answers by clearing the request.
 */
#include "av_toolbox/buffered_io_source.h"

#include <algorithm>
#include <vector>

extern "C" {
#include <libavformat/avio.h>
}

#include "av_toolbox/av_error.h"
#include "llog.h"

namespace zor {

BufferedIOSource::BufferedIOSource(const std::shared_ptr<IOSource>& source, int32_t bufferSize,
                                   int32_t backReadSize, bool readPartial)
    : source_(source),
      bufferSize_(bufferSize),
      backReadSize_(backReadSize),
      readPartial_(readPartial),
      buffer_(std::make_shared<CircleBuffer>(bufferSize, backReadSize)) {
  // Started in the body, when every member is constructed: the thread uses the mutex and the ring
  // at once.
  thread_ = std::thread(&BufferedIOSource::entry, this);
}

BufferedIOSource::~BufferedIOSource() {
  // The inner source is interrupted first so that a blocked read can return; otherwise the join
  // below could wait for it. The ring and the source are released only after the thread has ended,
  // since it uses both.
  if (source_) source_->Interrupt();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    interrupted_ = true;
    cond_.notify_all();
  }
  if (thread_.joinable()) thread_.join();
  buffer_.reset();
  source_.reset();
}

void BufferedIOSource::entry() {
  const int64_t startSize = source_->Seek(0, AVSEEK_SIZE);
  const bool seekable = source_->Seekable();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    fileSize_ = startSize;
    seekable_ = seekable;
    infoReady_ = true;
    cond_.notify_all();
  }
  std::vector<uint8_t> iobuf(size_t(std::min(bufferSize_, 16384)), 0);
  int32_t iobuf_wpos = 0;
  int32_t iobuf_rpos = 0;

  for (;;) {
    std::unique_lock<std::mutex> lock(mutex_);
    // After a failed seek the inner source stands elsewhere: nothing is read until the next seek.
    cond_.wait(lock, [&] {
      // The reader sleeps once free space is down to the back-read reserve. With a ring of 100 and
      // a reserve of 20 that is at 79 unread bytes, as 100 - 79 - 1 = 20.
      return interrupted_ || seekRequested_ ||
             !(eof_ || error_ || buffer_->Free() <= buffer_->read_back_size());
    });
    if (interrupted_) {
      error_ = AVERROR_EXIT;
      readerEnded_ = true;
      cond_.notify_all();
      return;
    }
    if (seekRequested_) {
      const int64_t target = seekTarget_;
      buffer_->Reset();
      eof_ = false;
      if (error_) {
        LOG(2) << "recover source last error: " << error_ << " " << FFmpegErrorToString(error_);
        error_ = 0;
      }
      lock.unlock();
      int64_t r = target;
      // A seek to the very end leaves the inner source alone; the end-of-file flag set below
      // stands in for it.
      if (target != startSize) r = source_->Seek(target, SEEK_SET);
      lock.lock();
      if (r != target) {
        LOG(3) << "seek fail, pos: " << target << ", ret: " << FFmpegErrorToString(int(r));
        error_ = int32_t(r < 0 ? r : AVERROR(EIO));
      }
      if (target == startSize) eof_ = true;
      // Cleared in the same locked section that stores the error, so the waiting Seek sees the
      // answer and its result together.
      seekRequested_ = false;
      // Bytes staged before the seek belong to the old position and must not reach the emptied
      // ring.
      iobuf_wpos = iobuf_rpos = 0;
      cond_.notify_all();
      continue;
    }
    lock.unlock();

    if (iobuf_rpos < iobuf_wpos) {
      lock.lock();
      int32_t n = buffer_->Append(iobuf.data() + iobuf_rpos, iobuf_wpos - iobuf_rpos);
      iobuf_rpos += n;
      if (iobuf_rpos == iobuf_wpos) iobuf_rpos = iobuf_wpos = 0;
      cond_.notify_all();
      const bool full = buffer_->Free() <= buffer_->read_back_size();
      lock.unlock();
      // Returning to the wait lets a seek or an interruption in before more is read. The inner
      // source is read only when the staging buffer is empty and the ring has room.
      if (full || iobuf_rpos < iobuf_wpos) continue;
    }
    CHECK_EQ(iobuf_wpos, 0);
    CHECK_EQ(iobuf_rpos, 0);

    // Runs without the lock, so the consumer can go on reading held bytes. A seek requested
    // meanwhile is served on the next pass, which drops these bytes or clears an end of file found
    // here.
    int32_t r = source_->Read(iobuf.data(), int32_t(iobuf.size()));
    lock.lock();
    if (r == AVERROR_EOF) {
      eof_ = true;
      cond_.notify_all();
    } else if (r < 0) {
      error_ = r;
      // A read error ends the thread for good. This flag keeps Seek from waiting for an answer
      // that can't come; bytes already in the ring stay readable.
      readerEnded_ = true;
      cond_.notify_all();
      return;
    } else {
      iobuf_wpos += r;
    }
  }
}

// Returns what is held, up to `length`, and waits only while the ring is empty. Held bytes are
// delivered before an end of file or an error is reported.
int32_t BufferedIOSource::ReadPartion(uint8_t* buffer, int32_t length) {
  std::unique_lock<std::mutex> lock(mutex_);
  cond_.wait(lock, [&] { return buffer_->Readable() > 0 || interrupted_ || error_ || eof_; });
  if (interrupted_) return AVERROR_EXIT;
  if (buffer_->Readable() > 0) {
    int32_t n = buffer_->Read(buffer, length);
    pos_ += n;
    cond_.notify_all();
    return n;
  }
  return eof_ ? AVERROR_EOF : error_;
}

int32_t BufferedIOSource::Read(uint8_t* buffer, int32_t length) {
  if (readPartial_) return ReadPartion(buffer, length);
  if (length <= 0) return 0;
  int32_t got = 0;
  while (got < length) {
    int32_t r = ReadPartion(buffer + got, length - got);
    // The end of the file yields what was gathered so far, which may be 0.
    if (r == AVERROR_EOF) break;
    if (r <= 0) return r;
    got += r;
  }
  return got;
}

bool BufferedIOSource::WaitInfoReady(std::unique_lock<std::mutex>& lock) {
  cond_.wait(lock, [&] { return infoReady_ || interrupted_; });
  return !interrupted_;
}

int64_t BufferedIOSource::Seek(int64_t offset, int32_t whence) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!WaitInfoReady(lock)) return AVERROR_EXIT;
  whence &= ~AVSEEK_FORCE;
  if (whence == AVSEEK_SIZE) return fileSize_;
  if (whence > 2) return -1;
  int64_t target = 0;
  if (whence == SEEK_SET) {
    target = offset;
  } else if (whence == SEEK_CUR) {
    target = pos_ + offset;
  } else {
    if (fileSize_ < 0) return AVERROR(ENOSYS);
    target = fileSize_ + offset;
  }
  // Up to the end of what is held the reader needs no seek: it goes on from there. A live reader
  // that failed a seek holds nothing and must move the inner source again.
  const bool seekFailed = error_ && !readerEnded_;
  // At position 1000 with 200 bytes behind and 500 ahead, targets 800 to 1500 are served from
  // memory.
  if (!seekFailed && pos_ - buffer_->BackReadableBytes() <= target && target <= pos_ + buffer_->Readable()) {
    if (target < pos_)
      buffer_->ReadPosBack(int32_t(pos_ - target));
    else if (target > pos_)
      buffer_->Read(nullptr, int32_t(target - pos_));
    pos_ = target;
    cond_.notify_all();
    return target;
  }
  seekTarget_ = target;
  seekRequested_ = true;
  cond_.notify_all();
  // A live reader clears an old error before it seeks, so wait for its answer.
  cond_.wait(lock, [&] { return !seekRequested_ || readerEnded_ || interrupted_; });
  if (interrupted_) return AVERROR_EXIT;
  // Covers both a seek that the reader has just failed and a reader that had already ended with an
  // error; pos_ stays unchanged in either case.
  if (error_) return error_;
  pos_ = target;
  return target;
}

void BufferedIOSource::Interrupt() {
  if (source_) source_->Interrupt();
  std::lock_guard<std::mutex> lock(mutex_);
  interrupted_ = true;
  cond_.notify_all();
}

bool BufferedIOSource::Seekable() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!WaitInfoReady(lock)) return false;
  return seekable_;
}

int64_t BufferedIOSource::GetFileSize() {
  // A known size is returned without the lock. A negative value can mean that the reader hasn't
  // reported yet, so only then does the call wait.
  int64_t size = fileSize_.load();
  if (size >= 0) return size;
  std::unique_lock<std::mutex> lock(mutex_);
  if (!WaitInfoReady(lock)) return AVERROR_EXIT;
  return fileSize_;
}

int32_t BufferedIOSource::GetError() {
  std::lock_guard<std::mutex> lock(mutex_);
  return error_;
}

IOSourceState BufferedIOSource::GetIOSourceState() {
  std::lock_guard<std::mutex> lock(mutex_);
  IOSourceState state;
  state.bufferSize = bufferSize_;
  if (interrupted_ || !buffer_ || error_) return state;
  if (!seekRequested_ && eof_) {
    // Once the inner source has ended nothing more can be loaded, so the buffer counts as full
    // however little is left in it.
    state.bufferedSize = bufferSize_;
    state.bufferedPercent = 100.0;
    return state;
  }
  state.bufferedSize = buffer_->Readable();
  // The reserve is never filled with unread data, so it is left out of the total: 79 unread bytes
  // in a ring of 100 with a reserve of 20 give 98.75 percent.
  state.bufferedPercent = double(buffer_->Readable()) / double(bufferSize_ - backReadSize_) * 100.0;
  return state;
}

}  // namespace zor
