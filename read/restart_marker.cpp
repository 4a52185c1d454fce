// The restart marker as read (see restart_marker.h).
#include "read/restart_marker.h"

#include "read/reader.h"

namespace lumora::read {

namespace {

constexpr char kMarkName[5] = {'m', 'A', 'R', 'K', '\0'};
constexpr uint32_t kOffsetMax = 0x7fffffffu;
constexpr uint32_t kCountMax = 65535;
// lumora_mark_seen: no marker yet, one parsed and its CRC still to come,
// one settled.
constexpr uint8_t kPending = 2;
constexpr uint8_t kSettled = 1;

// A marker being parsed: its first six bytes, then the offsets straight
// into the context's array (freed with the context if a read fails).
struct Parse {
    unsigned char head[6];
    uint32_t length, at;
    uint32_t count;
    bool sound;
};

void begin(Parse *p, png_struct *ctx, uint32_t length) {
    std::memset(p, 0, sizeof *p);
    p->length = length;
    // Only the first marker is parsed; the array is the context's, so a
    // read that fails on the way leaves it to the context's teardown.
    p->sound = length >= 6 && ctx->lumora_mark_seen == 0;
    free_restart_marker(ctx);
}

// The header, once its six bytes are in: the count, and the offsets'
// array when the type lists them.
void check_head(Parse *p, png_struct *ctx) {
    const uint32_t count = png_get_uint_32(p->head + 2);
    const unsigned method = p->head[0], type = p->head[1];
    p->sound = method == 0 && type <= 1 && count >= 2 && count <= kCountMax &&
               count < ctx->height && ctx->interlace_type == PNG_INTERLACE_NONE &&
               p->length == (type == 0 ? 6 + 4 * (count - 1) : 6);
    if (!p->sound) return;
    p->count = count;
    if (type == 1) return;
    ctx->lumora_mark_offsets =
        static_cast<uint32_t *>(png_malloc_warn(ctx, 4 * (count - 1)));
    p->sound = ctx->lumora_mark_offsets != nullptr;
}

void feed(Parse *p, png_struct *ctx, const unsigned char *data, uint32_t n) {
    for (uint32_t i = 0; i < n && p->sound; ++i, ++p->at) {
        if (p->at < 6) {
            p->head[p->at] = data[i];
            if (p->at == 5) check_head(p, ctx);
            continue;
        }
        if (ctx->lumora_mark_offsets == nullptr) continue;
        const uint32_t k = (p->at - 6) / 4;
        uint32_t &offset = ctx->lumora_mark_offsets[k];
        offset = (offset << 8) | data[i];
        if ((p->at - 6) % 4 == 3 && (offset == 0 || offset > kOffsetMax)) p->sound = false;
    }
}

// The parse done: its count noted on the context, still to be confirmed
// by the CRC (a second marker makes both void).
void finish(const Parse *p, png_struct *ctx) {
    const bool first = ctx->lumora_mark_seen == 0;
    ctx->lumora_mark_seen = kPending;
    ctx->lumora_mark_count = first && p->sound && p->at == p->length ? p->count : 0;
    if (ctx->lumora_mark_count == 0) {
        png_free(ctx, ctx->lumora_mark_offsets);
        ctx->lumora_mark_offsets = nullptr;
    }
}

}  // namespace

bool restart_marker_chunk(const png_struct *ctx) {
    return (ctx->mode & PNG_MODE_IDAT) == 0 && is_chunk(ctx, kMarkName);
}

void parse_restart_marker(png_struct *ctx, const unsigned char *data, uint32_t length) {
    Parse p;
    begin(&p, ctx, length);
    if (data != nullptr) feed(&p, ctx, data, length);
    finish(&p, ctx);
}

void skip_restart_marker(png_struct *ctx, uint32_t length) {
    // The pieces png_crc_finish reads, so the read callback sees the same.
    struct Feed {
        Parse parse;
        png_struct *ctx;
    } f;
    f.ctx = ctx;
    begin(&f.parse, ctx, length);
    crc_read_pieces(ctx, length, [](void *datum, const unsigned char *piece, uint32_t n) {
        Feed *feed_of = static_cast<Feed *>(datum);
        feed(&feed_of->parse, feed_of->ctx, piece, n);
    }, &f);
    finish(&f.parse, ctx);
    settle_restart_marker(ctx, png_crc_finish(ctx, 0) == 0);
}

void settle_restart_marker(png_struct *ctx, bool crc_ok) {
    if (ctx->lumora_mark_seen != kPending) return;
    ctx->lumora_mark_seen = kSettled;
    if (!crc_ok) free_restart_marker(ctx);
}

void free_restart_marker(png_struct *ctx) {
    png_free(ctx, ctx->lumora_mark_offsets);
    ctx->lumora_mark_offsets = nullptr;
    ctx->lumora_mark_count = 0;
}

}  // namespace lumora::read

extern "C" void png_set_decode_threads(png_struct *ctx, int threads) {
    if (ctx == nullptr || threads < 0) return;
    ctx->lumora_decode_threads = static_cast<uint16_t>(threads == 0 ? 0xFFFF : threads > 64 ? 64 : threads);
}
