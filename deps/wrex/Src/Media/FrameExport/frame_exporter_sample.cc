/*
 * Packs the decoded samples of one step, one per file, into a single exporter sample whose times
 * and flags come from the first file.
 */
#include "frame_exporter_sample.h"

#include "llog.h"

namespace wrex {

std::shared_ptr<FrameExporterSample> MediaSampleToExporterSample(
    const std::vector<std::shared_ptr<zor::MediaSample>>& mediaSamples) {
  CHECK(!mediaSamples.empty());
  auto sample = std::make_shared<FrameExporterSample>();
  // The frames are shared with the media samples; no picture data is copied.
  for (const auto& media : mediaSamples) sample->frames.push_back(media->frame);
  auto meta = MediaSampleMetaToFrameExporterSampleMeta(mediaSamples.front()->meta);
  // Taken from the decoded frame, because the meta conversion leaves isKeyFrame at its default of
  // false.
  meta->isKeyFrame = mediaSamples.front()->frame->key_frame == 1;
  sample->meta = meta;
  return sample;
}

std::shared_ptr<FrameExporterSampleMeta> MediaSampleMetaToFrameExporterSampleMeta(
    const std::shared_ptr<zor::MediaSampleMeta>& meta) {
  auto out = std::make_shared<FrameExporterSampleMeta>();
  out->srcTime = meta->srcTimeMs;
  out->mediaTime = meta->mediaTimeMs;
  out->rotate = meta->rotation;
  out->mirrored = meta->mirrored;
  out->pixelAspect = meta->pixelAspect;
  out->srcIdxTimed = meta->srcIdxTimed;
  if (out->rotate != 0.0 || out->rotate != out->rotate) LOG(2) << "exporter sample rotate " << out->rotate;
  return out;
}

}  // namespace wrex
