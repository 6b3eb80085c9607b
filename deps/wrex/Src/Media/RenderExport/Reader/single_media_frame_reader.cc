/*
 * Adapts MediaFrameReaderInternal, which gives one sample per read, to the interface that fills a
 * vector of samples. The internal reader is built in the constructor, so the decoder callback,
 * listener and time range can be passed on before Init. Calls are forwarded with their errors
 * unchanged; only NextSample adds logic of its own.
 */
#include "single_media_frame_reader.h"

#include "llog.h"

namespace wrex {

SingleMediaFrameReader::SingleMediaFrameReader(const std::string& url, int64_t option)
    : reader_(std::make_shared<MediaFrameReaderInternal>(url, option)) {}

SingleMediaFrameReader::~SingleMediaFrameReader() { LOG(1) << " SingleMediaFrameReader destruct " << this; }

std::shared_ptr<FError> SingleMediaFrameReader::Init(bool videoOnly, bool async, bool hwDecode) {
  return reader_->Init(videoOnly, async, hwDecode);
}

void SingleMediaFrameReader::Interrupt() {
  if (reader_) reader_->Interrupt();
}

std::shared_ptr<FError> SingleMediaFrameReader::Seek(double ms, bool accurate) { return reader_->Seek(ms, accurate); }

std::shared_ptr<FError> SingleMediaFrameReader::SeekToAdjustTime(double ms, bool accurate) {
  return reader_->SeekToAdjustTime(ms, accurate);
}

std::shared_ptr<FError> SingleMediaFrameReader::NextSample(std::vector<std::shared_ptr<zor::MediaSample>>& outSamples) {
  std::shared_ptr<zor::MediaSample> sample;
  // With -1 no stream is singled out, so video and audio come in the order the internal reader
  // gives them.
  if (auto error = reader_->NextSample(sample, -1)) return error;
  // No sample is not an error: the vector is left empty instead of getting a null entry, and
  // callers read that as the end.
  if (sample) {
    // Callers must clear the vector between reads, or samples of two reads would mix; the check
    // runs only when there is a sample to add.
    CHECK(outSamples.empty()) << " outSamples not empty?";
    outSamples.push_back(sample);
  }
  return kWrexNoError;
}

std::shared_ptr<zor::MediaAssetTrack> SingleMediaFrameReader::GetVideoTrack() const { return reader_->GetVideoTrack(); }

std::shared_ptr<zor::MediaAssetTrack> SingleMediaFrameReader::GetAudioTrack() const { return reader_->GetAudioTrack(); }

void SingleMediaFrameReader::SetConfigurationVideoDecodeSettingCallBack(const SettingsCallback& callback) {
  reader_->SetConfigurationVideoDecodeSettingCallBack(callback);
}

void SingleMediaFrameReader::SetVideoDecoderListener(const DecoderListener& listener) {
  reader_->SetVideoDecoderListener(listener);
}

void SingleMediaFrameReader::SetTimeRange(double startMs, double endMs) { reader_->SetTimeRange(startMs, endMs); }

void SingleMediaFrameReader::StartAsync() { reader_->StartAsync(); }

}  // namespace wrex
