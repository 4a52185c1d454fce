// Parallel compression of a whole filtered image (see parallel_deflate.h).
//
// The pieces are deflated in rounds of two pieces per thread, each thread
// taking the round's next piece when it is done with one, so a slow piece
// holds up less of the round.  Everything a round needs (a stream per
// thread, two output buffers per thread) is allocated in
// the calling thread before the threads start, so the threads call nothing
// but zlib and the checksum, and no error is raised while a thread runs:
// failures are noted per piece and reported after the join.  The output
// buffers live in one block held by the context, so a write error raised
// while the stream is handed out leaves nothing behind but what the
// context's destroyer frees.
#include "write/parallel_deflate.h"

#include "core/priv.h"

#include <atomic>
#include <new>
#include <type_traits>
#include <thread>

namespace lumora::write {

namespace {

constexpr unsigned kMaxThreads = 64;
constexpr unsigned kPiecesPerThread = 2;
constexpr uint32_t kAdlerBase = 65521;

struct Piece {
    size_t begin, end;
    unsigned char *out;
    size_t out_length;
    uint32_t adler;
    bool ok;
};

struct Round {
    const unsigned char *data;
    const DeflateEngine *engine;  // or null: zlib streams
    int engine_level;
    void *scratch[kMaxThreads];   // the engine's memory, one per thread
    size_t window;        // 0: pieces start without a dictionary
    size_t out_capacity;
    size_t last_end;      // the end of the data: the piece ending there finishes
    Piece piece[kMaxThreads * kPiecesPerThread];
    z_stream stream[kMaxThreads];  // one per thread
    unsigned count;       // pieces in this round
    unsigned workers;     // threads in this round
    std::atomic<unsigned> next;  // the round's next piece to take
};

static_assert(std::is_trivially_destructible<Round>::value, "freed with png_free, never destroyed");


// One piece on thread w.  Runs on a worker thread: engine or zlib calls
// only.
void deflate_piece(Round *round, unsigned i, unsigned w) {
    Piece &p = round->piece[i];
    const bool last = p.end == round->last_end;
    p.ok = false;
    if (round->engine != nullptr) {
        const size_t dict = round->engine->dictionary(round->engine_level)
                                ? (p.begin < round->window ? p.begin : round->window)
                                : 0;
        p.out_length = round->engine->raw_piece(round->engine_level, round->data + p.begin,
                                                p.end - p.begin, dict, last, p.out,
                                                round->out_capacity, round->scratch[w]);
        p.ok = p.out_length != 0;
        p.adler = adler32_of(round->data + p.begin, p.end - p.begin);
        return;
    }
    z_stream *zs = &round->stream[w];
    if (z_deflateReset(zs) != Z_OK) return;
    const size_t dict = p.begin < round->window ? p.begin : round->window;
    if (dict != 0 &&
        z_deflateSetDictionary(zs, round->data + p.begin - dict, static_cast<uInt>(dict)) != Z_OK) {
        return;
    }
    zs->next_in = const_cast<Bytef *>(round->data + p.begin);
    zs->avail_in = static_cast<uInt>(p.end - p.begin);
    zs->next_out = p.out;
    zs->avail_out = static_cast<uInt>(round->out_capacity);
    const int r = z_deflate(zs, last ? Z_FINISH : Z_SYNC_FLUSH);
    // The buffer holds the worst case, so one call ends the piece.
    p.ok = last ? r == Z_STREAM_END : (r == Z_OK && zs->avail_in == 0 && zs->avail_out != 0);
    p.out_length = round->out_capacity - zs->avail_out;
    p.adler = adler32_of(round->data + p.begin, p.end - p.begin);
}

// Thread `w` of a round: takes pieces until the round has none left.
void work(Round *round, unsigned w) {
    for (;;) {
        const unsigned i = round->next.fetch_add(1, std::memory_order_relaxed);
        if (i >= round->count) return;
        deflate_piece(round, i, w);
    }
}

// Runs the round's pieces on its threads; the calling thread is one of
// them.  No png_* function is called here, so nothing can jump over the
// thread objects.
void run_round(Round *round) {
    round->next.store(0, std::memory_order_relaxed);
    std::thread pool[kMaxThreads];
    for (unsigned w = 1; w < round->workers; ++w) pool[w] = std::thread(work, round, w);
    work(round, 0);
    for (unsigned w = 1; w < round->workers; ++w) pool[w].join();
}

unsigned thread_count(unsigned asked, size_t pieces) {
    unsigned n = asked != 0 ? asked : std::thread::hardware_concurrency();
    if (n == 0) n = 1;
    if (n > kMaxThreads) n = kMaxThreads;
    if (n > pieces) n = static_cast<unsigned>(pieces);
    return n;
}

}  // namespace

void zlib_header(const DeflateSettings &s, int window_bits, unsigned char out[2]) {
    const unsigned cmf = (static_cast<unsigned>(window_bits - 8) << 4) | 8;
    const int level = s.level == Z_DEFAULT_COMPRESSION ? 6 : s.level;
    unsigned flevel = 3;
    if (s.strategy >= Z_HUFFMAN_ONLY || level < 2) {
        flevel = 0;
    } else if (level < 6) {
        flevel = 1;
    } else if (level == 6) {
        flevel = 2;
    }
    unsigned flg = flevel << 6;
    flg += 31 - (cmf * 256 + flg) % 31;
    out[0] = static_cast<unsigned char>(cmf);
    out[1] = static_cast<unsigned char>(flg);
}

namespace {

// Room for one piece deflated in one call under any settings.  zlib's own
// bound for unusual parameters is the larger of fixed codes throughout
// (9 bits for half the literals, 1/8 + 1/256 + 1/512 more) and stored
// blocks of a small memory level (1/32 + 1/128 + 1/2048 more); 1/8 + 1/64
// covers both, and the slack the block headers, the sync flush's empty
// block and the last partial bytes.
size_t piece_bound(size_t piece) { return piece + piece / 8 + piece / 64 + 1024; }

void end_streams(Round *round, unsigned count) {
    for (unsigned i = 0; i < count; ++i) z_deflateEnd(&round->stream[i]);
}

}  // namespace

size_t parallel_piece_length(uint64_t size, bool no_dictionary) {
    // About 32 pieces: enough to keep eight threads busy in rounds, few
    // enough that the pieces' block restarts cost well under 1%.  Without
    // a dictionary a piece's first window finds no earlier matches: half
    // as many pieces, four times the least length.
    const uint64_t share = size / (no_dictionary ? 16 : 32);
    const size_t least = no_dictionary ? 4 * kParallelPieceMin : kParallelPieceMin;
    return share > least ? static_cast<size_t>(share) : least;
}

uint32_t adler32_of(const unsigned char *data, size_t length) {
    if (const WholeBufferCodec *whole = z_whole_buffer()) return whole->adler32(1, data, length);
    uLong adler = z_adler32(0, nullptr, 0);
    while (length > 0) {
        const uInt part = length > 0x40000000u ? 0x40000000u : static_cast<uInt>(length);
        adler = z_adler32(adler, data, part);
        data += part;
        length -= part;
    }
    return static_cast<uint32_t>(adler);
}

uint32_t adler32_join(uint32_t first, uint32_t second, uint64_t second_length) {
    // Adler-32 is (a, b) with a = 1 + sum of bytes and b = sum of the a
    // after each byte, both mod 65521.  Appending n bytes with checksum
    // (a2, b2) to (a1, b1): a = a1 + a2 - 1, b = b1 + b2 + n (a1 - 1).
    const uint64_t n = second_length % kAdlerBase;
    const uint64_t a1 = first & 0xffff, b1 = first >> 16;
    const uint64_t a2 = second & 0xffff, b2 = second >> 16;
    const uint64_t a = (a1 + a2 + kAdlerBase - 1) % kAdlerBase;
    const uint64_t b = (b1 + b2 + n * ((a1 + kAdlerBase - 1) % kAdlerBase)) % kAdlerBase;
    return static_cast<uint32_t>(a | (b << 16));
}

namespace {

// Where piece `i` of `piece` bytes each, or of the caller's cuts, begins.
size_t piece_begin(const PieceCuts *cuts, size_t piece, size_t i) {
    if (cuts == nullptr) return i * piece;
    return i == 0 ? 0 : static_cast<size_t>(cuts->ends[i - 1]);
}

}  // namespace

void deflate_in_parallel(png_struct *ctx, const unsigned char *data, size_t size,
                         const DeflateSettings &settings, int engine_level, unsigned threads,
                         StreamSink sink, void *datum, const PieceCuts *cuts) {
    const DeflateEngine *engine = engine_level != 0 ? z_deflate_engine() : nullptr;
    size_t piece =
        parallel_piece_length(size, engine != nullptr && !engine->dictionary(engine_level));
    size_t pieces = size == 0 ? 1 : (size + piece - 1) / piece;
    if (cuts != nullptr) {
        // The longest cut piece sizes the output buffers.
        pieces = cuts->count;
        piece = 0;
        for (size_t i = 0; i < pieces; ++i) {
            const size_t length = static_cast<size_t>(cuts->ends[i]) - piece_begin(cuts, 0, i);
            if (length > piece) piece = length;
        }
    }
    const unsigned workers = thread_count(threads, pieces);
    // zlib widens a raw window of 8 bits to 9; the header says what is used.
    const int window_bits = settings.window_bits < 9 ? 9 : settings.window_bits;

    // A plain record (trivially destructible, freed with png_free), set up
    // by value-initialisation in the allocated block.
    auto *round = new (png_malloc(ctx, sizeof(Round))) Round{};
    ctx->lumora_parallel_round = round;
    round->data = data;
    round->window = cuts != nullptr ? 0 : size_t{1} << window_bits;
    round->last_end = size;
    round->out_capacity = piece_bound(piece);
    round->engine = engine;
    round->engine_level = engine_level;
    // Whole 64-byte units, so each thread's scratch memory is aligned.
    const size_t scratch =
        engine != nullptr ? static_cast<size_t>(block_units(engine->scratch_size(engine_level))) : 0;
    if (engine != nullptr && engine->bound(piece) > round->out_capacity) {
        round->out_capacity = engine->bound(piece);
    }
    round->out_capacity = static_cast<size_t>(block_units(round->out_capacity));
    uint64_t block = 0, scratch_block = 0;
    uint32_t block32 = 0;
    unsigned slots = workers * kPiecesPerThread;
    if (slots > pieces) slots = static_cast<unsigned>(pieces);
    if (!mul_u64(round->out_capacity, slots, &block) ||
        !mul_u64(scratch, workers, &scratch_block) || !add_u64(block, scratch_block, &block) ||
        !to_u32(block, &block32)) {
        png_error(ctx, "Image too large for parallel compression");
    }
    ctx->lumora_parallel_block = static_cast<unsigned char *>(png_malloc(ctx, block32));
    for (unsigned i = 0; i < workers; ++i) {
        round->scratch[i] = ctx->lumora_parallel_block + size_t{slots} * round->out_capacity +
                            size_t{i} * scratch;
    }
    unsigned ready = 0;
    for (unsigned i = 0; i < workers && engine == nullptr; ++i) {
        z_stream *zs = &round->stream[i];
        zs->zalloc = png_zalloc;
        zs->zfree = png_zfree;
        zs->opaque = ctx;
        if (z_deflateInit2_(zs, settings.level, Z_DEFLATED, -window_bits, settings.mem_level,
                            settings.strategy, kZlibVersion, static_cast<int>(sizeof(z_stream))) !=
            Z_OK) {
            end_streams(round, ready);
            png_error(ctx, "zlib failed to initialize compressor");
        }
        ++ready;
    }
    for (unsigned i = 0; i < slots; ++i) {
        round->piece[i].out = ctx->lumora_parallel_block + size_t{i} * round->out_capacity;
    }

    unsigned char header[2];
    zlib_header(settings, window_bits, header);
    sink(ctx, header, 2, datum);
    uint32_t adler = 1;
    for (size_t first = 0; first < pieces; first += slots) {
        round->count = static_cast<unsigned>(pieces - first < slots ? pieces - first : slots);
        round->workers = round->count < workers ? round->count : workers;
        for (unsigned i = 0; i < round->count; ++i) {
            Piece &p = round->piece[i];
            p.begin = piece_begin(cuts, piece, first + i);
            p.end = cuts != nullptr ? static_cast<size_t>(cuts->ends[first + i])
                    : p.begin + piece < size ? p.begin + piece : size;
        }
        run_round(round);
        for (unsigned i = 0; i < round->count; ++i) {
            if (!round->piece[i].ok) {
                end_streams(round, ready);
                png_error(ctx, engine != nullptr ? "Deflate engine error in parallel compression"
                                                 : "zlib error in parallel compression");
            }
        }
        for (unsigned i = 0; i < round->count; ++i) {
            const Piece &p = round->piece[i];
            sink(ctx, p.out, p.out_length, datum);
            adler = adler32_join(adler, p.adler, p.end - p.begin);
            if (cuts != nullptr && first + i + 1 < pieces) cuts->done(ctx, datum);
        }
    }
    end_streams(round, ready);
    const unsigned char trailer[4] = {static_cast<unsigned char>(adler >> 24),
                                      static_cast<unsigned char>(adler >> 16),
                                      static_cast<unsigned char>(adler >> 8),
                                      static_cast<unsigned char>(adler)};
    sink(ctx, trailer, 4, datum);
    release_parallel_state(ctx);
}

void release_parallel_state(png_struct *ctx) {
    auto *round = static_cast<Round *>(ctx->lumora_parallel_round);
    if (round != nullptr) {
        // Streams of an interrupted compression (a write error in the sink).
        for (unsigned i = 0; i < kMaxThreads; ++i) {
            if (round->stream[i].state != nullptr) z_deflateEnd(&round->stream[i]);
        }
    }
    png_free(ctx, round);
    ctx->lumora_parallel_round = nullptr;
    png_free(ctx, ctx->lumora_parallel_block);
    ctx->lumora_parallel_block = nullptr;
}

}  // namespace lumora::write
