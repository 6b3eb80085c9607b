// 2:1 reduction and half-sample interpolation of 8-bit planes for the super clip.
#pragma once

namespace lumo {
namespace block_flow {

// dst: W x H reduction of the 2W x 2H source; every dst row needs room for 2W samples.
void RB2BilinearFiltered(unsigned char* dst, const unsigned char* src, int dst_pitch, int src_pitch, int W, int H);
void RB2BilinearFilteredHorizontalInplace(unsigned char* plane, int pitch, int W, int H);

// Half-sample planes of a W x H source: right (Horizontal*), down (Vertical*), right and down (Diagonal*).
void HorizontalBilin(unsigned char* dst, const unsigned char* src, int dst_pitch, int src_pitch, int W, int H);
void VerticalBilin(unsigned char* dst, const unsigned char* src, int dst_pitch, int src_pitch, int W, int H);
void DiagonalBilin(unsigned char* dst, const unsigned char* src, int dst_pitch, int src_pitch, int W, int H);
void HorizontalWiener(unsigned char* dst, const unsigned char* src, int dst_pitch, int src_pitch, int W, int H);
void VerticalWiener(unsigned char* dst, const unsigned char* src, int dst_pitch, int src_pitch, int W, int H);
void HorizontalBicubic(unsigned char* dst, const unsigned char* src, int dst_pitch, int src_pitch, int W, int H);
void VerticalBicubic(unsigned char* dst, const unsigned char* src, int dst_pitch, int src_pitch, int W, int H);

}  // namespace block_flow
}  // namespace lumo
