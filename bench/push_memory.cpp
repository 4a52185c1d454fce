// Peak heap of the push reader against the sequential reader.
//
//   bench_push_memory [file.png ...]
//
// For every file (default: the PNG suite, the real-world corpus, and
// generated files with large, hostile or many chunks) the peak of the bytes
// the codec has allocated at one time, counted through its allocator hooks,
// for a sequential decode read row by row and for the same decode pushed in
// pieces of 1, 7 and 4096 bytes.  The push columns give the push peak less
// the sequential one; the goal is at most 64 KiB for every file and piece
// size.  Exits non-zero when a file misses it.
#include "tests/common/fixture.h"
#include "tests/common/peak_heap.h"
#include "tests/common/png_chunks.h"
#include "tests/common/png_encode.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include <dirent.h>

using namespace lumora_test;

namespace {

struct Input {
    std::string name;
    std::vector<unsigned char> file;
    HeapSetup setup;
};

constexpr size_t kMiB = size_t(1) << 20;
constexpr size_t kGoal = 64 << 10;
constexpr size_t kPieces[] = {1, 7, 4096};

std::vector<unsigned char> small_image() {
    ImageSpec s;
    s.width = 16;
    s.height = 16;
    s.color_type = 2;
    return encode_png(s);
}

std::vector<unsigned char> filled(size_t n, bool keyword) {
    std::vector<unsigned char> data(n, 'a');
    if (keyword && n > 3) data[3] = 0;
    return data;
}

// A zTXt (or iCCP) body: keyword, NUL, method 0, then `inflated` zero
// bytes deflated.
std::vector<unsigned char> compressed_body(const char *keyword, size_t inflated) {
    std::vector<unsigned char> body(keyword, keyword + std::strlen(keyword));
    body.push_back(0);
    body.push_back(0);
    const std::vector<unsigned char> z = zlib_compress(std::string(inflated, '\0'));
    body.insert(body.end(), z.begin(), z.end());
    return body;
}

// Large-chunk and hostile files: what each exercises is in its name.
std::vector<Input> generated() {
    const std::vector<unsigned char> base = small_image();
    HeapSetup keep, ignore_text;
    keep.keep_unknown = true;
    ignore_text.ignore = "tEXt";
    std::vector<Input> out;
    auto before_idat = [&](const char *name, RawChunk c, HeapSetup setup = {}) {
        out.push_back({name, insert_chunk(base, "IDAT", std::move(c)), setup});
    };
    before_idat("gen: unknown 8 MiB, skipped", {"prVt", filled(8 * kMiB, false)});
    before_idat("gen: unknown 8 MiB, kept", {"prVt", filled(8 * kMiB, false)}, keep);
    before_idat("gen: unknown 16 MiB, over the cap", {"prVt", filled(16 * kMiB, false)}, keep);
    before_idat("gen: tEXt 8 MiB, read", {"tEXt", filled(8 * kMiB, true)});
    before_idat("gen: tEXt 8 MiB, caller skips tEXt", {"tEXt", filled(8 * kMiB, true)}, ignore_text);
    // The push reader keeps text after a CRC warning, the sequential one
    // drops it: the push decode holds the stored text more.
    before_idat("gen: tEXt 4 MiB, wrong CRC (push keeps it)", {"tEXt", filled(4 * kMiB, true), true});
    before_idat("gen: zTXt inflating to 7 MiB", {"zTXt", compressed_body("Comment", 7 * kMiB)});
    before_idat("gen: zTXt inflating past the cap", {"zTXt", compressed_body("Bomb", 64 * kMiB)});
    before_idat("gen: critical unknown 8 MiB", {"PRVT", filled(8 * kMiB, false)});
    before_idat("gen: sPLT 8 MiB", {"sPLT", filled(8 * kMiB, true)});
    {
        std::vector<unsigned char> f = insert_chunk(base, "IDAT", {"iCCP", compressed_body("icc", 1000)});
        f = insert_chunk(f, "IDAT", {"iCCP", compressed_body("icc", 8 * kMiB - 100)});
        out.push_back({"gen: iCCP, then a duplicate of 8 MiB", f, {}});
    }
    {
        std::vector<unsigned char> f = insert_chunk(base, "IEND", {"prVt", filled(8 * kMiB, false)});
        out.push_back({"gen: unknown 8 MiB after the image data", f, {}});
        f = insert_chunk(base, "IEND", {"tEXt", filled(8 * kMiB, true)});
        out.push_back({"gen: tEXt 8 MiB after the image data", f, {}});
    }
    {
        // Declared lengths far beyond the data: the file ends inside them.
        const std::vector<RawChunk> chunks = split_chunks(base);
        const std::vector<RawChunk> head(chunks.begin(),
                                         chunks.begin() + long(find_chunk(chunks, "IDAT")));
        for (const char *type : {"tEXt", "prVt", "PLTE", "iCCP"}) {
            std::vector<unsigned char> f = join_chunks(head);
            const std::vector<unsigned char> h = chunk_header(type, 0x7FFFFFF0u);
            f.insert(f.end(), h.begin(), h.end());
            f.resize(f.size() + kMiB, 'x');
            out.push_back({std::string("gen: ") + type + " declaring 2 GiB, 1 MiB present", f, {}});
        }
    }
    {
        std::vector<RawChunk> chunks = split_chunks(base);
        const size_t at = find_chunk(chunks, "IDAT");
        for (int i = 0; i < 3000; ++i) {
            chunks.insert(chunks.begin() + long(at), RawChunk{"tEXt", filled(100, true)});
        }
        out.push_back({"gen: 3000 tEXt chunks of 100 bytes", join_chunks(chunks), {}});
    }
    return out;
}

void add_dir(std::vector<Input> *out, const std::string &dir, const std::string &label) {
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            std::string n = e->d_name;
            if (n.size() > 4 && n.substr(n.size() - 4) == ".png") names.push_back(n);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    for (const std::string &n : names) out->push_back({label + n, read_file(dir + "/" + n), {}});
}

}  // namespace

