// Chunk framing: the signature, then every chunk as length, type, data and
// CRC.  The writer always computes its CRCs, whatever CRC policy the
// context was given for reading: a datastream with wrong CRCs is useless.
#include "core/priv.h"

using namespace lumora;

namespace {

// The largest chunk length a PNG datastream may declare.
constexpr uint32_t kMaxChunkLength = 0x7FFFFFFFu;

}  // namespace

extern "C" {

void png_save_uint_32(unsigned char *buf, uint32_t value) {
    buf[0] = static_cast<unsigned char>(value >> 24);
    buf[1] = static_cast<unsigned char>(value >> 16);
    buf[2] = static_cast<unsigned char>(value >> 8);
    buf[3] = static_cast<unsigned char>(value);
}

void png_save_int_32(unsigned char *buf, int32_t value) {
    png_save_uint_32(buf, static_cast<uint32_t>(value));
}

void png_save_uint_16(unsigned char *buf, unsigned int value) {
    buf[0] = static_cast<unsigned char>(value >> 8);
    buf[1] = static_cast<unsigned char>(value);
}

void png_write_sig(png_struct *ctx) {
    if (ctx == nullptr) return;
    const unsigned start = ctx->sig_bytes < 8 ? ctx->sig_bytes : 8;
    png_write_data(ctx, png_sig + start, 8 - start);
    if (ctx->sig_bytes < 3) ctx->mode |= PNG_MODE_SIGNATURE;
}

void png_write_chunk_start(png_struct *ctx, const char *chunk_name, uint32_t length) {
    if (ctx == nullptr || chunk_name == nullptr) return;
    if (length > kMaxChunkLength) png_error(ctx, "Chunk length exceeds 2^31-1");
    unsigned char header[8];
    png_save_uint_32(header, length);
    std::memcpy(header + 4, chunk_name, 4);
    png_write_data(ctx, header, 8);
    ctx->crc = crc32_continue(0, header + 4, 4);
}

void png_write_chunk_data(png_struct *ctx, const unsigned char *data, size_t length) {
    if (ctx == nullptr || data == nullptr || length == 0) return;
    ctx->crc = crc32_continue(ctx->crc, data, length);
    png_write_data(ctx, data, length);
}

void png_write_chunk_end(png_struct *ctx) {
    if (ctx == nullptr) return;
    unsigned char crc[4];
    png_save_uint_32(crc, ctx->crc);
    png_write_data(ctx, crc, 4);
}

void png_write_chunk(png_struct *ctx, const char *chunk_name, const unsigned char *data,
                     size_t length) {
    if (ctx == nullptr || chunk_name == nullptr) return;
    if (data == nullptr && length != 0) png_error(ctx, "Missing chunk data");
    if (length > kMaxChunkLength) png_error(ctx, "Chunk length exceeds 2^31-1");
    png_write_chunk_start(ctx, chunk_name, static_cast<uint32_t>(length));
    png_write_chunk_data(ctx, data, length);
    png_write_chunk_end(ctx);
}

}  // extern "C"
