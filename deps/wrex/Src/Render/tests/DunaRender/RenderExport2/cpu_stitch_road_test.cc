// The processor road of stitched export units against the GL road: the same
// frame and maps drawn by both, the road the renderer takes for a plane
// stitching clip, and the models and frames it leaves to GL.
#include "cpu_stitch_road.h"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <string>

#include "av_toolbox/frame_util.h"
#include "export_fixtures.h"
#include "gl_test_env.h"
#include "plane_stitching_render_model.h"
#include "render_exporter2_render.h"
#include "render_model_test_util.h"
#include "render_thread.h"
#include "simple_filters.h"
#include "video_asset.h"

namespace wrex::frender {
namespace {

using kovrender::RenderModelType;
using Usage = kovrender::ImageCPUData::Usage;
using Road = RenderExporter2Render::StitchRoad;

std::shared_ptr<RenderInput> Input(const std::shared_ptr<AVFrame>& frame, int index, double rotation = 0) {
  auto sample = std::make_shared<zor::MediaSample>(frame);
  auto& m = *sample->meta;
  m.cutsceneClipIndex = 0;
  m.srcTimeMs = m.srcProgressTimeMs = m.mediaTimeMs = 1000.0 * index / 30;
  m.srcIdxTimed.segmentIndex = 0;
  m.srcIdxTimed.timeMs = m.srcIdxTimed.clipTimeMs = m.srcTimeMs;
  m.repeatKeyC = index + 1;
  m.rotation = rotation;
  return std::make_shared<RenderInput>(std::vector<std::shared_ptr<zor::MediaSample>>{sample}, false, false, 0,
                                       nullptr, nullptr);
}

// A renderer of the clip's model on a road, its outputs and the maps each
// drawn frame carried through GL.
struct Export {
  Export(const std::shared_ptr<kovrender::RenderModel>& m, Road road, AVPixelFormat format, int w = 768, int h = 384)
      : model(m), render(w, h, w, h, format, format, -1, -1) {
    auto notifier = std::make_shared<RenderNotifier>();
    notifier->onGetRenderModel = [this](int, std::shared_ptr<kovrender::RenderModel>& out) { out = model; };
    notifier->onUpdateRenderFrame = [](int, double, double, double, double, int, bool) {};
    render.SetRenderNotifier(notifier);
    render.SetFrameColorSpaceAndRange(AVCOL_SPC_BT709, AVCOL_RANGE_MPEG);
    render.SetStitchRoad(road);
    render.renderOutputCallback_ = [this](const std::shared_ptr<zor::MediaSample>& s, bool) { outputs.push_back(s); };
    gl.Run([this] {
      render.Start();
      render.ClipStart(0);
      model.reset();
    });
  }
  ~Export() {
    gl.Run([this] { render.End(); });
  }
  FErrorPtr Unit(const std::shared_ptr<RenderInput>& input) {
    // As the render filter does: a unit without a frame is not stitched.
    if (!input->noFrame_) {
      if (FErrorPtr e = render.PrepareUnit(input)) return e;
    }
    FErrorPtr result;
    gl.Run([&] {
      result = render.RenderUnit(input);
      const auto group = render.Source()->GetPresentingFrameGroup();
      CpuStitchMaps m;
      if (group && !group->GetFrameTextures().empty()) {
        const auto& f = *group->GetFrameTextures().front();
        m = {f.GetSideDataByUsage(Usage::kStitchUvMap), f.GetSideDataByUsage(Usage::kStitchAlphaMap),
             f.GetSideDataByUsage(Usage::kFusionLeftMap), f.GetSideDataByUsage(Usage::kFusionRightMap)};
      }
      maps.push_back(m);
      geometry = CpuStitchGeometryOf(render.OffscreenRender()->GetRootRenderModel().get(), render.OffscreenRender()->OutWidth(),
                                     render.OffscreenRender()->OutHeight());
    });
    return result;
  }

