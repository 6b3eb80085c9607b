// Media textures over native GL planes on the tests' X server.
#include "media_texture.h"

#include <gtest/gtest.h>

#include "Gfx/private/gl/gfxLoader.h"
#include "frame_texture_data.h"
#include "offscreen_engine.h"

namespace kovrender {
namespace {

using Torvik::Id;
using Torvik::PixelFormat;

struct MediaTextureGl : testing::Test {
  Torvik::test::OffscreenEngine engine;
  Torvik::Gfx* g = engine.gfx();
  void SetUp() override { ASSERT_TRUE(g->IsValid()); }

  // Allocates an R8 texture without contents, whatever format the frame later claims; the tests
  // look at the formats the media texture declares, not at pixels. The returned handle owns the GL
  // name and deletes it.
  static std::unique_ptr<STex> Native(int32_t w, int32_t h) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, w, h, 0, GL_RED, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    return std::make_unique<STex>(name, Torvik::TextureType::Texture2D);
  }
  // Plane 0 has the full size and the others half of it in both directions, rounded down, even for
  // 4:2:2 formats. The frame takes over the native handles.
  static std::shared_ptr<TextureFrame> Frame(ColorFormat format, int planes, int32_t w, int32_t h) {
    std::vector<std::unique_ptr<STex>> natives;
    for (int i = 0; i < planes; ++i) natives.push_back(Native(i ? w / 2 : w, i ? h / 2 : h));
    auto frame = std::make_shared<TextureFrame>(std::move(natives), w, h, format, ColorSpace::BT709,
                                                TextureFrame::NOT_SHARED, false, true);
    // A value other than zero, so a rotation read from the media texture must have come from the
    // frame.
    frame->SetRotation(90);
    return frame;
  }
  // Dereferences the lookup, so the id must still be alive: for a destroyed texture the engine
  // returns null.
  const Torvik::TextureSetup& setupOf(const Id& id) { return engine.texture(id)->Setup; }
};

TEST_F(MediaTextureGl, PlanesGetTheirSizesAndFormatsAndGoWithTheLabel) {
  struct Case {
    ColorFormat format;
    int planes;
    const char* layout;
    // For the single-plane RGB cases luma stands for the whole texture, and chroma is not read
    // because there are no sub-planes.
    PixelFormat::Code luma, chroma;
  } cases[] = {{NV12, 2, "NV12", PixelFormat::R8, PixelFormat::RG8},
               {P010, 2, "NV12", PixelFormat::R16, PixelFormat::RG16},
               {YUVJ420P, 3, "YUV", PixelFormat::R8, PixelFormat::R8},
               {YUV422P10, 3, "YUV", PixelFormat::R16, PixelFormat::R16},
               {RGB24, 1, "RGB", PixelFormat::RGB8, PixelFormat::None},
               {RGBA64, 1, "RGB", PixelFormat::RGBA16, PixelFormat::None}};
  for (const Case& c : cases) {
    // Odd sizes fix the rounding of the chroma planes: 1921 / 2 = 960 and 1081 / 2 = 540.
    auto frame = Frame(c.format, c.planes, 1921, 1081);
    auto media = std::make_unique<MediaTexture>(g, 1921, 1081, frame);
    EXPECT_EQ(media->GetLayoutFormat(), c.layout);
    EXPECT_EQ(media->GetSubPlaneCount(), c.planes - 1);
    EXPECT_EQ(media->GetRotation(), 90);
    EXPECT_TRUE(media->IsUpsideDown());
    const Id main = media->GetTexture();
    ASSERT_TRUE(main.IsValid());
    EXPECT_EQ(setupOf(main).ColorFormat, c.luma) << c.format;
    EXPECT_EQ(setupOf(main).Width, 1921);
    // The media texture refers to the frame's own GL name and makes no copy.
    EXPECT_EQ(setupOf(main).NativeHandle[0], intptr_t(frame->GetNativeTextures()[0]->NativeId()));
    for (int i = 0; i < media->GetSubPlaneCount(); ++i) {
      const Id plane = media->GetSubPlaneTexture(i);
      EXPECT_EQ(setupOf(plane).Width, 960);
      EXPECT_EQ(setupOf(plane).Height, 540);
      EXPECT_EQ(setupOf(plane).ColorFormat, c.chroma);
      // Sub-plane i is native plane i + 1, since plane 0 is the main texture.
      EXPECT_EQ(setupOf(plane).NativeHandle[0], intptr_t(frame->GetNativeTextures()[i + 1]->NativeId()));
    }
    EXPECT_FALSE(media->GetSubPlaneTexture(5).IsValid());
    EXPECT_FALSE(media->GetSubPlaneTexture(-1).IsValid());
    EXPECT_EQ(media->GetColorConvertMatrix(), frame->GetColorConvertMatrix());
    // The id was saved in main beforehand, so the lookup after the commit can show that the
    // texture went with its owner.
    media.reset();
    g->CommitFrame();
    EXPECT_EQ(engine.texture(main), nullptr);
    // The native planes belong to the frame.
    EXPECT_TRUE(glIsTexture(frame->GetNativeTextures()[0]->NativeId()));
  }
}

TEST_F(MediaTextureGl, WrappedTexturesAndTypeSame) {
  const Id existing = Torvik::test::MakeTexture(g, 4, 4, PixelFormat::RGBA8, nullptr, Torvik::TextureFilterMode::Nearest);
  auto frame = Frame(NV12, 2, 64, 32);
  {
    // Built over a given id, it holds no label, so its destruction must leave the texture alive.
    // The layout is RGB although the frame is NV12, while the rotation still comes from the frame.
    MediaTexture overId(g, 64, 32, frame, existing);
    EXPECT_EQ(overId.GetTexture(), existing);
    EXPECT_EQ(overId.GetLabel(), Torvik::InvalidResourceLabel);
    EXPECT_EQ(overId.GetRotation(), 90);
    EXPECT_EQ(overId.GetLayoutFormat(), "RGB");
  }
  g->CommitFrame();
  EXPECT_NE(engine.texture(existing), nullptr);

  // What is created between push and pop belongs to the label. Handing that label to wrappedA
  // makes it the owner, so resetting it later destroys the texture.
  g->PushResourceLabel();
  const Id own = Torvik::test::MakeTexture(g, 4, 4, PixelFormat::RGBA8, nullptr, Torvik::TextureFilterMode::Nearest);
  const Torvik::ResourceLabel label = g->PopResourceLabel();
  auto wrappedA = std::make_unique<MediaTexture>(g, 4, 4, own, label);
  EXPECT_EQ(wrappedA->GetLayoutFormat(), "RGB");
  EXPECT_EQ(wrappedA->GetColorConvertMatrix(), glm::mat4(1.0f));
  wrappedA->SignalConsumed();  // not frame-backed: nothing

  // This label covers no texture of the test, as existing was made earlier. The pop on the next
  // line is still needed to balance the stack.
  MediaTexture wrappedB(g, 4, 4, existing, g->PushResourceLabel());
  g->PopResourceLabel();
  EXPECT_TRUE(MediaTexture::TypeSame(wrappedA.get(), &wrappedB));
  EXPECT_FALSE(MediaTexture::TypeSame(wrappedA.get(), nullptr));

  MediaTexture nv12a(g, 64, 32, frame);
  MediaTexture nv12b(g, 64, 32, Frame(NV12, 2, 64, 32));
  EXPECT_TRUE(MediaTexture::TypeSame(&nv12a, &nv12b));
  EXPECT_FALSE(MediaTexture::TypeSame(&nv12a, wrappedA.get()));
  // Size and plane count equal those of nv12a; the full-range colour format alone sets them apart.
  MediaTexture fullRange(g, 64, 32, Frame(NV12_FULL_RANGE, 2, 64, 32));
  EXPECT_FALSE(MediaTexture::TypeSame(&nv12a, &fullRange));

  wrappedA.reset();
  g->CommitFrame();
  EXPECT_EQ(engine.texture(own), nullptr);

  // A frame bundle reads the media texture's size before the sample's.
  auto sample = std::make_shared<zor::MediaSample>(std::shared_ptr<AVFrame>());
  auto media = std::make_shared<MediaTexture>(g, 64, 32, frame);
  // The sample wraps a null AVFrame and has no size to offer, so 64 by 32 can only come from the
  // media texture.
  FrameTextureData bundle({{media, sample, 0}});
  EXPECT_EQ(bundle.GetTextureWidth(), 64);
  EXPECT_EQ(bundle.GetTextureHeight(), 32);

  // The consumption fence: signalled after a draw, then waited for.
  nv12a.SignalConsumed();
  // nv12a was built from this frame, so a signal given through the media texture must reach a wait
  // on the frame itself.
  EXPECT_TRUE(frame->WaitConsumed(2000));
}

// The name is copied out of the scope because it has to be queried after its handle is gone.
TEST_F(MediaTextureGl, NativeHandlesDeleteTheirNames) {
  GLuint name;
  {
    auto tex = Native(4, 4);
    name = tex->NativeId();
    EXPECT_TRUE(glIsTexture(name));
  }
  EXPECT_FALSE(glIsTexture(name));
  // A handle of kind OTHER must be created with name 0; a nonzero one aborts. The death test runs
  // the statement in a child process, so the abort does not end this one.
  EXPECT_DEATH({ STex other(5, Torvik::TextureType::Texture2D, STex::OTHER); }, "nativeId_ == 0");
}

}  // namespace
}  // namespace kovrender
