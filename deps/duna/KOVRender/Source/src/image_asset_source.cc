/*
 * Turns one image asset into a presentable texture group and also offers a standalone texture
 * helper. Init loads and parses the asset, PrepareAndCheckUpdate asks for an update until a group
 * exists, and Update decodes, limits, uploads and publishes that group. Destroy drops the group
 * and the flag, so another Init has to come before the next Update. CreateTextureWithAsset shares
 * the decoding and upload helpers but returns a bare texture id and reports failure to its caller.
 */
#include "image_asset_source.h"

#include <cstring>
#include <string>

#include "Core/AppContext.h"
#include "asset/media_sample.h"
#include "asset/video_sample_group.h"
#include "av_toolbox/frame_util.h"
#include "image_utils.h"
#include "llog.h"
#include "media_texture.h"
#include "media_texture_group.h"

namespace kovrender {

using Torvik::PixelFormat;

// std::stoi reads the leading number and ignores what follows, so "6 x" gives 90. Text without a
// number and a number too large for int both throw, and both end as 0. The mirrored orientations
// 2, 4, 5 and 7 also give 0.
double RotationOfExifOrientation(const std::string& text) {
  int orientation = 0;
  try {
    orientation = std::stoi(text, nullptr, 10);
  } catch (const std::exception&) {
    return 0;
  }
  switch (orientation) {
    case 3: return 180;
    case 6: return 90;
    case 8: return 270;
    default: return 0;
  }
}

bool ImageAssetSource::Init() {
  initialized_ = asset_ && asset_->LoadData();
  // The outcome of parsing does not affect the return value: a picture whose metadata is missing
  // is still shown.
  if (initialized_) asset_->Parse(kMetadataOptionAll);
  return initialized_;
}

void ImageAssetSource::Destroy() {
  presentingFrameGroup_.reset();
  initialized_ = false;
}

// The update is one-shot: once Update has stored a group this stays false until Destroy and a new
// Init. The out parameter is left unwritten.
bool ImageAssetSource::PrepareAndCheckUpdate(int*) { return initialized_ && !presentingFrameGroup_; }

void ImageAssetSource::Update() {
  if (!initialized_) return;
  CHECK(appContext_ != nullptr) << "the owner sets the application context before Update";
  const std::vector<uint8_t>& bytes = asset_->Data();
  std::shared_ptr<AVFrame> frame;
  if (!ImageUtils::DecodeToFrame(bytes.data(), static_cast<int>(bytes.size()), {AV_PIX_FMT_RGB24, AV_PIX_FMT_RGBA},
                                 frame)) {
    LOG(3) << "failed update image to texture: " << asset_->Path();
    // A picture that fails to decode becomes a small black one. A group is therefore still
    // published, and PrepareAndCheckUpdate does not request the same failing decode again.
    frame = zor::NewAVFrame(32, 32, AV_PIX_FMT_RGB24, 1);
    // Black: the buffer comes uninitialised.
    std::memset(frame->data[0], 0, size_t(frame->linesize[0]) * frame->height);
  }

  Torvik::Gfx* gfx = appContext_->gfx();
  // Must come before the upload, and width, height and format have to be read from the returned
  // frame, which may not be the decoded one.
  frame = FitTextureLimit(frame, gfx->QueryGPULimit(Torvik::GPUCapability::MaxTextureSize));

  auto sample = std::make_shared<zor::MediaSample>(frame);
  zor::MediaSampleMeta& meta = *sample->meta;
  // A still picture has no timeline, so its clip index and all its times are set to zero.
  meta.cutsceneClipIndex = 0;
  meta.srcTimeMs = 0;
  meta.mediaTimeMs = 0;
  meta.srcIdxTimed = zor::IdxTimed(0, 0.0);
  meta.srcIdxTimed.clipTimeMs = 0;
  if (asset_->HasMetadata("Exif.Image.Orientation", Exif)) {
    meta.rotation = RotationOfExifOrientation(asset_->GetExifMetadata("Exif.Image.Orientation"));
  }
  auto group = std::make_shared<zor::VideoSampleGroup>();
  group->mainSamples.push_back(sample);

  const Torvik::ResourceLabel label = gfx->PushResourceLabel();
  const PixelFormat::Code format = frame->format == AV_PIX_FMT_RGB24 ? PixelFormat::RGB8 : PixelFormat::RGBA8;
  // The 1 x 1 size is only a placeholder: the frame's real size goes to CreateTextureWithRgbData,
  // and the size used further down comes from completed.
  Torvik::TextureSetup setup = Torvik::TextureSetup::FromPixelData2D(1, 1, 1, format, Torvik::TextureSetup());
  // Clamping keeps linear filtering at a border from mixing in pixels of the opposite edge.
  setup.Sampler.WrapU = Torvik::TextureWrapMode::ClampToEdge;
  setup.Sampler.WrapV = Torvik::TextureWrapMode::ClampToEdge;
  setup.Sampler.MagFilter = Torvik::TextureFilterMode::Linear;
  setup.Sampler.MinFilter = Torvik::TextureFilterMode::Linear;
  Torvik::TextureSetup completed;
  const Torvik::Id texture =
      CreateTextureWithRgbData(*gfx, frame->data[0], frame->width, frame->height, setup, completed, KEEP);
  gfx->PopResourceLabel();

  auto media = std::make_shared<MediaTexture>(gfx, completed.Width, completed.Height, texture, label);
  media->SetUpsideDown(true);
  media->SetRotation(static_cast<float>(meta.rotation));  // the EXIF orientation, as the video loaders pass theirs
  presentingFrameGroup_ = std::make_shared<MediaTextureGroup>(group, std::vector<std::shared_ptr<MediaTexture>>{media});
  // The group is stored first, so a callback that asks for GetPresentingFrameGroup already gets
  // the new one.
  if (updateCallback_) updateCallback_(presentingFrameGroup_);
}

// Unlike Update, a failed decode yields an invalid id here and no black substitute. outSetup is
// left untouched on each of the early returns.
Torvik::Id CreateTextureWithAsset(Torvik::Gfx& gfx, ImageAsset* asset, const Torvik::TextureSetup& hint,
                                  Torvik::TextureSetup& outSetup, ReverseUpsideDown reverse) {
  if (!asset) return Torvik::Id::InvalidId();
  if (asset->Data().empty()) {
    LOG(2) << "image asset use to create texture must be loaded.";
    if (!asset->LoadData()) {
      LOG(3) << "failed load data";
      return Torvik::Id::InvalidId();
    }
  }
  CHECK(hint.ColorFormat == PixelFormat::RGB8 || hint.ColorFormat == PixelFormat::RGBA8);
  const std::vector<uint8_t>& bytes = asset->Data();
  std::shared_ptr<AVFrame> frame;
  // Only the hint's format is offered to the decoder, so that the pixel layout matches the texture
  // being created.
  const AVPixelFormat format = hint.ColorFormat == PixelFormat::RGBA8 ? AV_PIX_FMT_RGBA : AV_PIX_FMT_RGB24;
  if (!ImageUtils::DecodeToFrame(bytes.data(), static_cast<int>(bytes.size()), {format}, frame)) {
    return Torvik::Id::InvalidId();
  }
  return CreateTextureWithRgbData(gfx, frame->data[0], frame->width, frame->height, hint, outSetup, reverse);
}

}  // namespace kovrender
