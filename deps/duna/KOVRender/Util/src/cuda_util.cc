/*
 * Resolves CUDA driver and runtime functions by name with dlopen and dlsym, either into one
 * process-wide pair of tables or into a pair owned by the caller. A table is complete or null, so
 * one null check covers its entries. The context helpers load the shared pair on demand and do
 * nothing when the driver table is null.
 */
#include "cuda_util.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "Gfx/private/gl/gfxLoader.h"
#include "StringUtil.h"
#include "llog.h"

extern "C" {
#include <libavutil/hwcontext.h>
#include <libavutil/hwcontext_cuda.h>
}

namespace kovrender {

CudaDriverFunctions* cu = nullptr;
CudaRuntimeFunctions* curt = nullptr;

namespace {

// The order must match the fields of CudaDriverFunctions, because pointers are stored by position.
// The size assertion in LoadTable catches a missing name but not two swapped ones.
const char* const kDriverSymbols[] = {
    "cuInit",          "cuDeviceGetCount",    "cuDeviceGet",        "cuDeviceGetName", "cuDeviceComputeCapability",
    "cuCtxCreate_v2",  "cuCtxSetLimit",       "cuCtxPushCurrent_v2", "cuCtxPopCurrent_v2", "cuCtxGetCurrent",
    "cuCtxSetCurrent", "cuCtxGetDevice",      "cuCtxDestroy_v2",    "cuMemAlloc_v2",   "cuMemFree_v2",
    "cuMemcpy2D_v2",   "cuGetErrorName",      "cuGetErrorString",
};
const char* const kRuntimeSymbols[] = {
    "cudaGraphicsUnregisterResource", "cudaGraphicsGLRegisterImage", "cudaGraphicsMapResources",
    "cudaGraphicsSubResourceGetMappedArray", "cudaGraphicsResourceGetMappedPointer", "cudaMalloc",
    "cudaMemcpy2DToArray", "cudaMemcpy2DFromArray", "cudaGraphicsUnmapResources", "cudaCreateTextureObject",
    "cudaDestroyTextureObject", "cudaGetDeviceProperties", "cudaMemGetInfo",
};

// Fills the table's pointer slots in symbol order, the library handle last;
// on any failure prints the missing name and gives null.
template <typename Table, size_t N>
Table* LoadTable(const char* libraryName, const char* const (&symbols)[N]) {
  static_assert(sizeof(Table) == N * sizeof(void*) + sizeof(void*), "one slot per symbol, then the library");
  auto* table = static_cast<Table*>(calloc(1, sizeof(Table)));
  void* library = dlopen(libraryName, RTLD_LAZY);
  if (!library) {
    fprintf(stderr, "Cannot load %s\n", libraryName);
    free(table);
    return nullptr;
  }
  // The table is treated as an array of pointers: symbol i goes to slot i, and the library handle
  // takes the one slot left after N symbols.
  auto* slots = reinterpret_cast<void**>(table);
  for (size_t i = 0; i < N; ++i) {
    slots[i] = dlsym(library, symbols[i]);
    if (!slots[i]) {
      fprintf(stderr, "Cannot load %s\n", symbols[i]);
      dlclose(library);
      free(table);
      return nullptr;
    }
  }
  table->library = library;
  return table;
}

template <typename Table>
void FreeTable(Table*& table) {
  if (!table) return;
  // Closing the library may unload it, so entry points copied out of the table must not be called
  // after this.
  if (table->library) dlclose(table->library);
  free(table);
  table = nullptr;
}

}  // namespace

// The two loads are independent: one table can be filled while the other is null, which is why
// Loaded tests both. Any copy of the old table pointers is invalid after the call.
void LoadCudaTables(CudaTables& tables) {
  FreeTable(tables.driver);
  tables.driver = LoadTable<CudaDriverFunctions>("libcuda.so.1", kDriverSymbols);
  LOG(1) << "load cuda result: " << (tables.driver ? 0 : -1);
  FreeTable(tables.runtime);
  tables.runtime = LoadTable<CudaRuntimeFunctions>("libcudart.so.8.0.61", kRuntimeSymbols);
  LOG(1) << "load cuda runtime result: " << (tables.runtime ? 0 : -1);
}

bool CudaCallFailed(const char* call, int error) {
  if (error == 0) return false;
  LOG(3) << call << " failed " << error;
  return true;
}

bool IsNvidiaGlVendor(const char* user) {
  // glGetString gives null when no context is current; the vendor is then taken as empty and the
  // answer is false.
  const GLubyte* text = glGetString(GL_VENDOR);
  const std::string vendor = text ? reinterpret_cast<const char*>(text) : "";
  if (brenk::StringStartsWithIgnoreCase(vendor, "NVIDIA")) return true;
  LOG(1) << "current opengl vendor is: " << vendor << ", not NVIDIA, cuda texture " << user << " disabled";
  return false;
}

void CudaUtil::LoadFunctions() {
  static std::once_flag once;
  // Runs once even if loading fails, so a library that appears later in the process is not picked
  // up.
  std::call_once(once, [] {
    cu = LoadTable<CudaDriverFunctions>("libcuda.so.1", kDriverSymbols);
    curt = LoadTable<CudaRuntimeFunctions>("libcudart.so.8.0.61", kRuntimeSymbols);
  });
}

void* CudaUtil::CudaContextFromFrame(const AVFrame* frame) {
  // The format is checked before the casts because hwctx has the CUDA layout only for a CUDA
  // device.
  if (!frame || frame->format != AV_PIX_FMT_CUDA || !frame->hw_frames_ctx) return nullptr;
  const auto* frames = reinterpret_cast<const AVHWFramesContext*>(frame->hw_frames_ctx->data);
  if (!frames->device_ctx || !frames->device_ctx->hwctx) return nullptr;
  return static_cast<const AVCUDADeviceContext*>(frames->device_ctx->hwctx)->cuda_ctx;
}

bool CudaUtil::CudaPushContext(void* context) {
  LoadFunctions();
  if (!cu) return false;
  CUcontext current = nullptr;
  cu->cuCtxGetCurrent(&current);
  cu->cuCtxPushCurrent_v2(static_cast<CUcontext>(context));
  return true;
}

// Pair this with a CudaPushContext that returned true. Both test the same table, which this code
// sets only once, so without the driver neither touches the context stack.
void CudaUtil::CudaPopContext() {
  LoadFunctions();
  if (!cu) return;
  CUcontext popped = nullptr;
  cu->cuCtxPopCurrent_v2(&popped);
}

}  // namespace kovrender
