/*
 * Adapts the per-file readers to the exporter's sample type, either with one reader or with two
 * that advance together, so that a read pairs the next frame of both files. Pairing goes by
 * position alone: a difference in source time is logged and the pair still goes out. An error from
 * either reader ends the call at once and leaves the caller's sample as it was.
 */
#include "frame_reader.h"

#include "compare.h"
#include "llog.h"

namespace wrex {

SingleFrameReader::SingleFrameReader(const std::string& url, int64_t option)
    : reader_(std::make_shared<FrameReaderInternal>(url, option)) {}

SingleFrameReader::~SingleFrameReader() { LOG(1) << " SingleFrameReader destruct " << static_cast<void*>(this); }

FrameReader::ErrorPtr SingleFrameReader::Init() { return reader_->Init(); }

FrameReader::ErrorPtr SingleFrameReader::Seek(double ms, bool accurate) { return reader_->Seek(ms, accurate); }

FrameReader::ErrorPtr SingleFrameReader::NextVideoFrame(SamplePtr& sample) {
  std::shared_ptr<zor::MediaSample> frame;
  ErrorPtr r = reader_->NextVideoFrame(frame);
  // The conversion dereferences `frame`, so this relies on the internal reader giving one whenever
  // it reports no error.
  if (!r) sample = MediaSampleToExporterSample({frame});
  return r;
}

FrameReader::ErrorPtr SingleFrameReader::NextVideoKeyFrame(SamplePtr& sample) {
  std::shared_ptr<zor::MediaSample> frame;
  ErrorPtr r = reader_->NextVideoKeyFrame(frame);
  if (!r) sample = MediaSampleToExporterSample({frame});
  return r;
}

void SingleFrameReader::SetConfigurationVideoDecodeSettingCallBack(const DecodeSettingCallback& callback) {
  reader_->SetConfigurationVideoDecodeSettingCallBack(callback);
}

void SingleFrameReader::SetFormatCacheDir(const std::string& dir) { reader_->SetFormatCacheDir(dir); }

bool SingleFrameReader::IsIntraRefresh() { return reader_ && reader_->IsIntraRefresh(); }

CoupleFrameReader::CoupleFrameReader(const std::vector<std::string>& urls, int64_t option) {
  CHECK(urls.size() == 2) << " error urls size " << urls.size();
  firstReader_ = std::make_shared<FrameReaderInternal>(urls[0], option);
  secondReader_ = std::make_shared<FrameReaderInternal>(urls[1], 0);
}

FrameReader::ErrorPtr CoupleFrameReader::Init() {
  ErrorPtr r = firstReader_->Init();
  if (r) return r;
  return secondReader_->Init();
}

FrameReader::ErrorPtr CoupleFrameReader::Seek(double ms, bool accurate) {
  ErrorPtr r = firstReader_->Seek(ms, accurate);
  // The first reader has moved by the time the second can fail, so after an error the pair needs
  // another Seek before reading on.
  if (r) return r;
  return secondReader_->Seek(ms, accurate);
}

FrameReader::ErrorPtr CoupleFrameReader::NextVideoFrame(SamplePtr& sample) {
  std::shared_ptr<zor::MediaSample> first, second;
  ErrorPtr r = firstReader_->NextVideoFrame(first);
  if (r) return r;
  r = secondReader_->NextVideoFrame(second);
  // The first file's frame is already used up here and is dropped with the error, which leaves
  // that file one frame ahead.
  if (r) return r;
  // If the files start at 0 ms and 33 ms, the first read pairs those two frames and the result
  // carries 0 ms, the first file's time.
  if (!equal(first->meta->srcTimeMs, second->meta->srcTimeMs))
    LOG(3) << " couple next video frame src time mismatch (" << first->meta->srcTimeMs << "!= "
           << second->meta->srcTimeMs << ")";
  sample = MediaSampleToExporterSample({first, second});
  return nullptr;
}

FrameReader::ErrorPtr CoupleFrameReader::NextVideoKeyFrame(SamplePtr& sample) {
  std::shared_ptr<zor::MediaSample> first, second;
  // Each reader looks for its own next key frame. With key frames every 30 pictures in one file
  // and every 60 in the other, the second call pairs picture 30 with picture 60.
  ErrorPtr r = firstReader_->NextVideoKeyFrame(first);
  if (r) return r;
  r = secondReader_->NextVideoKeyFrame(second);
  if (r) return r;
  if (first->meta->srcTimeMs != second->meta->srcTimeMs)
    LOG(3) << " couple next video key frame src time mismatch (" << first->meta->srcTimeMs << "!= "
           << second->meta->srcTimeMs << ")";
  sample = MediaSampleToExporterSample({first, second});
  return nullptr;
}

void CoupleFrameReader::SetConfigurationVideoDecodeSettingCallBack(const DecodeSettingCallback& callback) {
  firstReader_->SetConfigurationVideoDecodeSettingCallBack(callback);
  secondReader_->SetConfigurationVideoDecodeSettingCallBack(callback);
}

void CoupleFrameReader::SetFormatCacheDir(const std::string& dir) {
  firstReader_->SetFormatCacheDir(dir);
  secondReader_->SetFormatCacheDir(dir);
}

// Speaks for the first file only; in NextVideoKeyFrame each internal reader goes by its own track.
bool CoupleFrameReader::IsIntraRefresh() { return firstReader_ && firstReader_->IsIntraRefresh(); }

}  // namespace wrex
