/*
 * Sets up one output pass at construction, then takes each input through UpdateTextures, Draw and
 * a read-back, so the same filter object carries its state from frame to frame. An Image is
 * uploaded first and then handed to the overload that works on a texture.
 */
#include "filter_run.h"

#include "Gfx/private/gl/gfxLoader.h"

namespace kovrender {
namespace test {

FilterRun::FilterRun(Torvik::test::OffscreenEngine& engine, FilterObject& filter, int outWidth, int outHeight)
    : engine_(engine), filter_(filter), width_(outWidth), height_(outHeight) {
  filter_.Init(engine_.ctx());
  Torvik::test::Pass pass = Torvik::test::MakePass(engine_.gfx(), outWidth, outHeight);
  output_.PassId = pass.pass;
  output_.TexSetup = engine_.gfx()->QueryTextureSetup(pass.texture);
  output_.PassSetup = engine_.gfx()->QueryPassSetup(pass.pass);
}

Image FilterRun::Frame(const Image& input) {
  // The frame's texture and pass go with the frame.
  Torvik::Gfx* g = engine_.gfx();
  g->PushResourceLabel();
  const test::Frame frame = Upload(g, input);
  // The popped label covers what Upload created. It is destroyed only after the nested call has
  // drawn and read back.
  const Torvik::ResourceLabel label = g->PopResourceLabel();
  Image out = Frame(frame);
  g->DestroyResources(label);
  g->CommitFrame();
  return out;
}

Image FilterRun::Frame(const test::Frame& input) {
  Torvik::Gfx* g = engine_.gfx();
  Torvik::RenderPassItem in;
  in.PassId = input.pass;
  filter_.UpdateTextures({input.texture}, {in});
  filter_.Draw(glm::vec4(0, 0, width_, height_), {&output_}, Torvik::PassAction::Clear(glm::vec4(0, 0, 0, 1)));
  Image out = ReadBack(g, output_.PassId, width_, height_);
  g->CommitFrame();
  return out;
}

// glGetError hands out one recorded flag per call, so the loop drains them all and a later check
// starts afresh.
bool NoGlError() {
  bool clean = true;
  while (glGetError() != GL_NO_ERROR) clean = false;
  return clean;
}

}  // namespace test
}  // namespace kovrender
