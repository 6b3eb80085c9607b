/*
 * Hands the textures of an incoming frame group to a composite's sub models, either whole or as
 * the part that a sub model's texture indices pick. UpdateSubModelsInputTextureGroup clones the
 * frames, numbers their textures across the group, asks ResolveTextureIndices which numbers a sub
 * model wants and cuts those out of one frame. Without such a choice the frames go on whole, and
 * CanShareFrameAlgoData decides through which call. Nested composites recurse with the original
 * group. The methods work on setup_, so the sub models must be in place before a group arrives.
 */
#include "composite_render_model.h"

#include <algorithm>
#include <sstream>

#include "llog.h"
#include "scene_features.h"

namespace kovrender {

namespace {

// Null for a model that is no StabilizerFeature, so two such models compare as equal in
// CanShareFrameAlgoData.
std::shared_ptr<Stabilizer> StabilizerOf(RenderModel* model) {
  auto* feature = dynamic_cast<StabilizerFeature*>(model);
  return feature ? feature->GetStabilizerFeatureState().stabilizer : nullptr;
}

// Descends through first sub models until it meets a non-composite one, whose type then speaks for
// the whole composite; a composite without sub models answers with its own. The model must not be
// null.
const RenderModelType& ConfigOf(RenderModel* model) {
  if (CompositeRenderModel* composite = model->ToCompositeRenderModel()) {
    auto& subs = composite->GetSetup().subModels;
    if (!subs.empty()) return ConfigOf(subs.front().renderModel.get());
  }
  return model->GetRenderModelType();
}

}  // namespace

void CompositeRenderModel::ReleaseResources() {
  for (auto& sub : setup_.subModels)
    if (sub.renderModel) sub.renderModel->ReleaseResources();
  if (setup_.linkedFilter) setup_.linkedFilter->ReleaseResources();
  RenderModel::ReleaseResources();
}

// `bits` holds one secondary-stream flag per sub model, `streams` a 1 for each frame of the
// secondary stream. Only with exactly two sub models do they influence which list is taken;
// otherwise it is the first. An empty result means that there is no choice to apply.
std::vector<unsigned> CompositeSubModel::ResolveTextureIndices(const std::vector<bool>& bits,
                                                               const std::vector<int>& streams,
                                                               int sample) const {
  const auto& l = textureIndices;
  if (bits.empty() || l.empty()) return {};
  if (bits.size() == 2) {
    // A group of one frame has no second entry, which then counts as not secondary.
    auto stream = [&](size_t i) { return i < streams.size() ? streams[i] : 0; };
    size_t b = 0;
    if (sample == 1) {
      // With four lists, bits[0] set and streams {0, 1}, sample 1 takes list 4 / 2 + 0 = 2;
      // streams {1, 1} give list 3. Without bits[0] it is list 1.
      if (stream(1) == 1)
        b = bits[0] ? l.size() / 2 + (stream(0) == 1 ? 1 : 0) : 1;
      else
        b = stream(0) == 1 ? 1 : 0;
    } else if (sample == 0) {
      b = bits[0] && stream(0) == 1 ? 1 : 0;
    }
    // A setup with fewer lists than the case asks for falls back to its first.
    return b < l.size() ? l[b] : l[0];
  }
  return l[0];
}

void CompositeRenderModel::UpdateSubModelLayout(const ModelLayout& layout, int index) {
  setup_.subModels[size_t(index)].layout = layout;
  layoutChanged_ = true;
}

// True only if no sub model picks textures of its own and they agree on the stabilizer (the same
// object, not an equal one) and on the offset string.
bool CompositeRenderModel::CanShareFrameAlgoData() const {
  const auto& subs = setup_.subModels;
  if (subs.empty()) return false;
  const std::shared_ptr<Stabilizer> stabilizer = StabilizerOf(subs.front().renderModel.get());
  const std::string offset = subs.front().renderModel->GetRenderModelType().GetOffset();
  for (const CompositeSubModel& sub : subs) {
    if (!sub.textureIndices.empty()) return false;
    if (StabilizerOf(sub.renderModel.get()) != stabilizer) return false;
    if (sub.renderModel->GetRenderModelType().GetOffset() != offset) return false;
  }
  return true;
}

void CompositeRenderModel::RemoveCurrentSubModelsInputTextureGroup() {
  for (CompositeSubModel& sub : setup_.subModels) sub.renderModel->UpdateMediaTextures({}, zor::IdxTimed(0, 0.0));
}

// A null group leaves the current textures as they are, while a group without frames clears them;
// both count as success. False means that a sub model's indices fit no single frame.
bool CompositeRenderModel::UpdateSubModelsInputTextureGroup(const std::shared_ptr<MediaTextureGroup>& group) {
  if (!group) return true;
  const auto& originFrameTextures = group->GetFrameTextures();
  if (originFrameTextures.empty()) {
    RemoveCurrentSubModelsInputTextureGroup();
    return true;
  }
  CHECK(originFrameTextures.size() == 1 || originFrameTextures.size() == 2)
      << "currently only support one or two frame textures: " << originFrameTextures.size();
  if (setup_.linkedFilter) {
    linkedFilterTimes_ = {group->GetMediaTimeMs(), group->GetTransMediaTimeMs()};
    setup_.linkedFilter->groupMediaTimeMs_ = linkedFilterTimes_.mediaTimeMs;
  }
  std::vector<std::shared_ptr<FrameTextureData>> clones;
  std::vector<std::vector<unsigned>> globalIndices;
  std::vector<unsigned> full;
  std::vector<int> streams;
  // Numbering runs on across frames: frames of 2 and 1 textures get {0, 1} and {2}, and `full`
  // becomes {0, 1, 2}.
  unsigned next = 0;
  for (const auto& frame : originFrameTextures) {
    clones.emplace_back(frame->Clone());
    globalIndices.emplace_back();
    for (int i = 0; i < frame->GetTextureDataCount(); ++i) {
      globalIndices.back().push_back(next);
      full.push_back(next++);
    }
    streams.push_back(StreamOfFrame(*frame) == VideoStream::kSecondary ? 1 : 0);
  }
  std::vector<bool> bits;
  for (const CompositeSubModel& sub : setup_.subModels)
    bits.push_back(ConfigOf(sub.renderModel.get()).IsBuiltinSecondaryStreamSupportEnabled());
  const bool share = CanShareFrameAlgoData();

  for (size_t i = 0; i < setup_.subModels.size(); ++i) {
    CompositeSubModel& sub = setup_.subModels[i];
    // The sample is normally the sub model's position; with two frames, the first index of its
    // first list decides instead, anything but 0 meaning sample 1.
    int sample = int(i);
    if (!sub.textureIndices.empty() && !sub.textureIndices.front().empty() && clones.size() == 2)
      sample = sub.textureIndices.front().front() != 0 ? 1 : 0;
    const std::vector<unsigned> targets = sub.ResolveTextureIndices(bits, streams, sample);
    // Indices that name the entire group in order need no cutting, so they take the whole-frame
    // path below.
    if (!sub.textureIndices.empty() && !targets.empty() && targets != full) {
      size_t chosen = clones.size();
      // Takes the first frame that holds every target. Targets spread over two frames, such as {1,
      // 2} in frames {0, 1} and {2}, match none.
      for (size_t f = 0; f < clones.size() && chosen == clones.size(); ++f) {
        const auto& g = globalIndices[f];
        if (std::all_of(targets.begin(), targets.end(),
                        [&](unsigned t) { return std::find(g.begin(), g.end(), t) != g.end(); }))
          chosen = f;
      }
      if (chosen == clones.size()) {
        std::ostringstream log;
        log << "modelName: " << sub.name << ". modelIndex: " << i << ". sampleIndex: " << sample
            << ".targetTexIndcies is bad texture indices: ";
        for (unsigned t : targets) log << t << " ";
        // The sample can be a sub model's position beyond the last frame, hence the clamp before
        // indexing.
        const size_t shown = size_t(std::min<int>(sample, int(clones.size()) - 1));
        log << ", current input frame group has " << clones[shown]->GetTextureDataCount()
            << " frames. All frames' sub_image counts: {";
        for (size_t f = 0; f < clones.size(); ++f) log << (f ? ", " : "") << clones[f]->GetTextureDataCount();
        const auto& config = sub.renderModel->GetRenderModelType();
        log << "}. main-imageLayout is: " << int(config.GetImageLayout().value())
            << ". built-in Secondary status: " << (bits[size_t(std::min<int>(sample, int(bits.size()) - 1))] ? "true" : "false");
        if (bits[i])
          log << "subModel enable built-in secondary stream, secImageLayout: "
              << int(config.GetSecondaryStreamImageLayout().value());
        LOG(3) << log.str();
        // Sub models earlier in the loop already have the new textures; clearing them too keeps
        // the composite from mixing two groups.
        RemoveCurrentSubModelsInputTextureGroup();
        return false;
      }
      const auto& frame = clones[chosen];
      if (frame->GetTextureDataCount() == 2 && targets.size() == 1 &&
          !(sub.renderModel->GetRenderModelType().GetImageLayout() == ImageLayout::Value(2)))
        LOG(2) << "maybe put fisheye with two textures(such as 5.7k),but not set imagelayout as RESPECTIVE_2_IMAGES";
      CHECK(dynamic_cast<CompositeRenderModel*>(sub.renderModel.get()) == nullptr)
          << "When submodel is composite, the submodel setup field texture indices must be empty";
      std::vector<unsigned> local;
      // Targets count across the group, but the sub parts are taken from one frame: target 2 in a
      // frame starting at 2 becomes local 0.
      const unsigned base = globalIndices[chosen].front();
      for (unsigned t : targets) local.push_back(t - base);
      std::shared_ptr<FrameTextureData> part = FrameTextureData::MakeWithSubParts(frame, local);
      sub.renderModel->UpdateMediaTextures({part}, part->GetSrcIdxTimed());
      continue;
    }
    if (CompositeRenderModel* composite = sub.renderModel->ToCompositeRenderModel()) {
      composite->UpdateSubModelsInputTextureGroup(group);
    } else if (share) {
      sub.renderModel->UpdateMediaTexturesWithoutClone(clones, clones.front()->GetSrcIdxTimed());
    } else {
      sub.renderModel->UpdateMediaTextures(clones, clones.front()->GetSrcIdxTimed());
    }
  }
  return true;
}

}  // namespace kovrender
