/*
 * Picks a one-file or two-file reader by the number of urls and forwards calls to it, turning the
 * media library's errors into the pipeline's own. Prepare has to succeed before Seek or
 * NextVideoFrame, and neither may follow Release; breaking that order trips a CHECK instead of
 * returning an error.
 */
#include "frame_exporter.h"

#include "av_toolbox/ffmpeg_setup.h"
#include "llog.h"

namespace wrex {

FrameExporter::FrameExporter(const std::vector<std::string>& urls, int64_t option) {
  CHECK(!urls.empty()) << " urls empty ";
  if (urls.size() == 2)
    reader_ = std::make_shared<CoupleFrameReader>(urls, option);
  else
    reader_ = std::make_shared<SingleFrameReader>(urls.front(), option);
}

FrameExporter::~FrameExporter() { LOG(1) << " FrameExporter destruct " << static_cast<void*>(this); }

void FrameExporter::SetConfigurationVideoDecodeSettingCallBack(const DecodeSettingCallback& callback) {
  CHECK(!prepared_) << " SetConfigurationVideoDecodeSettingCallBack need set before prepare";
  reader_->SetConfigurationVideoDecodeSettingCallBack(callback);
}

FErrorPtr FrameExporter::Prepare() {
  CHECK(!prepared_) << " prepared twice ";
  PerformanceTrackingObj timer("Prepare");
  zor::InitFFmpeg();
  auto r = reader_->Init();
  // Stays false on failure, so Prepare may be tried again, while a call after a success trips the
  // CHECK.
  if (!r) prepared_ = true;
  return NewWrexError(r);
}

FErrorPtr FrameExporter::Seek(double ms, bool accurate) {
  CheckPrepare("Seek");
  CheckNotReleased("Seek");
  return NewWrexError(reader_->Seek(ms, accurate));
}

FErrorPtr FrameExporter::NextVideoFrame(std::shared_ptr<FrameExporterSample>& sample) {
  CheckPrepare("NextVideoFrame");
  CheckNotReleased("NextVideoFrame");
  return NewWrexError(reader_->NextVideoFrame(sample));
}

void FrameExporter::Release() {
  // prepared_ stays true from here on, so released_ alone keeps later calls off the empty reader_.
  reader_.reset();
  released_ = true;
}

void FrameExporter::CheckPrepare(const std::string& operation) {
  CHECK(prepared_) << " not prepared when " << operation;
}

void FrameExporter::CheckNotReleased(const std::string& operation) {
  CHECK(!released_) << " released when " << operation;
}

}  // namespace wrex
