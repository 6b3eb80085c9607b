// The dual-fisheye plane stitch of an export drawn on the processor: the
// picture the plane stitching model's GL program draws from the same frame and
// maps (the lens positions and left-lens weight of the stitcher's maps, fusion
// recovery), sampled as the GL texture units sample and turned into the
// output's planes as the texture reader turns the drawn pixels. Taken where
// the GL renderer is itself a software one.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include <glm/glm.hpp>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "asset/media_sample.h"
#include "image_cpu_data.h"
#include "render_model.h"

namespace wrex::frender {

// What the draw of one clip's model needs besides the frame and its maps.
struct CpuStitchGeometry {
  int width = 0, height = 0;        // output
  int mapWidth = 0, mapHeight = 0;  // lens-position, weight and fusion maps
  // The program's rotation of an output direction into the maps' directions.
  glm::mat3 rotation{1.0f};
  bool fusion = false;
  // Of the picture's box filter: one texel fetch per lens sample up to 2.
  bool fractionalBox = false;

  bool operator==(const CpuStitchGeometry& o) const;
};

// The maps of one frame as the stitch object binds them, all of the map
// size; the fusion maps are read only with fusion on.
struct CpuStitchMaps {
  std::shared_ptr<kovrender::ImageCPUData> uv;     // RGBA32F: left u, v, right u, v
  std::shared_ptr<kovrender::ImageCPUData> alpha;  // R32F: weight of the left lens
  std::shared_ptr<kovrender::ImageCPUData> leftFusion, rightFusion;  // RGBA32F
};

// The geometry of a model whose draw into a width x height export this road
// reproduces: a plane stitching model of one two-lens picture drawn through
// the stitcher's external maps, with or without fusion, no colour adjustment
// or fisheye alpha, unstabilised, its rotation about the vertical axis only,
// the default camera, no logo, sticker or post filter, a 2:1 target. Empty
// otherwise.
std::optional<CpuStitchGeometry> CpuStitchGeometryOf(kovrender::RenderModel* model, int width, int height);

// True when the road draws this frame of the geometry's model into `read`: a
// software 8-bit 4:2:0 frame (planar or NV12) of even sides without rotation,
// no larger than twice the output's height (one texel fetch per sample), read
// back as 4:2:0 planar or NV12.
bool CpuStitchTakes(const CpuStitchGeometry& geometry, const zor::MediaSample& sample, AVPixelFormat read);

// True when the current GL context's renderer is a software one
// (SoftwareGlRenderer). ZOR_EXPORT_STITCH_ROAD=cpu or =gl sets the answer.
bool CpuStitchRoadPreferred();

struct CpuStitchTables;

}  // namespace wrex::frender

namespace kovrender {
class ThreadPool;
}  // namespace kovrender

namespace wrex::frender {

// The row kernels, narrowest first; all draw the same bytes.
enum class CpuStitchKernel { kScalar, kAvx2, kAvx512 };

class CpuStitchRoad {
 public:
  // The faster vector kernel on this processor where `vectorKernel` is set;
  // the scalar kernel otherwise. Where the processor runs both, the first
  // draws of 16 or more columns take them in turn and later ones the one of
  // the least processor time: AVX-512's gathers are slower than AVX2's
  // windows on some processors.
  explicit CpuStitchRoad(bool vectorKernel = true);
  // The widest kernel the processor runs up to `widest`.
  explicit CpuStitchRoad(CpuStitchKernel widest);
  ~CpuStitchRoad();
  CpuStitchRoad(const CpuStitchRoad&) = delete;
  CpuStitchRoad& operator=(const CpuStitchRoad&) = delete;

  // Draws `src` through the maps into `dst` (allocated, of the geometry's
  // size, its colour stamped): false for maps of other sizes than the
  // geometry's, leaving `dst` as it was. The tables of a geometry are made
  // at its first draw. Bands of rows are drawn by the calling thread and a pool
  // of one worker for each other processor the process may run on.
  bool Draw(const CpuStitchGeometry& geometry, const AVFrame& src, const CpuStitchMaps& maps, AVFrame& dst);

  // True when draws of 8 or more columns take a vector kernel.
  bool VectorKernel() const { return kernel_ != CpuStitchKernel::kScalar; }
  // The kernel of the next draw of 16 or more columns (narrower ones take AVX2).
  CpuStitchKernel Kernel() const { return kernel_; }
  // True while the first draws try both vector kernels.
  bool Choosing() const { return choosing_; }

 private:
  // Counts a draw of the current kernel, of `seconds` of processor time, and takes the next one.
  void Timed(double seconds);

  std::unique_ptr<CpuStitchTables> tables_;
  CpuStitchKernel kernel_ = CpuStitchKernel::kScalar;
  bool choosing_ = false;
  // The least processor seconds of a draw of each vector kernel so far (AVX2, AVX-512) and their counts.
  double shortest_[2] = {0, 0};
  int draws_[2] = {0, 0};
  int threads_ = 1;  // processors the process may run on
  std::unique_ptr<kovrender::ThreadPool> pool_;
};

}  // namespace wrex::frender
