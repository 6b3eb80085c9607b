/*
 * Reads two files side by side and returns their video pictures as pairs, the first file's picture
 * always in front. One file leads: NextSample reads it first, returns its audio alone, and fetches
 * a partner from the other file when a picture comes. If the two times differ, CatchUp reads the
 * lagging file forward and parks any audio it meets in waiting_, which is emptied before anything
 * new is read. Init decides which file supplies the sound, so it must run before samples or the
 * audio track are asked for.
 */
#include "couple_media_frame_reader.h"

#include <cmath>

#include "llog.h"
#include "media_packet_reader.h"
#include "sample_time.h"

namespace wrex {

namespace {
double SrcTime(const std::shared_ptr<zor::MediaSample>& sample) { return sample->meta->srcTimeMs; }

// Pictures of the two files this close show one instant: a file's times are rounded to its time scale
// (a millisecond scale gives 33 for 33.33). Under half the 4.2 ms between pictures at 240 fps.
constexpr double kSameInstantMs = 2.0;
// The bound is exclusive: 33 and 33.33 match, while times exactly 2.0 apart do not.
bool SameInstant(double a, double b) { return std::fabs(a - b) < kSameInstantMs; }

// Whether the file opens with a sound track; a file that does not open has none.
bool HasSound(const std::string& url, int64_t option) {
  // A separate packet reader is used for the probe, so the readers that deliver samples keep their
  // position.
  MediaPacketReader reader;
  return reader.Init(url, option) == kWrexNoError && reader.GetAudioTrack() != nullptr;
}

}  // namespace

CoupleMediaFrameReader::CoupleMediaFrameReader(const std::vector<std::string>& urls, int64_t option)
    : urls_(urls), option_(option) {
  CHECK(urls_.size() == 2) << " error urls size " << urls_.size();
  firstReader_ = std::make_shared<MediaFrameReaderInternal>(urls_[0], option_);
  secondReader_ = std::make_shared<MediaFrameReaderInternal>(urls_[1], 0);
}

std::shared_ptr<FError> CoupleMediaFrameReader::Init(bool videoOnly, bool async, bool hwDecode) {
  // The second file supplies sound only if the first has none, and with videoOnly neither file is
  // probed.
  soundFromSecond_ = !videoOnly && !HasSound(urls_[0], option_) && HasSound(urls_[1], 0);
  if (auto error = firstReader_->Init(videoOnly || soundFromSecond_, async, hwDecode)) return error;
  // At most one reader delivers audio, so NextSample can take whatever the other one returns as a
  // picture.
  return secondReader_->Init(!soundFromSecond_, async, hwDecode);
}

void CoupleMediaFrameReader::Interrupt() {
  if (firstReader_) firstReader_->Interrupt();
  if (secondReader_) secondReader_->Interrupt();
}

std::shared_ptr<FError> CoupleMediaFrameReader::Seek(double ms, bool accurate) {
  // Parked samples belong to the old position and would otherwise come out ahead of those at the
  // new one.
  waiting_.clear();
  if (auto error = firstReader_->Seek(ms, accurate)) return error;
  return secondReader_->Seek(ms, accurate);
}

std::shared_ptr<FError> CoupleMediaFrameReader::SeekToAdjustTime(double ms, bool accurate) {
  waiting_.clear();
  if (auto error = firstReader_->SeekToAdjustTime(ms, accurate)) return error;
  return secondReader_->SeekToAdjustTime(ms, accurate);
}

// The caller's old picture is dropped at once, and pictures before `ms` are skipped. For ms 100,
// pictures at 33 and 67 are passed over and one at 99 is taken, being within the tolerance; if the
// next one is at 133 it is taken too, and the caller then finds the pair unequal.
std::shared_ptr<FError> CoupleMediaFrameReader::CatchUp(MediaFrameReaderInternal& reader, double ms,
                                                        std::shared_ptr<zor::MediaSample>& picture) {
  picture.reset();
  for (;;) {
    std::shared_ptr<zor::MediaSample> sample;
    if (auto error = reader.NextSample(sample, -1)) return error;
    // The end of the file is not an error: the picture stays null and the caller checks for that.
    if (!sample) return kWrexNoError;
    if (!IsMediaSampleVideo(sample)) {
      waiting_.push_back({sample});
    } else if (SameInstant(SrcTime(sample), ms) || SrcTime(sample) > ms) {
      picture = sample;
      return kWrexNoError;
    }
  }
}

bool CoupleMediaFrameReader::HandOutWaiting(std::vector<std::shared_ptr<zor::MediaSample>>& outSamples) {
  if (waiting_.empty()) return false;
  outSamples = std::move(waiting_.front());
  waiting_.pop_front();
  return true;
}

// At the end outSamples is left untouched with a success result, so a caller has to pass an empty
// vector to recognise it. One call gives either a single audio sample or one pair.
std::shared_ptr<FError> CoupleMediaFrameReader::NextSample(std::vector<std::shared_ptr<zor::MediaSample>>& outSamples) {
  if (HandOutWaiting(outSamples)) return kWrexNoError;
  // The file with the sound leads: its audio samples come out between the pairs.
  MediaFrameReaderInternal& lead = soundFromSecond_ ? *secondReader_ : *firstReader_;
  MediaFrameReaderInternal& other = soundFromSecond_ ? *firstReader_ : *secondReader_;
  std::shared_ptr<zor::MediaSample> led;
  if (auto error = lead.NextSample(led, -1)) return error;
  if (!led) return kWrexNoError;
  if (!IsMediaSampleVideo(led)) {
    outSamples = {led};
    return kWrexNoError;
  }
  std::shared_ptr<zor::MediaSample> followed;
  if (auto error = other.NextSample(followed, -1)) return error;
  // Back from leading order to file order, so that the pair does not depend on which file has the
  // sound.
  std::shared_ptr<zor::MediaSample> s0 = soundFromSecond_ ? followed : led;
  std::shared_ptr<zor::MediaSample> s1 = soundFromSecond_ ? led : followed;
  // If either file runs out the pair is given up, and the picture already read from the other one
  // is not returned.
  if (!s0 || !s1) {
    LOG(3) << " 5.7k lack one video frame?";
    return kWrexNoError;
  }
  if (!SameInstant(SrcTime(s0), SrcTime(s1))) {
    LOG(3) << " couple media frame reader video frame src time mismatch (" << SrcTime(s0) << "!= " << SrcTime(s1)
           << ")";
    std::shared_ptr<FError> result = kWrexNoError;
    // Only the file that is behind reads on; the picture that is ahead is kept. With s0 at 0 and
    // s1 at 100 the first file is read up to 100.
    if (SrcTime(s0) < SrcTime(s1) && resync_)
      result = CatchUp(*firstReader_, SrcTime(s1), s0);
    else if (SrcTime(s0) > SrcTime(s1) && resync_)
      result = CatchUp(*secondReader_, SrcTime(s0), s1);
    if (result) return result;
    if (!s0 || !s1) {
      // The re-read file has ended: so has the pair, after the sound read on the way.
      LOG(3) << " couple media frame reader resync reached the end";
      // Gives out the first parked sound, if there is some; the rest follows on the next calls, so
      // the end shows only once a call returns nothing.
      HandOutWaiting(outSamples);
      return kWrexNoError;
    }
    if (SameInstant(SrcTime(s0), SrcTime(s1))) {
      LOG(1) << " couple media frame reader video frame src time rematch = " << SrcTime(s0);
    } else {
      LOG(3) << " couple media frame reader video frame src time mismatch";
      // From here on unequal pairs pass without a catch-up, which would otherwise drop pictures on
      // every call. Nothing sets the flag back, a seek included.
      resync_ = false;
    }
  }
  // The sound read on the way comes first.
  waiting_.push_back({s0, s1});
  HandOutWaiting(outSamples);
  return kWrexNoError;
}

std::shared_ptr<zor::MediaAssetTrack> CoupleMediaFrameReader::GetVideoTrack() const {
  return firstReader_->GetVideoTrack();
}

std::shared_ptr<zor::MediaAssetTrack> CoupleMediaFrameReader::GetAudioTrack() const {
  // Follows the choice made in Init, so the track describes the same file the audio samples come
  // from.
  return (soundFromSecond_ ? secondReader_ : firstReader_)->GetAudioTrack();
}

void CoupleMediaFrameReader::SetConfigurationVideoDecodeSettingCallBack(const SettingsCallback& callback) {
  firstReader_->SetConfigurationVideoDecodeSettingCallBack(callback);
  secondReader_->SetConfigurationVideoDecodeSettingCallBack(callback);
}

void CoupleMediaFrameReader::SetVideoDecoderListener(const DecoderListener& listener) {
  firstReader_->SetVideoDecoderListener(listener);
  secondReader_->SetVideoDecoderListener(listener);
}

void CoupleMediaFrameReader::SetTimeRange(double startMs, double endMs) {
  firstReader_->SetTimeRange(startMs, endMs);
  secondReader_->SetTimeRange(startMs, endMs);
}

void CoupleMediaFrameReader::StartAsync() {
  firstReader_->StartAsync();
  secondReader_->StartAsync();
}

}  // namespace wrex
