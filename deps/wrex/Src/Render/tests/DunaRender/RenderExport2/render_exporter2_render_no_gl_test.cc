// The export renderer where no OpenGL context can be made (Qt's offscreen platform).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "fixture.h"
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

// Where no thread can be made for the stitch queues (too many, or no room for a stack), the start
// fails with an error and so does a clip's start: it ended the process.
TEST(RenderExporter2RenderWithoutGl, StartWithoutAThreadToBeHadFails) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    fftest::RefuseNewThreads();
    RenderExporter2Render render(64, 32, 64, 32, AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P, -1, -1);
    auto notifier = std::make_shared<RenderNotifier>();
    notifier->onGetRenderModel = [](int, std::shared_ptr<kovrender::RenderModel>& out) {
      const kovrender::RenderModelType plane(kovrender::RenderModelType::PLANE);
      out = std::make_shared<kovrender::PlaneRenderModel>(plane);
    };
    render.SetRenderNotifier(notifier);
    const FErrorPtr started = render.Start();
    if (started == kWrexNoError) _exit(2);
    if (render.ClipStart(0) != started) _exit(3);
    _exit(render.End() == kWrexNoError ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace wrex::frender
