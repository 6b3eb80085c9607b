// The block sizes of the copy and SAD kernels: X(width, height) for each.
#pragma once

#define LUMO_BLOCK_SIZES_SSE2(X)                                                                                 \
  X(64, 64) X(64, 48) X(64, 32) X(64, 16) X(48, 64) X(48, 48) X(48, 24) X(48, 12) X(32, 64) X(32, 32) X(32, 24) \
  X(32, 16) X(32, 8) X(24, 48) X(24, 32) X(24, 24) X(24, 12) X(24, 6) X(16, 64) X(16, 32) X(16, 16) X(16, 12)   \
  X(16, 8) X(16, 4) X(16, 2) X(16, 1) X(12, 48) X(12, 24) X(12, 16) X(12, 12) X(12, 6) X(12, 3) X(8, 32)         \
  X(8, 16) X(8, 8) X(8, 4) X(8, 2) X(8, 1) X(6, 24) X(6, 12) X(6, 6) X(6, 3) X(4, 8) X(4, 4) X(4, 2) X(4, 1)

// Sizes with a portable kernel only.
#define LUMO_BLOCK_SIZES_PORTABLE_ONLY(X) X(3, 6) X(3, 3) X(2, 4) X(2, 2) X(2, 1)

#define LUMO_BLOCK_SIZES(X) LUMO_BLOCK_SIZES_SSE2(X) LUMO_BLOCK_SIZES_PORTABLE_ONLY(X)
