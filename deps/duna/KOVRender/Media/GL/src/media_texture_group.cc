/*
 * Pairs the samples of a group with the media textures loaded for them. Construction keeps the
 * group, SetTextures then builds the main bundle and, with cutscene samples present, a second one,
 * and the texture getters read those bundles. The time getters read the samples' metadata instead,
 * so they work before textures are set.
 */
#include "media_texture_group.h"

#include "llog.h"

namespace kovrender {

namespace {

// The sub part is 0 for a sample that stands alone and 1 or 2 for one of a pair, so two samples at
// offset 0 give parts 1 and 2. No samples give an empty list.
std::vector<TextureData> WrapToTextureData(const std::vector<std::shared_ptr<zor::MediaSample>>& samples,
                                           const std::vector<std::shared_ptr<MediaTexture>>& textures,
                                           size_t offset) {
  const size_t n = samples.size();
  CHECK(n <= 2) << "more than 2 sub image of a virutal texture is not support yet: " << n;
  CHECK(offset + n <= textures.size()) << "one media texture per sample: " << textures.size() << " for "
                                       << offset + n;
  std::vector<TextureData> out;
  for (size_t i = 0; i < n; ++i) {
    out.push_back(TextureData{textures[offset + i], samples[i], n == 1 ? 0 : static_cast<int32_t>(i + 1)});
  }
  return out;
}

}  // namespace

MediaTextureGroup::MediaTextureGroup(const std::shared_ptr<zor::VideoSampleGroup>& sampleGroup)
    : sampleGroup_(sampleGroup) {
  CHECK(sampleGroup != nullptr);
}

MediaTextureGroup::MediaTextureGroup(const std::shared_ptr<zor::VideoSampleGroup>& sampleGroup,
                                     const std::vector<std::shared_ptr<MediaTexture>>& textures)
    : MediaTextureGroup(sampleGroup) {
  SetTextures(textures);
}

void MediaTextureGroup::SetTextures(const std::vector<std::shared_ptr<MediaTexture>>& textures) {
  CHECK(frameTextures_.empty());
  const auto& main = sampleGroup_->mainSamples;
  const auto& cutscene = sampleGroup_->cutsceneSamples;
  // Both bundles are checked before either is kept.
  std::vector<TextureData> mainEntries = WrapToTextureData(main, textures, 0);
  std::vector<TextureData> cutEntries;
  // Cutscene textures start right after the main ones: with 2 main and 2 cutscene samples the
  // offset is 2 and four textures are needed.
  if (!cutscene.empty()) cutEntries = WrapToTextureData(cutscene, textures, main.size());
  frameTextures_.push_back(std::make_shared<FrameTextureData>(mainEntries));
  if (!cutscene.empty()) frameTextures_.push_back(std::make_shared<FrameTextureData>(cutEntries));
}

const std::shared_ptr<FrameTextureData>& MediaTextureGroup::GetFrameTexture(int index) const {
  CHECK(index >= 0 && index < static_cast<int>(frameTextures_.size())) << "bad index: " << index;
  return frameTextures_[index];
}

std::vector<std::shared_ptr<MediaTexture>> MediaTextureGroup::GetMediaTextures() const {
  std::vector<std::shared_ptr<MediaTexture>> out;
  for (const auto& bundle : frameTextures_) {
    for (const TextureData& entry : bundle->GetTextureDatas()) out.push_back(entry.mediaTexture);
  }
  return out;
}

// Checks the list, the sample pointer and its metadata in that order, so the getters below can
// read the metadata without checks of their own.
const zor::MediaSample& MediaTextureGroup::firstMain() const {
  CHECK(!sampleGroup_->mainSamples.empty() && sampleGroup_->mainSamples[0] && sampleGroup_->mainSamples[0]->meta)
      << "sample group without a main sample";
  return *sampleGroup_->mainSamples[0];
}

zor::IdxTimed MediaTextureGroup::GetSrcIdxTimed() const { return firstMain().meta->srcIdxTimed; }

double MediaTextureGroup::GetMediaTimeMs() const { return firstMain().meta->mediaTimeMs; }

double MediaTextureGroup::GetTransMediaTimeMs() const {
  const auto& cutscene = sampleGroup_->cutsceneSamples;
  // A null first cutscene sample or one without metadata also ends in the fallback of 0.
  if (!cutscene.empty() && cutscene[0] && cutscene[0]->meta) return cutscene[0]->meta->mediaTimeMs;
  LOG(2) << "no cutscene samples, GetTransMediaTimeMs failed.";
  return 0;
}

}  // namespace kovrender
