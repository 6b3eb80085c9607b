/*
 * Chooses one reader when constructed and passes calls on to it, adding checks on the order of
 * calls. The settings callback has to be set before Prepare, and Prepare may succeed only once.
 * Seeking, starting, reading and asking for tracks need that success first, which CheckPrepare
 * enforces. Interrupt is exempt from this order.
 */
#include "media_frame_reader.h"

#include "couple_media_frame_reader.h"
#include "llog.h"
#include "single_image_frame_reader.h"
#include "single_media_frame_reader.h"

namespace wrex {

MediaFrameReader::MediaFrameReader(const std::vector<std::string>& urls, int64_t option) {
  CHECK(!urls.empty()) << " urls empty ";
  if (urls.size() == 2)
    reader_ = std::make_shared<CoupleMediaFrameReader>(urls, option);
  else
    reader_ = std::make_shared<SingleMediaFrameReader>(urls.front(), option);
}

MediaFrameReader::MediaFrameReader(AVRational frameRate, double durationMs, int64_t option)
    : reader_(std::make_shared<SingleImageFrameReader>(frameRate, durationMs, option)) {}

MediaFrameReader::~MediaFrameReader() {
  LOG(1) << " MediaFrameReader destruct " << this;
  reader_.reset();
}

void MediaFrameReader::SetConfigurationVideoDecodeSettingCallBack(
    const IMediaFrameReader::SettingsCallback& callback) {
  CHECK(!prepared_) << " SetConfigurationVideoDecodeSettingCallBack need set before prepare";
  reader_->SetConfigurationVideoDecodeSettingCallBack(callback);
}

void MediaFrameReader::SetVideoDecoderListener(const IMediaFrameReader::DecoderListener& listener) {
  reader_->SetVideoDecoderListener(listener);
}

std::shared_ptr<FError> MediaFrameReader::Prepare(bool videoOnly, bool async, bool hwDecode) {
  CHECK(!prepared_) << " prepared twice ";
  auto result = reader_->Init(videoOnly, async, hwDecode);
  // Stays false when Init fails, so a later read stops in CheckPrepare instead of reaching a
  // reader that did not open.
  if (result == kWrexNoError) prepared_ = true;
  return result;
}

std::shared_ptr<FError> MediaFrameReader::SeekToAdjustTime(double ms, bool accurate) {
  CheckPrepare("Seek");
  return reader_->SeekToAdjustTime(ms, accurate);
}

void MediaFrameReader::StartAsync() {
  CheckPrepare("StartAsync");
  reader_->StartAsync();
}

std::shared_ptr<FError> MediaFrameReader::NextSample(std::vector<std::shared_ptr<zor::MediaSample>>& outSamples) {
  CheckPrepare("NextSample");
  auto result = reader_->NextSample(outSamples);
  // The end is reported as success with an empty vector, so a caller has to test outSamples as
  // well as the result.
  if (result == kWrexNoError && outSamples.empty()) LOG(1) << " media frame reader decode eof";
  return result;
}

std::shared_ptr<zor::MediaAssetTrack> MediaFrameReader::GetVideoTrack() const {
  CheckPrepare("GetVideoTrack");
  return reader_->GetVideoTrack();
}

std::shared_ptr<zor::MediaAssetTrack> MediaFrameReader::GetAudioTrack() const {
  CheckPrepare("GetAudioTrack");
  return reader_->GetAudioTrack();
}

void MediaFrameReader::Interrupt() {
  // No CheckPrepare here: an interrupt may come while Prepare is still running and prepared_ is
  // still false.
  if (reader_) reader_->Interrupt();
}

void MediaFrameReader::CheckPrepare(const std::string& name) const {
  CHECK(prepared_) << " not prepared when " << name;
  CHECK(reader_ != nullptr) << " released when " << name;
}

}  // namespace wrex
