/* CUDA driver types, compile level only: no CUDA toolkit on this platform. */
#ifndef ZOR_CUDA_STANDIN_H
#define ZOR_CUDA_STANDIN_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CUDA_VERSION 8000
#define CUDAAPI

typedef int CUresult;
typedef int CUdevice;
typedef unsigned long long CUdeviceptr;
typedef struct CUctx_st* CUcontext;
typedef struct CUstream_st* CUstream;
typedef struct CUDA_MEMCPY2D_st CUDA_MEMCPY2D;
typedef int CUlimit;

#define CUDA_SUCCESS 0

#ifdef __cplusplus
}
#endif

#endif
