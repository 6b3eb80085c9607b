/*
 * Unpacks the decoding parameters from a sample's extras and passes them with the packet to one
 * MJPEG decoder, which lives as long as the reader.
 */
#include "cutscene_reader.h"

#include "llog.h"

namespace wrex {

CutsceneReader::CutsceneReader() : decoder_(std::make_shared<zor::CutscenesDecoder>("mjpeg", "")) {}

CutsceneReader::~CutsceneReader() { LOG(1) << "CutsceneReader release ~~~~"; }

FErrorPtr CutsceneReader::Read(const std::shared_ptr<zor::MediaSample>& sample,
                               std::vector<std::shared_ptr<zor::MediaSample>>& out) {
  // The casts must name the types that CutsceneCacheMgr2::ReadCacheFile stored: int, bool and a
  // shared pointer to a byte vector. Change both places together.
  const auto& extras = sample->meta->extras;
  const int width = zor::any_cast<int>(extras.at("width"));
  const int height = zor::any_cast<int>(extras.at("height"));
  const bool fullRange = zor::any_cast<bool>(extras.at("isFullRange"));
  const auto extradata = zor::any_cast<std::shared_ptr<std::vector<uint8_t>>>(extras.at("extradata"));
  const int colorSpace = zor::any_cast<int>(extras.at("colorSpace"));
  // A null extradata pointer is passed on as null with length 0. Decoded pictures go to out, which
  // may stay empty for a given packet.
  return NewWrexError(decoder_->Decode(sample, width, height, fullRange, colorSpace,
                                       extradata ? extradata->data() : nullptr,
                                       extradata ? int(extradata->size()) : 0, out));
}

// Collects what the decoder still holds, so it belongs after the last Read.
FErrorPtr CutsceneReader::SendEOF(std::vector<std::shared_ptr<zor::MediaSample>>& out) {
  return NewWrexError(decoder_->SendEOF(out));
}

}  // namespace wrex