int main(int argc, char **argv) {
    std::vector<Input> inputs;
    for (int i = 1; i < argc; ++i) inputs.push_back({argv[i], read_file(argv[i]), {}});
    if (inputs.empty()) {
        add_dir(&inputs, corpus_path("pngsuite"), "pngsuite/");
        add_dir(&inputs, corpus_path("realworld"), "realworld/");
        for (Input &g : generated()) inputs.push_back(std::move(g));
    }
    std::printf("%-46s %4s %10s %10s %10s %10s\n", "file", "ends", "seq KiB", "push1 +KiB",
                "push7 +KiB", "p4096 +KiB");
    long worst = 0;
    int missed = 0;
    for (const Input &in : inputs) {
        if (in.file.empty()) continue;
        const HeapPeak seq = peak_heap_sequential(in.file, in.setup);
        // Whether each decode reached the image's end: sequential, then the
        // three push decodes ("y" or "n"), which must agree.
        std::string ends(1, seq.complete ? 'y' : 'n');
        std::vector<long> over;
        for (size_t piece : kPieces) {
            const HeapPeak push = peak_heap_pushed(in.file, in.setup, piece);
            ends += push.complete ? 'y' : 'n';
            over.push_back(long(push.bytes) - long(seq.bytes));
        }
        std::printf("%-46s %4s %10.1f", in.name.c_str(), ends.c_str(), seq.bytes / 1024.0);
        bool miss = false;
        for (long o : over) {
            worst = std::max(worst, o);
            miss = miss || o > long(kGoal);
            std::printf(" %10.1f", o / 1024.0);
        }
        std::printf("%s\n", miss ? "  over 64 KiB" : "");
        missed += miss ? 1 : 0;
    }
    std::printf("\n%zu files; largest push excess %.1f KiB; %d over 64 KiB\n", inputs.size(),
                worst / 1024.0, missed);
    return missed == 0 ? 0 : 1;
}
