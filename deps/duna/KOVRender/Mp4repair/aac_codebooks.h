// The Huffman codebooks of AAC: scale factor differences and the eleven spectral books, each a
// table of codewords in the order of the values they stand for.
#pragma once

#include <cstdint>

#include "aac_bits.h"

namespace zor {
namespace mp4repair {

struct AacCodeword {
  uint32_t code;
  uint8_t length;
};

struct AacSpectralBook {
  const AacCodeword* words;
  int size;
  int dimension;  // values per codeword: 4 (books 1-4) or 2
  bool signs;     // unsigned values: a sign bit follows for each value that is not zero
  int modulo;     // values of one position: the index is a number in this base
  int offset;     // subtracted from each digit (signed books)
};

// Scale factor differences: index 60 is no change.
const AacCodeword* AacScalefactorBook();
constexpr int kAacScalefactorWords = 121;
constexpr int kAacScalefactorZero = 60;

// Spectral books 1…11; null for others.
const AacSpectralBook* AacSpectral(int book);

// The value index of the next scale factor codeword; -1 when the bytes end inside it.
int ReadScalefactorIndex(AacBits& bits);

// Reads `count` codewords of spectral book 1…11 with the sign bits and escapes behind them;
// false where the bytes end inside them or an escape is too long. Adds the escapes read.
bool SkipSpectralWords(AacBits& bits, int book, int count, int* escapes);

// The values of a spectral codeword (dimension of them, signs not applied).
void SpectralValues(const AacSpectralBook& book, int index, int* values);

}  // namespace mp4repair
}  // namespace zor
