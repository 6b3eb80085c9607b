/*
 * Delivers one track's packets from a local queue that is refilled in batches from the reader. A
 * seek reaches the consumer in band: the reader queues a marker sample, and NextSample turns it
 * into kErrDiscontinuity once it gets to the front. The output must have been added to a reader
 * that is still alive, since reader_ is weak and checked on each use.
 */
#include "editor2/reader/media_asset_reader_output.h"

#include "llog.h"

namespace zor {

// Has no packet and is compared by pointer, so no sample read from the asset can be mistaken for
// it.
const std::shared_ptr<MediaSample> MediaAssetReaderOutput::kDiscontinuitySample =
    std::make_shared<MediaSample>(std::shared_ptr<KOVPacket>());
const std::shared_ptr<Error> MediaAssetReaderOutput::kErrDiscontinuity = NewErrorWithDescription(
    -57012104, kMediaAssetReaderErrorDomain, "received discontinuous packet, maybe asset seeked");

MediaAssetReaderOutput::MediaAssetReaderOutput(const std::shared_ptr<MediaAssetTrack>& track) : track_(track) {}

std::shared_ptr<Error> MediaAssetReaderOutput::Init() { return nullptr; }

int MediaAssetReaderOutput::OutputFormat() const { return track_->format; }

std::shared_ptr<Error> MediaAssetReaderOutput::FeedPacket(std::vector<std::shared_ptr<MediaSample>>& batch) {
  std::shared_ptr<IMediaAssetReader> reader = reader_.lock();
  CHECK(reader != nullptr);
  std::shared_ptr<Error> r = reader->AppendOutputSample(track_->streamIndex, batch);
  // In the first successful feed after construction or Flush, leading markers are removed, because
  // no earlier sample remains to break with: a batch of marker, p1, p2 becomes p1, p2. Later
  // markers stay in and reach NextSample.
  if (!r && !fed_) {
    size_t n = 0;
    while (n < batch.size() && batch[n] == kDiscontinuitySample) ++n;
    batch.erase(batch.begin(), batch.begin() + long(n));
    fed_ = true;
  }
  return r;
}

bool MediaAssetReaderOutput::IsReaderEnd() {
  std::shared_ptr<IMediaAssetReader> reader = reader_.lock();
  CHECK(reader != nullptr);
  return reader->IsPacketEOF(track_->streamIndex);
}

std::shared_ptr<Error> MediaAssetReaderOutput::NextSample(std::shared_ptr<MediaSample>& sample) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (;;) {
    if (!packets_.empty()) {
      if (packets_.front() == kDiscontinuitySample) {
        packets_.pop_front();
        // The marker is already removed, so the next call carries on with the packet behind it.
        return kErrDiscontinuity;
      }
      sample = packets_.front();
      packets_.pop_front();
      return nullptr;
    }
    // Asked only once the local queue is empty. A feed may succeed with an empty batch when the
    // asset ends, and this test then stops the loop.
    if (IsReaderEnd()) {
      sample.reset();
      return nullptr;
    }
    std::vector<std::shared_ptr<MediaSample>> batch;
    std::shared_ptr<Error> r = FeedPacket(batch);
    if (r) return r;
    packets_.insert(packets_.end(), batch.begin(), batch.end());
  }
}

bool MediaAssetReaderOutput::Completed() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Both tests are needed: the reader no longer knows about packets that were handed over in a
  // batch and still wait here.
  return packets_.empty() && IsReaderEnd();
}

void MediaAssetReaderOutput::Flush() {
  std::lock_guard<std::mutex> lock(mutex_);
  packets_.clear();
  fed_ = false;
}

}  // namespace zor
