// Placeholder context; no operation uses its handle.
#pragma once

namespace repair {

class CudaContext {
 public:
  CudaContext() = default;
  void* handle_ = nullptr;
};

}  // namespace repair
