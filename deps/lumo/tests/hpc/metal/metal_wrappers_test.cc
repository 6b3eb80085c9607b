// The wrappers over a platform without a Metal device: every creation fails with the
// wrapper's own error, and the checks made before the platform is reached hold.
#include <gtest/gtest.h>

#include <functional>

#include "metal_blit_encoder.h"
#include "metal_buffer.h"
#include "metal_command_buffer.h"
#include "metal_compute_encoder.h"
#include "metal_context.h"
#include "metal_device.h"
#include "metal_library.h"
#include "metal_texture.h"
#include "mps_filters.h"

namespace lumo {
namespace {

// Pairs the error a call returned with the text it wrote to stderr, so one call can be checked on
// both sides.
struct Logged {
  aError result;
  std::string log;
};

// Stderr is redirected before the call and collected after it, so the log holds the text of this
// call alone. GoogleTest allows one stderr capture at a time: a Capture or CaptureLog started
// inside fn would abort the test program.
Logged Capture(const std::function<aError()>& fn) {
  testing::internal::CaptureStderr();
  aError r = fn();
  return {r, testing::internal::GetCapturedStderr()};
}

// The variant for calls whose result is dropped or checked inside fn. Several calls may share one
// fn; their logs then come back as one text, in call order.
std::string CaptureLog(const std::function<void()>& fn) {
  testing::internal::CaptureStderr();
  fn();
  return testing::internal::GetCapturedStderr();
}

// The rows share device, queue, buffer and library. Since their creation fails, later rows pass
// wrappers that exist but hold nothing, which is a different input from the nullptr rows beside
// them. For most wrappers both inputs must give the same error; the compute encoder is the
// exception, with -10 and "!command_buffer" for a null command buffer and -30 for an empty one.
TEST(MetalWrappers, CreationFailures) {
  auto device = std::make_shared<MetalDevice>();
  auto queue = std::make_shared<MetalCommandQueue>();
  auto buffer = std::make_shared<MetalCommandBuffer>();
  auto library = std::make_shared<MetalLibrary>();
  MetalFunction function;
  // The lambdas capture by reference and run later, in the loop, so the wrappers above must
  // outlive the table. A row's message is the complete expected text: the two that end in a colon
  // and a space expect no detail after it.
  const struct {
    std::function<aError()> create;
    int code;
    const char* message;
  } cases[] = {
      {[&] { return device->Create(-1); }, -30, "Create device failed."},
      {[&] { return device->Create(0); }, -30, "Create device failed."},
      {[&] { return device->Create(-7); }, -30, "Create device failed."},
      {[&] { return queue->Create(device); }, -30, "Create commandqueue failed."},
      {[&] { return queue->Create(nullptr); }, -30, "Create commandqueue failed."},
      {[&] { return buffer->Create(queue); }, -30, "Create MetalCommandBuffer failed."},
      {[&] { return buffer->Create(nullptr); }, -30, "Create MetalCommandBuffer failed."},
      {[&] { return buffer->Commit(); }, -30, "MetalCommandBuffer is not created."},
      {[&] { return buffer->WaitUntilCompleted(); }, -30, "MetalCommandBuffer is not created."},
      {[&] { return library->Create(device, "kernel void k() {}"); }, -30, "Create MetalLibrary failed: "},
      {[&] { return function.Create(library, "k"); }, -30, "Create MetalFunction failed."},
      {[&] { return function.Create(nullptr, "k"); }, -30, "Create MetalFunction failed."},
      {[&] { return MetalComputePipelineState().Create(device, function); }, -30,
       "Create MetalComputePipelineState failed: "},
      {[&] { return MetalComputeCommandEncoder().Create(buffer); }, -30, "Create MetalComputeCommandEncoder failed."},
      {[&] { return MetalComputeCommandEncoder().Create(nullptr); }, -10, "!command_buffer"},
      {[&] { return MetalBlitCommandEncoder().Create(buffer); }, -30, "Create MetalBlitCommandEncoder failed."},
      {[&] { return MetalBlitCommandEncoder().Create(nullptr); }, -30, "Create MetalBlitCommandEncoder failed."},
      {[&] { return MetalBlitCommandEncoder().EndEncoding(); }, -30, "MetalBlitCommandEncoder is not created."},
      {[&] {
         return MetalTexture().Create(device, 16, 16, MetalPixelFormat::kRGBA8Unorm, MetalTextureUsage(3),
                                      MetalStorageMode::kShared, MetalCPUCacheMode::kDefault);
       },
       -30, "Create MetalTexture failed."},
      {[&] { return MetalBuffer().Create(device, 64, true); }, -30, "Create MetalBuffer failed."},
      {[&] { return MetalBuffer().Create(device, 64, false); }, -30, "Create MetalBuffer failed."},
      {[&] { return MPSConvolution().Create(device, 3, 1, nullptr); }, -30, "Create MPSConvolution failed."},
      {[&] { return MPSBoxFilter().Create(device, 3, 3); }, -30, "Create MPSBoxFilter failed."},
  };
  for (const auto& c : cases) {
    Logged l = Capture(c.create);
    // The message is streamed into the failure text because the loop has no other mark of which
    // row went wrong.
    EXPECT_EQ(l.result.code, c.code) << c.message;
    EXPECT_EQ(l.result.message, c.message);
    EXPECT_EQ(l.result.module, "lumo");
    EXPECT_EQ(l.log, "") << c.message;  // the wrappers log nothing themselves
  }
  EXPECT_EQ(device->GetMetalId(), nullptr);  // a failed create leaves the wrapper empty
}

// One encoder goes through all rows, so their order is part of the test. The first rows run
// without a pipeline state, the sixth sets one, and the rows after it depend on it being there.
// Inserting or moving a row changes what the later ones should expect.
TEST(MetalWrappers, ComputeEncoderProtocolOnAnEmptyEncoder) {
  MetalComputeCommandEncoder enc;
  auto state = std::make_shared<MetalComputePipelineState>();
  // For a refused call, condition is both the returned message and the end of the log line, and
  // function is the name logged before it. A row with code 0 leaves both empty. The two SetTexture
  // overloads log the same name. A null native handle is refused before the pipeline state is
  // looked at, while an empty texture object without a pipeline state gives "!cpls_". With the
  // state set, an empty texture is refused but an empty buffer is accepted.
  const struct {
    std::function<aError()> call;
    int code;
    const char* condition;
    const char* function;
  } walk[] = {
      {[&] { return enc.Dispatch(64, 64); }, -30, "!cpls_", "Dispatch"},
      {[&] { return enc.SetTexture(std::make_shared<MetalTexture>(), 0, false); }, -30, "!cpls_", "SetTexture"},
      {[&] { return enc.SetTexture(MTLHandle(nullptr), 0, false); }, -10, "!native_id", "SetTexture"},
      {[&] { return enc.SetBuffer(std::make_shared<MetalBuffer>(), 0, 0, false); }, -30, "!cpls_", "SetBuffer"},
      {[&] { return enc.SetComputePipelineSate(nullptr); }, -10, "!cpls", "SetComputePipelineSate"},
      {[&] { return enc.SetComputePipelineSate(state); }, 0, "", ""},
      {[&] { return enc.SetComputePipelineSate(state); }, -30, "nullptr != cpls_", "SetComputePipelineSate"},
      {[&] { return enc.SetTexture(std::shared_ptr<MetalTexture>(), 0, true); }, -10, "!texture", "SetTexture"},
      {[&] { return enc.SetTexture(std::make_shared<MetalTexture>(), 0, true); }, -10, "!tex_id", "SetTexture"},
      {[&] { return enc.SetBuffer(nullptr, 0, 0, true); }, -10, "!buffer", "SetBuffer"},
      {[&] { return enc.SetBuffer(std::make_shared<MetalBuffer>(), 1, 16, true); }, 0, "", ""},
      {[&] { return enc.EndEncoding(); }, -30, "nullptr != cpls_", "EndEncoding"},
      // Execution width 0 (every state here): refused instead of dividing by it.
      {[&] { return enc.Dispatch(1920, 1080); }, -30, "0 == thread_execution_width", "Dispatch"},
      {[&] { return enc.EndEncoding(); }, -30, "nullptr != cpls_", "EndEncoding"},
  };
  // The last two rows belong together: Dispatch is refused for its zero width, and the EndEncoding
  // after it still reports "nullptr != cpls_", which shows that the refused Dispatch left the
  // pipeline state in place.
  for (const auto& step : walk) {
    Logged l = Capture(step.call);
    EXPECT_EQ(l.result.code, step.code) << step.condition;
    EXPECT_EQ(l.result.message, step.condition);
    // The log is searched for refused calls alone; a row with code 0 is checked by its code and
    // its empty message.
    if (step.code != 0)
      EXPECT_NE(l.log.find(std::string("lumo: ") + step.function + ": " + step.condition), std::string::npos) << l.log;
  }
  // An encoder that had no pipeline state set can be ended once. The second end is refused through
  // is_encoded_, so ending twice is an error and not a silent repeat.
  MetalComputeCommandEncoder idle;
  EXPECT_TRUE(idle.EndEncoding().ok());
  Logged again = Capture([&] { return idle.EndEncoding(); });
  EXPECT_EQ(again.result.message, "is_encoded_");
}

// The expected numbers of each row follow from its first four: tx is the smaller of w and W, ty
// the smaller of h and M / W, and gx and gy are w / tx and h / ty rounded up. In the second row
// 512 / 32 = 16 gives ty, and 1080 / 16 = 67.5 gives gy = 68. The rows with a side of 1 keep tx or
// ty from exceeding the image, and 33 / 32 must give 2, not 1.
TEST(MetalWrappers, ThreadgroupLayouts) {
  const struct {
    uint32_t w, h, W, M, tx, ty, gx, gy;
  } cases[] = {{1920, 1080, 32, 1024, 32, 32, 60, 34},
               {1920, 1080, 32, 512, 32, 16, 60, 68},
               {1, 100, 32, 1024, 1, 32, 1, 4},
               {100, 1, 32, 1024, 32, 1, 4, 1},
               {33, 33, 32, 1024, 32, 32, 2, 2}};
  for (const auto& c : cases) {
    ThreadgroupLayout l = ComputeThreadgroupLayout(c.w, c.h, c.W, c.M);
    EXPECT_EQ(l.tx, c.tx);
    EXPECT_EQ(l.ty, c.ty);
    EXPECT_EQ(l.gx, c.gx);
    EXPECT_EQ(l.gy, c.gy);
  }
}

// The calls are judged by their log. A region of width 0 returns silently, before the missing
// encoder is noticed; a 4 x 4 region gets as far as the check on metal_id_. So an empty region is
// no error, even on an encoder that was not created.
TEST(MetalWrappers, BlitEncoderAndCopiesOnEmptyObjects) {
  MetalBlitCommandEncoder blit;
  auto tex = std::make_shared<MetalTexture>();
  EXPECT_EQ(CaptureLog([&] { blit.CopyFromTextureROI(tex, cv::Rect(0, 0, 0, 10), tex, cv::Point(0, 0)); }), "");
  EXPECT_NE(CaptureLog([&] { blit.CopyFromTextureROI(tex, cv::Rect(0, 0, 4, 4), tex, cv::Point(0, 0)); })
                .find("lumo: CopyFromTextureROI: nullptr == metal_id_"),
            std::string::npos);
  EXPECT_NE(CaptureLog([&] { blit.SyncResource(tex); }).find("lumo: MetalBlitCommandEncoder is not created."),
            std::string::npos);
  // This command buffer was not created either, yet the line expected is about the source texture
  // without an id.
  MetalCommandBuffer buffer;
  EXPECT_NE(CaptureLog([&] { buffer.CopyTexture(tex, tex); }).find("lumo: CopyTexture: !src_id"), std::string::npos);
}

// Covers the conversions from the wrapper's enums to plain numbers, with values inside and outside
// the tables. Enum values are made by casts so that numbers without an enumerator can be passed
// too.
TEST(MetalWrappers, FormatTables) {
  // A size of 0 stands for a format the function has no size for, such as 11, 94 or 252; callers
  // have to treat 0 as "unknown" and not as a length.
  const struct {
    uint32_t format;
    int size;
  } sizes[] = {{1, 1},  {10, 1},  {11, 0},  {25, 2},  {31, 0},  {40, 0},  {55, 4},   {70, 4},   {80, 4},
               {81, 4}, {93, 4},  {94, 0},  {105, 8}, {115, 8}, {125, 16}, {0, 0},   {252, 0}};
  for (const auto& s : sizes) EXPECT_EQ(GetMetalFormatSize(MetalPixelFormat(s.format)), s.size) << s.format;
  // The inner EXPECT_EQ runs under the capture, so the value and the log come from the same call.
  // The log is compared whole, newline included: exactly one line may be written.
  std::string log = CaptureLog([] { EXPECT_EQ(GetMTLFormat(MetalPixelFormat(11)), 0u); });
  EXPECT_EQ(log, "Convert MetalPixelFormat err: case 11 NOT implemented\n");
  EXPECT_EQ(GetMTLFormat(MetalPixelFormat::kBGRA8Unorm), 80u);
  // Usage 21 is refused with 0 and a log line. The loop below also accepts usage 0 and returns 0
  // for it, so the returned number alone does not tell a refusal from an empty usage.
  log = CaptureLog([] { EXPECT_EQ(GetMTLTextureUsage(MetalTextureUsage(21)), 0u); });
  EXPECT_EQ(log, "Convert MetalTextureUsage err: case 21 NOT implemented\n");
  for (uint32_t u : {0u, 3u, 7u, 16u, 20u, 22u, 23u}) EXPECT_EQ(GetMTLTextureUsage(MetalTextureUsage(u)), u);
  // An unknown storage mode falls back to 0 without a crash or an exception; no log is checked
  // here.
  EXPECT_EQ(GetMTLStorageMode(MetalStorageMode(5)), 0u);
  EXPECT_EQ(GetMTLStorageMode(MetalStorageMode::kManaged), 1u);
  EXPECT_EQ(GetMTLStorageMode(MetalStorageMode::kPrivate), 2u);
  EXPECT_EQ(GetMTLCPUCacheMode(MetalCPUCacheMode(0)), 0u);
  EXPECT_EQ(GetMTLCPUCacheMode(MetalCPUCacheMode::kWriteCombined), 1u);
  const struct {
    const char* code;
    int size;
  } pixel[] = {{"L008", 1}, {"L00h", 2}, {"L00f", 4}, {"2C08", 2}, {"2C0h", 4}, {"2C0f", 8}, {"BGRA", 4},
               {"RGBA", 4}, {"RGhA", 8}, {"RGfA", 16}, {"420v", 0}, {"420f", 0}, {"x420", 0}, {"yuvs", 0}};
  // Packs the four characters with the first in the highest byte, so "L008" becomes 0x4C303038.
  // The cast to uint8_t comes before the widening: a negative char would otherwise fill the upper
  // bytes with ones. The last four codes expect 0, having no single size per pixel.
  for (const auto& p : pixel) {
    const uint32_t code = (uint32_t(uint8_t(p.code[0])) << 24) | (uint32_t(uint8_t(p.code[1])) << 16) |
                          (uint32_t(uint8_t(p.code[2])) << 8) | uint32_t(uint8_t(p.code[3]));
    EXPECT_EQ(GetPixelBufferFormatSize(code), p.size) << p.code;
  }
}

// None of these objects was created, so each call meets a missing handle. Texture calls report it,
// while the buffer and filter calls below pass quietly.
TEST(MetalWrappers, TexturesBuffersAndFiltersOnEmptyObjects) {
  MetalTexture tex;
  cv::Mat mat(4, 4, CV_8UC4);
  Logged up = Capture([&] { return tex.Upload(mat); });
  EXPECT_EQ(up.result.message, "!tex_id");
  EXPECT_NE(up.log.find("lumo: Upload: !tex_id"), std::string::npos);
  EXPECT_EQ(tex.Download(mat).message, "!tex_id");
  // Plane numbers below, inside and above the valid range get the same nullptr, so no index
  // reaches past the stored planes.
  for (int plane : {-1, 0, 2}) EXPECT_EQ(tex.GetSharedTextureId(plane), nullptr);

  // No texture cache over pixel buffers here: the views fail at its creation.
  Logged shared = Capture([&] { return tex.CreateSharedTexture(nullptr, nullptr, MetalTextureUsage(1)); });
  // The platform's own error number, -6660, is carried in the message, while the code stays the
  // wrapper's -30.
  EXPECT_EQ(shared.result.code, -30);
  EXPECT_EQ(shared.result.message, "CVMetalTextureCacheCreate error: -6660");
  EXPECT_NE(shared.log.find("CVMetalTextureCacheCreate failed:-6660"), std::string::npos);

  // Upload and Memset return nothing to check. The test holds if neither touches memory the buffer
  // does not have, and if content and length are still null and 0 afterwards.
  MetalBuffer buf;
  buf.Upload(nullptr);
  buf.Memset(7);
  EXPECT_EQ(buf.content(), nullptr);
  EXPECT_EQ(buf.GetLength(), 0u);

  // Setters may be called before creation, and encoding with an uncreated filter and null
  // arguments gives ok. An ok from this call is therefore no proof that something was encoded.
  MPSBoxFilter box;
  box.SetEdgeMode(MetalEdgeMode(2));
  box.AllowReducedPrecision();
  EXPECT_TRUE(box.Encode2CommandBuffer(nullptr, nullptr, nullptr).ok());
}

// The context has had no Init here. Its factory calls answer with nullptr, and the log tells which
// of them also explain why.
TEST(MetalWrappers, ContextWithoutDevice) {
  MetalContext ctx;
  // The four factories run under one capture, so the empty log is required of all of them
  // together.
  std::string log = CaptureLog([&] {
    EXPECT_EQ(ctx.NewCommandBuffer(), nullptr);
    EXPECT_EQ(ctx.NewTexture(8, 8, MetalPixelFormat::kR8Unorm, MetalTextureUsage(1), MetalStorageMode::kShared),
              nullptr);
    // The cast gives the null pointer the pixel-buffer type, which selects that overload of
    // NewTexture.
    EXPECT_EQ(ctx.NewTexture(static_cast<CVPixelBufferRef>(nullptr), MetalPixelFormat::kR8Unorm), nullptr);
    EXPECT_EQ(ctx.NewBuffer(64, true), nullptr);
  });
  EXPECT_EQ(log, "");
  // Unlike the factories above, this one logs the error: the code, the text of its class, then the
  // message.
  log = CaptureLog([&] { EXPECT_EQ(ctx.NewComputeCommandEncoder(nullptr), nullptr); });
  EXPECT_NE(log.find("lumo: -10:invalid param !command_buffer"), std::string::npos) << log;

  // The first request for "lib" fails while the library is made. The second passes another source
  // under the same name and gets a function error instead, so the name alone decides whether a
  // library is made, and the new source is not looked at.
  log = CaptureLog([&] { EXPECT_EQ(ctx.NewPipelineState("lib", "src", "k"), nullptr); });
  EXPECT_NE(log.find("lumo: -30:metal error Create MetalLibrary failed: "), std::string::npos) << log;
  // The failed library stays under its name: the next request fails at the function.
  log = CaptureLog([&] { EXPECT_EQ(ctx.NewPipelineState("lib", "other", "k"), nullptr); });
  EXPECT_NE(log.find("lumo: -30:metal error Create MetalFunction failed."), std::string::npos) << log;

  // Init hands its error to the caller and writes nothing, so the caller has to check the result.
  Logged init = Capture([&] { return ctx.Init(-1); });
  EXPECT_EQ(init.result.message, "Create device failed.");
  EXPECT_EQ(init.log, "");
  // Starts out null, so a non-null pointer at the end can come from the call alone. The call fails
  // with -30 and still sets it: callers must go by the code and not by the pointer.
  std::shared_ptr<MetalTexture> texture;
  EXPECT_EQ(CaptureLog([&] { EXPECT_EQ(ctx.GetMetalSharedTextures(nullptr, texture, MetalTextureUsage(1)).code, -30); })
                .find("lumo: CreateSharedTexture"),
            std::string::npos);
  EXPECT_NE(texture, nullptr);  // a fresh texture object was handed out
}

}  // namespace
}  // namespace lumo
