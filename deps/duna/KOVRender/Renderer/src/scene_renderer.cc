/*
 * Feeds a render model its textures and draws it, with its post filters, into a target pass.
 * UpdateTextureGroup comes first and converts the group to RGB where needed. Render then draws the
 * sub models of a composite into passes of their own, by recursion, draws the scene, and runs the
 * filters, with the output of one offscreen filter becoming the input of the next. Passes are
 * borrowed from two pools, one for drawing and one for conversion, and are handed back after use.
 * Init must come before either step, and its target is kept as a plain pointer that has to stay
 * valid.
 */
#include "scene_renderer.h"

#include <cmath>
#include <cstdint>
#include <functional>

#include "Core/Assertion.h"
#include "composite_render_model.h"
#include "llog.h"
#include "media_texture.h"
#include "sphere_render_model.h"
#include "torvik_logger.h"

namespace kovrender {

namespace {

constexpr uint64_t kPoolCapacity = 10;

int32_t RoundD(double v) { return int32_t(std::lround(v)); }

// The largest size of `size`'s aspect ratio inside `bound`.
glm::vec2 FitInside(const glm::vec2& size, const glm::vec2& bound) {
  // A smaller size is enlarged too. For 1600x900 inside 800x800, hr is 1422, wider than the bound,
  // so the result is 800x450. The height must not be 0; the callers pass sizes of at least one
  // pixel.
  const double r = double(size.x) / double(size.y);
  const double hr = double(bound.y) * r;
  if (hr > bound.x) return glm::vec2(bound.x, float(RoundD(bound.x / r)));
  if (hr < bound.x) return glm::vec2(float(RoundD(hr)), bound.y);
  return bound;
}

Torvik::PassAction LoadAction() {
  Torvik::PassAction action;
  // With no flags set nothing is cleared, so in-pass filters draw over the picture already in the
  // pass.
  action.Flags = 0;
  return action;
}

}  // namespace

SceneRenderer::SceneRenderer() { InitTorvikLogger(); }

SceneRenderer::~SceneRenderer() { Destroy(); }

Torvik::Gfx* SceneRenderer::gfx() {
  torvik_assert(this->appContext_);
  return appContext_->gfx();
}

void SceneRenderer::Init(Torvik::AppContext* context, Torvik::RenderPassItem* target) {
  appContext_ = context;
  renderPassItem_ = target;
  colorConvertCache_ = std::make_unique<ColorConvertCache>(context);
  convertPassPool_ = std::make_unique<Torvik::RenderPassPool>(context, kPoolCapacity);
  renderPassPool_ = std::make_unique<Torvik::RenderPassPool>(context, kPoolCapacity);
}

// Resetting an empty pointer does nothing, so this can run twice, as it does when the destructor
// follows an explicit call.
void SceneRenderer::Destroy() {
  renderPassItem_ = nullptr;
  colorConvertCache_.reset();
  convertPassPool_.reset();
  renderPassPool_.reset();
  appContext_ = nullptr;
}

void SceneRenderer::RenderClearColor() {
  const Torvik::PassAction clear = Torvik::PassAction::Clear(clearColor_, 1.0f, 0);
  if (renderPassItem_)
    gfx()->BeginPass(renderPassItem_->PassId, clear);
  else
    gfx()->BeginPass(clear);
  gfx()->EndPass();
}

void SceneRenderer::Render(const glm::vec4& viewport, RenderModel* model) {
  if (!model) {
    RenderClearColor();
    return;
  }
  Render(model, viewport, Torvik::TextureWrapMode::ClampToEdge, renderPassItem_);
}

Torvik::RenderPassItem SceneRenderer::fetch(int width, int height, Torvik::TextureWrapMode::Code wrap) {
  return renderPassPool_->FetchRenderPass(width, height, true, gfx()->GfxSetup().SampleCount >= 2, wrap,
                                          Torvik::TextureFilterMode::Linear);
}

void SceneRenderer::renderSubModels(RenderModel* model, const glm::vec4& v,
                                    std::vector<Torvik::RenderPassItem>& used) {
  CompositeRenderModel* composite = model->ToCompositeRenderModel();
  if (!composite) return;
  std::vector<std::shared_ptr<FrameTextureData>> frames;
  const float scale = float(gfx()->PassAttrs().DevicePixelRatio);
  for (CompositeSubModel& sub : composite->GetSetup().subModels) {
    // Only the size of the frame is used here: the sub model is drawn at the origin of its own
    // pass.
    const glm::vec4 frame = sub.layout.ResolveRenderFrame(v, scale);
    const int w = int(frame.z), h = int(frame.w);
    Torvik::RenderPassItem pass = fetch(w, h, sub.wrapMode);
    used.push_back(pass);
    // The recursive call keeps its own list of passes, so this one does not grow and the pointer
    // to its last element stays valid meanwhile.
    Render(sub.renderModel.get(), glm::vec4(0, 0, frame.z, frame.w), sub.wrapMode, &used.back());
    // The texture is the colour attachment of the pass and not a copy, so the passes in used may
    // go back to the pool only after the composite has been drawn.
    auto texture = std::make_shared<MediaTexture>(gfx(), w, h, std::shared_ptr<TextureFrame>(),
                                                  pass.PassSetup.ColorAttachments[0].Texture);
    texture->SetUpsideDown(gfx()->TextureCoordOrigin() != 0);
    frames.push_back(std::make_shared<FrameTextureData>(std::vector<TextureData>{{texture, nullptr, 0}}));
  }
  composite->UpdateMediaTextures(frames, zor::IdxTimed(0, 0.0));
}

void SceneRenderer::Render(RenderModel* model, const glm::vec4& v, Torvik::TextureWrapMode::Code,
                           Torvik::RenderPassItem* target) {
  // An empty viewport draws nothing and does not clear the target either.
  if (v.z <= 0.0f || v.w <= 0.0f) return;
  std::vector<Torvik::RenderPassItem> subPasses;
  subPasses.reserve(model->ToCompositeRenderModel() ? model->ToCompositeRenderModel()->GetSetup().subModels.size() : 0);
  renderSubModels(model, v, subPasses);
  auto returnSubPasses = [&] {
    for (const auto& pass : subPasses) renderPassPool_->ReturnRenderPass(pass);
    subPasses.clear();
  };
  const Torvik::PassAction clear = Torvik::PassAction::Clear(clearColor_, 1.0f, 0);
  // The copy holds a reference to each filter, so the list and its filters stay put even if the
  // model's own list changes during the draw.
  const std::vector<std::shared_ptr<FilterObject>> filters(model->GetPostFilters().begin(),
                                                           model->GetPostFilters().end());
  auto stamp = [&](FilterObject& f) {
    f.mediaTextureTimeMs_ = model->GetCurrentMediaTextureTimeMs();
    // The old serial must be saved before the new one overwrites it; the pair then shows whether
    // the model's textures have changed since the last draw.
    f.lastSrcSerialId_ = f.srcSerialId_;
    f.srcSerialId_ = model->GetCurrentMediaTexturesSerialIdQuiet();
    f.groupMediaTimeMs_ = model->mediaTimeMs_;
  };

  // Counts the in-pass filters at the head of the list. For in-pass, in-pass, offscreen, in-pass
  // it is 2.
  size_t first = 0;
  while (first < filters.size() && filters[first]->InPass()) ++first;
  const Torvik::Id targetId = target ? target->PassId : Torvik::Id::InvalidId();

  // With no offscreen filter, the scene goes straight to the target and the filters are drawn over
  // it in a second pass.
  if (first == filters.size()) {
    RenderTarget rt{targetId, clear};
    model->SetRenderTarget(&rt);
    model->RenderScene(v);
    if (!filters.empty()) {
      gfx()->BeginPass(targetId, LoadAction());
      for (const auto& f : filters) {
        f->Init(appContext_);
        stamp(*f);
        f->Draw(v);
      }
      gfx()->EndPass();
    }
    // The model holds a pointer to rt, a local of this block, so it must be cleared before the
    // block ends.
    model->SetRenderTarget(nullptr);
    returnSubPasses();
    return;
  }

  // The chain of offscreen filters.
  const glm::vec4 c = model->ResolveContentViewport(v);
  // Content larger than the viewport is cropped evenly on both sides. Content 1200 wide in a
  // viewport of 1000 gives a pass 1000 wide and an offset of -100, while the scene is still drawn
  // at its full 1200.
  const glm::vec2 s(std::min(c.z, v.z), std::min(c.w, v.w));
  glm::vec2 o(0.0f);
  if (c.z > s.x) o.x = float(RoundD((s.x - c.z) / 2.0));
  if (c.w > s.y) o.y = float(RoundD((s.y - c.w) / 2.0));
  if (int(s.x) <= 0 || int(s.y) <= 0) {
    returnSubPasses();
    return;
  }
  Torvik::RenderPassItem input = fetch(int(s.x), int(s.y), Torvik::TextureWrapMode::ClampToEdge);
  {
    RenderTarget rt{input.PassId, clear};
    model->SetRenderTarget(&rt);
    model->RenderScene(glm::vec4(o.x, o.y, c.z, c.w));
    if (first > 0) {
      gfx()->BeginPass(input.PassId, LoadAction());
      for (size_t i = 0; i < first; ++i) {
        filters[i]->Init(appContext_);
        stamp(*filters[i]);
        filters[i]->Draw(v);
      }
      gfx()->EndPass();
    }
    model->SetRenderTarget(nullptr);
    // The scene has been drawn, so the sub passes can go back now and serve the filters below.
    returnSubPasses();
  }

  glm::vec2 current = s;
  size_t index = first;
  // Here index stands on an offscreen filter, and next moves to the following one or to the end.
  // The variable input holds the picture so far and current its size.
  while (index < filters.size()) {
    FilterObject& f = *filters[index];
    f.Init(appContext_);
    stamp(f);
    size_t next = index + 1;
    while (next < filters.size() && filters[next]->InPass()) ++next;

    glm::vec2 out;
    // A fixed size wins. EQUAL_CONTENT keeps the ratio of the current picture, at its own size or
    // fitted into the viewport; EQUAL_SCREEN takes the ratio of the viewport.
    if (f.hasFixedOutputSize_) {
      out = f.GetFixedOutputSize();
    } else if (f.aspectMode_ == AspectMode::EQUAL_CONTENT) {
      out = f.sizeBase_ == 1 ? current : FitInside(current, glm::vec2(v.z, v.w));
    } else {
      CHECK(f.aspectMode_ == AspectMode::EQUAL_SCREEN) << "aspectMode == AspectMode::EQUAL_SCREEN";
      if (f.sizeBase_ == 0) {
        out = glm::vec2(v.z, v.w);
      } else {
        // The picture is widened or heightened to the viewport's ratio without shrinking a side.
        // With a 1600x800 viewport, 400x400 becomes 800x400 and 1000x300 becomes 1000x500.
        const double r = double(v.z) / double(v.w);
        out = current;
        if (current.x > current.y * r)
          out = glm::vec2(current.x, float(RoundD(current.x / r)));
        else if (current.y * r > current.x)
          out = glm::vec2(float(RoundD(current.y * r)), current.y);
      }
    }
    if (int(out.x) <= 0 || int(out.y) <= 0) {
      renderPassPool_->ReturnRenderPass(input);
      return;
    }
    const Torvik::Id inputTexture = input.PassSetup.ColorAttachments[0].Texture;
    glm::vec4 rect;
    if (next < filters.size()) {
      Torvik::RenderPassItem output = fetch(int(out.x), int(out.y), Torvik::TextureWrapMode::ClampToEdge);
      // When no rectangle is found, the filter keeps the one it had.
      if (TryInscribeRecInSphere(model, out, rect)) f.SetInscribedRect(rect);
      f.UpdateTextures({inputTexture}, {input});
      Torvik::RenderPassItem* passes[] = {&output};
      f.Draw(glm::vec4(0, 0, out.x, out.y), std::vector<Torvik::RenderPassItem*>(passes, passes + 1), clear);
      for (size_t i = index + 1; i < next; ++i)
        LOG(3) << "in pass filter after a normal filter is not support currently";
      // The input goes back only after the filter has read it; the output then takes its place for
      // the next round.
      renderPassPool_->ReturnRenderPass(input);
      input = output;
    } else {
      // The last filter draws to the target, fitted and centred. A 400x400 output in a 1600x900
      // viewport at the origin is drawn at 900x900 from x = 350.
      const glm::vec2 z = FitInside(out, glm::vec2(v.z, v.w));
      const glm::vec4 viewport(float(RoundD(v.x + v.z / 2.0 - z.x / 2.0)), float(RoundD(v.y + v.w / 2.0 - z.y / 2.0)),
                               z.x, z.y);
      if (TryInscribeRecInSphere(model, z, rect)) f.SetInscribedRect(rect);
      f.UpdateTextures({inputTexture}, {input});
      f.Draw(viewport, {target}, clear);
      for (size_t i = index + 1; i < next; ++i)
        LOG(3) << "in pass filter after a normal filter is not support currently";
      renderPassPool_->ReturnRenderPass(input);
    }
    current = out;
    index = next;
  }
}

void SceneRenderer::UpdateTextureGroup(RenderModel* model, std::shared_ptr<MediaTextureGroup> group) {
  if (!group) return;
  if (IsMediaTextureNeedsConvert(group)) group = ConvertMediaTextureGroup(group);
  // A composite hands the group on to its sub models; its own textures are set while rendering,
  // from their passes.
  if (CompositeRenderModel* composite = model->ToCompositeRenderModel()) {
    composite->UpdateSubModelsInputTextureGroup(group);
    return;
  }
  model->UpdateMediaTextures(group->GetFrameTextures(), group->GetSrcIdxTimed());
  model->mediaTimeMs_ = group->GetMediaTimeMs();
}

bool SceneRenderer::IsMediaTextureNeedsConvert(const std::shared_ptr<MediaTextureGroup>& group) {
  const auto& frameTextures = group->GetFrameTextures();
  CHECK(!frameTextures.empty());
  // The first texture is the yardstick: one that differs from it in type, or has a sample type
  // other than 0 or 4, sends the whole group through conversion.
  const MediaTexture* reference = nullptr;
  bool convert = false;
  for (const auto& frameTexture : frameTextures) {
    CHECK(frameTexture != nullptr);
    for (const TextureData& textureData : frameTexture->GetTextureDatas()) {
      CHECK(textureData.mediaTexture != nullptr);
      const MediaTexture* texture = textureData.mediaTexture.get();
      if (!reference) reference = texture;
      const int type = texture->GetTextureSampleType();
      if (type != 0 && type != 4) convert = true;
      if (!MediaTexture::TypeSame(reference, texture)) convert = true;
    }
  }
  return convert;
}

std::shared_ptr<MediaTextureGroup> SceneRenderer::ConvertMediaTextureGroup(
    const std::shared_ptr<MediaTextureGroup>& group) {
  std::vector<std::shared_ptr<MediaTexture>> converted;
  std::vector<std::shared_ptr<ColorConverter>> usedConverters;
  std::vector<Torvik::RenderPassItem> usedPasses;
  for (const auto& texture : group->GetMediaTextures()) {
    if (texture->GetLayoutFormat() == "RGB") {
      converted.push_back(texture);
      continue;
    }
    std::shared_ptr<ColorConverter> converter = colorConvertCache_->FetchColorConverter(texture);
    // Without a converter the texture is passed on as it is, so the group keeps its length and
    // order.
    if (!converter) {
      LOG(3) << "no colour converter for a " << texture->GetLayoutFormat() << " texture";
      converted.push_back(texture);
      continue;
    }
    texture->UpdateConverter(converter.get());
    Torvik::RenderPassItem pass =
        convertPassPool_->FetchRenderPass(texture->GetWidth(), texture->GetHeight(), false, false,
                                          Torvik::TextureWrapMode::ClampToEdge, Torvik::TextureFilterMode::Linear);
    gfx()->BeginPass(pass.PassId);
    converter->Draw();
    gfx()->EndPass();
    texture->SignalConsumed();
    auto out = std::make_shared<MediaTexture>(gfx(), texture->GetWidth(), texture->GetHeight(),
                                              std::shared_ptr<TextureFrame>(),
                                              pass.PassSetup.ColorAttachments[0].Texture);
    // Conversion changes the colours alone, so rotation, pixel aspect, mirroring and orientation
    // have to be carried over to the new texture.
    out->SetRotation(texture->GetRotation());
    out->SetPixelAspect(texture->GetPixelAspect());
    out->SetMirrored(texture->IsMirrored());
    out->SetUpsideDown(texture->IsUpsideDown());
    converted.push_back(out);
    usedConverters.push_back(converter);
    usedPasses.push_back(pass);
  }
  // Purging comes before the return, so it can drop what this group did not use, while the
  // converters and passes just used go back afterwards for the next group. The converted textures
  // still lie in those returned passes; Render fetches from the other pool and so does not draw
  // over them.
  colorConvertCache_->PurgeUnusedColorConverts();
  for (const auto& converter : usedConverters) colorConvertCache_->ReturnColorConvert(converter);
  convertPassPool_->PurgeUnusedRenderPasses();
  for (const auto& pass : usedPasses) convertPassPool_->ReturnRenderPass(pass);

  auto result = std::make_shared<MediaTextureGroup>(group->GetSampleGroup(), converted);
  const auto& sources = group->GetFrameTextures();
  const auto& targets = result->GetFrameTextures();
  // The new group has frame textures of its own, so the side data of usages 1 to 7 is attached
  // again, paired by position up to the shorter list.
  for (size_t i = 0; i < sources.size() && i < targets.size(); ++i)
    for (int usage = 1; usage <= 7; ++usage)
      if (auto side = sources[i]->GetSideDataByUsage(ImageCPUData::Usage(usage))) targets[i]->AddSideData(side);
  return result;
}

bool SceneRenderer::TryInscribeRecInSphere(RenderModel* model, const glm::vec2& size, glm::vec4& rect) {
  if (!model || model->GetRenderModelType().GetCategory() != 1) return false;
  auto* sphere = dynamic_cast<SphereRenderModel*>(model);
  // Written as a negation, the test also turns away a distance that is not a number.
  if (!sphere || !(sphere->GetCameraController()->GetDistance() > 1.0f)) return false;
  const BaseCameraController& controller = *sphere->GetCameraController();
  auto hits = [&](float x, float y) {
    glm::vec3 p;
    return controller.ScreenToSpherePoint(glm::vec2(x, y), p);
  };
  // If the sphere covers all four corners there is no background to avoid. As with the other early
  // exits, rect is left untouched.
  if (hits(0, 0) && hits(0, 1) && hits(1, 0) && hits(1, 1)) return false;
  const float W = size.x, H = size.y;
  const uint16_t hw = uint16_t(std::trunc(W / 2)), hh = uint16_t(std::trunc(H / 2));
  // First pixel from 0 towards n whose point on the edge hits the sphere.
  auto search = [&](uint16_t n, const std::function<glm::vec2(float)>& at) {
    uint16_t lo = 0, hi = n, last = uint16_t(-1);
    while (lo < hi) {
      const uint16_t mid = uint16_t((lo + hi) / 2);
      // Once lo and hi are neighbours, mid equals lo and a miss would no longer move anything, so
      // a repeated mid ends the loop. With n = 8 and hits from 5 on, mid runs 4, 6, 5, 4, 4 and
      // the result is 4.
      if (mid == last) {
        hi = mid;
        break;
      }
      last = mid;
      // Position n stands for the middle of the edge: mid = n would give 0.5.
      const glm::vec2 p = at(n ? float(mid) / float(2 * n) : 0.0f);
      if (hits(p.x, p.y))
        hi = mid;
      else
        lo = mid;
    }
    return hi;
  };
  auto top = [](float t) { return glm::vec2(t, 0.0f); };
  auto left = [](float t) { return glm::vec2(0.0f, t); };
  auto middle = [](float t) { return glm::vec2(t, 0.5f); };
  // Half a side of m pixels around the centre, as fractions of the picture: with W = 1000, H = 500
  // and m = 200 the result is (0.3, 0.1, 0.4, 0.8), which is 400 pixels both ways.
  auto square = [&](uint32_t m) {
    return glm::vec4(0.5f - float(m) / W, 0.5f - float(m) / H, 2.0f * float(m) / W, 2.0f * float(m) / H);
  };
  if (hits(0.5f, 0.0f)) {
    const uint16_t xt = search(hw, top);
    const int d = int(hw) - int(xt);
    // d is half the width the sphere covers on the top edge. If it exceeds half the height, a
    // full-height strip fits: W = 1000, H = 500 and xt = 200 give (0.2, 0, 0.6, 1).
    if (d > int(hh)) {
      rect = glm::vec4(float(xt) / W, 0.0f, 1.0f - float(xt) / float(hw), 1.0f);
    } else {
      // The point where the outline meets the top edge gives the radius, and 0.7071 of that is
      // half the side of the inscribed square. With d = 150 and hh = 200 the radius is 250 and m
      // is 176.
      const uint32_t m = uint32_t(std::trunc(std::sqrt(double(d) * d + double(hh) * hh) * 0.70710677));
      if (m < hw) {
        rect = square(m);
      } else {
        // The square would be wider than the picture, so the full width is used and the height
        // comes from the left edge.
        const uint16_t yl = search(hh, left);
        rect = glm::vec4(0.0f, float(yl) / H, 1.0f, 1.0f - float(yl) / float(hh));
      }
    }
  } else if (hits(0.0f, 0.5f)) {
    // The same reasoning turned by a quarter: the sphere reaches the left edge but not the top, so
    // the strip takes the full width.
    const uint16_t yl = search(hh, left);
    const int d = int(hh) - int(yl);
    if (d > int(hw))
      rect = glm::vec4(0.0f, float(yl) / H, 1.0f, 1.0f - float(yl) / float(hh));
    else
      rect = square(uint32_t(std::trunc(std::sqrt(double(hw) * hw + double(d) * d) * 0.70710677)));
  } else {
    // The sphere reaches neither edge at its middle, so its radius is measured along the centre
    // row: hw = 500 and xm = 100 give 400 and a half side of 282.
    const uint16_t xm = search(hw, middle);
    rect = square(uint32_t(std::trunc((double(hw) - xm) * 0.70710677)));
  }
  return true;
}

}  // namespace kovrender
