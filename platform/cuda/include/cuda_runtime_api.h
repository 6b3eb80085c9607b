/* CUDA runtime types of GL interoperability, compile level only: no CUDA
 * toolkit on this platform. */
#ifndef ZOR_CUDA_RUNTIME_STANDIN_H
#define ZOR_CUDA_RUNTIME_STANDIN_H

#include <cuda.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int cudaError_t;
#define cudaSuccess 0
typedef struct cudaGraphicsResource* cudaGraphicsResource_t;
typedef struct cudaArray* cudaArray_t;
typedef struct CUstream_st* cudaStream_t;

enum cudaMemcpyKind {
  cudaMemcpyHostToHost = 0,
  cudaMemcpyHostToDevice = 1,
  cudaMemcpyDeviceToHost = 2,
  cudaMemcpyDeviceToDevice = 3,
};

#define cudaGraphicsRegisterFlagsNone 0
#define cudaGraphicsRegisterFlagsWriteDiscard 2

#ifdef __cplusplus
}
#endif

#endif
