// CUDA entry points resolved by name at first use, and a decoder's CUDA
// context pushed around GPU work. Without the libraries both tables stay
// null and every CUDA path does nothing.
#pragma once

#include <cuda.h>
#include <cuda_runtime_api.h>

extern "C" {
#include <libavutil/frame.h>
}

namespace kovrender {

// Entry points the renderer names but does not call yet; typed on first use.
using CudaEntry = void (*)();

struct CudaDriverFunctions {
  CudaEntry cuInit;
  CudaEntry cuDeviceGetCount;
  CudaEntry cuDeviceGet;
  CudaEntry cuDeviceGetName;
  CudaEntry cuDeviceComputeCapability;
  CudaEntry cuCtxCreate_v2;
  CudaEntry cuCtxSetLimit;
  CUresult (*cuCtxPushCurrent_v2)(CUcontext);
  CUresult (*cuCtxPopCurrent_v2)(CUcontext*);
  CUresult (*cuCtxGetCurrent)(CUcontext*);
  CudaEntry cuCtxSetCurrent;
  CudaEntry cuCtxGetDevice;
  CudaEntry cuCtxDestroy_v2;
  CudaEntry cuMemAlloc_v2;
  CudaEntry cuMemFree_v2;
  CudaEntry cuMemcpy2D_v2;
  CudaEntry cuGetErrorName;
  CudaEntry cuGetErrorString;
  void* library;
};

struct CudaRuntimeFunctions {
  CudaEntry cudaGraphicsUnregisterResource;
  CudaEntry cudaGraphicsGLRegisterImage;
  CudaEntry cudaGraphicsMapResources;
  CudaEntry cudaGraphicsSubResourceGetMappedArray;
  CudaEntry cudaGraphicsResourceGetMappedPointer;
  CudaEntry cudaMalloc;
  CudaEntry cudaMemcpy2DToArray;
  CudaEntry cudaMemcpy2DFromArray;
  CudaEntry cudaGraphicsUnmapResources;
  CudaEntry cudaCreateTextureObject;
  CudaEntry cudaDestroyTextureObject;
  CudaEntry cudaGetDeviceProperties;
  CudaEntry cudaMemGetInfo;
  void* library;
};

// Null until loaded, and when the library or one of its symbols is missing.
extern CudaDriverFunctions* cu;
extern CudaRuntimeFunctions* curt;

// One user's own pair of tables.
struct CudaTables {
  CudaDriverFunctions* driver = nullptr;
  CudaRuntimeFunctions* runtime = nullptr;
  bool Loaded() const { return driver && runtime; }
};
// Frees the pair's earlier tables, loads new ones ("Cannot load %s" on
// standard error for the first missing library or name) and logs
// "load cuda result: " and "load cuda runtime result: " with 0 or -1.
void LoadCudaTables(CudaTables& tables);
// Whether the current GL driver is NVIDIA's; otherwise logs the vendor line
// ending in ", not NVIDIA, cuda texture <user> disabled".
bool IsNvidiaGlVendor(const char* user);
// An entry point typed for its call.
template <typename F>
F CudaCall(CudaEntry entry) {
  return reinterpret_cast<F>(entry);
}

// The context made current with the tables' driver for a scope, and
// restored on every path out.
class CudaContextScope {
 public:
  CudaContextScope(const CudaTables& tables, void* context) : tables_(tables) {
    tables_.driver->cuCtxPushCurrent_v2(static_cast<CUcontext>(context));
  }
  ~CudaContextScope() {
    CUcontext popped = nullptr;
    tables_.driver->cuCtxPopCurrent_v2(&popped);
  }
  CudaContextScope(const CudaContextScope&) = delete;
  CudaContextScope& operator=(const CudaContextScope&) = delete;

 private:
  const CudaTables& tables_;
};

// Logs "<call> failed <error>" for a non-zero error.
bool CudaCallFailed(const char* call, int error);

// Signatures of the runtime entry points of GL interoperability.
namespace cudart {
using RegisterImage = cudaError_t (*)(cudaGraphicsResource_t*, uint32_t, uint32_t, uint32_t);
using UnregisterResource = cudaError_t (*)(cudaGraphicsResource_t);
using MapResources = cudaError_t (*)(int, cudaGraphicsResource_t*, cudaStream_t);
using MappedArray = cudaError_t (*)(cudaArray_t*, cudaGraphicsResource_t, uint32_t, uint32_t);
using CopyToArray = cudaError_t (*)(cudaArray_t, size_t, size_t, const void*, size_t, size_t, size_t, cudaMemcpyKind);
using CopyFromArray = cudaError_t (*)(void*, size_t, cudaArray_t, size_t, size_t, size_t, size_t, cudaMemcpyKind);
using CtxGetDevice = CUresult (*)(CUdevice*);
using ComputeCapability = CUresult (*)(int*, int*, CUdevice);
}  // namespace cudart

class CudaUtil {
 public:
  // The CUDA context behind a CUDA hardware frame; null for any other frame.
  static void* CudaContextFromFrame(const AVFrame* frame);
  // Whether the driver table is loaded (the context is pushed only then).
  static bool CudaPushContext(void* context);
  static void CudaPopContext();
  // Loads both tables once per process.
  static void LoadFunctions();
};

}  // namespace kovrender
