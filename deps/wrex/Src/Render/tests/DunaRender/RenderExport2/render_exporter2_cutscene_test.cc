// The export renderer's transition road on its own engine (made by the clip
// start on the test's thread): the composite transition model per pair of
// clips, the Lottie update and mirror padding, RGBA frames, the sticky error.
#include "render_exporter2_render.h"

#include <gtest/gtest.h>

#include "counting_composite.h"
#include "lottie_filter.h"
#include "plane_test_util.h"
#include "render_model_test_util.h"

namespace wrex {
namespace frender {
namespace {

using kovrender::test::AllocFrame;

struct Transition {
  explicit Transition(DUNACompositeRenderModel::DUNACompositeStrategy strategy,
                      AVPixelFormat cutsceneFormat = AV_PIX_FMT_YUV420P)
      : render(160, 96, 160, 96, AV_PIX_FMT_YUV420P, cutsceneFormat, 1, 1) {
    notifier->onGetRenderModel = [](int, std::shared_ptr<kovrender::RenderModel>& m) { m = test::PlaneModel(); };
    notifier->onGetCutsceneRenderModel = [this, strategy](int, int, std::shared_ptr<kovrender::RenderModel>& m) {
      ++models;
      auto composite = std::make_shared<test::CountingComposite>(pictures, strategy);
      auto& setup = composite->GetSetup();
      for (int i = 0; i < 3; ++i)
        setup.subModels.push_back({test::PlaneModel(), kovrender::ModelLayout(i / 3.0f, 0, 1 / 3.0f, 1), "sub",
                                   {{unsigned(i % 2)}}, Torvik::TextureWrapMode::Repeat});
      if (strategy == DUNACompositeRenderModel::BLOTTIE_MERGE) {
        lottie = std::make_shared<LottieFilter>();
        setup.linkedFilter = lottie;
      }
      composite_ = composite;
      m = composite;
    };
    notifier->onUpdateLottie = [this](int prev, int next, double media, double start, double end,
                                      std::shared_ptr<LottieFilter::LottieUpdateInfo>&) {
      lottieCalls.push_back({double(prev), double(next), media, start, end});
      // The filter reports mirror padding for its second picture only.
      lottie->MutableParams().fsParam.vec[12][1] = 1.0f;
    };
    notifier->onUpdateCutsceneFrame = [this](int, double, double, double, double, int, double, double, double,
                                             double) { ++frameCalls; };
    render.SetRenderNotifier(notifier);
    render.renderOutputCallback_ = [this](const std::shared_ptr<zor::MediaSample>& s, bool cut) {
      EXPECT_TRUE(cut);
      outputs.push_back(s);
    };
    EXPECT_EQ(render.Start(), kWrexNoError);
    EXPECT_EQ(render.ClipStart(0), kWrexNoError);
  }
  // The model and filter go before the engine that holds their resources.
  ~Transition() {
    composite_.reset();
    lottie.reset();
    render.End();
  }

  std::shared_ptr<RenderInput> Unit(double mediaMs) {
    auto next = std::make_shared<zor::MediaSample>(test::SourceFrame(160, 96));
    next->meta->cutsceneClipIndex = 1;
    next->meta->mediaTimeMs = mediaMs;
    auto cached = std::make_shared<zor::MediaSample>(test::SourceFrame(160, 96));
    cached->meta->cutsceneClipIndex = 0;
    return std::make_shared<RenderInput>(std::vector<std::shared_ptr<zor::MediaSample>>{next}, false, false, 0,
                                         nullptr, cached);
  }

