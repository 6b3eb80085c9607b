/*
 * Forwards the engine heap to the C library; Copy swaps its pointers because memcpy takes the
 * destination first.
 */
#include "Core/Memory.h"

#include <cstdlib>
#include <cstring>

namespace Torvik {

void* Memory::Alloc(int32_t size) { return std::malloc(static_cast<size_t>(size)); }

void Memory::Free(void* block) { std::free(block); }

void Memory::Copy(const void* src, void* dst, int32_t size) {
  std::memcpy(dst, src, static_cast<size_t>(size));
}

}  // namespace Torvik
