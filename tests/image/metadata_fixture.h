// A file carrying one of each chunk the metadata record describes.
#ifndef LUMORA_TESTS_IMAGE_METADATA_FIXTURE_H
#define LUMORA_TESTS_IMAGE_METADATA_FIXTURE_H

#include <vector>

namespace lumora_test {

// 9x7 palette image with tRNS, bKGD and sBIT, plus gAMA, cHRM, pHYs, oFFs,
// tIME, tEXt, zTXt, two iTXt (plain and compressed, one after IDAT) and an
// unknown chunk "ruSt" before IDAT.
std::vector<unsigned char> metadata_png(int interlace = 0);

}  // namespace lumora_test

#endif
