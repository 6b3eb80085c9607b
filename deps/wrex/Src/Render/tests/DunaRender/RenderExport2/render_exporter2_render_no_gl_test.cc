// The export renderer where no OpenGL context can be made (Qt's offscreen platform).
#include <gtest/gtest.h>

#include "plane_render_model.h"
#include "render_exporter2_render.h"

namespace wrex::frender {
namespace {

// A clip's start fails with an error, and the renderer ends cleanly.
TEST(RenderExporter2RenderWithoutGl, ClipStartFails) {
  RenderExporter2Render render(64, 32, 64, 32, AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P, -1, -1);
  auto notifier = std::make_shared<RenderNotifier>();
  notifier->onGetRenderModel = [](int, std::shared_ptr<kovrender::RenderModel>& out) {
    out = std::make_shared<kovrender::PlaneRenderModel>(kovrender::RenderModelType(kovrender::RenderModelType::PLANE));
  };
  render.SetRenderNotifier(notifier);
  ASSERT_EQ(render.Start(), kWrexNoError);
  EXPECT_NE(render.ClipStart(0), kWrexNoError);
  EXPECT_EQ(render.OffscreenRender(), nullptr);
  EXPECT_EQ(render.End(), kWrexNoError);
}

}  // namespace
}  // namespace wrex::frender
