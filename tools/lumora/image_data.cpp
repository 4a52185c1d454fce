/*
 * Inflates the image data straight from the file to measure it, keeping no pixels. The geometry
 * gives the length and number of the filtered rows, and examine_image_data uses them to find each
 * row's filter byte among the inflated bytes. One zlib stream runs across the IDAT chunks, so the
 * inflater and the position within the row carry over from chunk to chunk. Trouble is worded in
 * `problem`, beside the counts gathered up to then.
 */
#include "tools/lumora/image_data.h"

#include "core/png.h"
#include "tools/lumora/read_png.h"

#include <algorithm>
#include <cstring>
#include <vector>
#include <zlib.h>

namespace lumora_tool {

const char *level_hint_name(int level) {
    static const char *names[4] = {"fastest", "fast", "default", "maximum"};
    return level >= 0 && level < 4 ? names[level] : "unknown";
}

const char *filter_type_name(int type) {
    static const char *names[5] = {"none", "sub", "up", "average", "paeth"};
    return type >= 0 && type < 5 ? names[type] : "unknown";
}

namespace {

// The length of every filtered row in stream order, each with its filter
// byte, as (length, count) runs: one run per interlace pass.
std::vector<std::pair<uint64_t, uint64_t>> row_runs(const ImageGeometry &g) {
    uint64_t bits = (uint64_t)channels_of(g.color_type) * (uint64_t)g.bit_depth;
    std::vector<std::pair<uint64_t, uint64_t>> runs;
    if (!g.interlaced) {
        // Bits round up to whole bytes behind the filter byte: 10 pixels of 1 bit give 1 + 17 / 8
        // = 3 bytes.
        runs.emplace_back(1 + ((uint64_t)g.width * bits + 7) / 8, g.height);
        return runs;
    }
    for (int p = 0; p < 7; ++p) {
        const uint32_t x0 = (uint32_t)png_pass_start[p], y0 = (uint32_t)png_pass_ystart[p];
        // A pass without columns or rows puts nothing in the stream, not even filter bytes.
        // Skipping it also keeps the unsigned subtractions below from wrapping.
        if (g.width <= x0 || g.height <= y0) continue;
        uint64_t w = (g.width - x0 + png_pass_inc[p] - 1) / png_pass_inc[p];
        uint64_t h = (g.height - y0 + png_pass_yinc[p] - 1) / png_pass_yinc[p];
        runs.emplace_back(1 + (w * bits + 7) / 8, h);
    }
    return runs;
}

}  // namespace

ImageDataDetail examine_image_data(FILE *fp, const ChunkWalk &walk, const ImageGeometry &g) {
    ImageDataDetail r;
    r.examined = true;
    std::vector<std::pair<uint64_t, uint64_t>> runs = row_runs(g);
    for (const auto &run : runs) r.expected += run.first * run.second;
    size_t run = 0;
    uint64_t rows_left = runs.empty() ? 0 : runs[0].second, at_in_row = 0;

    z_stream z;
    std::memset(&z, 0, sizeof z);
    if (inflateInit(&z) != Z_OK) {
        r.problem = "cannot start inflating";
        return r;
    }
    std::vector<unsigned char> in, out(65536);
    bool first = true, ended = false;
    for (const auto &c : walk.chunks) {
        if (c.name != "IDAT") continue;
        ++r.idat_chunks;
        r.compressed += c.length;
        // Chunks are counted above even when their data is not inflated, so the totals cover the
        // whole walk after the stream has ended or failed.
        if (ended || !c.complete) continue;
        in.resize(c.length);
        // The 8 bytes skipped are the chunk's length and type fields.
        if (std::fseek(fp, (long)(c.offset + 8), SEEK_SET) != 0 ||
            std::fread(in.data(), 1, in.size(), fp) != in.size()) {
            r.problem = "cannot read an IDAT chunk";
            ended = true;
            continue;
        }
        if (first && in.size() >= 2) {
            first = false;
            unsigned cmf = in[0], flg = in[1];
            // For the bytes 0x78 0x9C: the method is 8, 30876 is 31 * 996, the window is 1 << 15 =
            // 32768 and the level hint is 2. The result is only recorded; inflate makes its own
            // check.
            r.zlib_header_ok = (cmf & 15) == 8 && (cmf * 256 + flg) % 31 == 0 && (cmf >> 4) <= 7;
            r.window = 1u << ((cmf >> 4) + 8);
            r.level_hint = (int)(flg >> 6);
        }
        z.next_in = in.data();
        z.avail_in = (uInt)in.size();
        while (z.avail_in > 0 && !ended) {
            z.next_out = out.data();
            z.avail_out = (uInt)out.size();
            int rc = inflate(&z, Z_NO_FLUSH);
            size_t got = out.size() - z.avail_out;
            r.inflated += got;
            // Only the first byte of each row is looked at: step from one
            // row's start to the next.
            for (size_t i = 0; i < got && run < runs.size();) {
                if (at_in_row == 0) {
                    if (out[i] < 5) ++r.filters[out[i]];
                    else ++r.bad_filters;
                }
                // Goes to the end of the row or of the buffer, whichever is nearer. With rows of
                // 100 bytes, a full buffer ends 36 bytes into row 656, and the next one starts
                // with 64 still to go.
                const uint64_t step = std::min<uint64_t>(runs[run].first - at_in_row, got - i);
                i += (size_t)step;
                at_in_row += step;
                if (at_in_row == runs[run].first) {
                    at_in_row = 0;
                    // Past the last run the loop above stops, so surplus bytes count in `inflated`
                    // but are not taken for filter types.
                    if (--rows_left == 0 && ++run < runs.size()) rows_left = runs[run].second;
                }
            }
            if (rc == Z_STREAM_END) {
                ended = true;
            } else if (rc != Z_OK) {
                r.problem = z.msg != nullptr ? z.msg : "damaged compressed data";
                ended = true;
            } else if (r.inflated > r.expected + 65536) {
                // Bounds the work on a small stream that inflates to far more than the header
                // calls for.
                r.problem = "more data than the image needs";
                ended = true;
            }
        }
    }
    inflateEnd(&z);
    std::rewind(fp);
    return r;
}

}  // namespace lumora_tool