  std::shared_ptr<RenderNotifier> notifier = std::make_shared<RenderNotifier>();
  RenderExporter2Render render;
  std::shared_ptr<std::vector<size_t>> pictures = std::make_shared<std::vector<size_t>>();
  std::shared_ptr<LottieFilter> lottie;
  std::shared_ptr<test::CountingComposite> composite_;
  std::vector<std::vector<double>> lottieCalls;
  std::vector<std::shared_ptr<zor::MediaSample>> outputs;
  int models = 0, frameCalls = 0;
};

TEST(TransitionRender, LottieMergeUpdatesTheFilterAndMirrorsTheSubModelItNames) {
  Transition t(DUNACompositeRenderModel::BLOTTIE_MERGE);
  ASSERT_EQ(t.render.CutsceneStart(0, 1, 500, 900), kWrexNoError);
  EXPECT_EQ(t.render.CutsceneEnd(0, 1), kWrexNoError);  // right after the start: nothing changes
  auto unit = t.Unit(600);
  ASSERT_EQ(t.render.RenderCutsceneUnit(unit), kWrexNoError);
  ASSERT_EQ(t.outputs.size(), 1u);
  EXPECT_EQ(t.outputs[0]->GetFrame()->format, AV_PIX_FMT_YUV420P);
  EXPECT_EQ(t.outputs[0]->GetFrame()->width, 160);
  ASSERT_EQ(t.lottieCalls.size(), 1u);
  EXPECT_EQ(t.lottieCalls[0], (std::vector<double>{0, 1, 600, 500, 900}));
  EXPECT_EQ(t.frameCalls, 1);
  // The mirror answer is read before the render; the second unit sees the first's update.
  ASSERT_EQ(t.render.RenderCutsceneUnit(t.Unit(640)), kWrexNoError);
  const auto& subs = t.composite_->GetSetup().subModels;
  EXPECT_EQ(subs[0].wrapMode, Torvik::TextureWrapMode::ClampToEdge);
  EXPECT_EQ(subs[1].wrapMode, Torvik::TextureWrapMode::MirroredRepeat);
  EXPECT_EQ(subs[2].wrapMode, Torvik::TextureWrapMode::ClampToEdge);  // no answer for a third picture
  // Both frames were turned into RGBA in the caller's samples.
  EXPECT_EQ(unit->samples_.front()->GetFrame()->format, AV_PIX_FMT_RGBA);
  EXPECT_EQ(unit->GetCutsceneFrame()->format, AV_PIX_FMT_RGBA);
  // A second transition keeps the renderer and takes a new model and times.
  ASSERT_EQ(t.render.CutsceneStart(1, 2, 1500, 1900), kWrexNoError);
  ASSERT_EQ(t.render.RenderCutsceneUnit(t.Unit(1600)), kWrexNoError);
  EXPECT_EQ(t.models, 2);
  EXPECT_EQ(t.lottieCalls.back(), (std::vector<double>{0, 1, 1600, 1500, 1900}));
  EXPECT_EQ(t.outputs.size(), 3u);
}

TEST(TransitionRender, StrategyFiveSkipsTheLottieUpdateAndAFailureIsSticky) {
  {
    Transition t(DUNACompositeRenderModel::STRATEGY_5);
    t.notifier->onUpdateLottie = nullptr;  // would throw if it were called
    ASSERT_EQ(t.render.CutsceneStart(0, 1, 500, 900), kWrexNoError);
    ASSERT_EQ(t.render.RenderCutsceneUnit(t.Unit(600)), kWrexNoError);
    EXPECT_EQ(t.frameCalls, 1);
    EXPECT_EQ(*t.pictures, std::vector<size_t>{3});  // one picture per sub-model
  }
  Transition t(DUNACompositeRenderModel::STRATEGY_5, AV_PIX_FMT_GRAY8);  // no reader writes grey
  ASSERT_EQ(t.render.CutsceneStart(0, 1, 500, 900), kWrexNoError);
  const FErrorPtr error = t.render.RenderCutsceneUnit(t.Unit(600));
  ASSERT_NE(error, kWrexNoError);
  EXPECT_EQ(error->code, -1);
  EXPECT_EQ(error->domain, RenderExporter2Render::kDomain);
  EXPECT_EQ(t.render.RenderCutsceneUnit(t.Unit(640)), error);
  EXPECT_EQ(t.frameCalls, 1);  // no callback after the failure
  EXPECT_TRUE(t.outputs.empty());
}

}  // namespace
}  // namespace frender
}  // namespace wrex
