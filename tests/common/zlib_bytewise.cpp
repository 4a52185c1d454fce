/*
 * Runs zlib's inflate over an in-memory stream with room for a single output byte per call, so
 * matches must be copied from zlib's own window, not from output of the same call.
 */
#include "tests/common/zlib_bytewise.h"

#include <zlib.h>

namespace lumora_test {

bool inflate_bytewise(const std::vector<unsigned char> &stream, std::vector<unsigned char> *out,
                      std::string *message) {
    z_stream z{};
    // Window bits 0: the window the header declares, no larger.
    if (inflateInit2(&z, 0) != Z_OK) return false;
    z.next_in = const_cast<Bytef *>(stream.data());
    z.avail_in = uInt(stream.size());
    bool ended = false;
    for (;;) {
        unsigned char byte;
        z.next_out = &byte;
        z.avail_out = 1;
        const int ret = inflate(&z, Z_NO_FLUSH);
        // The call that reports the end may consume just the trailer and write nothing.
        if (z.avail_out == 0) out->push_back(byte);
        if (ret == Z_STREAM_END) {
            ended = true;
            break;
        }
        // Truncated input also stops here: a call that makes no progress returns Z_BUF_ERROR.
        if (ret != Z_OK) {
            *message = z.msg != nullptr ? z.msg : "inflate failed";
            break;
        }
    }
    if (ended && z.avail_in != 0) {
        *message = "bytes after the stream";
        ended = false;
    }
    inflateEnd(&z);
    return ended;
}

}  // namespace lumora_test
