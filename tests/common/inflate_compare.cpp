/*
 * Runs zlib's inflate and the codec's own Inflater in lockstep over one stream and describes the
 * first call at which they differ, or returns an empty string. Both get the same input pieces and
 * output windows, and after each call the result, message, remaining input, remaining room and new
 * bytes are compared.
 */
#include "tests/common/inflate_compare.h"

#include "read/inflate_stream.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

namespace lumora_test {
namespace {

uint32_t zlib_adler(uint32_t adler, const void *data, size_t length) {
    return static_cast<uint32_t>(::adler32(adler, static_cast<const Bytef *>(data), static_cast<uInt>(length)));
}

std::string text(const char *msg) { return msg != nullptr ? msg : "(none)"; }

}  // namespace

// `pieces` and `windows` are reused cyclically and must not be empty, since their sizes serve as
// divisors.
std::string compare_inflaters(const unsigned char *stream, size_t size,
                              const std::vector<unsigned> &pieces,
                              const std::vector<unsigned> &windows) {
    z_stream ref{};
    if (inflateInit(&ref) != Z_OK) return "zlib init failed";
    void *memory = std::malloc(lumora::flate::inflater_size());
    lumora::flate::Inflater *own = lumora::flate::inflater_init(memory, zlib_adler);
    z_stream mine{};

    std::vector<unsigned char> out_ref, out_mine;
    size_t fed = 0, piece = 0, window = 0;
    std::string diff;
    for (long call = 0; diff.empty(); ++call) {
        // Looking at `ref` alone is enough: a difference in the remaining input or room would
        // already have ended the loop.
        if (ref.avail_in == 0) {
            if (fed == size) break;
            // Pieces {1, 100} on a stream of 50 bytes feed 1 byte, then the remaining 49.
            size_t n = pieces[piece++ % pieces.size()];
            if (n > size - fed) n = size - fed;
            ref.next_in = const_cast<Bytef *>(stream + fed);
            ref.avail_in = static_cast<uInt>(n);
            mine.next_in = ref.next_in;
            mine.avail_in = ref.avail_in;
            fed += n;
        }
        if (ref.avail_out == 0) {
            const unsigned n = windows[window++ % windows.size()];
            out_ref.assign(n, 0xa5);
            out_mine.assign(n, 0xa5);
            ref.next_out = out_ref.data();
            ref.avail_out = n;
            mine.next_out = out_mine.data();
            mine.avail_out = n;
        }
        // Room before the call marks where its output starts. In a window of 32 with 20 free
        // before and 5 after, 15 bytes from offset 12 are compared.
        const unsigned room = ref.avail_out;
        const int r_ref = inflate(&ref, Z_PARTIAL_FLUSH);
        const int r_mine = lumora::flate::inflater_run(own, &mine);
        std::ostringstream what;
        // Only the first mismatch is reported. Messages count only when the shared result is not
        // Z_OK.
        if (r_ref != r_mine) what << "result " << r_ref << " / " << r_mine;
        else if (r_ref != Z_OK && text(ref.msg) != text(mine.msg))
            what << "message '" << text(ref.msg) << "' / '" << text(mine.msg) << "'";
        else if (ref.avail_in != mine.avail_in) what << "input left " << ref.avail_in << " / " << mine.avail_in;
        else if (ref.avail_out != mine.avail_out) what << "room left " << ref.avail_out << " / " << mine.avail_out;
        else if (std::memcmp(out_ref.data() + (out_ref.size() - room), out_mine.data() + (out_mine.size() - room),
                             room - ref.avail_out) != 0)
            what << "output bytes";
        if (!what.str().empty()) {
            std::ostringstream full;
            full << "call " << call << " (total out " << ref.total_out << "): " << what.str();
            diff = full.str();
        }
        // Both sides returned the same code here, so the end of the stream or a common error
        // finishes the comparison without a difference.
        if (r_ref != Z_OK) break;
    }
    inflateEnd(&ref);
    std::free(memory);
    return diff;
}

}  // namespace lumora_test
