// Chunk type names the readers and writers compare and emit: four ASCII
// letters and a NUL each.
#include "core/priv.h"

extern "C" {

// A const array at namespace scope has internal linkage in C++, even inside extern "C", unless an
// earlier declaration makes it extern.
const char png_IHDR[5] = {'I', 'H', 'D', 'R', '\0'};
const char png_IDAT[5] = {'I', 'D', 'A', 'T', '\0'};
const char png_IEND[5] = {'I', 'E', 'N', 'D', '\0'};
const char png_PLTE[5] = {'P', 'L', 'T', 'E', '\0'};
// From here on the first letter is lowercase, which marks a chunk as ancillary: bit 0x20 is set in
// 'b' (0x62) but clear in 'P' (0x50).
const char png_bKGD[5] = {'b', 'K', 'G', 'D', '\0'};
const char png_cHRM[5] = {'c', 'H', 'R', 'M', '\0'};
const char png_gAMA[5] = {'g', 'A', 'M', 'A', '\0'};
const char png_hIST[5] = {'h', 'I', 'S', 'T', '\0'};
const char png_iCCP[5] = {'i', 'C', 'C', 'P', '\0'};
// A lowercase last letter lets an editor that does not know the chunk keep it after changing the
// image data.
const char png_iTXt[5] = {'i', 'T', 'X', 't', '\0'};
const char png_oFFs[5] = {'o', 'F', 'F', 's', '\0'};
const char png_pCAL[5] = {'p', 'C', 'A', 'L', '\0'};
const char png_sCAL[5] = {'s', 'C', 'A', 'L', '\0'};
const char png_pHYs[5] = {'p', 'H', 'Y', 's', '\0'};
const char png_sBIT[5] = {'s', 'B', 'I', 'T', '\0'};
const char png_sPLT[5] = {'s', 'P', 'L', 'T', '\0'};
const char png_sRGB[5] = {'s', 'R', 'G', 'B', '\0'};
const char png_tEXt[5] = {'t', 'E', 'X', 't', '\0'};
const char png_tIME[5] = {'t', 'I', 'M', 'E', '\0'};
const char png_tRNS[5] = {'t', 'R', 'N', 'S', '\0'};
const char png_zTXt[5] = {'z', 'T', 'X', 't', '\0'};

const char png_cICP[5] = {'c', 'I', 'C', 'P', '\0'};
const char png_mDCV[5] = {'m', 'D', 'C', 'V', '\0'};
const char png_cLLI[5] = {'c', 'L', 'L', 'I', '\0'};
// Safe to copy by its final 'f', unlike cICP, mDCV and cLLI.
const char png_eXIf[5] = {'e', 'X', 'I', 'f', '\0'};

}  // extern "C"
