/*
 * Passes each frame and its target path to one MJPEG encoder, and closes that encoder on request
 * so that the files are complete.
 */
#include "cutscene_writer.h"

#include "llog.h"

namespace wrex {

CutsceneWriter::CutsceneWriter(bool hardware)
    : encoder_(std::make_shared<zor::CutscenesEncoder>("mjpeg", true, hardware)) {
  encoder_->SetQScale(2);
}

CutsceneWriter::~CutsceneWriter() { LOG(1) << "CutsceneWriter release ~~~~"; }

FErrorPtr CutsceneWriter::Write(const std::shared_ptr<zor::MediaSample>& sample, const std::string& path) {
  // Only a warning: the frame is encoded all the same.
  if (sample->frame && sample->frame->colorspace == AVCOL_SPC_UNSPECIFIED)
    LOG(2) << "ColorSpace is AVCOL_SPC_UNSPECIFIED. A correct colorspace is needed.";
  lastError_ = NewWrexError(encoder_->Encode(sample, path));
  return lastError_;
}

FErrorPtr CutsceneWriter::Destory() {
  // Closing keeps encoder_ in place, so this test covers only a writer that has no encoder.
  if (!encoder_) return kWrexNoError;
  return NewWrexError(encoder_->CloseEncoder());
}

}  // namespace wrex