  std::shared_ptr<kovrender::RenderModel> model;
  RenderExporter2Render render;
  test::RenderThread gl;
  std::vector<std::shared_ptr<zor::MediaSample>> outputs;
  std::vector<CpuStitchMaps> maps;
  std::optional<CpuStitchGeometry> geometry;
};

// PSNR over the RGB of two frames of one size.
double Psnr(const AVFrame* a, const AVFrame* b) {
  auto ra = wrex::test::Convert(a, AV_PIX_FMT_RGBA);
  auto rb = wrex::test::Convert(b, AV_PIX_FMT_RGBA);
  return kovrender::test::Psnr(ra.get(), rb.get());
}

struct StitchedClip : testing::Test {
  void SetUp() override {
    const auto& f = wrex::test::Fixtures();
    ASSERT_FALSE(f.dualFisheye.empty());
    kovrender::VideoAsset asset(f.dualFisheye, -2147483648LL);
    ASSERT_TRUE(asset.Parse(0x1021D));
    offset = asset.GetOffset();
    frames = wrex::test::DecodeFrames(f.dualFisheye, 4);
    ASSERT_EQ(frames.size(), 4u);
  }
  // The repair export's configuration: external maps, dynamic stitching, fusion.
  RenderModelType Type(bool fusion = true, bool colourAdjust = false, bool optimise = false) const {
    RenderModelType type(RenderModelType::PLANE_STITCHING);
    type.useExternalMap_ = true;
    type.SetDynamicStitchType(kovrender::DynamicStitchType::VIDEO);
    type.SetImageFusionEnable(fusion);
    type.SetColorAdjustEnable(colourAdjust);
    type.stitchOptimize_ = optimise;
    type.SetOffset(offset);
    return type;
  }
  void DrawsTheScalarKernelsBytes(CpuStitchKernel kernel);
  std::string offset;
  std::vector<std::shared_ptr<AVFrame>> frames;
};

// Each frame the GL road drew, drawn again by the processor road from the
// same frame and the maps GL drew it with.
TEST_F(StitchedClip, ProcessorDrawsWhatGlDrawsFromTheSameFrameAndMaps) {
  struct Case {
    const char* name;
    bool fusion;
    AVPixelFormat read;
    AVColorRange sourceRange;
  };
  const Case cases[] = {
      {"fusion, nv12", true, AV_PIX_FMT_NV12, AVCOL_RANGE_MPEG},
      {"fusion, yuv420p", true, AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG},
      {"no fusion, yuv420p", false, AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG},
      {"full-range source, nv12", true, AV_PIX_FMT_NV12, AVCOL_RANGE_JPEG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Export gl(std::make_shared<kovrender::PlaneStitchingRenderModel>(Type(c.fusion)), Road::kGl, c.read);
    std::vector<std::shared_ptr<AVFrame>> sources;
    for (size_t i = 0; i < frames.size(); ++i) {
      auto frame = frames[i];
      if (c.sourceRange == AVCOL_RANGE_JPEG) {
        frame = wrex::test::Convert(frames[i].get(), AV_PIX_FMT_YUVJ420P);
        frame->format = AV_PIX_FMT_YUV420P;
        frame->color_range = AVCOL_RANGE_JPEG;
      }
      sources.push_back(frame);
      ASSERT_EQ(gl.Unit(Input(frame, int(i))), kWrexNoError);
    }
    ASSERT_EQ(gl.outputs.size(), frames.size());
    EXPECT_EQ(gl.render.CpuStitchedUnits(), 0);
    ASSERT_TRUE(gl.geometry) << "the road does not reach the repair export's model";
    EXPECT_EQ(gl.geometry->fusion, c.fusion);
    CpuStitchRoad road;
    for (size_t i = 0; i < frames.size(); ++i) {
      ASSERT_TRUE(gl.maps[i].uv && gl.maps[i].alpha) << i;
      ASSERT_EQ(gl.maps[i].leftFusion != nullptr, c.fusion) << i;
      const AVFrame* want = gl.outputs[i]->GetFrame().get();
      auto got = zor::NewAVFrame(want->width, want->height, AVPixelFormat(want->format), 32);
      got->colorspace = want->colorspace;
      got->color_range = want->color_range;
      ASSERT_TRUE(road.Draw(*gl.geometry, *sources[i], gl.maps[i], *got)) << i;
      const double psnr = Psnr(got.get(), want);
      RecordProperty(std::string(c.name) + " frame " + std::to_string(i) + " dB", std::to_string(psnr));
      EXPECT_GE(psnr, 45.0) << i;
    }
  }
}

// A w x h map of `channels` floats a texel, each texel's filled by fill(i, j, values).
std::shared_ptr<kovrender::ImageCPUData> MapOf(Usage usage, int w, int h, int channels,
                                               const std::function<void(int, int, float*)>& fill) {
  std::vector<float> values(size_t(w) * h * channels);
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) fill(i, j, &values[(size_t(j) * w + i) * channels]);
  brenk::WritableBufferRef buffer(int(values.size() * sizeof(float)));
  memcpy(buffer.WritableData(), values.data(), values.size() * sizeof(float));
  return std::make_shared<kovrender::ImageCPUData>(usage, brenk::ReadOnlyBufferRef(std::move(buffer)), w, h);
}

// Maps of w x h: lens positions over each lens's half of the frame and a
// little beyond the frame's edges (the taps' clamps), varied from texel to
// texel; weights of exactly 0 and 1 and ramps between; gains about 1.
CpuStitchMaps SyntheticMaps(int w, int h, bool fusion) {
  const auto map = [w, h](Usage usage, int channels, const std::function<void(int, int, float*)>& fill) {
    return MapOf(usage, w, h, channels, fill);
  };
  const auto jitter = [](int i, int j, int k) { return float((i * 7919 + j * 104729 + k * 31) % 97) / 97.0f - 0.5f; };
  CpuStitchMaps m;
  m.uv = map(Usage::kStitchUvMap, 4, [&](int i, int j, float* p) {
    const float s = (i + 0.5f) / w, t = (j + 0.5f) / h;
    p[0] = -0.04f + 0.6f * s + 0.02f * jitter(i, j, 0);
    p[1] = -0.04f + 1.08f * t + 0.02f * jitter(i, j, 1);
    p[2] = 0.46f + 0.58f * s + 0.02f * jitter(i, j, 2);
    p[3] = 1.04f - 1.08f * t + 0.02f * jitter(i, j, 3);
  });
  m.alpha = map(Usage::kStitchAlphaMap, 1, [&](int i, int j, float* p) {
    const float s = (i + 0.5f) / w;
    *p = j % 3 == 0 ? (s < 0.5f ? 1.0f : 0.0f) : std::clamp(1.5f - 3.0f * s + 0.1f * jitter(i, j, 4), 0.0f, 1.0f);
  });
  const auto gains = [&](Usage usage) {
    return map(usage, 4, [&](int i, int j, float* p) {
      for (int k = 0; k < 4; ++k) p[k] = 1.0f + 0.3f * jitter(i, j, k + 5 + int(usage));
    });
  };
  if (fusion) {
    m.leftFusion = gains(Usage::kFusionLeftMap);
    m.rightFusion = gains(Usage::kFusionRightMap);
  }
  return m;
}

std::shared_ptr<AVFrame> Clone(const AVFrame& src) {
  return std::shared_ptr<AVFrame>(av_frame_clone(&src), [](AVFrame* p) { av_frame_free(&p); });
}

// A copy of a planar frame whose V plane has a stride of its own.
std::shared_ptr<AVFrame> OwnChromaStride(const AVFrame& src, std::vector<uint8_t>& store) {
  auto f = Clone(src);
  const int cw = src.width / 2, ch = src.height / 2, stride = src.linesize[2] + 40;
  store.assign(size_t(stride) * ch, 0);
  for (int r = 0; r < ch; ++r) memcpy(store.data() + size_t(r) * stride, src.data[2] + size_t(r) * src.linesize[2], cw);
  f->data[2] = store.data();
  f->linesize[2] = stride;
  return f;
}

// Each vector kernel draws the scalar kernel's bytes: the same float operations
// in the same order without fused multiply-adds and the same integer taps, so
// the bound is equality. Over the stitcher's own maps and odd-sized ones, both
// read-back formats, planar and NV12 sources, and outputs whose width is not a
// multiple of the kernels' 8 or 16 columns (the AVX-512 road draws outputs
// narrower than 16 with the AVX2 kernel).
TEST_F(StitchedClip, VectorKernelDrawsTheScalarKernelsBytes) {
  if (!CpuStitchRoad().VectorKernel()) GTEST_SKIP() << "no AVX2 on this processor";
  for (const CpuStitchKernel kernel : {CpuStitchKernel::kAvx2, CpuStitchKernel::kAvx512}) {
    if (CpuStitchRoad(kernel).Kernel() != kernel) {
      RecordProperty("AVX-512 kernel", "not run: the processor lacks it");
      continue;
    }
    SCOPED_TRACE(kernel == CpuStitchKernel::kAvx2 ? "AVX2" : "AVX-512");
    DrawsTheScalarKernelsBytes(kernel);
  }
}

void StitchedClip::DrawsTheScalarKernelsBytes(CpuStitchKernel kernel) {
  Export gl(std::make_shared<kovrender::PlaneStitchingRenderModel>(Type()), Road::kGl, AV_PIX_FMT_NV12);
  for (int i = 0; i < 2; ++i) ASSERT_EQ(gl.Unit(Input(frames[i], i)), kWrexNoError);
  ASSERT_TRUE(gl.geometry);
  struct Case {
    const char* name;
    int mapWidth, mapHeight;  // 0: the stitcher's maps
    bool fusion;
    AVPixelFormat source, read;
    AVColorRange sourceRange, readRange;
    int height;
    bool ownChromaStride;
  };
  const Case cases[] = {
      {"stitcher's maps, fusion, nv12", 0, 0, true, AV_PIX_FMT_NV12, AV_PIX_FMT_NV12, AVCOL_RANGE_MPEG,
       AVCOL_RANGE_MPEG, 384, false},
      {"stitcher's maps, fusion, yuv420p", 0, 0, true, AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG,
       AVCOL_RANGE_MPEG, 384, false},
      {"stitcher's maps, no fusion, yuv420p", 0, 0, false, AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P,
       AVCOL_RANGE_MPEG, AVCOL_RANGE_MPEG, 384, false},
      {"stitcher's maps, full-range source, nv12", 0, 0, true, AV_PIX_FMT_NV12, AV_PIX_FMT_NV12, AVCOL_RANGE_JPEG,
       AVCOL_RANGE_MPEG, 384, false},
      {"37 x 19 maps, fusion, nv12 into yuv420p, 764 wide", 37, 19, true, AV_PIX_FMT_NV12, AV_PIX_FMT_YUV420P,
       AVCOL_RANGE_MPEG, AVCOL_RANGE_MPEG, 382, false},
      {"201 x 101 maps, no fusion, yuv420p into nv12, full range", 201, 101, false, AV_PIX_FMT_YUV420P,
       AV_PIX_FMT_NV12, AVCOL_RANGE_MPEG, AVCOL_RANGE_JPEG, 500, false},
      {"3 x 3 maps, fusion, V of its own stride, 12 wide", 3, 3, true, AV_PIX_FMT_YUV420P, AV_PIX_FMT_NV12,
       AVCOL_RANGE_JPEG, AVCOL_RANGE_MPEG, 6, true},
      {"1 x 1 maps, fusion, nv12, 1532 wide", 1, 1, true, AV_PIX_FMT_NV12, AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG,
       AVCOL_RANGE_MPEG, 766, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CpuStitchGeometry g = *gl.geometry;
    g.height = c.height;
    g.width = 2 * c.height;
    g.fusion = c.fusion;
    if (c.mapWidth) {
      g.mapWidth = c.mapWidth;
      g.mapHeight = c.mapHeight;
    }
    CpuStitchRoad vector(kernel), scalar(false);
    ASSERT_EQ(vector.Kernel(), kernel);
    ASSERT_FALSE(scalar.VectorKernel());
    for (int i = 0; i < 2; ++i) {
      CpuStitchMaps maps = c.mapWidth ? SyntheticMaps(c.mapWidth, c.mapHeight, c.fusion) : gl.maps[size_t(i)];
      if (!c.fusion) maps.leftFusion = maps.rightFusion = nullptr;
      const AVFrame* decoded = frames[size_t(i)].get();
      auto source = c.source == AV_PIX_FMT_NV12 ? wrex::test::Convert(decoded, AV_PIX_FMT_NV12) : Clone(*decoded);
      std::vector<uint8_t> store;
      if (c.ownChromaStride) source = OwnChromaStride(*source, store);
      source->color_range = c.sourceRange;
      source->colorspace = AVCOL_SPC_BT709;
      std::shared_ptr<AVFrame> out[2];
      for (int k = 0; k < 2; ++k) {
        out[k] = zor::NewAVFrame(g.width, g.height, c.read, 32);
        out[k]->colorspace = AVCOL_SPC_BT709;
        out[k]->color_range = c.readRange;
      }
      ASSERT_TRUE(vector.Draw(g, *source, maps, *out[0])) << i;
      ASSERT_TRUE(scalar.Draw(g, *source, maps, *out[1])) << i;
      const int planes = c.read == AV_PIX_FMT_NV12 ? 2 : 3;
      for (int p = 0; p < planes; ++p) {
        const int rows = p ? g.height / 2 : g.height, bytes = p == 0 || planes == 2 ? g.width : g.width / 2;
        int differ = 0, first = -1;
        for (int r = 0; r < rows; ++r)
          for (int x = 0; x < bytes; ++x)
            if (out[0]->data[p][r * out[0]->linesize[p] + x] != out[1]->data[p][r * out[1]->linesize[p] + x]) {
              if (!differ++) first = r * bytes + x;
            }
        EXPECT_EQ(differ, 0) << "frame " << i << " plane " << p << ", first at byte " << first;
      }
    }
  }
}

// A pair of NV12 BT.709 limited-range frames of the geometry's size: one
// kernel's output and the scalar kernel's.
std::array<std::shared_ptr<AVFrame>, 2> Nv12Outputs(const CpuStitchGeometry& g) {
  std::array<std::shared_ptr<AVFrame>, 2> out;
  for (auto& o : out) {
    o = zor::NewAVFrame(g.width, g.height, AV_PIX_FMT_NV12, 32);
    o->colorspace = AVCOL_SPC_BT709;
    o->color_range = AVCOL_RANGE_MPEG;
  }
  return out;
}

// The first row where two NV12 frames of the geometry differ, as "plane p row r"; empty where none does.
std::string FirstDifferentRow(const AVFrame& a, const AVFrame& b, const CpuStitchGeometry& g) {
  for (int p = 0; p < 2; ++p)
    for (int r = 0; r < (p ? g.height / 2 : g.height); ++r)
      if (memcmp(a.data[p] + r * a.linesize[p], b.data[p] + r * b.linesize[p], size_t(g.width)))
        return "plane " + std::to_string(p) + " row " + std::to_string(r);
  return "";
}

// The default road's first draws take both vector kernels in turn, later
// ones the one it chose; every draw has the scalar kernel's bytes.
TEST_F(StitchedClip, DefaultRoadTriesBothVectorKernelsThenKeepsOne) {
  if (CpuStitchRoad(CpuStitchKernel::kAvx512).Kernel() != CpuStitchKernel::kAvx512)
    GTEST_SKIP() << "the processor lacks AVX-512";
  Export gl(std::make_shared<kovrender::PlaneStitchingRenderModel>(Type()), Road::kGl, AV_PIX_FMT_NV12);
  ASSERT_EQ(gl.Unit(Input(frames[0], 0)), kWrexNoError);
  ASSERT_TRUE(gl.geometry);
  const CpuStitchGeometry& g = *gl.geometry;
  CpuStitchRoad road, scalar(false);
  std::vector<CpuStitchKernel> taken;
  for (int i = 0; i < 9; ++i) {
    SCOPED_TRACE(i);
    const auto out = Nv12Outputs(g);
    const AVFrame& source = *frames[size_t(i % 2)];
    taken.push_back(road.Kernel());
    EXPECT_EQ(road.Choosing(), i < 6);
    ASSERT_TRUE(road.Draw(g, source, gl.maps[0], *out[0]));
    ASSERT_TRUE(scalar.Draw(g, source, gl.maps[0], *out[1]));
    ASSERT_EQ(FirstDifferentRow(*out[0], *out[1], g), "");
  }
  for (int i = 0; i < 6; ++i) EXPECT_EQ(taken[size_t(i)], i % 2 ? CpuStitchKernel::kAvx2 : CpuStitchKernel::kAvx512);
  EXPECT_EQ(taken[6], taken[7]);
  EXPECT_EQ(taken[7], taken[8]);
  EXPECT_NE(taken[6], CpuStitchKernel::kScalar);
}

// Bytes ending where an unreadable page begins; `data` null when the pages could not be had.
struct GuardedBytes {
  explicit GuardedBytes(size_t bytes) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    span = (bytes + page - 1) / page * page + page;
    void* mapped = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return;
    base = static_cast<uint8_t*>(mapped);
    if (mprotect(base + span - page, page, PROT_NONE) != 0) return;
    data = base + span - page - bytes;
    for (size_t i = 0; i < bytes; ++i) data[i] = uint8_t(i * 37 + i / 7);
  }
  ~GuardedBytes() {
    if (base) munmap(base, span);
  }
  GuardedBytes(const GuardedBytes&) = delete;
  GuardedBytes& operator=(const GuardedBytes&) = delete;
  uint8_t *base = nullptr, *data = nullptr;
  size_t span = 0;
};

// A source whose planes have no padding and end at an unreadable page, drawn
// through maps that reach its last row and column: the vector kernels read
// nothing past a plane's last texel and draw the scalar kernel's bytes.
TEST(CpuStitchRoadPlanes, VectorKernelsReadNothingPastAPlanesEnd) {
  if (!CpuStitchRoad().VectorKernel()) GTEST_SKIP() << "no AVX2 on this processor";
  CpuStitchGeometry g;
  g.width = 128;
  g.height = 64;
  g.mapWidth = 37;
  g.mapHeight = 19;
  g.fusion = true;
  const CpuStitchMaps maps = SyntheticMaps(g.mapWidth, g.mapHeight, true);
  const int w = 64, h = 32;
  for (const AVPixelFormat format : {AV_PIX_FMT_YUV420P, AV_PIX_FMT_NV12}) {
    const bool nv12 = format == AV_PIX_FMT_NV12;
    SCOPED_TRACE(nv12 ? "nv12" : "yuv420p");
    GuardedBytes y(size_t(w) * h), u(size_t(w) * h / (nv12 ? 2 : 4)), v(size_t(w) * h / 4);
    ASSERT_TRUE(y.data && u.data && v.data) << "no guarded pages";
    std::shared_ptr<AVFrame> src(av_frame_alloc(), [](AVFrame* p) { av_frame_free(&p); });
    src->format = format;
    src->width = w;
    src->height = h;
    src->data[0] = y.data;
    src->linesize[0] = w;
    src->data[1] = u.data;
    src->linesize[1] = nv12 ? w : w / 2;
    if (!nv12) {
      src->data[2] = v.data;
      src->linesize[2] = w / 2;
    }
    src->colorspace = AVCOL_SPC_BT709;
    src->color_range = AVCOL_RANGE_MPEG;
    for (const CpuStitchKernel kernel : {CpuStitchKernel::kAvx2, CpuStitchKernel::kAvx512}) {
      CpuStitchRoad vector(kernel), scalar(false);
      if (vector.Kernel() != kernel) continue;
      const auto out = Nv12Outputs(g);
      ASSERT_TRUE(vector.Draw(g, *src, maps, *out[0]));
      ASSERT_TRUE(scalar.Draw(g, *src, maps, *out[1]));
      ASSERT_EQ(FirstDifferentRow(*out[0], *out[1], g), "") << (kernel == CpuStitchKernel::kAvx2 ? "AVX2" : "AVX-512");
    }
  }
}

// Groups of 8 output columns whose lens positions lie in two clusters, 32
// or 64 texels apart (columns 2 to 5 of each group on the far one): no
// window of 16 bytes holds such a group's texels, so the vector kernels read
// them pair by pair and draw the scalar kernel's bytes, for luma and for
// planar and interleaved chroma.
TEST(CpuStitchRoadPlanes, VectorKernelsDrawGroupsWhoseTexelsLieInTwoClusters) {
  if (!CpuStitchRoad().VectorKernel()) GTEST_SKIP() << "no AVX2 on this processor";
  const int w = 256, h = 128;
  CpuStitchGeometry g;  // no rotation: output column x reads map column 2x + 1
  g.width = 128;
  g.height = 64;
  g.mapWidth = 2 * g.width;
  g.mapHeight = 8;
  auto source = zor::NewAVFrame(w, h, AV_PIX_FMT_YUV420P, 32);
  for (int p = 0; p < 3; ++p)
    for (int r = 0; r < (p ? h / 2 : h); ++r)
      for (int x = 0; x < (p ? w / 2 : w); ++x)
        source->data[p][r * source->linesize[p] + x] = uint8_t((x * 73 + r * 151 + p * 29) * 2654435761u >> 24);
  source->colorspace = AVCOL_SPC_BT709;
  source->color_range = AVCOL_RANGE_MPEG;
  const auto nv12 = wrex::test::Convert(source.get(), AV_PIX_FMT_NV12);
  struct Case {
    const char* name;
    int apart;  // luma texels
    const AVFrame* source;
  } cases[] = {{"luma of yuv420p, 32 apart", 32, source.get()},
               {"chroma of yuv420p, 64 apart", 64, source.get()},
               {"luma and chroma of nv12, 32 apart", 32, nv12.get()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CpuStitchMaps maps;
    maps.uv = MapOf(Usage::kStitchUvMap, g.mapWidth, g.mapHeight, 4, [&](int i, int j, float* p) {
      const int x = i / 2, lane = x % 8;
      const float texel = float(16 + 5 * (x / 8) + (lane >= 2 && lane <= 5 ? c.apart : 0)) + 0.8f;
      p[0] = texel / w;
      p[2] = p[0] + 0.25f;
      p[1] = p[3] = 0.2f + 0.6f * (j + 0.5f) / g.mapHeight;
    });
    maps.alpha = MapOf(Usage::kStitchAlphaMap, g.mapWidth, g.mapHeight, 1, [](int, int, float* p) { *p = 0.5f; });
    for (const CpuStitchKernel kernel : {CpuStitchKernel::kAvx2, CpuStitchKernel::kAvx512}) {
      CpuStitchRoad vector(kernel), scalar(false);
      if (vector.Kernel() != kernel) continue;
      const auto out = Nv12Outputs(g);
      ASSERT_TRUE(vector.Draw(g, *c.source, maps, *out[0]));
      ASSERT_TRUE(scalar.Draw(g, *c.source, maps, *out[1]));
      EXPECT_EQ(FirstDifferentRow(*out[0], *out[1], g), "") << (kernel == CpuStitchKernel::kAvx2 ? "AVX2" : "AVX-512");
    }
  }
}

// Maps of another size than the geometry's are refused and the output stays as it was.
TEST_F(StitchedClip, MapsOfAnotherSizeAreRefused) {
  Export gl(std::make_shared<kovrender::PlaneStitchingRenderModel>(Type()), Road::kGl, AV_PIX_FMT_NV12);
  ASSERT_EQ(gl.Unit(Input(frames[0], 0)), kWrexNoError);
  ASSERT_TRUE(gl.geometry);
  CpuStitchGeometry other = *gl.geometry;
  other.mapWidth += 2;
  auto out = zor::NewAVFrame(768, 384, AV_PIX_FMT_NV12, 32);
  memset(out->data[0], 7, size_t(out->linesize[0]) * 384);
  CpuStitchRoad road;
  EXPECT_FALSE(road.Draw(other, *frames[0], gl.maps[0], *out));
  CpuStitchMaps noFusion = gl.maps[0];
  noFusion.leftFusion.reset();
  EXPECT_FALSE(road.Draw(*gl.geometry, *frames[0], noFusion, *out));
  for (int x = 0; x < 768; ++x) ASSERT_EQ(out->data[0][x], 7) << x;
}

// The renderer on the processor road: every unit of a plane stitching clip,
// a unit without a frame again from the last frame's maps, within 45 dB of
// the GL road's export of the same frames.
TEST_F(StitchedClip, RendererTakesTheProcessorRoadForTheStitchedClip) {
  Export gl(std::make_shared<kovrender::PlaneStitchingRenderModel>(Type()), Road::kGl, AV_PIX_FMT_YUV420P);
  Export cpu(std::make_shared<kovrender::PlaneStitchingRenderModel>(Type()), Road::kCpu, AV_PIX_FMT_YUV420P);
  for (size_t i = 0; i < frames.size(); ++i) {
    ASSERT_EQ(gl.Unit(Input(frames[i], int(i))), kWrexNoError);
    ASSERT_EQ(cpu.Unit(Input(frames[i], int(i))), kWrexNoError);
  }
  auto empty = std::make_shared<zor::MediaSample>(std::shared_ptr<AVFrame>());
  *empty->meta = *Input(frames.back(), 4)->samples_.front()->meta;
  auto again = std::make_shared<RenderInput>(std::vector<std::shared_ptr<zor::MediaSample>>{empty}, false, false, 0,
                                             nullptr, nullptr);
  ASSERT_EQ(cpu.Unit(again), kWrexNoError);
  ASSERT_EQ(gl.Unit(again), kWrexNoError);
  EXPECT_EQ(cpu.render.CpuStitchedUnits(), int64_t(frames.size()) + 1);
  ASSERT_EQ(cpu.outputs.size(), frames.size() + 1);
  ASSERT_EQ(gl.outputs.size(), frames.size() + 1);
  for (size_t i = 0; i < cpu.outputs.size(); ++i) {
    const AVFrame* got = cpu.outputs[i]->GetFrame().get();
    EXPECT_EQ(got->format, AV_PIX_FMT_YUV420P);
    EXPECT_EQ(got->colorspace, AVCOL_SPC_BT709);
    EXPECT_EQ(got->color_range, AVCOL_RANGE_MPEG);
    EXPECT_GE(Psnr(got, gl.outputs[i]->GetFrame().get()), 45.0) << i;
  }
  // Without a clip model the road reaches, nothing is drawn on the processor.
  EXPECT_EQ(gl.render.CpuStitchedUnits(), 0);
}

// A unit without a frame that the processor road cannot draw (here a crop set after the
// frames) shows the frame drawn last on that road, through GL with its maps.
TEST_F(StitchedClip, UnitWithoutAFrameLeftToGlShowsTheFrameTheProcessorDrewLast) {
  Export gl(std::make_shared<kovrender::PlaneStitchingRenderModel>(Type()), Road::kGl, AV_PIX_FMT_YUV420P);
  Export cpu(std::make_shared<kovrender::PlaneStitchingRenderModel>(Type()), Road::kCpu, AV_PIX_FMT_YUV420P);
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(gl.Unit(Input(frames[i], i)), kWrexNoError);
    ASSERT_EQ(cpu.Unit(Input(frames[i], i)), kWrexNoError);
  }
  ASSERT_EQ(cpu.render.CpuStitchedUnits(), 2);
  auto empty = std::make_shared<zor::MediaSample>(std::shared_ptr<AVFrame>());
  *empty->meta = *Input(frames[1], 2)->samples_.front()->meta;
  auto again = std::make_shared<RenderInput>(std::vector<std::shared_ptr<zor::MediaSample>>{empty}, false, false, 0,
                                             nullptr, nullptr);
  for (Export* e : {&gl, &cpu}) {
    auto notifier = std::make_shared<RenderNotifier>();
    notifier->onUpdateRenderFrame = [](int, double, double, double, double, int, bool) {};
    notifier->onGetViewportCrop = [](int, double, double, double, double, int& x, int& y, int& w, int& h) {
      x = 96, y = 48, w = 384, h = 192;
    };
    e->render.SetRenderNotifier(notifier);
    ASSERT_EQ(e->Unit(again), kWrexNoError);
    ASSERT_EQ(e->outputs.size(), 3u);
  }
  EXPECT_EQ(cpu.render.CpuStitchedUnits(), 2);
  EXPECT_GE(Psnr(cpu.outputs[2]->GetFrame().get(), gl.outputs[2]->GetFrame().get()), 45.0);
}

// What the processor road does not reproduce is drawn through GL even when it is asked for.
TEST_F(StitchedClip, ConfigurationsOutsideTheRoadDrawOnGl) {
  struct Case {
    const char* name;
    bool colourAdjust, optimise;
    std::function<void(kovrender::PlaneStitchingRenderModel&)> model;
    double rotation;
    AVPixelFormat read;
    int width, height;
  };
  const auto none = [](kovrender::PlaneStitchingRenderModel&) {};
  const Case cases[] = {
      {"colour adjust", true, false, none, 0, AV_PIX_FMT_NV12, 768, 384},
      {"fisheye alpha", false, true, none, 0, AV_PIX_FMT_NV12, 768, 384},
      {"post filter", false, false,
       [](auto& m) { m.GetPostFilters().push_back(std::make_shared<kovrender::SharpenFilter>()); }, 0,
       AV_PIX_FMT_NV12, 768, 384},
      {"logo", false, false, [](auto& m) { m.EnableLogoFeature(true); }, 0, AV_PIX_FMT_NV12, 768, 384},
      {"rotated frame", false, false, none, 90, AV_PIX_FMT_NV12, 768, 384},
      {"rgba read-back", false, false, none, 0, AV_PIX_FMT_RGBA, 768, 384},
      {"not 2:1", false, false, none, 0, AV_PIX_FMT_NV12, 640, 480},
      {"turned sphere", false, false,
       [](auto& m) { m.SetSphereRotation(glm::rotate(glm::mat4(1.0f), 0.3f, glm::vec3(1.0f, 0.0f, 0.0f))); }, 0,
       AV_PIX_FMT_NV12, 768, 384},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto model = std::make_shared<kovrender::PlaneStitchingRenderModel>(Type(true, c.colourAdjust, c.optimise));
    c.model(*model);
    Export cpu(model, Road::kCpu, c.read, c.width, c.height);
    model.reset();
    for (int i = 0; i < 2; ++i) ASSERT_EQ(cpu.Unit(Input(frames[i], i, c.rotation)), kWrexNoError);
    EXPECT_EQ(cpu.render.CpuStitchedUnits(), 0);
    ASSERT_EQ(cpu.outputs.size(), 2u);
    EXPECT_EQ(cpu.outputs[0]->GetFrame()->format, c.read);
  }
  // The same clip without them is drawn on the processor.
  Export cpu(std::make_shared<kovrender::PlaneStitchingRenderModel>(Type()), Road::kCpu, AV_PIX_FMT_NV12);
  ASSERT_EQ(cpu.Unit(Input(frames[0], 0)), kWrexNoError);
  EXPECT_EQ(cpu.render.CpuStitchedUnits(), 1);
}

// By default the road follows the context's renderer.
TEST_F(StitchedClip, DefaultRoadFollowsTheRenderer) {
  Export automatic(std::make_shared<kovrender::PlaneStitchingRenderModel>(Type()), Road::kAuto,
                   AV_PIX_FMT_NV12);
  bool software = false;
  automatic.gl.Run([&] { software = CpuStitchRoadPreferred(); });
  ASSERT_EQ(automatic.Unit(Input(frames[0], 0)), kWrexNoError);
  EXPECT_EQ(automatic.render.CpuStitchedUnits(), software ? 1 : 0);
}

}  // namespace
}  // namespace wrex::frender
