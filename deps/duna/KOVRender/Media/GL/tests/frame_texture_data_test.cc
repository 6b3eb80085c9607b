/*
 * Checks how samples and textures are paired into bundles, how bundles copy entries, side data and
 * the stabilisation quaternion, and which misuse ends the process. The media textures are made-up
 * pointers and the samples hold small CPU frames, so no GL context is needed.
 */
#include "frame_texture_data.h"

#include <gtest/gtest.h>

#include "av_toolbox/frame_util.h"
#include "llog.h"
#include "media_texture_group.h"

namespace kovrender {
namespace {

// The serial goes into both the repeat key and the source segment index, so a test can recognise a
// sample through either query.
std::shared_ptr<zor::MediaSample> Sample(int serial, double mediaMs, int width = 64, int height = 32) {
  auto s = std::make_shared<zor::MediaSample>(zor::NewAVFrame(width, height, AV_PIX_FMT_NV12, 1));
  s->meta->repeatKeyC = serial;
  s->meta->mediaTimeMs = mediaMs;
  s->meta->srcIdxTimed = zor::IdxTimed(serial, mediaMs);
  return s;
}

// The buffer is empty because the tests compare usages and pointers, not contents.
std::shared_ptr<ImageCPUData> Side(ImageCPUData::Usage usage) {
  return std::make_shared<ImageCPUData>(usage, brenk::ReadOnlyBufferRef(), 2, 2);
}

// Media textures are identified by pointer only: they are never dereferenced here.
std::vector<std::shared_ptr<MediaTexture>> FakeTextures(size_t n) {
  std::vector<std::shared_ptr<MediaTexture>> out;
  // The addresses 0x1000, 0x1010 and so on differ per texture, and the empty deleter keeps
  // shared_ptr from freeing memory that was never allocated.
  for (size_t i = 0; i < n; ++i)
    out.push_back(std::shared_ptr<MediaTexture>(reinterpret_cast<MediaTexture*>(0x1000 + 16 * i), [](MediaTexture*) {}));
  return out;
}

// With no samples at all there is still one main bundle, holding zero entries. A cutscene adds a
// second bundle whose textures follow the main ones.
TEST(MediaTextureGroup, PairsSamplesWithTexturesBySubPart) {
  struct Case {
    size_t main, cutscene;
    std::vector<int> subParts;  // of the main bundle
  } cases[] = {{1, 0, {0}}, {2, 0, {1, 2}}, {2, 2, {1, 2}}, {1, 1, {0}}, {0, 0, {}}};
  for (const Case& c : cases) {
    auto group = std::make_shared<zor::VideoSampleGroup>();
    for (size_t i = 0; i < c.main; ++i) group->mainSamples.push_back(Sample(int(i), 10.0 * i));
    for (size_t i = 0; i < c.cutscene; ++i) group->cutsceneSamples.push_back(Sample(int(10 + i), 500.0 + i));
    const auto textures = FakeTextures(c.main + c.cutscene);
    MediaTextureGroup mtg(group, textures);
    ASSERT_EQ(mtg.GetFrameTextures().size(), c.cutscene ? 2u : 1u);
    const auto& bundle = *mtg.GetFrameTexture(0);
    ASSERT_EQ(bundle.GetTextureDataCount(), int(c.main));
    for (size_t i = 0; i < c.main; ++i) {
      EXPECT_EQ(bundle.GetTextureData(int(i)).subPart, c.subParts[i]);
      EXPECT_EQ(bundle.GetTextureData(int(i)).mediaTexture, textures[i]);
      EXPECT_EQ(bundle.GetTextureData(int(i)).sample, group->mainSamples[i]);
    }
    if (c.cutscene) {
      const auto& cut = *mtg.GetFrameTexture(1);
      EXPECT_EQ(cut.GetTextureData(0).mediaTexture, textures[c.main]);
      EXPECT_EQ(cut.GetTextureData(int(c.cutscene) - 1).mediaTexture, textures.back());
      // Sample times start at 500.0, so this is the first cutscene sample's time even with two of
      // them.
      EXPECT_DOUBLE_EQ(mtg.GetTransMediaTimeMs(), 500.0);
    }
    // Walking the bundles in order gives back the list exactly as it was passed in.
    EXPECT_EQ(mtg.GetMediaTextures(), textures);
  }
}

TEST(MediaTextureGroup, TimesOfTheFirstSamplesAndTheMissingCutscene) {
  auto group = std::make_shared<zor::VideoSampleGroup>();
  group->mainSamples = {Sample(3, 40.0), Sample(4, 41.0)};
  // Built without textures: the times come from the samples, so they are available before any
  // bundle exists.
  MediaTextureGroup mtg(group);
  EXPECT_TRUE(mtg.GetFrameTextures().empty());
  EXPECT_DOUBLE_EQ(mtg.GetMediaTimeMs(), 40.0);
  EXPECT_EQ(mtg.GetSrcIdxTimed().segmentIndex, 3);
  zor::log_to_stderr = true;
  testing::internal::CaptureStderr();
  EXPECT_EQ(mtg.GetTransMediaTimeMs(), 0.0);
  const std::string log = testing::internal::GetCapturedStderr();
  zor::log_to_stderr = false;
  EXPECT_NE(log.find("no cutscene samples, GetTransMediaTimeMs failed."), std::string::npos) << log;
}

TEST(FrameTextureData, SubPartsShareSideDataButNotTheQuaternion) {
  auto a = Sample(1, 0), b = Sample(2, 0);
  const auto tex = FakeTextures(2);
  auto source = std::make_shared<FrameTextureData>(std::vector<TextureData>{{tex[0], a, 1}, {tex[1], b, 2}});
  source->AddSideData(Side(ImageCPUData::kStitchUvMap));
  source->AddSideData(Side(ImageCPUData::kFusionLeftMap));
  source->stabQuatFromStillwake_ = glm::quat(0.5f, 0.5f, 0.5f, 0.5f);

  auto second = FrameTextureData::MakeWithSubParts(source, {1});
  ASSERT_EQ(second->GetTextureDataCount(), 1);
  // The argument is an index into the entries, while the entry keeps its own sub part: index 1
  // selects the entry with part 2.
  EXPECT_EQ(second->GetTextureData(0).subPart, 2);
  EXPECT_EQ(second->GetSideDataByUsage(ImageCPUData::kFusionLeftMap),
            source->GetSideDataByUsage(ImageCPUData::kFusionLeftMap));
  EXPECT_FALSE(second->stabQuatFromStillwake_.has_value());
  // An index may be repeated, and each copy shares the same sample and texture.
  auto twice = FrameTextureData::MakeWithSubParts(source, {0, 0});
  EXPECT_EQ(twice->GetTextureData(1).sample, a);
  EXPECT_EQ(twice->GetTextureData(1).mediaTexture, tex[0]);

  // Clone returns a raw pointer that the caller owns. Unlike the sub-part copy above, it takes the
  // quaternion along.
  std::unique_ptr<FrameTextureData> clone(source->Clone());
  EXPECT_EQ(clone->GetStabQuatFromStillwake(), source->GetStabQuatFromStillwake());
  // The clone has its own list of side data, so neither adding to it nor clearing it changes the
  // source.
  clone->AddSideData(Side(ImageCPUData::kColorAdjust));
  EXPECT_FALSE(source->HasSideData(ImageCPUData::kColorAdjust));
  clone->RemoveAllSideData();
  EXPECT_TRUE(source->HasSideData(ImageCPUData::kStitchUvMap));
  EXPECT_EQ(clone->GetTextureDataCount(), 2);
  EXPECT_EQ(source->GetSideDataByUsage(ImageCPUData::kRotationQuat), nullptr);
}

TEST(FrameTextureData, SourceQueriesWithAndWithoutASample) {
  // Without a media texture the size comes from the sample, and odd sizes such as 1921x1081 must
  // come back unrounded.
  FrameTextureData sampled({{nullptr, Sample(7, 12.5, 1921, 1081), 0}});
  EXPECT_EQ(sampled.GetSrcSerialId(), 7);
  EXPECT_EQ(sampled.GetSrcIdxTimed().segmentIndex, 7);
  EXPECT_EQ(sampled.GetTextureWidth(), 1921);
  EXPECT_EQ(sampled.GetTextureHeight(), 1081);
  FrameTextureData bare({{FakeTextures(1)[0], nullptr, 0}});
  // Without a sample the serial is -1, while the segment index and the time fall back to 0.
  EXPECT_EQ(bare.GetSrcSerialId(), -1);
  EXPECT_EQ(bare.GetSrcIdxTimed().segmentIndex, 0);
  EXPECT_EQ(bare.GetSrcIdxTimed().timeMs, 0.0);
}

// The statements run in child processes, so what they do to the objects is not seen by the checks
// that follow.
TEST(FrameTextureDataDeath, ContractChecks) {
  auto group3 = std::make_shared<zor::VideoSampleGroup>();
  group3->mainSamples = {Sample(0, 0), Sample(1, 0), Sample(2, 0)};
  EXPECT_DEATH(MediaTextureGroup(group3, FakeTextures(3)),
               "more than 2 sub image of a virutal texture is not support yet: 3");
  auto group1 = std::make_shared<zor::VideoSampleGroup>();
  group1->mainSamples = {Sample(0, 0)};
  group1->cutsceneSamples = {Sample(1, 0)};
  // The main sample uses the only texture, so the cutscene bundle would need 1 + 1 = 2 textures
  // where there is 1.
  EXPECT_DEATH(MediaTextureGroup(group1, FakeTextures(1)), "one media texture per sample");
  EXPECT_DEATH(MediaTextureGroup(nullptr), "sampleGroup != nullptr");
  // The constructor has already set the textures, so the second call meets bundles that exist.
  EXPECT_DEATH(
      {
        MediaTextureGroup g(group1, FakeTextures(2));
        g.SetTextures(FakeTextures(2));
      },
      "frameTextures_.empty");

  FrameTextureData data({{nullptr, Sample(0, 0), 0}});
  EXPECT_DEATH(data.GetTextureData(1), "bad index: 1");
  EXPECT_DEATH(data.GetStabQuatFromStillwake(), "stabQuatFromStillwake_.has_value");
  data.AddSideData(Side(ImageCPUData::kRemapMap));
  // A bundle accepts one side data per usage, so the second entry with the same usage fails.
  EXPECT_DEATH(data.AddSideData(Side(ImageCPUData::kRemapMap)), "sidedata with usage: 6");
  auto shared = std::make_shared<FrameTextureData>(data);
  // Index 0 is valid and index 1 equals the entry count, the first value out of range.
  EXPECT_DEATH(FrameTextureData::MakeWithSubParts(shared, {0, 1}), "index < count");
  FrameTextureData empty({});
  EXPECT_DEATH(empty.GetSrcSerialId(), "without entries");
  // Unlike the empty bundle above, this one has an entry, but one with nothing to take a width
  // from.
  FrameTextureData neither({{nullptr, nullptr, 0}});
  EXPECT_DEATH(neither.GetTextureWidth(), "get texture width fail, FrameTextureData both no MediaTexture and no MediaSample");
}

}  // namespace
}  // namespace kovrender
