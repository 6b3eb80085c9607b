/*
 * Drives one output file from creation to close. The constructor makes the format context and the
 * muxer and applies the settings, so container options are in place before StartWriting opens the
 * muxer. Inputs have to be added before StartWriting, which initialises them. After a successful
 * start, FinishWriting or AbandonWriting must run before destruction, or the destructor's check on
 * writingFinished_ fails.
 */
#include "editor2/writer/media_asset_writer.h"

extern "C" {
#include <libavutil/opt.h>
}

#include <map>

#include "llog.h"

namespace zor {

namespace {

// The length test comes first because the unsigned subtraction would wrap for a string shorter
// than the tail.
bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

MediaAssetWriter::MediaAssetWriter(const std::string& url, const std::string& fileType, const InputSettings& settings)
    : settings_(settings) {
  std::string type = fileType;
  // The url wins over the requested type, but only for these two spellings: an ending such as Mov
  // keeps the type given.
  if (EndsWith(url, "mov") || EndsWith(url, "MOV")) {
    if (type != "mov") {
      LOG(2) << "incorrect outputFileType " << type << ", url " << url
             << ", mov container should alloc with 'mov' format. ";
    }
    type = "mov";
  }
  format_ = NewOutputAVFormatContext(type, url);
  muxer_ = std::make_shared<Muxer>(format_);
  for (const auto& entry : settings_) ApplySetting(entry.first, entry.second);
}

MediaAssetWriter::~MediaAssetWriter() {
  CHECK(writingFinished_) << "You must FinishWriting if you have started writing.";
}

void MediaAssetWriter::ApplySetting(InputSettingKey key, const any& value) {
  AVFormatContext* ctx = format_.get();
  const std::string name = ctx->oformat ? ctx->oformat->name : "unknown";
  switch (key) {
    case kMetadata:
      for (const auto& entry : any_cast<std::map<std::string, std::string>>(value)) {
        LOG(1) << "set metadata: " << entry.first << "=" << entry.second;
        av_dict_set(&ctx->metadata, entry.first.c_str(), entry.second.c_str(), 0);
      }
      break;
    case kFragmentedMp4:
      // With frag_custom the caller decides where fragments end, which is done by flushing, hence
      // the flag check. fragmented_ tells the frame inputs to make those cuts.
      if (any_cast<bool>(value) && name == "mp4") {
        CHECK(ctx->oformat->flags & AVFMT_ALLOW_FLUSH);
        CHECK(ctx->oformat->flags & AVFMT_GLOBALHEADER);
        av_opt_set(ctx->priv_data, "movflags", "frag_custom+empty_moov", 0);
        muxer_->fragmented_ = true;
        LOG(1) << "output fragmented mp4: " << "yes";
      }
      break;
    case kUseMetadataTags:
      if (name != "mp4") {
        LOG(2) << "only mp4 need or support set use_metadata_tags";
      } else if (any_cast<bool>(value)) {
        // The plus sign adds to the movflags already set instead of replacing them.
        av_opt_set(ctx->priv_data, "movflags", "+use_metadata_tags", 0);
        LOG(1) << "output mp4 support add custom metadata tags: " << "yes";
      }
      break;
    case kPreferAppleProres:
      muxer_->set_apple_spec();
      LOG(0) << "WriteInput set_apple_spec ";
      break;
    default:
      LOG(2) << "invalid key: " << key;
      break;
  }
}

// Inputs add their streams in Init, so all of them run before the muxer opens. A failure returns
// with writingFinished_ unchanged, so a writer that never started can be destroyed without
// finishing.
std::shared_ptr<Error> MediaAssetWriter::StartWriting() {
  for (const auto& input : inputs_) {
    std::shared_ptr<Error> r = input->Init(muxer_);
    if (r) return r;
  }
  int ret = muxer_->Open(nullptr);
  if (ret < 0) return NewAVError(ret, "");
  LOG(1) << static_cast<void*>(this) << " StartWriting";
  writingFinished_ = false;
  return nullptr;
}

// A failing input does not stop the others from being flushed or the file from being closed. An
// error from the close replaces one from a flush.
std::shared_ptr<Error> MediaAssetWriter::FinishWriting() {
  std::shared_ptr<Error> result;
  for (const auto& input : inputs_) {
    std::shared_ptr<Error> r = input->Flush();
    if (r) result = r;
  }
  int ret = muxer_->Close();
  if (ret < 0) result = NewAVError(ret, "");
  LOG(1) << static_cast<void*>(this) << " FinishWriting ";
  writingFinished_ = true;
  return result;
}

void MediaAssetWriter::CancelWriting() {
  for (const auto& input : inputs_) input->Abandon();
}

std::shared_ptr<Error> MediaAssetWriter::AbandonWriting() {
  CancelWriting();
  std::shared_ptr<Error> result;
  int ret = muxer_->Close();
  if (ret < 0) result = NewAVError(ret, "");
  LOG(1) << static_cast<void*>(this) << " AbandonWriting ";
  // Set even when the close failed, so the destructor accepts the writer either way.
  writingFinished_ = true;
  return result;
}

}  // namespace zor
