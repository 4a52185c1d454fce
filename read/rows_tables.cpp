// The Adam7 interlace tables shared by the readers and the writer, and the
// 64-bit objects that the library exports for binary compatibility.
#include "core/png.h"

extern "C" {

const int png_pass_start[7] = {0, 4, 0, 2, 0, 1, 0};
const int png_pass_inc[7] = {8, 8, 4, 4, 2, 2, 1};
const int png_pass_ystart[7] = {0, 0, 4, 0, 2, 0, 1};
const int png_pass_yinc[7] = {8, 8, 8, 4, 4, 2, 2};
const int png_pass_mask[7] = {0x80, 0x08, 0x88, 0x22, 0xaa, 0x55, 0xff};
const int png_pass_dsp_mask[7] = {0xff, 0x0f, 0xff, 0x33, 0xff, 0x55, 0xff};
const int png_pass_width[7] = {8, 4, 4, 2, 2, 1, 1};

// Nothing inside the library reads or writes these; they keep the exported
// data of earlier releases present with their original values.
uint64_t _ActiveMask = 0;
uint64_t _ActiveMask2 = 0;
uint64_t _ActiveMaskEnd = 0;
uint64_t _ShiftBpp = 0;
uint64_t _ShiftRem = 0;
extern const uint64_t _LBCarryMask = 0x0101010101010101ull;
extern const uint64_t _HBClearMask = 0x7f7f7f7f7f7f7f7full;

}  // extern "C"

namespace {
// Each pass's display run reaches exactly to the next group of its columns,
// which is what lets row combining copy runs of an expanded row in place.
constexpr int kStart[7] = {0, 4, 0, 2, 0, 1, 0};
constexpr int kInc[7] = {8, 8, 4, 4, 2, 2, 1};
constexpr int kWidth[7] = {8, 4, 4, 2, 2, 1, 1};
constexpr bool runs_fit() {
    for (int p = 0; p < 7; ++p)
        if (kStart[p] + kWidth[p] > kInc[p]) return false;
    return true;
}
static_assert(runs_fit(), "a display run must end before the pass's next column");
}  // namespace
